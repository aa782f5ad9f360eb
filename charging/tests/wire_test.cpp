// The charging interface's bytes, against parcels written out by hand from its layouts: what the
// proxies send, how they read replies, and what the stub answers to requests made by hand. The
// other tests build both sides with the same parcel code, so a layout wrong on both sides would
// pass them; here every length, slot and padding byte is spelled out.
//
// Layouts: a request is the interface token (32-bit length, the characters, NUL, zero padding to
// 4 bytes) and the arguments, each 32-bit integer in a 4-byte little-endian slot. A reply is the
// status (32-bit exception code; unless 0, its message as length, characters, NUL, padding), then
// the results: `Result` as one byte in a 4-byte slot, a string as a 16-byte header (8 reserved
// zero bytes, 32-bit length, ownership byte and 3 padding bytes) followed by its characters, NUL
// and padding, a 32-bit integer in a 4-byte slot.

#include <gtest/gtest.h>
#include <hwbinder/IBinder.h>
#include <vendor/vantor/vantor_battery/1.0/BpHwVantorBattery.h>
#include <vendor/vantor/vantor_battery/1.1/BnHwVantorBattery.h>
#include <vendor/vantor/vantor_battery/1.1/BpHwVantorBattery.h>

#include <cstring>
#include <vector>

#include "SampleBattery.h"

using android::OK;
using android::sp;
using android::status_t;
using android::hardware::BHwBinder;
using android::hardware::hidl_string;
using android::hardware::Parcel;
using android::hardware::Return;
using android::hardware::Status;
using android::hardware::TransactCallback;
using vendor::vantor::vantor_battery::V1_0::Result;
namespace V1_0 = vendor::vantor::vantor_battery::V1_0;
namespace V1_1 = vendor::vantor::vantor_battery::V1_1;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The characters of |text|, without its NUL.
Bytes Text(const char* text) {
    return Bytes(text, text + strlen(text));
}

// 48 characters, NUL and 3 padding bytes.
const Bytes kToken10 = Bytes{48, 0, 0, 0} +
                       Text("vendor.vantor.vantor_battery@1.0::IVantorBattery") + Bytes{0, 0, 0, 0};
const Bytes kToken11 = Bytes{48, 0, 0, 0} +
                       Text("vendor.vantor.vantor_battery@1.1::IVantorBattery") + Bytes{0, 0, 0, 0};
const Bytes kStatusOk = {0, 0, 0, 0};
// "adaptive": the header with length 8, then 8 characters, NUL and 3 padding bytes.
const Bytes kStageAdaptive = Bytes{0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0} +
                             Text("adaptive") + Bytes{0, 0, 0, 0};

// One transaction as a proxy sent it.
struct Sent {
    uint32_t code = 0;
    uint32_t flags = 0;
    Bytes data;
};

// Stands where the service would be: records each request and answers with |reply|.
class WireRecorder : public BHwBinder {
  public:
    std::vector<Sent> sent;
    Bytes reply;

  protected:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                        TransactCallback) override {
        sent.push_back({code, flags, Bytes(data.data(), data.data() + data.dataSize())});
        reply->setReceivedData(this->reply, {});
        return OK;
    }
};

