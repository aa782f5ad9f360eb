// What a message of the package keeps of a value it cannot name. Enumerations are closed: a value
// outside one (a service outside the 22, an error above 14) is not stored in its field, which
// reads as its default, but kept among the message's unknown fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace NimboManagerService {

// The last value of varint field |field| in |unknownFields| (a message's unknown_fields()), or
// none when the field is not there.
std::optional<int64_t> UnknownVarint(const std::string& unknownFields, int field);

}  // namespace NimboManagerService
