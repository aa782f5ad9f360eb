// The QMI library against its host service: the codec's tables, requests, indications, service
// loss and the notifier.
#include <gtest/gtest.h>
#include <stddef.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "qmi/HostService.h"
#include "qmi/qmi_client.h"
#include "testing/TempDeviceRoot.h"
#include "testing/WaitFor.h"

namespace {

using namespace std::chrono_literals;
using testing_support::WaitFor;

// A small service: request/response 1, indication 2.
struct TestReq {
    uint32_t value;      // TLV 0x01, mandatory
    uint8_t blob_valid;  // TLV 0x10
    uint32_t blob_len;
    uint8_t blob[16];
};
struct TestResp {
    int32_t result;  // TLV 0x02
    int32_t error;
    uint8_t echo_valid;  // TLV 0x10
    uint64_t echo;
};
struct TestInd {
    uint32_t data_len;  // TLV 0x01, mandatory
    uint8_t data[8];
    uint8_t flag_valid;  // TLV 0x11
    uint8_t flag;
};

const qmi_idl_field_info kReqFields[] = {
        {0x01, QMI_IDL_FIELD_UINT32, 0, 0, offsetof(TestReq, value), 0, 0},
        {0x10, QMI_IDL_FIELD_BYTES, 1, offsetof(TestReq, blob_valid), offsetof(TestReq, blob),
         offsetof(TestReq, blob_len), 16},
};
const qmi_idl_field_info kRespFields[] = {
        {0x02, QMI_IDL_FIELD_RESULT, 0, 0, offsetof(TestResp, result), 0, 0},
        {0x10, QMI_IDL_FIELD_UINT64, 1, offsetof(TestResp, echo_valid), offsetof(TestResp, echo), 0,
         0},
};
const qmi_idl_field_info kIndFields[] = {
        {0x01, QMI_IDL_FIELD_BYTES, 0, 0, offsetof(TestInd, data), offsetof(TestInd, data_len), 8},
        {0x11, QMI_IDL_FIELD_UINT8, 1, offsetof(TestInd, flag_valid), offsetof(TestInd, flag), 0,
         0},
};
const qmi_idl_message_info kReqs[] = {{1, 7 + 21, sizeof(TestReq), 2, kReqFields}};
const qmi_idl_message_info kResps[] = {{1, 7 + 11, sizeof(TestResp), 2, kRespFields}};
const qmi_idl_message_info kInds[] = {{2, 13 + 4, sizeof(TestInd), 2, kIndFields}};
const qmi_idl_service_object kService = {1, 1, 0, 0x7e57, 64, {1, 1, 1}, {kReqs, kResps, kInds}};

TEST(QmiCodecTest, EncodesTheTablesTlvs) {
    TestReq request{};
    request.value = 0x11223344;
    request.blob_valid = 1;
    request.blob_len = 2;
    request.blob[0] = 0xaa;
    request.blob[1] = 0xbb;
    uint8_t out[64];
    uint32_t length = 0;
    ASSERT_EQ(qmi_idl_message_encode(&kService, QMI_IDL_REQUEST, 1, &request, sizeof(request), out,
                                     sizeof(out), &length),
              QMI_NO_ERR);
    const std::vector<uint8_t> expected = {0x01, 4, 0, 0x44, 0x33, 0x22, 0x11,   // value
                                           0x10, 4, 0, 2,    0,    0xaa, 0xbb};  // count, bytes
    EXPECT_EQ(std::vector<uint8_t>(out, out + length), expected);

    TestReq decoded;
    memset(&decoded, 0x5a, sizeof(decoded));
    ASSERT_EQ(qmi_idl_message_decode(&kService, QMI_IDL_REQUEST, 1, out, length, &decoded,
                                     sizeof(decoded)),
              QMI_NO_ERR);
    EXPECT_EQ(decoded.value, 0x11223344u);
    EXPECT_EQ(decoded.blob_valid, 1);
    EXPECT_EQ(decoded.blob_len, 2u);
    EXPECT_EQ(decoded.blob[1], 0xbb);
    EXPECT_EQ(decoded.blob[2], 0);  // zeroed first

    // An absent optional field is left out, and decodes as absent.
    request.blob_valid = 0;
    ASSERT_EQ(qmi_idl_message_encode(&kService, QMI_IDL_REQUEST, 1, &request, sizeof(request), out,
                                     sizeof(out), &length),
              QMI_NO_ERR);
    EXPECT_EQ(length, 7u);
    ASSERT_EQ(qmi_idl_message_decode(&kService, QMI_IDL_REQUEST, 1, out, length, &decoded,
                                     sizeof(decoded)),
              QMI_NO_ERR);
    EXPECT_EQ(decoded.blob_valid, 0);

    // The result goes as two 16-bit values.
    TestResp response{};
    response.result = 1;
    response.error = 0x102;
    ASSERT_EQ(qmi_idl_message_encode(&kService, QMI_IDL_RESPONSE, 1, &response, sizeof(response),
                                     out, sizeof(out), &length),
              QMI_NO_ERR);
    EXPECT_EQ(std::vector<uint8_t>(out, out + length),
              (std::vector<uint8_t>{0x02, 4, 0, 1, 0, 2, 1}));
}

TEST(QmiCodecTest, RefusesWhatDoesNotFitTheTables) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t result;
    };
    const Case cases[] = {
            {"truncated header", {0x01, 1}, QMI_IDL_LIB_MESSAGE_TRUNCATED},
            {"truncated value", {0x01, 8, 0, 1, 2}, QMI_IDL_LIB_MESSAGE_TRUNCATED},
            {"mandatory missing", {0x11, 1, 0, 1}, QMI_IDL_LIB_MISSING_TLV},
            {"array over its maximum",
             {0x01, 11, 0, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
             QMI_IDL_LIB_ARRAY_TOO_LONG},
            {"count not the length", {0x01, 4, 0, 3, 0, 1, 2}, QMI_IDL_LIB_BAD_TLV_LENGTH},
            {"integer of the wrong size",
             {0x01, 2, 0, 0, 0, 0x11, 2, 0, 1, 0},
             QMI_IDL_LIB_BAD_TLV_LENGTH},
            {"unknown tlv skipped", {0x7f, 2, 0, 9, 9, 0x01, 3, 0, 1, 0, 0x42}, QMI_NO_ERR},
    };
    for (const Case& c : cases) {
        TestInd decoded;
        EXPECT_EQ(qmi_idl_message_decode(&kService, QMI_IDL_INDICATION, 2, c.bytes.data(),
                                         c.bytes.size(), &decoded, sizeof(decoded)),
                  c.result)
                << c.name;
    }
    TestInd decoded;
    uint8_t ok[] = {0x01, 3, 0, 1, 0, 0x42};
    EXPECT_EQ(qmi_idl_message_decode(&kService, QMI_IDL_INDICATION, 3, ok, sizeof(ok), &decoded,
                                     sizeof(decoded)),
              QMI_IDL_LIB_UNKNOWN_MESSAGE);
    EXPECT_EQ(qmi_idl_message_decode(&kService, QMI_IDL_INDICATION, 2, ok, sizeof(ok), &decoded,
                                     sizeof(decoded) - 1),
              QMI_IDL_LIB_BUFFER_TOO_SMALL);
    TestReq tooLong{};
    tooLong.blob_valid = 1;
    tooLong.blob_len = 17;
    uint8_t out[64];
    uint32_t length;
    EXPECT_EQ(qmi_idl_message_encode(&kService, QMI_IDL_REQUEST, 1, &tooLong, sizeof(tooLong), out,
                                     sizeof(out), &length),
              QMI_IDL_LIB_ARRAY_TOO_LONG);
}

