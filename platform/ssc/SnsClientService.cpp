#include "SnsClientService.h"

namespace libssc {

namespace {

#define FIELD_OFFSET(type, member) static_cast<uint32_t>(offsetof(type, member))

const qmi_idl_field_info kRequestFields[] = {
        {0x01, QMI_IDL_FIELD_BYTES, 0, 0, FIELD_OFFSET(ClientRequest, payload),
         FIELD_OFFSET(ClientRequest, payload_len), kMaxRequestPayload},
        {0x10, QMI_IDL_FIELD_UINT8, 1, FIELD_OFFSET(ClientRequest, use_jumbo_report_valid),
         FIELD_OFFSET(ClientRequest, use_jumbo_report), 0, 0},
};
const qmi_idl_field_info kResponseFields[] = {
        {0x02, QMI_IDL_FIELD_RESULT, 0, 0, FIELD_OFFSET(ClientResponse, result), 0, 0},
        {0x10, QMI_IDL_FIELD_UINT64, 1, FIELD_OFFSET(ClientResponse, client_id_valid),
         FIELD_OFFSET(ClientResponse, client_id), 0, 0},
        {0x11, QMI_IDL_FIELD_UINT32, 1, FIELD_OFFSET(ClientResponse, sns_result_valid),
         FIELD_OFFSET(ClientResponse, sns_result), 0, 0},
};
const qmi_idl_field_info kReportFields[] = {
        {0x01, QMI_IDL_FIELD_UINT64, 0, 0, FIELD_OFFSET(ClientReportIndication, client_id), 0, 0},
        {0x02, QMI_IDL_FIELD_BYTES, 0, 0, FIELD_OFFSET(ClientReportIndication, payload),
         FIELD_OFFSET(ClientReportIndication, payload_len), 1000},
};
const qmi_idl_field_info kJumboReportFields[] = {
        {0x01, QMI_IDL_FIELD_UINT64, 0, 0, FIELD_OFFSET(ClientReportIndication, client_id), 0, 0},
        {0x02, QMI_IDL_FIELD_BYTES, 0, 0, FIELD_OFFSET(ClientReportIndication, payload),
         FIELD_OFFSET(ClientReportIndication, payload_len), kMaxIndicationPayload},
};

#undef FIELD_OFFSET

const qmi_idl_message_info kRequests[] = {
        {kRequestMessageId, 1009, sizeof(ClientRequest), 2, kRequestFields},
};
const qmi_idl_message_info kResponses[] = {
        {kRequestMessageId, 25, sizeof(ClientResponse), 3, kResponseFields},
};
const qmi_idl_message_info kIndications[] = {
        {kReportIndicationId, 1016, sizeof(ClientReportIndication), 2, kReportFields},
        {kJumboReportIndicationId, 62016, sizeof(ClientReportIndication), 2, kJumboReportFields},
};

const qmi_idl_service_object kService = {
        6, 1, 3, 400, 62016, {1, 1, 2}, {kRequests, kResponses, kIndications}};

}  // namespace

qmi_idl_service_object_type SnsClientService() {
    return &kService;
}

}  // namespace libssc
