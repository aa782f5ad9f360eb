/*
 * The processes bench_hidl starts: each dies with it (PR_SET_PDEATHSIG) and is killed and reaped
 * before it exits, whatever ended the run.
 */
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench_hidl {

// The folder of this program, where the programs it starts are.
const std::string& BinDir();

// Forks a child that dies with this process: 0 in the child, its pid (or -1) in the parent.
pid_t ForkChild();

// Starts the program args[0] with its output discarded.
pid_t Spawn(const std::vector<std::string>& args);

// Starts this program afresh with |args| (the binder state of this process is not inherited),
// the descriptors |keep| left open in it.
pid_t SpawnSelf(const std::vector<std::string>& args, const std::vector<int>& keep);

// Waits for |pids|, children that are ending, and forgets them.
void Reap(const std::vector<pid_t>& pids);

// Waits for the child |pid| to end and forgets it; its wait status.
int WaitChild(pid_t pid);

// Whether any child is still known (started and not reaped).
bool AnyChildren();

}  // namespace bench_hidl