// Records what a client's callbacks saw.
struct Seen {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> indications;
    std::vector<unsigned> ids;
    std::atomic<int> errors{0};
    std::atomic<int> lastError{0};
};

void OnIndication(qmi_client_type, unsigned int msgId, void* buffer, unsigned int length,
                  void* data) {
    auto* seen = static_cast<Seen*>(data);
    std::lock_guard<std::mutex> guard(seen->lock);
    seen->ids.push_back(msgId);
    auto* bytes = static_cast<uint8_t*>(buffer);
    seen->indications.emplace_back(bytes, bytes + length);
}

void OnError(qmi_client_type, qmi_client_error_type error, void* data) {
    auto* seen = static_cast<Seen*>(data);
    seen->lastError = error;
    ++seen->errors;
}

class QmiClientTest : public ::testing::Test {
  protected:
    // Echoes the request's value back, and sends an indication with the blob afterwards.
    qmi_host::Service mService{&kService, 0,
                               [this](uint64_t, uint16_t, const void* request, void* response,
                                      std::vector<qmi_host::Service::Indication>* after) {
                                   if (mSilent) return false;
                                   const auto* in = static_cast<const TestReq*>(request);
                                   auto* out = static_cast<TestResp*>(response);
                                   out->echo_valid = 1;
                                   out->echo = in->value;
                                   if (in->blob_valid) {
                                       TestInd indication{};
                                       indication.data_len = std::min<uint32_t>(in->blob_len, 8);
                                       memcpy(indication.data, in->blob, indication.data_len);
                                       qmi_host::Service::Indication encoded;
                                       EXPECT_TRUE(mService.encodeIndication(
                                               2, &indication, sizeof(indication), &encoded));
                                       after->push_back(encoded);
                                   }
                                   return true;
                               }};

    qmi_client_type open(Seen* seen) {
        qmi_client_os_params params;
        qmi_client_type handle = nullptr;
        EXPECT_EQ(qmi_client_init_instance(&kService, 0, OnIndication, seen, &params, 200, &handle),
                  QMI_NO_ERR);
        if (handle != nullptr) {
            EXPECT_EQ(qmi_client_register_error_cb(handle, OnError, seen), QMI_NO_ERR);
        }
        return handle;
    }

