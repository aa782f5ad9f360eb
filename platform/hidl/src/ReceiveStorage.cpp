#include "ReceiveStorage.h"

#include <utility>

namespace android {
namespace hardware {
namespace ReceiveStorage {

namespace {

struct Spare {
    ParcelBytes bytes;
    ~Spare();
};

// Set once this thread's spare is destroyed: a parcel freed later in the thread's exit (by
// another thread-local's destructor) keeps nothing.
thread_local bool tSpareGone = false;
thread_local Spare tSpare;

Spare::~Spare() {
    tSpareGone = true;
}

}  // namespace

ParcelBytes take(size_t size) {
    ParcelBytes bytes;
    if (size >= kSmallestKept && !tSpareGone && tSpare.bytes.capacity() >= size) {
        bytes = std::move(tSpare.bytes);
        tSpare.bytes = ParcelBytes();
    }
    bytes.resize(size);
    return bytes;
}

void giveBack(ParcelBytes&& bytes) {
    const size_t capacity = bytes.capacity();
    if (capacity < kSmallestKept || capacity > Parcel::kMaxDataSize || tSpareGone ||
        capacity <= tSpare.bytes.capacity()) {
        return;
    }
    bytes.clear();
    tSpare.bytes = std::move(bytes);
}

}  // namespace ReceiveStorage
}  // namespace hardware
}  // namespace android
