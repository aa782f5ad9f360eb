// Parcel layouts, the checks of the reader, statuses and return values.

#include <gtest/gtest.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/Status.h>
#include <hwbinder/Parcel.h>
#include <unistd.h>

#include <cstring>

#include "ProcessState.h"

using android::BAD_VALUE;
using android::DEAD_OBJECT;
using android::NOT_ENOUGH_DATA;
using android::OK;
using android::sp;
using android::status_t;
using android::base::unique_fd;
using android::hardware::hidl_handle;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::IBinder;
using android::hardware::Parcel;
using android::hardware::Return;
using android::hardware::Status;

namespace {

// A parcel as a receiver sees it: these bytes and descriptors.
void receive(Parcel* p, const std::vector<uint8_t>& bytes, std::vector<unique_fd> fds = {}) {
    p->setReceivedData(bytes, std::move(fds));
}

std::vector<uint8_t> bytesOf(const Parcel& p) {
    return std::vector<uint8_t>(p.data(), p.data() + p.dataSize());
}

std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values) {
        uint8_t b[4];
        memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

// A string or vector header with |length|.
std::vector<uint8_t> header(uint32_t length) {
    return words({0, 0, length, 0});
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(ParcelTest, ScalarsStringsAndVectorsRoundTrip) {
    Parcel out;
    ASSERT_EQ(OK, out.writeInterfaceToken("a.b@1.0::IFoo"));
    out.writeUint8(0xfe);
    out.writeInt32(-7);
    out.writeUint64(0x1122334455667788ULL);
    out.writeBool(true);
    android::hardware::writeString(&out, "stage");
    android::hardware::writeStringVector(&out, hidl_vec<hidl_string>{"x", "", "yz"});

    Parcel in;
    receive(&in, bytesOf(out));
    EXPECT_TRUE(in.enforceInterface("a.b@1.0::IFoo"));
    uint8_t u8;
    int32_t i32;
    uint64_t u64;
    bool b;
    hidl_string s;
    hidl_vec<hidl_string> v;
    ASSERT_EQ(OK, in.readUint8(&u8));
    ASSERT_EQ(OK, in.readInt32(&i32));
    ASSERT_EQ(OK, in.readUint64(&u64));
    ASSERT_EQ(OK, in.readBool(&b));
    ASSERT_EQ(OK, android::hardware::readString(in, &s));
    ASSERT_EQ(OK, android::hardware::readStringVector(in, &v));
    EXPECT_EQ(0xfe, u8);
    EXPECT_EQ(-7, i32);
    EXPECT_EQ(0x1122334455667788ULL, u64);
    EXPECT_TRUE(b);
    EXPECT_EQ("stage", s.str());
    EXPECT_EQ((hidl_vec<hidl_string>{"x", "", "yz"}), v);
    EXPECT_EQ(0u, in.dataAvail());
    EXPECT_EQ(NOT_ENOUGH_DATA, in.readInt32(&i32));
}

// Zero bytes into a parcel that holds none yet (an empty payload, the fuzzers' empty input).
TEST(ParcelTest, NothingWrittenIntoAnEmptyParcelLeavesItEmpty) {
    Parcel p;
    EXPECT_EQ(OK, p.writeEmbeddedBytes(nullptr, 0));
    EXPECT_EQ(0u, p.dataSize());
}

TEST(ParcelTest, EmptyStringIsAHeaderOfLengthZeroAndItsTerminator) {
    Parcel out;
    android::hardware::writeString(&out, "");
    // The 16-byte header with length 0, then the NUL padded to 4 bytes.
    EXPECT_EQ(header(0) + words({0}), bytesOf(out));
}

TEST(ParcelTest, ReaderRejectsMalformedInput) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t fds;
        std::function<status_t(const Parcel&)> read;
    };
    auto readString = [](const Parcel& p) {
        hidl_string s;
        return android::hardware::readString(p, &s);
    };
    auto readHandle = [](const Parcel& p) {
        hidl_handle h;
        return android::hardware::readHandle(p, &h);
    };
    auto readBinder = [](const Parcel& p) {
        sp<IBinder> b;
        return p.readNullableStrongBinder(&b);
    };
    const std::vector<Case> cases = {
            {"short int",
             {1, 2},
             0,
             [](const Parcel& p) {
                 int32_t v;
                 return p.readInt32(&v);
             }},
            {"string longer than the data", header(1000) + words({0}), 0, readString},
            {"string without terminator", header(3) + std::vector<uint8_t>{'a', 'b', 'c', 'd'}, 0,
             readString},
            {"string header cut short", words({0, 0}), 0, readString},
            {"huge string length", header(0xffffffff), 0, readString},
            {"huge vector count", header(0xffffffff) + header(0), 0,
             [](const Parcel& p) {
                 hidl_vec<hidl_string> v;
                 return android::hardware::readStringVector(p, &v);
             }},
            {"handle with a descriptor that did not arrive", words({1, 1, 0, 0}), 0, readHandle},
            {"handle with an index out of range", words({1, 1, 0, 5}), 1, readHandle},
            {"handle naming one descriptor twice", words({1, 2, 0, 0, 0}), 2, readHandle},
            {"handle with negative counts", words({1, 0xffffffff, 0}), 0, readHandle},
            {"handle with more ints than data", words({1, 0, 1000}), 0, readHandle},
            {"handle with a bad presence word", words({7}), 0, readHandle},
            {"binder of unknown kind", words({9}), 0, readBinder},
            {"binder with a foreign address",
             words({1, 5, 0, 4}) + std::vector<uint8_t>{'.', '.', '/', 'x', 0, 0, 0, 0}, 0,
             readBinder},
            {"binder cut short", words({1, 5}), 0, readBinder},
            {"C string without terminator", words({3}) + std::vector<uint8_t>{'a', 'b', 'c', 'd'},
             0,
             [](const Parcel& p) {
                 std::string s;
                 return p.readCString(&s);
             }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parcel in;
        std::vector<unique_fd> fds;
        for (size_t i = 0; i < c.fds; ++i) fds.emplace_back(dup(STDIN_FILENO));
        receive(&in, c.bytes, std::move(fds));
        EXPECT_NE(OK, c.read(in));
    }
}

// What a process received from another names objects that process may pass: its own (the
// endpoint names the sender's pid), or, as a proxy passed on, the receiver's own. Anything else is
// forged and the message malformed. Within a process (no sender) nothing is checked.
TEST(ParcelTest, ObjectsAreTheSendersOwnOrComeHome) {
    std::string own;
    ASSERT_EQ(OK, android::hardware::ProcessState::self()->endpoint(&own));
    const pid_t sender = getpid() + 100000;  // no such process is needed: no call is made
    const std::string senders = "hwbinder:" + std::to_string(sender) + ":5e4de5";
    const std::string thirds = "hwbinder:" + std::to_string(sender + 1) + ":7a11";
    struct Case {
        const char* name;
        int32_t kind;  // 1 the sender's own object, 2 a proxy passed on
        std::string endpoint;
        pid_t sender;
        bool forged;
    };
    const Case cases[] = {
            {"the sender's own", 1, senders, sender, false},
            {"a proxy of the sender's passed on", 2, senders, sender, false},
            {"a third process's as the sender's own", 1, thirds, sender, true},
            {"a third process's passed on", 2, thirds, sender, true},
            {"the receiver's own as the sender's", 1, own, sender, true},
            {"a third process's within a process", 1, thirds, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parcel out;
        out.writeInt32(c.kind);
        out.writeUint64(77);
        out.writeCString(c.endpoint);
        Parcel in;
        in.setReceivedData(bytesOf(out), {}, c.sender);
        sp<IBinder> binder;
        const status_t err = in.readNullableStrongBinder(&binder);
        EXPECT_EQ(c.forged, in.carriedForgedObject());
        EXPECT_EQ(c.forged ? BAD_VALUE : OK, err);
        EXPECT_EQ(c.forged, binder == nullptr);
    }
    // An object of the receiver's that comes home is itself (or nothing, for an id it never
    // exported), never refused as forged.
    Parcel out;
    out.writeInt32(2);
    out.writeUint64(77);
    out.writeCString(own);
    Parcel in;
    in.setReceivedData(bytesOf(out), {}, sender);
    sp<IBinder> binder;
    EXPECT_EQ(BAD_VALUE, in.readNullableStrongBinder(&binder));
    EXPECT_FALSE(in.carriedForgedObject());
}

TEST(ParcelTest, TokenMismatchOrTruncationFailsEnforcement) {
    Parcel out;
    out.writeInterfaceToken("a.b@1.0::IFoo");
    Parcel other;
    receive(&other, bytesOf(out));
    EXPECT_FALSE(other.enforceInterface("a.b@1.1::IFoo"));
    std::vector<uint8_t> cut = bytesOf(out);
    cut.resize(cut.size() - 4);
    Parcel truncated;
    receive(&truncated, cut);
    EXPECT_FALSE(truncated.enforceInterface("a.b@1.0::IFoo"));
}

TEST(ParcelTest, HandleCarriesDescriptorsAndIntsAndEachDescriptorIsTakenOnce) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    unique_fd readEnd(fds[0]), writeEnd(fds[1]);
    native_handle_t* h = native_handle_create(1, 2);
    h->data[0] = writeEnd.get();
    h->data[1] = 11;
    h->data[2] = -3;
    Parcel out;
    ASSERT_EQ(OK, out.writeNativeHandleNoDup(h));
    ASSERT_EQ(OK, out.writeNativeHandleNoDup(nullptr));
    native_handle_delete(h);
    ASSERT_EQ(1u, out.outgoingFds().size());

    // What the receiver gets: the same bytes, and its own copy of the descriptor.
    std::vector<unique_fd> received;
    received.emplace_back(dup(writeEnd.get()));
    writeEnd.reset();
    {
        Parcel in;
        receive(&in, bytesOf(out), std::move(received));
        hidl_handle got, none;
        ASSERT_EQ(OK, android::hardware::readHandle(in, &got));
        ASSERT_EQ(OK, android::hardware::readHandle(in, &none));
        ASSERT_NE(nullptr, got.getNativeHandle());
        EXPECT_EQ(nullptr, none.getNativeHandle());
        EXPECT_EQ(1, got->numFds);
        EXPECT_EQ(2, got->numInts);
        EXPECT_EQ(11, got->data[1]);
        EXPECT_EQ(-3, got->data[2]);
        ASSERT_EQ(1, write(got->data[0], "x", 1));
        // Reading the same bytes again may not hand the descriptor out a second time.
        in.setDataPosition(0);
        hidl_handle again;
        EXPECT_EQ(BAD_VALUE, android::hardware::readHandle(in, &again));
    }
    // The parcel closed its descriptor: the pipe has no writer left.
    char buf[2];
    EXPECT_EQ(1, read(readEnd, buf, sizeof(buf)));
    EXPECT_EQ(0, read(readEnd, buf, sizeof(buf)));
}

TEST(ParcelTest, UnreadDescriptorsAreClosedWithTheParcel) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    unique_fd readEnd(fds[0]);
    {
        Parcel in;
        std::vector<unique_fd> received;
        received.emplace_back(fds[1]);
        receive(&in, words({1, 2, 3}), std::move(received));
    }
    char c;
    EXPECT_EQ(0, read(readEnd, &c, 1));
}

