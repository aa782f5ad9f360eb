#pragma once

#include "ManagerServer.h"

namespace android {
namespace NimboManager {

// How often the daemon tries the start-up sequence before it gives up.
inline constexpr int kStartUpAttempts = 5;

// Runs |server|'s start-up sequence until it succeeds, at most kStartUpAttempts times in a row
// without delay. True once it succeeded; false (and logged) when every attempt failed.
bool startUpWithRetries(ManagerServer& server);

}  // namespace NimboManager
}  // namespace android
