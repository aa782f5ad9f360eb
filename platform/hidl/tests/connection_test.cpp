// Messages on one connection: a message that meets a full socket, or is queued behind others, is
// written as it drains, and the descriptors it carries arrive with it exactly once.

#include "Connection.h"

#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

using android::OK;
using android::WOULD_BLOCK;
using android::base::unique_fd;
using android::hardware::Message;
using android::hardware::MessageBody;
using android::hardware::MessageKind;
using android::hardware::MessageReader;
using android::hardware::PendingMessage;
using android::hardware::queueMessage;
using android::hardware::sendMessageNow;
using android::hardware::sendPending;

namespace {

// Fills |fd| with whole empty release messages until it takes no more; returns how many went.
int fillWithReleases(int fd) {
    int count = 0;
    for (;;) {
        PendingMessage rest;
        if (sendMessageNow(fd, MessageKind::kRelease, 1, 0, 0, MessageBody(), {}, &rest) != OK) {
            // A release the socket took part of would be cut in two; only whole ones count.
            EXPECT_EQ(0u, rest.bytes.size() % sizeof(android::hardware::MessageHeader));
            return count;
        }
        count++;
    }
}

}  // namespace

TEST(ConnectionTest, MessageThatMeetsAFullSocketDeliversItsDescriptorsOnceAsItDrains) {
    struct Case {
        const char* name;
        bool fillFirst;  // nothing of the message goes at once; otherwise its start does
        bool queueOnly;  // framed behind others without a write (queueMessage)
    };
    const Case cases[] = {{"socket full before the message", true, false},
                          {"message larger than the socket takes", false, false},
                          {"queued behind others, nothing written", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pair[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair));
        unique_fd sender(pair[0]), receiver(pair[1]);
        int pipeFds[2];
        ASSERT_EQ(0, pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK));
        unique_fd pipeRead(pipeFds[0]);
        unique_fd pipeWrite(pipeFds[1]);
        const int releases = c.fillFirst ? fillWithReleases(sender) : 0;

        const std::vector<uint8_t> data(c.fillFirst ? 1024 : 4 * 1024 * 1024 / 4, 0x5a);
        PendingMessage pending;
        if (c.queueOnly) {
            ASSERT_EQ(OK, queueMessage(MessageKind::kTransaction, 7, 1, 0,
                                       MessageBody(data.data(), data.size()), {pipeWrite.get()},
                                       &pending));
            EXPECT_EQ(sizeof(android::hardware::MessageHeader) + data.size(), pending.remaining());
        } else {
            ASSERT_EQ(WOULD_BLOCK, sendMessageNow(sender, MessageKind::kTransaction, 7, 1, 0,
                                                  MessageBody(data.data(), data.size()),
                                                  {pipeWrite.get()}, &pending));
        }
        pipeWrite.reset();  // the only write ends left are the message's

        MessageReader reader;
        std::vector<uint8_t> scratch(MessageReader::kScratchSize);
        std::vector<Message> messages;
        bool sent = false;
        for (int round = 0; round < 100000 && messages.size() < static_cast<size_t>(releases) + 1;
             ++round) {
            if (!sent) {
                android::status_t err = sendPending(sender, &pending);
                ASSERT_TRUE(err == OK || err == WOULD_BLOCK);
                sent = err == OK;
            }
            android::status_t err = reader.readOnce(receiver, false, scratch.data());
            ASSERT_TRUE(err == OK || err == WOULD_BLOCK) << err;
            while (reader.hasMessage()) messages.push_back(reader.takeMessage());
        }
        ASSERT_TRUE(sent);
        ASSERT_EQ(static_cast<size_t>(releases) + 1, messages.size());
        const Message& message = messages.back();
        EXPECT_EQ(data, std::vector<uint8_t>(message.data.begin(), message.data.end()));
        ASSERT_EQ(1u, message.fds.size());
        ASSERT_EQ(1, write(message.fds[0], "x", 1));
        char byte;
        EXPECT_EQ(1, read(pipeRead, &byte, 1));
        EXPECT_FALSE(reader.midMessage());
        EXPECT_EQ(0u, reader.heldFdCount()) << "no copy of the descriptor came after it";
        // The sender kept no duplicate: once the message goes, so does the last write end.
        pending = PendingMessage();
        messages.clear();
        EXPECT_EQ(0, read(pipeRead, &byte, 1));
    }
}
