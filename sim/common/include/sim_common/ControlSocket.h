/*
 * The simulators' control socket (a SOCK_SEQPACKET socket under the device root). A command is
 * one packet: its words separated by NUL bytes. The answer is one packet: '0' when the command was
 * done or '1' when it was refused, then the reply text. Neither is longer than kControlMax.
 */
#pragma once

#include <stddef.h>

#include <chrono>
#include <string>
#include <vector>

namespace sim_common {

inline constexpr size_t kControlMax = 4096;

// The words of a command packet.
std::vector<std::string> ParseControlWords(const char* packet, size_t size);

// The answer packet to a command, cut to kControlMax.
std::string ControlAnswer(bool ok, const std::string& reply);

// "PROGRAM ctl WORDS...": sends the command to the socket at |path|, prints the reply (on stdout
// when done, on stderr when refused) and returns the exit status: 0 done, 1 refused, 2 no
// simulator answered. |replyLimit| bounds the wait for the answer (zero: no bound).
int RunControlCommand(const char* program, const std::string& path,
                      const std::vector<std::string>& words, std::chrono::seconds replyLimit);

// A program's arguments (without its name) that start with "ctl": runs the command as above and
// stores the exit status in |status|; without words after "ctl" it prints |usage| on standard
// error and the status is 2. False, and nothing done, for any other arguments.
bool RunControlCommandIfAsked(const char* program, const std::string& path,
                              const std::vector<std::string>& args, std::chrono::seconds replyLimit,
                              const std::string& usage, int* status);

// The control verb a simulator program answers as done once it serves everything its command line
// asked for; before that it refuses it.
inline constexpr const char* kReadyVerb = "ready";

// "PROGRAM --wait-ready [SECONDS]" (default 10): asks the simulator at |path| every 50 ms whether
// it is ready. Returns 0 once it is, or 2 with a message on standard error when it was not within
// the time. False, and nothing done, for any other arguments, with |status| set to 2 and a message
// for a bad SECONDS.
bool WaitUntilReadyIfAsked(const char* program, const std::string& path,
                           const std::vector<std::string>& args, int* status);

}  // namespace sim_common
