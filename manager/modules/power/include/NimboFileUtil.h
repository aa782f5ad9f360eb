#pragma once

#include <string>

namespace android {
namespace NimboPowerKite {

namespace NimboFileUtil {
// True when stat() on |path| succeeds; nothing is opened.
bool isPathPresent(const std::string& path);
}  // namespace NimboFileUtil

// True when the coprocessor's state device exists.
bool isNimboPresent();

}  // namespace NimboPowerKite
}  // namespace android
