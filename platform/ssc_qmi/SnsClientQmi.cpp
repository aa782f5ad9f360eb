// The SNS_CLIENT_SVC service object: its message tables.

#include <stddef.h>

#include "ssc/sns_client_qmi_v01.h"

namespace {

static_assert(sizeof(sns_client_req_msg_v01) == 1008);
static_assert(sizeof(sns_client_resp_msg_v01) == 32);
static_assert(sizeof(sns_client_report_ind_msg_v01) == 1016);
static_assert(sizeof(sns_client_jumbo_report_ind_msg_v01) == 62016);

const qmi_idl_field_info kSupportedMsgsResp[] = {
        {0x02, QMI_IDL_FIELD_RESULT, 0, 0, offsetof(qmi_get_supported_msgs_resp_v01, resp), 0, 0},
        {0x10, QMI_IDL_FIELD_BYTES, 1,
         offsetof(qmi_get_supported_msgs_resp_v01, supported_msgs_valid),
         offsetof(qmi_get_supported_msgs_resp_v01, supported_msgs),
         offsetof(qmi_get_supported_msgs_resp_v01, supported_msgs_len),
         QMI_SUPPORTED_MSGS_LEN_MAX_V01},
};

const qmi_idl_field_info kClientReq[] = {
        {0x01, QMI_IDL_FIELD_BYTES, 0, 0, offsetof(sns_client_req_msg_v01, payload),
         offsetof(sns_client_req_msg_v01, payload_len), SNS_CLIENT_REQ_LEN_MAX_V01},
        {0x10, QMI_IDL_FIELD_UINT8, 1, offsetof(sns_client_req_msg_v01, use_jumbo_report_valid),
         offsetof(sns_client_req_msg_v01, use_jumbo_report), 0, 0},
};

const qmi_idl_field_info kClientResp[] = {
        {0x02, QMI_IDL_FIELD_RESULT, 0, 0, offsetof(sns_client_resp_msg_v01, resp), 0, 0},
        {0x10, QMI_IDL_FIELD_UINT64, 1, offsetof(sns_client_resp_msg_v01, client_id_valid),
         offsetof(sns_client_resp_msg_v01, client_id), 0, 0},
        {0x11, QMI_IDL_FIELD_UINT32, 1, offsetof(sns_client_resp_msg_v01, result_valid),
         offsetof(sns_client_resp_msg_v01, result), 0, 0},
};

const qmi_idl_field_info kReportInd[] = {
        {0x01, QMI_IDL_FIELD_UINT64, 0, 0, offsetof(sns_client_report_ind_msg_v01, client_id), 0,
         0},
        {0x02, QMI_IDL_FIELD_BYTES, 0, 0, offsetof(sns_client_report_ind_msg_v01, payload),
         offsetof(sns_client_report_ind_msg_v01, payload_len), SNS_CLIENT_REPORT_LEN_MAX_V01},
};

const qmi_idl_field_info kJumboReportInd[] = {
        {0x01, QMI_IDL_FIELD_UINT64, 0, 0, offsetof(sns_client_jumbo_report_ind_msg_v01, client_id),
         0, 0},
        {0x02, QMI_IDL_FIELD_BYTES, 0, 0, offsetof(sns_client_jumbo_report_ind_msg_v01, payload),
         offsetof(sns_client_jumbo_report_ind_msg_v01, payload_len),
         SNS_CLIENT_JUMBO_REPORT_LEN_MAX_V01},
};

const qmi_idl_message_info kRequests[] = {
        {QMI_GET_SUPPORTED_MSGS_REQ_V01, 0, sizeof(qmi_get_supported_msgs_req_v01), 0, nullptr},
        {SNS_CLIENT_REQ_V01, 1009, sizeof(sns_client_req_msg_v01), 2, kClientReq},
        {SNS_CLIENT_RESERVED_REQ_V01, 0, sizeof(sns_client_reserved_req_msg_v01), 0, nullptr},
};

const qmi_idl_message_info kResponses[] = {
        {QMI_GET_SUPPORTED_MSGS_RESP_V01, 8204, sizeof(qmi_get_supported_msgs_resp_v01), 2,
         kSupportedMsgsResp},
        {SNS_CLIENT_RESP_V01, 25, sizeof(sns_client_resp_msg_v01), 3, kClientResp},
        {SNS_CLIENT_RESERVED_RESP_V01, 25, sizeof(sns_client_reserved_resp_msg_v01), 3,
         kClientResp},
};

const qmi_idl_message_info kIndications[] = {
        {SNS_CLIENT_REPORT_IND_V01, 1016, sizeof(sns_client_report_ind_msg_v01), 2, kReportInd},
        {SNS_CLIENT_JUMBO_REPORT_IND_V01, 62016, sizeof(sns_client_jumbo_report_ind_msg_v01), 2,
         kJumboReportInd},
};

}  // namespace

extern "C" const struct qmi_idl_service_object SNS_CLIENT_SVC_qmi_idl_service_object_v01 = {
        SNS_CLIENT_SVC_V01_IDL_TOOL_VERS,
        SNS_CLIENT_SVC_V01_IDL_MAJOR_VERS,
        SNS_CLIENT_SVC_V01_IDL_MINOR_VERS,
        SNS_CLIENT_SVC_ID_V01,
        SNS_CLIENT_SVC_MAX_ENCODED_LEN_V01,
        {sizeof(kRequests) / sizeof(kRequests[0]), sizeof(kResponses) / sizeof(kResponses[0]),
         sizeof(kIndications) / sizeof(kIndications[0])},
        {kRequests, kResponses, kIndications},
};

extern "C" qmi_idl_service_object_type SNS_CLIENT_SVC_get_service_object_internal_v01(
        int32_t idl_maj_version, int32_t idl_min_version, int32_t library_version) {
    if (idl_maj_version != SNS_CLIENT_SVC_V01_IDL_MAJOR_VERS ||
        idl_min_version != SNS_CLIENT_SVC_V01_IDL_MINOR_VERS ||
        library_version != SNS_CLIENT_SVC_V01_IDL_TOOL_VERS) {
        return nullptr;
    }
    return &SNS_CLIENT_SVC_qmi_idl_service_object_v01;
}
