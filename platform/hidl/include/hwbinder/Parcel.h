/*
 * A hardware-binder parcel: the flat, little-endian byte stream a transaction carries, plus the
 * descriptors that travel beside it.
 *
 * Every scalar takes a 4-byte slot (8 for 64-bit values). Strings and vectors start with a
 * 16-byte header (8 reserved bytes, the 32-bit length, an ownership byte, 3 pad bytes) followed by
 * their embedded data; handles refer to the descriptor table by index. Every read checks the
 * length and offset against what arrived and fails with an error instead of reading past it.
 * Descriptors received with a parcel belong to it and are closed with it.
 *
 * Large embedded bytes may be borrowed instead of copied (writeEmbeddedBytesNoCopy): the parcel
 * then refers to the caller's memory and the transport sends it from there, in one scatter-gather
 * write with the parcel's own bytes around it. Received bytes are read into storage that is
 * neither zeroed first nor allocated afresh for every large message (see ReceiveStorage).
 */
#pragma once

#include <android-base/unique_fd.h>
#include <cutils/native_handle.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <utils/Errors.h>
#include <utils/StrongPointer.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace android {
namespace hardware {

class IBinder;

// Bytes whose resize() leaves new bytes uninitialised (a read or a copy fills them at once).
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    using std::allocator<T>::allocator;
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using ParcelBytes = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

class Parcel {
  public:
    // Largest payload and descriptor count one transaction may carry.
    static constexpr size_t kMaxDataSize = 1024 * 1024;
    static constexpr size_t kMaxFds = 253;
    // Size of the header of a string or vector.
    static constexpr size_t kBufferHeaderSize = 16;
    // Borrowed blocks one parcel holds at most (more are copied), and so the pieces it is sent in.
    static constexpr size_t kMaxBorrowedBlocks = 4;
    static constexpr size_t kMaxSegments = 2 * kMaxBorrowedBlocks + 1;

    Parcel();
    ~Parcel();
    Parcel(const Parcel&) = delete;
    Parcel& operator=(const Parcel&) = delete;

    // The parcel's own bytes; with borrowed blocks they are not the whole of it (see segments()).
    const uint8_t* data() const { return mData.data(); }
    // Every byte, borrowed ones included.
    size_t dataSize() const { return mData.size() + mBorrowedSize; }
    size_t dataAvail() const { return mData.size() - mPos; }
    size_t dataPosition() const { return mPos; }
    void setDataPosition(size_t pos) const;
    // Clears data and descriptors (closing the received ones).
    void freeData();

    status_t writeInterfaceToken(const char* descriptor);
    // Reads the token and compares it; false on mismatch or a malformed token.
    bool enforceInterface(const char* descriptor) const;

    status_t writeInt8(int8_t v) { return writeInt32(v); }
    status_t writeUint8(uint8_t v) { return writeUint32(v); }
    status_t writeInt16(int16_t v) { return writeInt32(v); }
    status_t writeUint16(uint16_t v) { return writeUint32(v); }
    status_t writeBool(bool v) { return writeInt32(v ? 1 : 0); }
    status_t writeInt32(int32_t v) { return writeRaw(&v, sizeof(v)); }
    status_t writeUint32(uint32_t v) { return writeRaw(&v, sizeof(v)); }
    status_t writeInt64(int64_t v) { return writeRaw(&v, sizeof(v)); }
    status_t writeUint64(uint64_t v) { return writeRaw(&v, sizeof(v)); }
    status_t writeFloat(float v) { return writeRaw(&v, sizeof(v)); }
    status_t writeDouble(double v) { return writeRaw(&v, sizeof(v)); }

    status_t readInt8(int8_t* v) const;
    status_t readUint8(uint8_t* v) const;
    status_t readInt16(int16_t* v) const;
    status_t readUint16(uint16_t* v) const;
    status_t readBool(bool* v) const;
    status_t readInt32(int32_t* v) const { return readRaw(v, sizeof(*v)); }
    status_t readUint32(uint32_t* v) const { return readRaw(v, sizeof(*v)); }
    status_t readInt64(int64_t* v) const { return readRaw(v, sizeof(*v)); }
    status_t readUint64(uint64_t* v) const { return readRaw(v, sizeof(*v)); }
    status_t readFloat(float* v) const { return readRaw(v, sizeof(*v)); }
    status_t readDouble(double* v) const { return readRaw(v, sizeof(*v)); }

