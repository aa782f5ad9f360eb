// What the control parsers of the simulator's parts share: the reply helpers, and the words that
// several parts read alike.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "sim_common/ControlResult.h"

namespace nimbo_sim {

using sim_common::CommandDone;
using sim_common::CommandReply;
using sim_common::ControlResult;
using sim_common::RefuseCommand;

// An errno given by number (1 to 4095) or by one of the names the help lists (EIO, EBUSY...).
bool ParseErrno(const std::string& word, int* value);

// The optional COUNT at |index|, the last word: 1 when it is left out, else at least 1.
bool ParseCount(const std::vector<std::string>& words, size_t index, int* count);

}  // namespace nimbo_sim
