#pragma once

#include <memory>

namespace nimbo {

// A shared-memory buffer sent along with a message: its descriptor travels to the coprocessor.
// The buffer does not own the descriptor; whoever made the descriptor closes it.
class HardwareBuffer {
  public:
    static std::unique_ptr<HardwareBuffer> Create(int fd, unsigned long size, int offset);
    virtual ~HardwareBuffer() = default;

    int getFd() const { return mFd; }
    unsigned long getSize() const { return mSize; }
    int getOffset() const { return mOffset; }

    HardwareBuffer(const HardwareBuffer&) = delete;
    HardwareBuffer& operator=(const HardwareBuffer&) = delete;

  private:
    HardwareBuffer(int fd, unsigned long size, int offset)
        : mFd(fd), mSize(size), mOffset(offset) {}
    const int mFd;
    const unsigned long mSize;
    const int mOffset;
};

}  // namespace nimbo
