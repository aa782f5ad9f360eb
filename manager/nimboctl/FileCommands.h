// nimboctl's file commands: push, rm and update-firmware. Host files travel to the daemon in
// shared-memory buffers filled here.
#pragma once

#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <functional>
#include <string>
#include <vector>

namespace nimboctl {

// Whether |verb| is one of the file commands.
bool IsFileCommand(const std::string& verb);
// Whether |words| (a file command) has the right arguments.
bool IsWellFormedFileCommand(const std::vector<std::string>& words);
// Runs a well-formed file command, printing its outcome through |say|; false when it failed.
bool RunFileCommand(::vendor::vantor_vellumix::V1_0::IManagerService& manager,
                    const std::vector<std::string>& words,
                    const std::function<void(const std::string&)>& say);

}  // namespace nimboctl
