/*
 * QMI service definitions and their message encoding.
 *
 * A service object describes one QMI service: its id, versions, and for each message kind
 * (request, response, indication) the messages it knows. A message is a list of fields, each one
 * TLV on the wire: a type byte, a 16-bit little-endian length, then the value. The field table
 * says where each value sits in the message's decoded C structure, so one encoder and one decoder
 * serve every service.
 */
#pragma once

#include <stdint.h>

#include "qmi/qmi_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    QMI_IDL_REQUEST = 0,
    QMI_IDL_RESPONSE = 1,
    QMI_IDL_INDICATION = 2,
} qmi_idl_type_of_message_type;

#define QMI_IDL_NUM_MESSAGE_KINDS 3

typedef enum {
    // An unsigned integer of 1, 2, 4 or 8 bytes, the same size in the structure and on the wire.
    QMI_IDL_FIELD_UINT8 = 1,
    QMI_IDL_FIELD_UINT16 = 2,
    QMI_IDL_FIELD_UINT32 = 3,
    QMI_IDL_FIELD_UINT64 = 4,
    // The standard response result: two 32-bit values (result, error) in the structure, two
    // 16-bit values on the wire.
    QMI_IDL_FIELD_RESULT = 5,
    // A byte array of at most max_count bytes; its 32-bit count sits at count_offset in the
    // structure and goes on the wire as a 16-bit count before the bytes.
    QMI_IDL_FIELD_BYTES = 6,
} qmi_idl_field_kind;

typedef struct {
    uint8_t tlv_type;
    uint8_t kind;  // qmi_idl_field_kind
    // Non-zero for an optional field: a presence byte at presence_offset says whether it is
    // there. A mandatory field must be present in every encoded message.
    uint8_t optional;
    uint32_t presence_offset;
    uint32_t offset;
    uint32_t count_offset;  // QMI_IDL_FIELD_BYTES only
    uint32_t max_count;     // QMI_IDL_FIELD_BYTES only
} qmi_idl_field_info;

typedef struct {
    uint16_t message_id;
    uint32_t max_encoded_len;
    uint32_t c_struct_size;
    uint32_t n_fields;
    const qmi_idl_field_info* fields;
} qmi_idl_message_info;

struct qmi_idl_service_object {
    uint32_t library_version;
    uint32_t idl_major_version;
    uint32_t idl_minor_version;
    uint32_t service_id;
    uint32_t max_msg_len;
    uint32_t n_msgs[QMI_IDL_NUM_MESSAGE_KINDS];
    const qmi_idl_message_info* msgs[QMI_IDL_NUM_MESSAGE_KINDS];
};

typedef const struct qmi_idl_service_object* qmi_idl_service_object_type;

// The message |message_id| of kind |kind|, or NULL when the service does not define it.
const qmi_idl_message_info* qmi_idl_find_message(qmi_idl_service_object_type service,
                                                 qmi_idl_type_of_message_type kind,
                                                 uint16_t message_id);

// Decodes the encoded message |p_src| (|src_len| bytes) into the C structure |p_dst| of
// |dst_len| bytes, which is zeroed first. TLVs the message does not define are skipped. Returns
// QMI_NO_ERR or a QMI_IDL_LIB_* error.
int32_t qmi_idl_message_decode(qmi_idl_service_object_type service,
                               qmi_idl_type_of_message_type req_resp_ind, uint16_t message_id,
                               const void* p_src, uint32_t src_len, void* p_dst, uint32_t dst_len);

// Encodes the C structure |p_src| (|src_len| bytes) into |p_dst| (|dst_len| bytes); the encoded
// length goes to |*dst_encoded_len|. Returns QMI_NO_ERR or a QMI_IDL_LIB_* error.
int32_t qmi_idl_message_encode(qmi_idl_service_object_type service,
                               qmi_idl_type_of_message_type req_resp_ind, uint16_t message_id,
                               const void* p_src, uint32_t src_len, void* p_dst, uint32_t dst_len,
                               uint32_t* dst_encoded_len);

#ifdef __cplusplus
}
#endif