    // A string or vector header; |length| is its character or element count.
    status_t writeBufferHeader(uint32_t length);
    status_t readBufferHeader(uint32_t* length) const;
    // Raw embedded bytes, padded to 4.
    status_t writeEmbeddedBytes(const void* bytes, size_t size);
    // The same bytes on the wire, sent from |bytes| itself: they must stay alive and unchanged
    // until the parcel has been sent. A parcel holding borrowed bytes is for sending only; reading
    // it back fails.
    status_t writeEmbeddedBytesNoCopy(const void* bytes, size_t size);
    // Points |out| at |size| embedded bytes inside the parcel (valid while it lives).
    status_t readEmbeddedBytes(size_t size, const void** out) const;

    // A 4-byte-length string with its NUL, padded (statuses and object addresses).
    status_t writeCString(const std::string& s);
    status_t readCString(std::string* s) const;

    // The descriptors and integers of |handle| (null allowed). The descriptors are borrowed:
    // they must stay open until the parcel has been sent.
    status_t writeNativeHandleNoDup(const native_handle_t* handle);
    // A handle whose descriptors still belong to the parcel; null for a null handle.
    status_t readNativeHandleNoDup(const native_handle_t** handle) const;

    status_t writeStrongBinder(const sp<IBinder>& binder);
    status_t readStrongBinder(sp<IBinder>* binder) const;
    status_t readNullableStrongBinder(sp<IBinder>* binder) const;

    // Transport side: outgoing descriptors (borrowed) and incoming data with owned descriptors.
    const std::vector<int>& outgoingFds() const { return mOutFds; }
    // Ids of this process's objects written, each counted once for the receiver.
    const std::vector<uint64_t>& countedObjects() const { return mCountedObjects; }
    // |sender| is the process the data came from (as the kernel reports it; 0 within a process):
    // an object it marks as its own must be at an endpoint of |sender|.
    void setReceivedData(const std::vector<uint8_t>& data,
                         std::vector<android::base::unique_fd> fds, pid_t sender = 0);
    void setReceivedData(ParcelBytes data, std::vector<android::base::unique_fd> fds,
                         pid_t sender = 0);
    // Whether a read met an object the sender passed as its own and is another process's, or a
    // proxy passed on to another process's object: the message is malformed.
    bool carriedForgedObject() const { return mForgedObject; }
    size_t receivedFdCount() const { return mInFds.size(); }
    // The bytes to send, in order, into |out|: the parcel's own bytes around the borrowed blocks.
    // Returns how many pieces there are (none for an empty parcel).
    size_t segments(iovec out[kMaxSegments]) const;

  private:
    status_t writeRaw(const void* bytes, size_t size);
    status_t readRaw(void* out, size_t size) const;
    // |size| bytes at the end, padded to 4 with zeros; all of them zeroed with |zeroed|.
    status_t reserve(size_t size, uint8_t** out, bool zeroed = true);
    const uint8_t* take(size_t size) const;

    // A block of the caller's memory, sent before mData[at].
    struct Borrowed {
        size_t at;
        const uint8_t* bytes;
        size_t size;
    };

    ParcelBytes mData;
    mutable size_t mPos = 0;
    Borrowed mBorrowed[kMaxBorrowedBlocks] = {};
    size_t mBorrowedCount = 0;
    size_t mBorrowedSize = 0;
    std::vector<int> mOutFds;
    std::vector<uint64_t> mCountedObjects;
    std::vector<android::base::unique_fd> mInFds;
    mutable std::vector<bool> mInFdTaken;
    mutable std::vector<native_handle_t*> mReadHandles;
    pid_t mSender = 0;
    mutable bool mForgedObject = false;
};

}  // namespace hardware
}  // namespace android
