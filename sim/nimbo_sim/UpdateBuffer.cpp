#define LOG_TAG "nimbo_sim"

#include "nimbo_sim/UpdateBuffer.h"

#include <android-base/logging.h>
#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <sstream>

#include "ControlParsing.h"
#include "kdev/HostDriver.h"

namespace nimbo_sim {

namespace {

// The slot record as the phone lays it out: 24 bytes, the padding after slot_type unused.
constexpr size_t kSlotRecordSize = 24;
constexpr size_t kSlotTableSize = 4 * kSlotRecordSize;
constexpr size_t kMaxVersion = 24;

}  // namespace

int UpdateBuffer::serve(int fd, const kdev::wire::Request& request,
                        const std::vector<uint8_t>& input) {
    int result;
    int32_t placeholder = -1;
    int passFd = -1;
    size_t outputSize = 0;
    if (request.request == kGetBuffer) {
        result = getBuffer(&passFd);
        if (result == 0) outputSize = sizeof(placeholder);
    } else {
        result = finalise(input);
    }
    return kdev::driver::SendReply(fd, kdev::wire::kKindReply, result, 0, &placeholder, outputSize,
                                   0, passFd);
}

int UpdateBuffer::getBuffer(int* fd) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mBuffer.get() < 0) {
        android::base::unique_fd buffer(memfd_create("nimbo-update", MFD_CLOEXEC));
        if (buffer.get() < 0 || ftruncate(buffer.get(), kSize) != 0) return -ENOMEM;
        mBuffer = std::move(buffer);
    }
    *fd = mBuffer.get();
    return 0;
}

int UpdateBuffer::finalise(const std::vector<uint8_t>& input) {
    if (input.size() != kSlotTableSize) return -EFAULT;
    SlotTable slots;
    for (size_t i = 0; i < slots.size(); ++i) {
        const uint8_t* record = input.data() + i * kSlotRecordSize;
        memcpy(&slots[i].slotType, record, sizeof(int32_t));
        memcpy(&slots[i].offset, record + 8, sizeof(uint64_t));
        memcpy(&slots[i].size, record + 16, sizeof(uint64_t));
    }
    std::lock_guard<std::mutex> guard(mLock);
    if (mFailFinalise != 0) {
        int error = mFailFinalise;
        mFailFinalise = 0;
        return -error;
    }
    if (mBuffer.get() < 0) return -EINVAL;  // no buffer handed out, nothing written
    for (const Slot& slot : slots) {
        if (slot.offset > kSize || slot.size > kSize - slot.offset) {
            LOG(WARNING) << "update: slot beyond the buffer (offset " << slot.offset << ", size "
                         << slot.size << ")";
            return -EINVAL;
        }
    }
    char text[kMaxVersion + 1] = {};
    const size_t length = std::min<uint64_t>(slots[0].size, kMaxVersion + 1);
    if (pread(mBuffer.get(), text, length, slots[0].offset) != static_cast<ssize_t>(length)) {
        return -EIO;
    }
    std::string version(text, strnlen(text, length));
    version = version.substr(0, version.find('\n'));
    if (!Chip::IsValidFwVersion(version)) {
        LOG(WARNING) << "update: slot 0 does not begin with a firmware version";
        return -EINVAL;
    }
    mSlots = slots;
    mPendingVersion = version;
    ++mFinalisations;
    LOG(INFO) << "update: firmware " << version << " runs from the next power cycle";
    return 0;
}

void UpdateBuffer::onPowerOff() {
    std::string version;
    {
        std::lock_guard<std::mutex> guard(mLock);
        version.swap(mPendingVersion);
    }
    if (!version.empty()) mChip.setFwVersion(version);
}

void UpdateBuffer::failNextFinalise(int error) {
    std::lock_guard<std::mutex> guard(mLock);
    mFailFinalise = error;
}

UpdateBuffer::SlotTable UpdateBuffer::lastSlots() {
    std::lock_guard<std::mutex> guard(mLock);
    return mSlots;
}

std::string UpdateBuffer::pendingVersion() {
    std::lock_guard<std::mutex> guard(mLock);
    return mPendingVersion;
}

int UpdateBuffer::finalisations() {
    std::lock_guard<std::mutex> guard(mLock);
    return mFinalisations;
}

std::string UpdateBuffer::describe() {
    std::lock_guard<std::mutex> guard(mLock);
    std::ostringstream out;
    out << "finalised updates: " << mFinalisations << "\n"
        << "pending version: " << (mPendingVersion.empty() ? "none" : mPendingVersion) << "\n";
    for (size_t i = 0; i < mSlots.size(); ++i) {
        out << "slot " << i << ": type " << mSlots[i].slotType << " offset " << mSlots[i].offset
            << " size " << mSlots[i].size << "\n";
    }
    return out.str();
}

const char* const UpdateBuffer::kControlHelp =
        "update                                   finalised firmware updates, the version\n"
        "                                         waiting for a power cycle, the last slot table\n"
        "update-fail ERRNO                        the next update finalisation fails with ERRNO\n";

ControlResult UpdateBuffer::control(const std::vector<std::string>& words, std::string* reply) {
    const std::string& verb = words[0];
    if (verb == "update" && words.size() == 1) return CommandReply(reply, describe());
    if (verb != "update-fail" || words.size() != 2) return ControlResult::kNotMine;
    int error;
    if (!ParseErrno(words[1], &error))
        return RefuseCommand(reply, "update-fail: bad errno " + words[1]);
    failNextFinalise(error);
    return CommandDone(reply, "update-fail " + words[1]);
}

}  // namespace nimbo_sim
