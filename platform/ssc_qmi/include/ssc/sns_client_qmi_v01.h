/*
 * The sensor core's QMI service SNS_CLIENT_SVC (service id 400, interface version 1.3): its
 * messages, their decoded structures and the service object that drives their encoding.
 *
 * A client sends serialized sns_client_request_msg bytes in request 0x20 and receives serialized
 * sns_client_event_msg bytes in report (0x21, up to 1000 bytes) and jumbo report (0x22, up to
 * 62000 bytes) indications, which share one layout.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "qmi/common_v01.h"
#include "qmi/qmi_idl_lib.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SNS_CLIENT_SVC_V01_IDL_MAJOR_VERS 0x01
#define SNS_CLIENT_SVC_V01_IDL_MINOR_VERS 0x03
#define SNS_CLIENT_SVC_V01_IDL_TOOL_VERS 0x06
#define SNS_CLIENT_SVC_ID_V01 0x190
#define SNS_CLIENT_SVC_MAX_ENCODED_LEN_V01 62016

#define SNS_CLIENT_REQ_LEN_MAX_V01 1000
#define SNS_CLIENT_REPORT_LEN_MAX_V01 1000
#define SNS_CLIENT_JUMBO_REPORT_LEN_MAX_V01 62000

#define QMI_GET_SUPPORTED_MSGS_REQ_V01 0x001E
#define QMI_GET_SUPPORTED_MSGS_RESP_V01 0x001E
#define SNS_CLIENT_REQ_V01 0x0020
#define SNS_CLIENT_RESP_V01 0x0020
#define SNS_CLIENT_REPORT_IND_V01 0x0021
#define SNS_CLIENT_JUMBO_REPORT_IND_V01 0x0022
#define SNS_CLIENT_RESERVED_REQ_V01 0x0023
#define SNS_CLIENT_RESERVED_RESP_V01 0x0023

// 0x1E, from the common type table: which messages the service supports.
typedef struct {
    char __placeholder;
} qmi_get_supported_msgs_req_v01;

#define QMI_SUPPORTED_MSGS_LEN_MAX_V01 8192
typedef struct {
    qmi_response_type_v01 resp;    // TLV 0x02
    uint8_t supported_msgs_valid;  // TLV 0x10
    uint32_t supported_msgs_len;
    uint8_t supported_msgs[QMI_SUPPORTED_MSGS_LEN_MAX_V01];
} qmi_get_supported_msgs_resp_v01;

// 0x20 request: one serialized sns_client_request_msg.
typedef struct {
    uint32_t payload_len;  // TLV 0x01
    uint8_t payload[SNS_CLIENT_REQ_LEN_MAX_V01];
    uint8_t use_jumbo_report_valid;  // TLV 0x10
    uint8_t use_jumbo_report;
} sns_client_req_msg_v01;

// 0x20 response (and 0x23's).
typedef struct {
    qmi_response_type_v01 resp;  // TLV 0x02
    uint8_t client_id_valid;     // TLV 0x10
    uint64_t client_id;
    uint8_t result_valid;  // TLV 0x11
    uint32_t result;
} sns_client_resp_msg_v01;

// 0x21 indication: one serialized sns_client_event_msg of at most 1000 bytes.
typedef struct {
    uint64_t client_id;    // TLV 0x01
    uint32_t payload_len;  // TLV 0x02
    uint8_t payload[SNS_CLIENT_REPORT_LEN_MAX_V01];
} sns_client_report_ind_msg_v01;

// 0x22 indication: the same layout with room for 62000 bytes. Both indications decode into it.
typedef struct {
    uint64_t client_id;    // TLV 0x01
    uint32_t payload_len;  // TLV 0x02
    uint8_t payload[SNS_CLIENT_JUMBO_REPORT_LEN_MAX_V01];
} sns_client_jumbo_report_ind_msg_v01;

// 0x23: listed by the service, never sent by the library.
typedef struct {
    char __placeholder;
} sns_client_reserved_req_msg_v01;
typedef sns_client_resp_msg_v01 sns_client_reserved_resp_msg_v01;

extern const struct qmi_idl_service_object SNS_CLIENT_SVC_qmi_idl_service_object_v01;

// The service object for interface version (|idl_maj_version|, |idl_min_version|) and library
// version |library_version|: only (1, 3, 6) is served; anything else gives NULL.
qmi_idl_service_object_type SNS_CLIENT_SVC_get_service_object_internal_v01(int32_t idl_maj_version,
                                                                           int32_t idl_min_version,
                                                                           int32_t library_version);

#define SNS_CLIENT_SVC_get_service_object_v01()                                       \
    SNS_CLIENT_SVC_get_service_object_internal_v01(SNS_CLIENT_SVC_V01_IDL_MAJOR_VERS, \
                                                   SNS_CLIENT_SVC_V01_IDL_MINOR_VERS, \
                                                   SNS_CLIENT_SVC_V01_IDL_TOOL_VERS)

#ifdef __cplusplus
}
#endif
