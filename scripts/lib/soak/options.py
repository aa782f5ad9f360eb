"""The command line: its usage text and its options."""

import os
import re

USAGE = """\
usage: scripts/soak [--duration SECONDS] [--clients N] [--seed N] [--keep-logs DIR]

Starts nimbo_sim and nimbomanagerd (the sanitizer build in build/bin) in a fresh device root and
runs N clients (nimboctl, default 32) that start services, vote, stop them or are killed (kill -9,
SIGTERM, SIGSTOP'd for seconds without reading, killed right after asking for a start), while
faults are injected at random into the chip (state off, state suspend, present off then on, the
simulator stopped with SIGSTOP for seconds, the simulator restarted, a crash, an error event,
silenced heartbeats). The faults stop 10 s before the clients do (so that some clients still hold
services at the end); after SECONDS (default 180) the run checks, each condition with a deadline:
  (a) the services the simulator runs are those the daemon lists and those live clients hold;
      once those clients leave, nothing runs and the daemon lists nothing
  (b) the daemon's descriptor count equals the one after its start-up (both taken with no
      client connected and the chip parked suspended)
  (c) no sanitizer report from the daemon, the simulator or any client
  (d) the daemon is alive and registered, and a fresh client starts and stops a service
It prints its figures and exits 0 when every check passed, 1 when one failed or a client was stuck
(a request unanswered for 30 s, its service not ended 30 s after its stop, or the manager dying
under it), 2 on bad usage.
Processes and files it made are removed on exit; --keep-logs DIR copies the logs there first.
  --duration SECONDS  how long clients and faults run (default 180; 20 is a quick check)
  --clients N         concurrent clients (default 32)
  --seed N            seed of the random choices (default: from the process id)
"""


class UsageError(Exception):
    pass


def parse_args(argv):
    """The options as a dict, None when help was asked for; UsageError on anything else."""
    options = {"duration": 180, "clients": 32, "seed": os.getpid(), "keep_logs": ""}
    numbers = {"--duration": ("duration", 1), "--clients": ("clients", 1), "--seed": ("seed", 0)}
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg in ("-h", "--help"):
            return None
        if arg in numbers:
            key, least = numbers[arg]
            if i + 1 >= len(argv) or not re.fullmatch(r"[0-9]+", argv[i + 1]) or \
                    int(argv[i + 1]) < least:
                raise UsageError()
            options[key] = int(argv[i + 1])
        elif arg == "--keep-logs":
            if i + 1 >= len(argv):
                raise UsageError()
            options["keep_logs"] = argv[i + 1]
        else:
            raise UsageError()
        i += 2
    return options
