// The sensor core's client service as this library speaks it over QMI: service 400, version 1.3.
#pragma once

#include <qmi/qmi_idl_lib.h>

#include <cstddef>
#include <cstdint>

namespace libssc {

inline constexpr uint16_t kRequestMessageId = 0x20;
inline constexpr uint16_t kReportIndicationId = 0x21;
inline constexpr uint16_t kJumboReportIndicationId = 0x22;
inline constexpr size_t kMaxRequestPayload = 1000;
inline constexpr size_t kMaxIndicationPayload = 62000;

// Decoded request 0x20.
struct ClientRequest {
    uint32_t payload_len;
    uint8_t payload[kMaxRequestPayload];
    uint8_t use_jumbo_report_valid;
    uint8_t use_jumbo_report;
};
static_assert(sizeof(ClientRequest) == 1008);

// Decoded response 0x20.
struct ClientResponse {
    uint32_t result;  // QMI result: 0 success
    uint32_t error;   // QMI error code
    uint8_t client_id_valid;
    uint64_t client_id;
    uint8_t sns_result_valid;
    uint32_t sns_result;  // the sensor core's own result: 0 success
};
static_assert(sizeof(ClientResponse) == 32);

// Decoded indications 0x21 and 0x22: one serialized event message.
struct ClientReportIndication {
    uint64_t client_id;
    uint32_t payload_len;
    uint8_t payload[kMaxIndicationPayload];
};
static_assert(sizeof(ClientReportIndication) == 62016);

qmi_idl_service_object_type SnsClientService();

}  // namespace libssc
