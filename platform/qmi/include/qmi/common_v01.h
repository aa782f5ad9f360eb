/*
 * Types every QMI service shares: the standard response result.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    QMI_RESULT_SUCCESS_V01 = 0,
    QMI_RESULT_FAILURE_V01 = 1,
} qmi_result_type_v01;

typedef enum {
    QMI_ERR_NONE_V01 = 0,
    QMI_ERR_MALFORMED_MSG_V01 = 1,
    QMI_ERR_NO_MEMORY_V01 = 2,
    QMI_ERR_INTERNAL_V01 = 3,
    QMI_ERR_INVALID_ARG_V01 = 4,
    QMI_ERR_NOT_SUPPORTED_V01 = 5,
} qmi_error_type_v01;

// 16-bit values on the wire, enumerations (32 bits) in the structure.
typedef struct {
    qmi_result_type_v01 result;
    qmi_error_type_v01 error;
} qmi_response_type_v01;

#ifdef __cplusplus
}
#endif
