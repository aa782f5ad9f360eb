// Reads a received parcel of arbitrary bytes and descriptors in an arbitrary order of reads. No
// read may go out of bounds, and every descriptor that arrived must be closed with the parcel.

#include <errno.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <hidl/HidlBinderSupport.h>
#include <hwbinder/Parcel.h>
#include <poll.h>
#include <stdlib.h>
#include <testing/FuzzSupport.h>
#include <unistd.h>

#include <vector>

using android::sp;
using android::base::unique_fd;
using android::hardware::hidl_array;
using android::hardware::hidl_handle;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::IBinder;
using android::hardware::Parcel;
using android::hardware::Status;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::MakeDeviceRoot("hidl-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider fdp(bytes, size);
    size_t fdCount = fdp.ConsumeIntegralInRange<size_t>(0, 4);
    std::vector<uint8_t> ops = fdp.ConsumeBytes<uint8_t>(fdp.ConsumeIntegralInRange(0, 24));
    std::vector<uint8_t> data = fdp.ConsumeRemainingBytes<uint8_t>();

    // Each descriptor is the write end of a pipe whose read end tells whether it was closed.
    std::vector<unique_fd> readEnds;
    std::vector<unique_fd> sent;
    for (size_t i = 0; i < fdCount; ++i) {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) abort();
        readEnds.emplace_back(p[0]);
        sent.emplace_back(p[1]);
    }
    {
        Parcel parcel;
        parcel.setReceivedData(data, std::move(sent));
        for (uint8_t op : ops) {
            switch (op % 12) {
                case 0: {
                    int32_t v;
                    parcel.readInt32(&v);
                    break;
                }
                case 1: {
                    uint64_t v;
                    parcel.readUint64(&v);
                    break;
                }
                case 2: {
                    hidl_string s;
                    if (android::hardware::readString(parcel, &s) == android::OK && s.size() > 0) {
                        volatile char last = s.c_str()[s.size() - 1];
                        (void)last;
                    }
                    break;
                }
                case 3: {
                    hidl_vec<hidl_string> v;
                    android::hardware::readStringVector(parcel, &v);
                    break;
                }
                case 4: {
                    hidl_handle h;
                    if (android::hardware::readHandle(parcel, &h) == android::OK &&
                        h.getNativeHandle() != nullptr) {
                        // Every descriptor handed out must be one that arrived.
                        for (int i = 0; i < h->numFds; ++i) {
                            if (fcntl(h->data[i], F_GETFD) < 0) abort();
                        }
                        hidl_handle copy = h;  // duplicates, then closes its duplicates
                    }
                    break;
                }
                case 5: {
                    std::string s;
                    parcel.readCString(&s);
                    break;
                }
                case 6:
                    parcel.enforceInterface("vendor.vantor.vantor_battery@1.0::IVantorBattery");
                    break;
                case 7: {
                    sp<IBinder> b;
                    parcel.readNullableStrongBinder(&b);
                    break;
                }
                case 8: {
                    Status s;
                    android::hardware::readFromParcel(&s, parcel);
                    break;
                }
                case 9: {
                    hidl_vec<hidl_array<uint8_t, 32>> v;
                    android::hardware::readVector(parcel, &v, 32,
                                                  [](const Parcel& p, hidl_array<uint8_t, 32>* a) {
                                                      return android::hardware::readByteArray(p, a);
                                                  });
                    break;
                }
                case 10: {
                    uint8_t v;
                    parcel.readUint8(&v);
                    break;
                }
                case 11:
                    parcel.setDataPosition(op / 12 * 4);
                    break;
            }
        }
    }
    for (const unique_fd& r : readEnds) {
        // The hang-up is waited for briefly: a process the sanitizer runtime forks (its
        // symbolizer) holds copies of every descriptor until it execs.
        pollfd p{r.get(), POLLIN, 0};
        int n;
        do {
            n = poll(&p, 1, 2000);
        } while (n < 0 && errno == EINTR);
        if (n != 1 || !(p.revents & POLLHUP)) abort();  // a descriptor leaked
    }
    return 0;
}