TEST(StatusTest, TransportErrorsAndExceptions) {
    Status dead = Status::fromStatusT(DEAD_OBJECT);
    EXPECT_EQ(Status::EX_TRANSACTION_FAILED, dead.exceptionCode());
    EXPECT_EQ(DEAD_OBJECT, dead.transactionError());
    EXPECT_EQ("Status(EX_TRANSACTION_FAILED): 'DEAD_OBJECT'", dead.description());
    EXPECT_TRUE(Status::fromStatusT(OK).isOk());

    Status npe = Status::fromExceptionCode(Status::EX_NULL_POINTER, "no callback");
    EXPECT_EQ(OK, npe.transactionError());
    EXPECT_EQ("Status(EX_NULL_POINTER): 'no callback'", npe.description());

    Return<int32_t> failed(dead);
    EXPECT_TRUE(failed.isDeadObject());
    EXPECT_EQ(5, failed.withDefault(5));
    Return<int32_t> good(3);
    EXPECT_TRUE(good.isOk());
    EXPECT_EQ(3, static_cast<int32_t>(good));
}

TEST(StatusTest, StatusTravelsWithItsMessage) {
    Parcel out;
    ASSERT_EQ(OK, android::hardware::writeToParcel(
                          Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, "bad"), &out));
    EXPECT_EQ(DEAD_OBJECT,
              android::hardware::writeToParcel(Status::fromStatusT(DEAD_OBJECT), &out));
    Parcel in;
    receive(&in, bytesOf(out));
    Status s;
    ASSERT_EQ(OK, android::hardware::readFromParcel(&s, in));
    EXPECT_EQ(Status::EX_ILLEGAL_ARGUMENT, s.exceptionCode());
    EXPECT_EQ("bad", s.exceptionMessage());
}

