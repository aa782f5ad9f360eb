/*
 * The chip's state as the manager sees it, and the state a service asks for. ManagerServer
 * derives from NimboStates, so that its users name them through it (ManagerServer::RESUME), and
 * the manager's own types (its service table) without it.
 */
#pragma once

#include <cstdint>

namespace android {
namespace NimboManager {

struct NimboStates {
    enum NimboStateControl : int32_t { OFF = 0, SUSPEND = 1, STANDBY = 2, RESUME = 3 };
};

}  // namespace NimboManager
}  // namespace android
