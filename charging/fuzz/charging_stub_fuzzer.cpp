// Sends arbitrary transactions to the stubs of 1.0 and 1.1 in front of the sample
// implementation: any code, a chosen or arbitrary token, arbitrary arguments and descriptors.

#include <fuzzer/FuzzedDataProvider.h>
#include <hidl/HidlBinderSupport.h>
#include <stdlib.h>
#include <testing/FuzzSupport.h>
#include <unistd.h>
#include <vendor/vantor/vantor_battery/1.0/BnHwVantorBattery.h>
#include <vendor/vantor/vantor_battery/1.1/BnHwVantorBattery.h>

#include <chrono>
#include <vector>

#include "SampleBattery.h"

using namespace std::chrono_literals;
using android::sp;
using android::base::unique_fd;
using android::hardware::IBinder;
using android::hardware::Parcel;
using android::hidl::base::V1_0::IBase;
namespace V1_0 = vendor::vantor::vantor_battery::V1_0;
namespace V1_1 = vendor::vantor::vantor_battery::V1_1;

namespace {

sp<IBinder> gStub10;
sp<IBinder> gStub11;

const uint32_t kCodes[] = {1,
                           2,
                           3,
                           4,
                           5,
                           0,
                           IBase::kInterfaceChain,
                           IBase::kDebug,
                           IBase::kInterfaceDescriptor,
                           IBase::kGetHashChain,
                           IBase::kSetHalInstrumentation,
                           IBase::kPing,
                           IBase::kNotifySyspropsChanged};
const char* const kTokens[] = {V1_0::IVantorBattery::descriptor, V1_1::IVantorBattery::descriptor,
                               IBase::descriptor};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::MakeDeviceRoot("charging-fuzz");
    sp<sample::SampleBattery> impl = new sample::SampleBattery();
    gStub11 = new V1_1::BnHwVantorBattery(impl);
    gStub10 = new V1_0::BnHwVantorBattery(new sample::SampleBattery10(impl));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider fdp(bytes, size);
    sp<IBinder> stub = fdp.ConsumeBool() ? gStub11 : gStub10;
    uint32_t code =
            fdp.ConsumeBool() ? fdp.PickValueInArray(kCodes) : fdp.ConsumeIntegral<uint32_t>();
    uint32_t flags = fdp.ConsumeIntegralInRange<uint32_t>(0, 1);
    size_t fdCount = fdp.ConsumeIntegralInRange<size_t>(0, 3);
    Parcel request;
    if (fdp.ConsumeBool()) {
        request.writeInterfaceToken(fdp.PickValueInArray(kTokens));
    }
    std::vector<uint8_t> body = fdp.ConsumeRemainingBytes<uint8_t>();
    request.writeEmbeddedBytes(body.data(), body.size());

    std::vector<unique_fd> readEnds;
    std::vector<unique_fd> sent;
    for (size_t i = 0; i < fdCount; ++i) {
        int p[2];
        if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) abort();
        readEnds.emplace_back(p[0]);
        sent.emplace_back(p[1]);
    }
    {
        Parcel data;
        data.setReceivedData(
                std::vector<uint8_t>(request.data(), request.data() + request.dataSize()),
                std::move(sent));
        Parcel reply;
        int replies = 0;
        stub->transact(code, data, &reply, flags, [&](Parcel&) { replies++; });
        if (replies > 1) abort();
    }
    for (const unique_fd& r : readEnds) {
        // A writer may still hold it when the call returned: a dump is finished by the runtime's
        // dump writer thread, which gives up after the sample's 1 s deadline, and a process the
        // sanitizer runtime forks (its symbolizer) holds copies of every descriptor until it
        // execs. So the end is waited for, with a bound well past both.
        if (!fuzz_support::ClosedByAllWriters(r.get(), 5s)) {
            abort();  // a descriptor leaked
        }
    }
    return 0;
}