TEST(StatusDeathTest, UncheckedFailedReturnEndsTheProcess) {
    EXPECT_DEATH({ Return<void> r(Status::fromStatusT(DEAD_OBJECT)); },
                 "Failed HIDL return status not checked");
}

// Borrowed bytes go on the wire exactly where copied ones would; only small blocks and blocks past
// the limit are copied, and a parcel holding borrowed bytes cannot be read back.
TEST(ParcelTest, BorrowedBytesAreSentInPlaceAroundTheParcelsOwnBytes) {
    std::vector<uint8_t> big(64 * 1024 + 3), small(100);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint8_t>(i + 1);
    auto write = [&](Parcel* p, bool borrow) {
        auto bytes = [&](const std::vector<uint8_t>& v) {
            return borrow ? p->writeEmbeddedBytesNoCopy(v.data(), v.size())
                          : p->writeEmbeddedBytes(v.data(), v.size());
        };
        ASSERT_EQ(OK, p->writeUint32(0x11223344));
        ASSERT_EQ(OK, bytes(big));
        ASSERT_EQ(OK, p->writeUint32(0x55667788));
        ASSERT_EQ(OK, bytes(small));
        for (int i = 0; i < 4; ++i) ASSERT_EQ(OK, bytes(big));  // the fifth is copied
    };
    Parcel copied, borrowed;
    write(&copied, false);
    write(&borrowed, true);
    ASSERT_EQ(borrowed.dataSize(), copied.dataSize());
    iovec pieces[Parcel::kMaxSegments];
    const size_t count = borrowed.segments(pieces);
    std::vector<uint8_t> wire;
    for (size_t i = 0; i < count; ++i) {
        const auto* p = static_cast<const uint8_t*>(pieces[i].iov_base);
        wire.insert(wire.end(), p, p + pieces[i].iov_len);
    }
    EXPECT_EQ(wire, bytesOf(copied));
    size_t inPlace = 0;
    for (size_t i = 0; i < count; ++i) inPlace += pieces[i].iov_base == big.data();
    EXPECT_EQ(inPlace, Parcel::kMaxBorrowedBlocks);
    // The parcel's own bytes hold neither the borrowed blocks nor more than the small one.
    EXPECT_LT(borrowed.dataSize() - Parcel::kMaxBorrowedBlocks * big.size(), 2 * big.size());

    borrowed.setDataPosition(0);
    uint32_t first = 0;
    EXPECT_EQ(NOT_ENOUGH_DATA, borrowed.readUint32(&first));

    // A copied parcel is one piece; an empty one none.
    EXPECT_EQ(1u, copied.segments(pieces));
    Parcel empty;
    EXPECT_EQ(0u, empty.segments(pieces));
    // The size limit counts borrowed bytes.
    Parcel full;
    std::vector<uint8_t> most(Parcel::kMaxDataSize - 8);
    ASSERT_EQ(OK, full.writeEmbeddedBytesNoCopy(most.data(), most.size()));
    EXPECT_EQ(android::NO_MEMORY, full.writeEmbeddedBytesNoCopy(most.data(), 16));
    EXPECT_EQ(OK, full.writeUint64(0));
    EXPECT_EQ(android::NO_MEMORY, full.writeUint32(0));
}
