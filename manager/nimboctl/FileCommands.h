// nimboctl's file commands: push, rm and update-firmware. Host files travel to the daemon in
// shared-memory buffers filled here.
#pragma once

#include <android-base/unique_fd.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <functional>
#include <string>
#include <vector>

namespace nimboctl {

// Whether |verb| is one of the file commands.
bool IsFileCommand(const std::string& verb);
// Whether |words| (a file command) has the right arguments.
bool IsWellFormedFileCommand(const std::vector<std::string>& words);

// The host files of a file command, each in a shared-memory buffer, ready to be sent.
struct HostFiles {
    struct Buffer {
        android::base::unique_fd fd;
        uint64_t size = 0;
    };
    std::vector<Buffer> buffers;  // in the order of the command line
};

// Reads the host files of a well-formed file command into |files|, before any call to the
// manager; false with |error| naming the file that is missing, not a regular file, or empty.
bool LoadHostFiles(const std::vector<std::string>& words, HostFiles* files, std::string* error);

// Runs a well-formed file command with its loaded files, printing its outcome through |say|;
// false when it failed.
bool RunFileCommand(::vendor::vantor_vellumix::V1_0::IManagerService& manager,
                    const std::vector<std::string>& words, const HostFiles& files,
                    const std::function<void(const std::string&)>& say);

}  // namespace nimboctl
