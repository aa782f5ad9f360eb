// The register request snsregrw sends and how it prints the events that come back.
#pragma once

#include <libssc/sensor_uid.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "RegisterCommand.h"

namespace snsregrw {

// Message ids of the register request and its event, and of the sensor core's error event.
inline constexpr uint32_t kRegisterRequestId = 600;
inline constexpr uint32_t kRegisterEventId = 1100;
inline constexpr uint32_t kErrorEventId = 130;

// The serialized sns_client_request_msg carrying |command| to the sensor |suid|.
std::string BuildRequest(const RegisterCommand& command, const sensor_uid& suid);

// Prints one event message from the sensor core (serialized sns_client_event_msg) for |command|:
// normal lines to |out|, errors to |err|. Returns true once it held the register event, the answer
// the program waits for; an error event alone does not end the wait.
bool PrintEvent(const RegisterCommand& command, const uint8_t* data, size_t size, std::ostream& out,
                std::ostream& err);

}  // namespace snsregrw
