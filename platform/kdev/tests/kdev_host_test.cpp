// The caller's side of the device-node protocol against a driver that answers with broken
// replies, as a faulty or hostile simulator could.

#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <testing/TempDeviceRoot.h>

#include <thread>
#include <vector>

#include "kdev/HostDriver.h"
#include "kdev/HostWire.h"
#include "kdev/kdev.h"

namespace {

using android::base::unique_fd;

constexpr unsigned long kReadState = 0x80085401;  // out: a 32-bit state in 8 bytes

struct Answer {
    int32_t result;
    std::vector<uint8_t> data;
};

// A driver on one node that answers the requests of one connection with |answers|, in order,
// then ends the connection.
class ScriptedDriver {
  public:
    ScriptedDriver(const std::string& path, std::vector<Answer> answers) {
        mListener.reset(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(0, bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
        EXPECT_EQ(0, listen(mListener, 1));
        mThread = std::thread([this, answers = std::move(answers)] {
            unique_fd connection(accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC));
            kdev::wire::Request request;
            std::vector<uint8_t> input;
            for (const Answer& a : answers) {
                if (!kdev::driver::ReceiveRequest(connection, &request, &input, nullptr)) return;
                kdev::driver::SendReply(connection, kdev::wire::kKindReply, a.result, 0,
                                        a.data.data(), a.data.size(), 0);
            }
        });
    }
    ~ScriptedDriver() { mThread.join(); }

  private:
    unique_fd mListener;
    std::thread mThread;
};

TEST(KdevHostTest, ResultThatIsNoErrnoFailsWithEio) {
    for (int32_t broken : {INT_MIN, -4096, -100000}) {
        SCOPED_TRACE(broken);
        testing_support::TempDeviceRoot root;
        const std::string node = root.resolve("/dev/node");
        root.makeDirs("/dev");
        {
            // At open.
            ScriptedDriver driver(node, {{broken, {}}});
            errno = 0;
            EXPECT_EQ(-1, kdev::open(node.c_str(), O_RDWR));
            EXPECT_EQ(EIO, errno);
        }
        unlink(node.c_str());
        // To a request; a real errno passes unchanged.
        ScriptedDriver driver(node, {{0, {}}, {-EBUSY, {}}, {broken, {}}});
        int fd = kdev::open(node.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        uint64_t state = 0;
        EXPECT_EQ(-1, kdev::ioctl(fd, kReadState, reinterpret_cast<uintptr_t>(&state)));
        EXPECT_EQ(EBUSY, errno);
        EXPECT_EQ(-1, kdev::ioctl(fd, kReadState, reinterpret_cast<uintptr_t>(&state)));
        EXPECT_EQ(EIO, errno);
        kdev::close(fd);
    }
}

// What goes back into the record is its declared size: what the driver sent, zero-filled past it
// (nothing at all sent included), and never more.
TEST(KdevHostTest, OutputFillsTheDeclaredRecordExactly) {
    testing_support::TempDeviceRoot root;
    root.makeDirs("/dev");
    const std::string node = root.resolve("/dev/node");
    ScriptedDriver driver(node, {{0, {}}, {0, {}}, {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 9}}});
    int fd = kdev::open(node.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    uint8_t record[12];
    memset(record, 0xee, sizeof(record));
    EXPECT_EQ(0, kdev::ioctl(fd, kReadState, reinterpret_cast<uintptr_t>(record)));
    EXPECT_EQ(std::vector<uint8_t>(8, 0), std::vector<uint8_t>(record, record + 8));
    EXPECT_EQ(0xee, record[8]);
    EXPECT_EQ(0, kdev::ioctl(fd, kReadState, reinterpret_cast<uintptr_t>(record)));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}),
              std::vector<uint8_t>(record, record + 8));
    EXPECT_EQ(0xee, record[8]);
    kdev::close(fd);
}

}  // namespace
