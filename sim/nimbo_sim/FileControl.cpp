// Control commands on the chip's files.
#define LOG_TAG "nimbo_sim"

#include <android-base/file.h>
#include <errno.h>
#include <string.h>

#include "nimbo_sim/Simulator.h"

namespace nimbo_sim {

bool Simulator::fileGet(const std::string& path, const std::string& dest, std::string* reply) {
    std::string content;
    if (!mManager.fileContent(path, &content)) {
        *reply = "file-get: no file " + path + " on the chip\n";
        return false;
    }
    if (!android::base::WriteStringToFile(content, dest)) {
        *reply = "file-get: cannot write " + dest + ": " + strerror(errno) + "\n";
        return false;
    }
    *reply = path + " " + std::to_string(content.size()) + " bytes -> " + dest + "\n";
    return true;
}

}  // namespace nimbo_sim
