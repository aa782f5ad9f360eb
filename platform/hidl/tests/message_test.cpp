// Messages on a stream: a parcel's borrowed bytes written in place, whether all at once or in parts
// as the peer reads, and large messages read into storage reused from the last one.

#include <gtest/gtest.h>
#include <hwbinder/Parcel.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "Connection.h"

using android::OK;
using android::WOULD_BLOCK;
using android::base::unique_fd;
using android::hardware::Message;
using android::hardware::MessageBody;
using android::hardware::MessageKind;
using android::hardware::MessageReader;
using android::hardware::Parcel;
using android::hardware::PendingMessage;

namespace {

constexpr size_t kBlock = 300 * 1024;  // more than the socket holds

// A parcel of a small header, a borrowed block of |bytes| and a trailer.
void writeParcel(Parcel* parcel, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(OK, parcel->writeUint32(7));
    ASSERT_EQ(OK, parcel->writeEmbeddedBytesNoCopy(bytes.data(), bytes.size()));
    ASSERT_EQ(OK, parcel->writeUint32(9));
}

std::vector<uint8_t> pattern(uint8_t seed) {
    std::vector<uint8_t> bytes(kBlock);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed);
    return bytes;
}

Message readOne(int fd, MessageReader* reader) {
    uint8_t scratch[MessageReader::kScratchSize];
    while (!reader->hasMessage()) {
        if (reader->readOnce(fd, true, scratch) != OK) return Message();
    }
    return reader->takeMessage();
}

void expectParcel(const Message& message, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(message.data.size(), 4 + kBlock + 4);
    uint32_t head, tail;
    memcpy(&head, message.data.data(), 4);
    memcpy(&tail, message.data.data() + 4 + kBlock, 4);
    EXPECT_EQ(head, 7u);
    EXPECT_EQ(tail, 9u);
    EXPECT_EQ(0, memcmp(message.data.data() + 4, bytes.data(), kBlock));
}

class MessageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
        writer.reset(fds[0]);
        reader.reset(fds[1]);
    }
    unique_fd writer, reader;
};

TEST_F(MessageTest, BorrowedBytesArriveWholeAndLargeMessagesReuseTheirStorage) {
    const std::vector<uint8_t> first = pattern(1), second = pattern(2);
    Parcel a, b;
    writeParcel(&a, first);
    writeParcel(&b, second);
    std::thread sender([&] {
        EXPECT_EQ(OK, android::hardware::sendMessage(writer, MessageKind::kTransaction, 1, 2, 0,
                                                     MessageBody(&a), {}));
        EXPECT_EQ(OK, android::hardware::sendMessage(writer, MessageKind::kTransaction, 1, 2, 0,
                                                     MessageBody(&b), {}));
    });
    MessageReader messages;
    const uint8_t* storage;
    {
        Message message = readOne(reader, &messages);
        expectParcel(message, first);
        Parcel received;
        received.setReceivedData(std::move(message.data), {});
        storage = received.data();
    }  // the received parcel gives its storage back
    Message message = readOne(reader, &messages);
    sender.join();
    expectParcel(message, second);
    EXPECT_EQ(message.data.data(), storage);
}

// A oneway call or a reply that the socket does not take at once keeps the rest, borrowed bytes
// included, for the poll loop to write as the peer reads.
TEST_F(MessageTest, WhatASocketDoesNotTakeIsKeptWithTheBorrowedBytes) {
    const std::vector<uint8_t> bytes = pattern(3);
    Parcel parcel;
    writeParcel(&parcel, bytes);
    PendingMessage pending;
    ASSERT_EQ(WOULD_BLOCK, android::hardware::sendMessageNow(writer, MessageKind::kReply, 4, 0, 0,
                                                             MessageBody(&parcel), {}, &pending));
    ASSERT_GT(pending.remaining(), 0u);
    std::thread drainer([&] {
        while (pending.remaining() > 0) {
            ASSERT_NE(android::hardware::sendPending(writer, &pending), -EPIPE);
            std::this_thread::yield();
        }
    });
    MessageReader messages;
    Message message = readOne(reader, &messages);
    drainer.join();
    EXPECT_EQ(message.header.objectId, 4u);
    expectParcel(message, bytes);
}

}  // namespace