    testing_support::TempDeviceRoot mRoot;
    std::atomic<bool> mSilent{false};
};

TEST_F(QmiClientTest, RequestGetsItsResponseThenTheIndication) {
    ASSERT_EQ(mService.start(), 0);
    Seen seen;
    qmi_client_type handle = open(&seen);
    ASSERT_NE(handle, nullptr);
    TestReq request{};
    request.value = 77;
    request.blob_valid = 1;
    request.blob_len = 3;
    memcpy(request.blob, "abc", 3);
    TestResp response;
    ASSERT_EQ(qmi_client_send_msg_sync(handle, 1, &request, sizeof(request), &response,
                                       sizeof(response), 1000),
              QMI_NO_ERR);
    EXPECT_EQ(response.echo_valid, 1);
    EXPECT_EQ(response.echo, 77u);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> guard(seen.lock);
        return !seen.indications.empty();
    }));
    {
        std::lock_guard<std::mutex> guard(seen.lock);
        EXPECT_EQ(seen.ids[0], 2u);
        TestInd decoded;
        ASSERT_EQ(
                qmi_idl_message_decode(&kService, QMI_IDL_INDICATION, 2, seen.indications[0].data(),
                                       seen.indications[0].size(), &decoded, sizeof(decoded)),
                QMI_NO_ERR);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded.data), decoded.data_len), "abc");
    }
    // An unknown request never reaches the service.
    EXPECT_EQ(qmi_client_send_msg_sync(handle, 9, &request, sizeof(request), &response,
                                       sizeof(response), 1000),
              QMI_IDL_LIB_UNKNOWN_MESSAGE);
    EXPECT_EQ(qmi_client_release(handle), QMI_NO_ERR);
    EXPECT_EQ(seen.errors, 0);  // our own release is no service error
}

TEST_F(QmiClientTest, UnansweredRequestTimesOut) {
    ASSERT_EQ(mService.start(), 0);
    mSilent = true;
    Seen seen;
    qmi_client_type handle = open(&seen);
    ASSERT_NE(handle, nullptr);
    TestReq request{};
    TestResp response;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(qmi_client_send_msg_sync(handle, 1, &request, sizeof(request), &response,
                                       sizeof(response), 100),
              QMI_TIMEOUT_ERR);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    qmi_client_release(handle);
}

TEST_F(QmiClientTest, ServiceLossFailsWaitersAndFiresTheErrorCallbackOnce) {
    ASSERT_EQ(mService.start(), 0);
    mSilent = true;
    Seen seen;
    qmi_client_type handle = open(&seen);
    ASSERT_NE(handle, nullptr);
    std::atomic<int> sendResult{1};
    std::thread sender([&] {
        TestReq request{};
        TestResp response;
        sendResult = qmi_client_send_msg_sync(handle, 1, &request, sizeof(request), &response,
                                              sizeof(response), 10000);
    });
    ASSERT_TRUE(WaitFor([&] { return mService.clients().size() == 1; }));
    mService.dropClients();
    ASSERT_TRUE(WaitFor([&] { return seen.errors == 1; }));
    sender.join();
    EXPECT_EQ(sendResult, QMI_SERVICE_ERR);
    EXPECT_EQ(seen.lastError, QMI_SERVICE_ERR);
    TestReq request{};
    TestResp response;
    EXPECT_EQ(qmi_client_send_msg_sync(handle, 1, &request, sizeof(request), &response,
                                       sizeof(response), 100),
              QMI_SERVICE_ERR);
    EXPECT_EQ(qmi_client_register_error_cb(handle, OnError, &seen), QMI_SERVICE_ERR);
    qmi_client_release(handle);
    EXPECT_EQ(seen.errors, 1);
}

TEST_F(QmiClientTest, NotifierWaitsForTheService) {
    qmi_client_os_params params;
    qmi_client_type notifier;
    ASSERT_EQ(qmi_client_notifier_init(&kService, &params, &notifier), QMI_NO_ERR);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(qmi_cci_os_signal_wait(&params, 200), QMI_TIMEOUT_ERR);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(params.timed_out, 1);
    ASSERT_EQ(mService.start(), 0);
    EXPECT_EQ(qmi_cci_os_signal_wait(&params, 5000), QMI_NO_ERR);
    EXPECT_EQ(params.timed_out, 0);
    EXPECT_EQ(qmi_client_release(notifier), QMI_NO_ERR);

    // With the service gone, a client cannot be opened within its time-out.
    mService.stop();
    qmi_client_type handle = nullptr;
    EXPECT_EQ(qmi_client_init_instance(&kService, 0, OnIndication, nullptr, &params, 50, &handle),
              QMI_TIMEOUT_ERR);
    EXPECT_EQ(handle, nullptr);
}

}  // namespace
