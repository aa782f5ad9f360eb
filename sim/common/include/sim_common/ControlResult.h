/*
 * What a simulator's control function made of a command. A simulator hands the command's words to
 * the control function of each of its parts in turn, until one takes them.
 */
#pragma once

#include <string>

namespace sim_common {

enum class ControlResult {
    kNotMine,  // not a command of this part; the reply is left alone
    kDone,     // done; the reply holds its text
    kRefused,  // refused; the reply says why
};

// Refused: |message| as the reply's line.
inline ControlResult RefuseCommand(std::string* reply, const std::string& message) {
    *reply = message + "\n";
    return ControlResult::kRefused;
}
// Done: |message| as the reply's line, or no reply when it is empty.
inline ControlResult CommandDone(std::string* reply, const std::string& message) {
    *reply = message.empty() ? "" : message + "\n";
    return ControlResult::kDone;
}
// Done: |text| is the whole reply, as it stands.
inline ControlResult CommandReply(std::string* reply, const std::string& text) {
    *reply = text;
    return ControlResult::kDone;
}

}  // namespace sim_common
