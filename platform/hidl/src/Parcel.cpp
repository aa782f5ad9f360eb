#define LOG_TAG "hwbinder"

#include <hwbinder/Parcel.h>
#include <string.h>

#include "ProcessState.h"
#include "ReceiveStorage.h"

namespace android {
namespace hardware {

namespace {

constexpr size_t pad4(size_t n) {
    return (n + 3) & ~static_cast<size_t>(3);
}

// Binder object kinds on the wire.
constexpr int32_t kNullObject = 0;
constexpr int32_t kObject = 1;           // an object of the sender, counted by it
constexpr int32_t kForwardedObject = 2;  // a proxy passed on; its owner did not count it

}  // namespace

Parcel::Parcel() = default;

Parcel::~Parcel() {
    freeData();
}

void Parcel::setDataPosition(size_t pos) const {
    mPos = pos > mData.size() ? mData.size() : pos;
}

void Parcel::freeData() {
    for (native_handle_t* h : mReadHandles) native_handle_delete(h);
    mReadHandles.clear();
    // Large storage goes back for the next message this thread receives.
    ReceiveStorage::giveBack(std::move(mData));
    mData = ParcelBytes();
    mPos = 0;
    mBorrowedCount = 0;
    mBorrowedSize = 0;
    mOutFds.clear();
    mCountedObjects.clear();
    mInFds.clear();
    mInFdTaken.clear();
    mSender = 0;
    mForgedObject = false;
}

void Parcel::setReceivedData(const std::vector<uint8_t>& data,
                             std::vector<android::base::unique_fd> fds, pid_t sender) {
    setReceivedData(ParcelBytes(data.begin(), data.end()), std::move(fds), sender);
}

void Parcel::setReceivedData(ParcelBytes data, std::vector<android::base::unique_fd> fds,
                             pid_t sender) {
    freeData();
    mSender = sender;
    mData = std::move(data);
    mInFds = std::move(fds);
    mInFdTaken.assign(mInFds.size(), false);
}

size_t Parcel::segments(iovec out[kMaxSegments]) const {
    size_t count = 0;
    size_t from = 0;
    auto add = [&](const uint8_t* bytes, size_t size) {
        if (size > 0) out[count++] = iovec{const_cast<uint8_t*>(bytes), size};
    };
    for (size_t i = 0; i < mBorrowedCount; ++i) {
        add(mData.data() + from, mBorrowed[i].at - from);
        add(mBorrowed[i].bytes, mBorrowed[i].size);
        from = mBorrowed[i].at;
    }
    add(mData.data() + from, mData.size() - from);
    return count;
}

status_t Parcel::reserve(size_t size, uint8_t** out, bool zeroed) {
    size_t padded = pad4(size);
    if (padded < size || dataSize() + padded > kMaxDataSize) return NO_MEMORY;
    size_t at = mData.size();
    mData.resize(at + padded);
    // Without |zeroed| the caller writes the |size| bytes; the padding is zeroed either way. With
    // nothing to zero the vector may hold no storage at all, and memset takes no null pointer.
    const size_t toZero = zeroed ? padded : padded - size;
    if (toZero > 0) memset(mData.data() + at + (padded - toZero), 0, toZero);
    *out = mData.data() + at;
    return OK;
}

const uint8_t* Parcel::take(size_t size) const {
    // Borrowed bytes are not in mData: such a parcel is for sending only.
    if (mBorrowedCount > 0) return nullptr;
    size_t padded = pad4(size);
    if (padded < size || padded > mData.size() - mPos) return nullptr;
    const uint8_t* p = mData.data() + mPos;
    mPos += padded;
    return p;
}

status_t Parcel::writeRaw(const void* bytes, size_t size) {
    uint8_t* p;
    status_t err = reserve(size, &p, false);
    if (err == OK && size > 0) memcpy(p, bytes, size);
    return err;
}

status_t Parcel::readRaw(void* out, size_t size) const {
    const uint8_t* p = take(size);
    if (p == nullptr) return NOT_ENOUGH_DATA;
    memcpy(out, p, size);
    return OK;
}

status_t Parcel::readInt8(int8_t* v) const {
    int32_t x;
    status_t err = readInt32(&x);
    if (err == OK) *v = static_cast<int8_t>(x);
    return err;
}

status_t Parcel::readUint8(uint8_t* v) const {
    uint32_t x;
    status_t err = readUint32(&x);
    if (err == OK) *v = static_cast<uint8_t>(x);
    return err;
}

status_t Parcel::readInt16(int16_t* v) const {
    int32_t x;
    status_t err = readInt32(&x);
    if (err == OK) *v = static_cast<int16_t>(x);
    return err;
}

status_t Parcel::readUint16(uint16_t* v) const {
    uint32_t x;
    status_t err = readUint32(&x);
    if (err == OK) *v = static_cast<uint16_t>(x);
    return err;
}

status_t Parcel::readBool(bool* v) const {
    int32_t x;
    status_t err = readInt32(&x);
    if (err == OK) *v = x != 0;
    return err;
}

status_t Parcel::writeBufferHeader(uint32_t length) {
    uint8_t* p;
    status_t err = reserve(kBufferHeaderSize, &p);
    if (err != OK) return err;
    // Bytes 0-7 are reserved (zero); 8-11 the length; 12 the ownership byte, written as zero.
    memcpy(p + 8, &length, sizeof(length));
    return OK;
}

status_t Parcel::readBufferHeader(uint32_t* length) const {
    const uint8_t* p = take(kBufferHeaderSize);
    if (p == nullptr) return NOT_ENOUGH_DATA;
    memcpy(length, p + 8, sizeof(*length));
    return OK;
}

status_t Parcel::writeEmbeddedBytes(const void* bytes, size_t size) {
    return writeRaw(bytes, size);
}

status_t Parcel::writeEmbeddedBytesNoCopy(const void* bytes, size_t size) {
    // Small blocks cost less copied than sent as a piece of their own.
    constexpr size_t kSmallestBorrowed = 4096;
    if (size < kSmallestBorrowed || mBorrowedCount == kMaxBorrowedBlocks) {
        return writeEmbeddedBytes(bytes, size);
    }
    size_t padded = pad4(size);
    if (padded < size || dataSize() + padded > kMaxDataSize) return NO_MEMORY;
    // The padding stays in the parcel's own bytes, right after the block.
    const size_t at = mData.size();
    mData.resize(at + padded - size, 0);
    mBorrowed[mBorrowedCount++] = Borrowed{at, static_cast<const uint8_t*>(bytes), size};
    mBorrowedSize += size;
    return OK;
}

status_t Parcel::readEmbeddedBytes(size_t size, const void** out) const {
    const uint8_t* p = take(size);
    if (p == nullptr) return NOT_ENOUGH_DATA;
    *out = p;
    return OK;
}

status_t Parcel::writeCString(const std::string& s) {
    if (s.size() >= kMaxDataSize) return NO_MEMORY;
    status_t err = writeUint32(static_cast<uint32_t>(s.size()));
    if (err != OK) return err;
    uint8_t* p;
    err = reserve(s.size() + 1, &p);
    if (err == OK) memcpy(p, s.c_str(), s.size() + 1);
    return err;
}

status_t Parcel::readCString(std::string* s) const {
    size_t start = mPos;
    uint32_t size;
    status_t err = readUint32(&size);
    if (err != OK) return err;
    const uint8_t* p = take(static_cast<size_t>(size) + 1);
    if (p == nullptr || p[size] != '\0') {
        mPos = start;
        return BAD_VALUE;
    }
    s->assign(reinterpret_cast<const char*>(p), size);
    return OK;
}

status_t Parcel::writeInterfaceToken(const char* descriptor) {
    return writeCString(descriptor);
}

bool Parcel::enforceInterface(const char* descriptor) const {
    std::string token;
    if (readCString(&token) != OK) return false;
    return token == descriptor;
}

status_t Parcel::writeNativeHandleNoDup(const native_handle_t* handle) {
    if (handle == nullptr) return writeInt32(0);
    if (handle->numFds < 0 || handle->numInts < 0 || handle->numFds > NATIVE_HANDLE_MAX_FDS ||
        handle->numInts > NATIVE_HANDLE_MAX_INTS) {
        return BAD_VALUE;
    }
    if (mOutFds.size() + static_cast<size_t>(handle->numFds) > kMaxFds) return BAD_VALUE;
    status_t err = writeInt32(1);
    if (err == OK) err = writeInt32(handle->numFds);
    if (err == OK) err = writeInt32(handle->numInts);
    for (int i = 0; err == OK && i < handle->numFds; ++i) {
        if (handle->data[i] < 0) return BAD_VALUE;
        err = writeInt32(static_cast<int32_t>(mOutFds.size()));
        mOutFds.push_back(handle->data[i]);
    }
    for (int i = 0; err == OK && i < handle->numInts; ++i) {
        err = writeInt32(handle->data[handle->numFds + i]);
    }
    return err;
}

status_t Parcel::readNativeHandleNoDup(const native_handle_t** handle) const {
    *handle = nullptr;
    size_t start = mPos;
    int32_t present, numFds, numInts;
    status_t err = readInt32(&present);
    if (err != OK) return err;
    if (present == 0) return OK;
    if (present != 1 || readInt32(&numFds) != OK || readInt32(&numInts) != OK || numFds < 0 ||
        numInts < 0 || numFds > NATIVE_HANDLE_MAX_FDS || numInts > NATIVE_HANDLE_MAX_INTS ||
        static_cast<size_t>(numFds) > mInFds.size() ||
        (static_cast<size_t>(numFds) + numInts) * 4 > dataAvail()) {
        mPos = start;
        return BAD_VALUE;
    }
    // Check every index before taking any, so a bad handle takes nothing.
    std::vector<int32_t> indexes(numFds);
    for (int i = 0; i < numFds; ++i) {
        readInt32(&indexes[i]);
        if (indexes[i] < 0 || static_cast<size_t>(indexes[i]) >= mInFds.size() ||
            mInFdTaken[indexes[i]]) {
            mPos = start;
            return BAD_VALUE;
        }
        for (int j = 0; j < i; ++j) {
            if (indexes[j] == indexes[i]) {
                mPos = start;
                return BAD_VALUE;
            }
        }
    }
    native_handle_t* h = native_handle_create(numFds, numInts);
    if (h == nullptr) {
        mPos = start;
        return NO_MEMORY;
    }
    for (int i = 0; i < numFds; ++i) {
        mInFdTaken[indexes[i]] = true;
        h->data[i] = mInFds[indexes[i]].get();
    }
    for (int i = 0; i < numInts; ++i) readInt32(&h->data[numFds + i]);
    mReadHandles.push_back(h);
    *handle = h;
    return OK;
}

status_t Parcel::writeStrongBinder(const sp<IBinder>& binder) {
    if (binder == nullptr) return writeInt32(kNullObject);
    std::string endpoint;
    uint64_t id = 0;
    bool counted = false;
    status_t err = ProcessState::self()->flattenBinder(binder, &endpoint, &id, &counted);
    if (err != OK) return err;
    err = writeInt32(counted ? kObject : kForwardedObject);
    if (err == OK) err = writeUint64(id);
    if (err == OK) err = writeCString(endpoint);
    if (err == OK && counted) mCountedObjects.push_back(id);
    return err;
}

status_t Parcel::readNullableStrongBinder(sp<IBinder>* binder) const {
    binder->clear();
    size_t start = mPos;
    int32_t kind;
    status_t err = readInt32(&kind);
    if (err != OK) return err;
    if (kind == kNullObject) return OK;
    uint64_t id;
    std::string endpoint;
    if ((kind != kObject && kind != kForwardedObject) || readUint64(&id) != OK ||
        readCString(&endpoint) != OK) {
        mPos = start;
        return BAD_VALUE;
    }
    err = ProcessState::self()->unflattenBinder(endpoint, id, kind == kObject, binder, mSender);
    if (err == PERMISSION_DENIED) {
        mForgedObject = true;
        err = BAD_VALUE;
    }
    if (err != OK) mPos = start;
    return err;
}

status_t Parcel::readStrongBinder(sp<IBinder>* binder) const {
    status_t err = readNullableStrongBinder(binder);
    if (err == OK && *binder == nullptr) return UNEXPECTED_NULL;
    return err;
}

}  // namespace hardware
}  // namespace android