TEST(ChargingWireTest, ProxiesWriteRequestsAndReadRepliesByTheLayouts) {
    sp<WireRecorder> wire = new WireRecorder();
    sp<V1_0::IVantorBattery> proxy10 = new V1_0::BpHwVantorBattery(wire);
    sp<V1_1::IVantorBattery> proxy11 = new V1_1::BpHwVantorBattery(wire);

    // setChargingDeadline(3600), from either version with the 1.0 token; Result 2.
    wire->reply = kStatusOk + Bytes{2, 0, 0, 0};
    for (const sp<V1_0::IVantorBattery>& proxy : {proxy10, sp<V1_0::IVantorBattery>(proxy11)}) {
        wire->sent.clear();
        Return<Result> result = proxy->setChargingDeadline(3600);
        ASSERT_TRUE(result.isOk());
        EXPECT_EQ(Result::INVALID_ARGUMENT, static_cast<Result>(result));
        ASSERT_EQ(1u, wire->sent.size());
        EXPECT_EQ(1u, wire->sent[0].code);
        EXPECT_EQ(0u, wire->sent[0].flags);
        EXPECT_EQ((kToken10 + Bytes{0x10, 0x0e, 0, 0}), wire->sent[0].data);
    }

    // getChargingStageAndDeadline(): Result 0, "adaptive", 3600.
    wire->sent.clear();
    wire->reply = kStatusOk + Bytes{0, 0, 0, 0} + kStageAdaptive + Bytes{0x10, 0x0e, 0, 0};
    int calls = 0;
    ASSERT_TRUE(proxy10->getChargingStageAndDeadline(
                               [&](Result r, const hidl_string& stage, int32_t deadline) {
                                   calls++;
                                   EXPECT_EQ(Result::OK, r);
                                   EXPECT_EQ("adaptive", stage.str());
                                   EXPECT_EQ(3600, deadline);
                               })
                        .isOk());
    EXPECT_EQ(1, calls);
    ASSERT_EQ(1u, wire->sent.size());
    EXPECT_EQ(2u, wire->sent[0].code);
    EXPECT_EQ(0u, wire->sent[0].flags);
    EXPECT_EQ(kToken10, wire->sent[0].data);

    // setProperty(1, -2, 0x12345678): Result 3.
    wire->sent.clear();
    wire->reply = kStatusOk + Bytes{3, 0, 0, 0};
    Return<Result> set = proxy11->setProperty(1, -2, 0x12345678);
    ASSERT_TRUE(set.isOk());
    EXPECT_EQ(Result::NOT_SUPPORTED, static_cast<Result>(set));
    ASSERT_EQ(1u, wire->sent.size());
    EXPECT_EQ(3u, wire->sent[0].code);
    EXPECT_EQ(0u, wire->sent[0].flags);
    EXPECT_EQ((kToken11 + Bytes{1, 0, 0, 0} + Bytes{0xfe, 0xff, 0xff, 0xff} +
               Bytes{0x78, 0x56, 0x34, 0x12}),
              wire->sent[0].data);

    // getProperty(7, 8): Result 0, -42.
    wire->sent.clear();
    wire->reply = kStatusOk + Bytes{0, 0, 0, 0} + Bytes{0xd6, 0xff, 0xff, 0xff};
    calls = 0;
    ASSERT_TRUE(proxy11->getProperty(7, 8,
                                     [&](Result r, int32_t value) {
                                         calls++;
                                         EXPECT_EQ(Result::OK, r);
                                         EXPECT_EQ(-42, value);
                                     })
                        .isOk());
    EXPECT_EQ(1, calls);
    ASSERT_EQ(1u, wire->sent.size());
    EXPECT_EQ(4u, wire->sent[0].code);
    EXPECT_EQ(0u, wire->sent[0].flags);
    EXPECT_EQ((kToken11 + Bytes{7, 0, 0, 0} + Bytes{8, 0, 0, 0}), wire->sent[0].data);

    // A status other than OK (-3, "bad!") is the call's error; nothing follows it.
    wire->reply =
            Bytes{0xfd, 0xff, 0xff, 0xff} + Bytes{4, 0, 0, 0} + Text("bad!") + Bytes{0, 0, 0, 0};
    Return<void> failed = proxy11->getProperty(7, 8, [&](Result, int32_t) { calls++; });
    ASSERT_FALSE(failed.isOk());
    EXPECT_EQ(Status::EX_ILLEGAL_ARGUMENT, failed.getStatus().exceptionCode());
    EXPECT_EQ("bad!", failed.getStatus().exceptionMessage());
    EXPECT_EQ(1, calls);
}

// Sends |request| to |stub| as transaction |code|; returns the reply's bytes.
Bytes Answer(const sp<BHwBinder>& stub, uint32_t code, const Bytes& request) {
    Parcel data, reply;
    data.setReceivedData(request, {});
    Bytes answer;
    status_t err = stub->transact(code, data, &reply, 0, [&](Parcel& sent) {
        answer.assign(sent.data(), sent.data() + sent.dataSize());
    });
    EXPECT_EQ(OK, err) << code;
    return answer;
}

TEST(ChargingWireTest, StubAnswersRequestsWrittenByHand) {
    sp<BHwBinder> stub = new V1_1::BnHwVantorBattery(new sample::SampleBattery());

    // setChargingDeadline(3600) with the 1.0 token: OK.
    EXPECT_EQ((kStatusOk + Bytes{0, 0, 0, 0}),
              (Answer(stub, 1, kToken10 + Bytes{0x10, 0x0e, 0, 0})));
    // getChargingStageAndDeadline(): OK, "adaptive", 3600.
    EXPECT_EQ((kStatusOk + Bytes{0, 0, 0, 0} + kStageAdaptive + Bytes{0x10, 0x0e, 0, 0}),
              Answer(stub, 2, kToken10));
    // setProperty(1, -2, 0x12345678): OK; getProperty(1, -2) gives it back.
    EXPECT_EQ((kStatusOk + Bytes{0, 0, 0, 0}),
              (Answer(stub, 3,
                      kToken11 + Bytes{1, 0, 0, 0} + Bytes{0xfe, 0xff, 0xff, 0xff} +
                              Bytes{0x78, 0x56, 0x34, 0x12})));
    EXPECT_EQ((kStatusOk + Bytes{0, 0, 0, 0} + Bytes{0x78, 0x56, 0x34, 0x12}),
              (Answer(stub, 4, kToken11 + Bytes{1, 0, 0, 0} + Bytes{0xfe, 0xff, 0xff, 0xff})));
    // A property never set: NOT_SUPPORTED (3), 0.
    EXPECT_EQ((kStatusOk + Bytes{3, 0, 0, 0} + Bytes{0, 0, 0, 0}),
              (Answer(stub, 4, kToken11 + Bytes{9, 0, 0, 0} + Bytes{9, 0, 0, 0})));
}

}  // namespace
