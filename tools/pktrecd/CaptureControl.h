/*
 * Capture control: starts and stops tcpdump in two independent slots.
 *
 * The on-demand slot writes to the directory named by the property "vendor.tcpdump.output.dir";
 * the always-on slot writes a rotating set of files into the program's own log directory. Each
 * slot has a lock file, held by the starting invocation and by the capture it runs, and a pid file
 * that records the capture's process id so a later invocation can stop it.
 *
 * Paths here are as on the device; they are resolved against the device root where used.
 */
#pragma once

#include <string>
#include <string_view>

namespace pktrecd {

inline constexpr char kOutputDirProperty[] = "vendor.tcpdump.output.dir";
inline constexpr char kCaptureFileName[] = "tcpdump.pcap";

inline constexpr char kOnDemandLockFile[] = "/data/vendor/pktrecd/lock_file_on_demand";
inline constexpr char kOnDemandPidFile[] = "/data/vendor/pktrecd/pid_file_on_demand";
inline constexpr char kAlwaysOnLockFile[] = "/data/vendor/pktrecd/lock_file_always_on";
inline constexpr char kAlwaysOnPidFile[] = "/data/vendor/pktrecd/pid_file_always_on";
inline constexpr char kLogDir[] = "/data/vendor/pktrecd/logs/";
inline constexpr char kAlwaysOnCaptureFile[] = "/data/vendor/pktrecd/logs/tcpdump.pcap";

// Where tcpdump is looked for, in this order.
inline constexpr char kTcpdump[] = "/system/bin/tcpdump";
inline constexpr char kTcpdumpFallback[] = "/system/xbin/tcpdump";

// Carries out one command-line option: "-so", "-ko", "-sa" or "-ka"; anything else does nothing.
// Returns the exit status: 1 for a stop that found its slot busy and signalled nothing, else 0.
int runOption(std::string_view option);

// "-so": starts the on-demand capture into the directory the property names. Returns once the
// capture has ended.
void startOnDemand();
// "-ko": clears the property, opens up the capture file's mode and stops the on-demand capture.
// False as kill().
bool stopOnDemand();
// "-sa": starts the rotating always-on capture. Returns once the capture has ended.
void startAlwaysOn();
// "-ka": opens up the modes of the capture files and stops the always-on capture. False as kill().
bool stopAlwaysOn();

// Takes the slot's lock (waiting while another capture holds it), runs the capture in a child
// process of its own process group and waits for it to end, handing the terminal's signals on to
// it, then empties |pidFile|. Paths are real (already resolved).
void start(const std::string& pidFile, const std::string& outputFile, bool alwaysOn);

// Stops the capture recorded in |pidFile| with SIGTERM if the slot of |lockFile| is busy, and
// empties |pidFile|. False when the slot is busy and nothing could be signalled; |pidFile| is then
// left as it is. Paths are real (already resolved).
bool kill(const std::string& pidFile, const std::string& lockFile);

// Replaces the process image with |executable| capturing on every interface into |outputFile|,
// rotating over five files of about 10 MB when |rotate| is set. Returns false only if that fails.
bool captureTcpdump(const std::string& executable, const std::string& outputFile, bool rotate);

}  // namespace pktrecd
