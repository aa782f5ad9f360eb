// nimboctl's file commands: push, rm and update-firmware. Host files travel to the daemon in
// shared-memory buffers filled here.
#pragma once

#include <android-base/unique_fd.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <string>
#include <vector>

namespace nimboctl {

// Whether |words| has the right arguments for the file command words[0].
bool IsWellFormedPush(const std::vector<std::string>& words);
bool IsWellFormedRm(const std::vector<std::string>& words);
bool IsWellFormedUpdateFirmware(const std::vector<std::string>& words);

// The host files of a file command, each in a shared-memory buffer, ready to be sent.
struct HostFiles {
    struct Buffer {
        android::base::unique_fd fd;
        uint64_t size = 0;
    };
    std::vector<Buffer> buffers;  // in the order of the command line
};

// The host files of a well-formed push or update-firmware, in the order of the command line.
std::vector<std::string> PushedFiles(const std::vector<std::string>& words);
std::vector<std::string> FirmwareImage(const std::vector<std::string>& words);

// Reads the host files |paths| into |files|, before any call to the manager; false with |error|
// naming the file that is missing, not a regular file, or empty.
bool LoadHostFiles(const std::vector<std::string>& paths, HostFiles* files, std::string* error);

// Each runs a well-formed file command with its loaded files and prints its outcome; false when
// it failed.
bool RunPush(::vendor::vantor_vellumix::V1_0::IManagerService& manager,
             const std::vector<std::string>& words, const HostFiles& files);
bool RunRm(::vendor::vantor_vellumix::V1_0::IManagerService& manager,
           const std::vector<std::string>& words);
bool RunUpdateFirmware(::vendor::vantor_vellumix::V1_0::IManagerService& manager,
                       const std::vector<std::string>& words, const HostFiles& files);

}  // namespace nimboctl
