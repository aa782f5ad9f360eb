// Table-driven TLV encoding and decoding of QMI messages.

#include <string.h>

#include <vector>

#include "qmi/qmi_idl_lib.h"

namespace {

constexpr uint32_t kTlvHeader = 3;  // type byte, 16-bit length

void PutLe(uint8_t* out, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLe(const uint8_t* in, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

size_t IntegerSize(uint8_t kind) {
    switch (kind) {
        case QMI_IDL_FIELD_UINT8:
            return 1;
        case QMI_IDL_FIELD_UINT16:
            return 2;
        case QMI_IDL_FIELD_UINT32:
            return 4;
        case QMI_IDL_FIELD_UINT64:
            return 8;
        default:
            return 0;
    }
}

// Reads an integer of |size| bytes from the structure (host order; the host is little-endian as
// the phone is, but the wire is fixed whatever the host).
uint64_t LoadInteger(const uint8_t* at, size_t size) {
    switch (size) {
        case 1:
            return *at;
        case 2: {
            uint16_t v;
            memcpy(&v, at, 2);
            return v;
        }
        case 4: {
            uint32_t v;
            memcpy(&v, at, 4);
            return v;
        }
        default: {
            uint64_t v;
            memcpy(&v, at, 8);
            return v;
        }
    }
}

void StoreInteger(uint8_t* at, uint64_t value, size_t size) {
    switch (size) {
        case 1:
            *at = static_cast<uint8_t>(value);
            break;
        case 2: {
            uint16_t v = static_cast<uint16_t>(value);
            memcpy(at, &v, 2);
            break;
        }
        case 4: {
            uint32_t v = static_cast<uint32_t>(value);
            memcpy(at, &v, 4);
            break;
        }
        default:
            memcpy(at, &value, 8);
            break;
    }
}

// The bytes of the structure that a field touches must lie inside it.
bool FieldFits(const qmi_idl_field_info& field, uint32_t structSize) {
    if (field.optional && field.presence_offset >= structSize) return false;
    switch (field.kind) {
        case QMI_IDL_FIELD_RESULT:
            return field.offset + 8 <= structSize;
        case QMI_IDL_FIELD_BYTES:
            return field.count_offset + 4 <= structSize &&
                   field.offset + field.max_count <= structSize && field.max_count <= 0xffff;
        default: {
            size_t size = IntegerSize(field.kind);
            return size != 0 && field.offset + size <= structSize;
        }
    }
}

}  // namespace

extern "C" const qmi_idl_message_info* qmi_idl_find_message(qmi_idl_service_object_type service,
                                                            qmi_idl_type_of_message_type kind,
                                                            uint16_t message_id) {
    if (service == nullptr || kind < 0 || kind >= QMI_IDL_NUM_MESSAGE_KINDS) return nullptr;
    for (uint32_t i = 0; i < service->n_msgs[kind]; ++i) {
        if (service->msgs[kind][i].message_id == message_id) return &service->msgs[kind][i];
    }
    return nullptr;
}

extern "C" int32_t qmi_idl_message_encode(qmi_idl_service_object_type service,
                                          qmi_idl_type_of_message_type req_resp_ind,
                                          uint16_t message_id, const void* p_src, uint32_t src_len,
                                          void* p_dst, uint32_t dst_len,
                                          uint32_t* dst_encoded_len) {
    const qmi_idl_message_info* message = qmi_idl_find_message(service, req_resp_ind, message_id);
    if (message == nullptr) return QMI_IDL_LIB_UNKNOWN_MESSAGE;
    if (dst_encoded_len == nullptr || (p_src == nullptr && message->n_fields > 0) ||
        (p_dst == nullptr && dst_len > 0)) {
        return QMI_IDL_LIB_PARAMETER_ERROR;
    }
    if (src_len < message->c_struct_size) return QMI_IDL_LIB_BUFFER_TOO_SMALL;
    const auto* src = static_cast<const uint8_t*>(p_src);
    auto* dst = static_cast<uint8_t*>(p_dst);
    uint32_t used = 0;
    for (uint32_t i = 0; i < message->n_fields; ++i) {
        const qmi_idl_field_info& field = message->fields[i];
        if (!FieldFits(field, message->c_struct_size)) return QMI_IDL_LIB_PARAMETER_ERROR;
        if (field.optional && src[field.presence_offset] == 0) continue;
        uint32_t length;
        if (field.kind == QMI_IDL_FIELD_RESULT) {
            length = 4;
        } else if (field.kind == QMI_IDL_FIELD_BYTES) {
            uint32_t count = static_cast<uint32_t>(LoadInteger(src + field.count_offset, 4));
            if (count > field.max_count) return QMI_IDL_LIB_ARRAY_TOO_LONG;
            length = 2 + count;
        } else {
            length = static_cast<uint32_t>(IntegerSize(field.kind));
        }
        if (dst_len - used < kTlvHeader + length) return QMI_IDL_LIB_BUFFER_TOO_SMALL;
        uint8_t* out = dst + used;
        out[0] = field.tlv_type;
        PutLe(out + 1, length, 2);
        out += kTlvHeader;
        if (field.kind == QMI_IDL_FIELD_RESULT) {
            PutLe(out, LoadInteger(src + field.offset, 4), 2);
            PutLe(out + 2, LoadInteger(src + field.offset + 4, 4), 2);
        } else if (field.kind == QMI_IDL_FIELD_BYTES) {
            PutLe(out, length - 2, 2);
            memcpy(out + 2, src + field.offset, length - 2);
        } else {
            PutLe(out, LoadInteger(src + field.offset, length), length);
        }
        used += kTlvHeader + length;
    }
    *dst_encoded_len = used;
    return QMI_NO_ERR;
}

extern "C" int32_t qmi_idl_message_decode(qmi_idl_service_object_type service,
                                          qmi_idl_type_of_message_type req_resp_ind,
                                          uint16_t message_id, const void* p_src, uint32_t src_len,
                                          void* p_dst, uint32_t dst_len) {
    const qmi_idl_message_info* message = qmi_idl_find_message(service, req_resp_ind, message_id);
    if (message == nullptr) return QMI_IDL_LIB_UNKNOWN_MESSAGE;
    if ((p_src == nullptr && src_len > 0) || p_dst == nullptr) return QMI_IDL_LIB_PARAMETER_ERROR;
    if (dst_len < message->c_struct_size) return QMI_IDL_LIB_BUFFER_TOO_SMALL;
    const auto* src = static_cast<const uint8_t*>(p_src);
    auto* dst = static_cast<uint8_t*>(p_dst);
    memset(dst, 0, message->c_struct_size);
    // Which fields arrived; on the stack for the usual few.
    constexpr uint32_t kFewFields = 64;
    bool fewSeen[kFewFields] = {};
    std::vector<bool> manySeen(message->n_fields > kFewFields ? message->n_fields : 0, false);
    auto markSeen = [&](uint32_t i) {
        if (message->n_fields > kFewFields) {
            manySeen[i] = true;
        } else {
            fewSeen[i] = true;
        }
    };
    auto wasSeen = [&](uint32_t i) {
        return message->n_fields > kFewFields ? static_cast<bool>(manySeen[i]) : fewSeen[i];
    };

    uint32_t at = 0;
    while (at < src_len) {
        if (src_len - at < kTlvHeader) return QMI_IDL_LIB_MESSAGE_TRUNCATED;
        uint8_t type = src[at];
        uint32_t length = static_cast<uint32_t>(GetLe(src + at + 1, 2));
        at += kTlvHeader;
        if (src_len - at < length) return QMI_IDL_LIB_MESSAGE_TRUNCATED;
        const uint8_t* value = src + at;
        at += length;

        const qmi_idl_field_info* field = nullptr;
        for (uint32_t i = 0; i < message->n_fields && field == nullptr; ++i) {
            if (message->fields[i].tlv_type == type) field = &message->fields[i];
        }
        if (field == nullptr) continue;  // a newer peer's field
        if (!FieldFits(*field, message->c_struct_size)) return QMI_IDL_LIB_PARAMETER_ERROR;
        if (field->kind == QMI_IDL_FIELD_RESULT) {
            if (length != 4) return QMI_IDL_LIB_BAD_TLV_LENGTH;
            StoreInteger(dst + field->offset, GetLe(value, 2), 4);
            StoreInteger(dst + field->offset + 4, GetLe(value + 2, 2), 4);
        } else if (field->kind == QMI_IDL_FIELD_BYTES) {
            if (length < 2) return QMI_IDL_LIB_BAD_TLV_LENGTH;
            uint32_t count = static_cast<uint32_t>(GetLe(value, 2));
            if (count > field->max_count) return QMI_IDL_LIB_ARRAY_TOO_LONG;
            if (count != length - 2) return QMI_IDL_LIB_BAD_TLV_LENGTH;
            StoreInteger(dst + field->count_offset, count, 4);
            memcpy(dst + field->offset, value + 2, count);
        } else {
            size_t size = IntegerSize(field->kind);
            if (length != size) return QMI_IDL_LIB_BAD_TLV_LENGTH;
            StoreInteger(dst + field->offset, GetLe(value, size), size);
        }
        if (field->optional) dst[field->presence_offset] = 1;
        markSeen(static_cast<uint32_t>(field - message->fields));
    }
    for (uint32_t i = 0; i < message->n_fields; ++i) {
        if (!message->fields[i].optional && !wasSeen(i)) return QMI_IDL_LIB_MISSING_TLV;
    }
    return QMI_NO_ERR;
}
