#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>
#include <stdint.h>

#include <map>
#include <mutex>
#include <string>

namespace nimbo_sim {

// The chip's file system, filled by the phone's file pushes. It is held in memory (nothing is
// written on the host) and goes with the power.
class ChipFileStore {
  public:
    // Largest file a push may carry.
    static constexpr uint64_t kMaxFileSize = 64 << 20;

    // Makes the first |size| bytes of the hardware buffer |buffer| (|bufferSize| bytes from
    // |offset|) the file at |path|. False, and nothing changed, without a buffer or a path, for a
    // size beyond the buffer or kMaxFileSize, or when the buffer ends early.
    bool push(const std::string& path, int buffer, int offset, uint64_t bufferSize, uint64_t size);
    // Removes the file at |path|, or every file below it as a folder; false when there was none.
    bool remove(const std::string& path);
    // Every file goes (the chip powered off).
    void clear();

    // Path to content.
    std::map<std::string, std::string> contents();
    // The content of one file; false when there is none at |path|.
    bool content(const std::string& path, std::string* content);
    // One "PATH SIZE" line per file, or "no files", for the control command "files".
    std::string describe();

  private:
    // A file's content lives in a memfd of its own, copied in by the kernel from the pushed
    // buffer: no page of it is touched in this process, which keeps large pushes quick.
    struct ChipFile {
        android::base::unique_fd content;
        uint64_t size = 0;
    };

    std::mutex mLock;
    std::map<std::string, ChipFile> mFiles GUARDED_BY(mLock);
};

}  // namespace nimbo_sim
