"""The figures of a run and its verdict."""

from dataclasses import dataclass


@dataclass
class Figures:
    """What the run measured of the daemon and the checks, for the report."""
    clients: int
    duration: int
    seed: int
    fds_start: int = 0
    threads_start: int = 0
    fds_peak: int = 0
    threads_peak: int = 0
    fds_end: int = 0
    threads_end: int = 0
    # Ten-second periods in which no start succeeded (the daemon busy restarting the chip
    # throughout).
    periods_without_start: int = 0
    live_clients: int = 0
    restarts: object = "?"
    sanitizer_reports: int = 0


def print_figures(output, figures, events, work):
    """The figures, and what the clients and the injector did as counted in EVENTS and in the
    clients' logs."""
    say, count, lines = output.say, events.count, work.count_client_lines
    faults = events.faults()
    by_kind = ", ".join(f"{kind} {n}" for kind, n in sorted(faults.items()))
    starts_ok, stops_ok = lines(r"^start [0-9]+: OK$"), lines(r"^stop [0-9]+: OK$")
    say()
    say(f"soak figures ({figures.clients} clients, {figures.duration} s, seed {figures.seed})")
    say(f"  client rounds:      {len(work.client_logs())}")
    say(f"  starts:             OK {starts_ok}, refused or failed "
        f"{lines(r'^start [0-9]+: ') - starts_ok}")
    say(f"  stops:              OK {stops_ok}, refused or failed "
        f"{lines(r'^stop [0-9]+: ') - stops_ok}")
    say(f"  votes, dumps, dynamic: {count('vote')}, {count('dump')}, {count('dynamic')}")
    say(f"  callbacks:          started {lines(r': started$')}, stopped "
        f"{lines(r': stopped, exit')}, error 12 {lines(r': error 12 ')}")
    say(f"  clients stopping:   {count('stop')} (exit 0: {count('exit-0')}, 1: "
        f"{count('exit-1')}, 3: {count('exit-3')}, 4: {count('exit-4')})")
    say(f"  clients killed:     kill -9 {count('kill9')}, kill -9 right after the start "
        f"{count('kill-early')}, SIGTERM {count('sigterm')}, SIGSTOP then kill -9 "
        f"{count('sigstop-kill9')}")
    say(f"  clients stuck:      {len(events.stuck_logs())} (did not end within 30 s of their "
        f"stop or 10 s of a signal)")
    say(f"  clients at the end: {figures.live_clients} live, holding services")
    say(f"  faults injected:    {sum(faults.values())} ({by_kind})")
    say(f"  fatal restarts:     {figures.restarts}")
    say(f"  daemon descriptors: {figures.fds_start} after start-up, {figures.fds_end} at the end "
        f"(peak {figures.fds_peak})")
    say(f"  daemon threads:     {figures.threads_start} after start-up, {figures.threads_end} at "
        f"the end (peak {figures.threads_peak})")
    say(f"  10 s periods without a successful start: {figures.periods_without_start}")
    say(f"  sanitizer reports:  {figures.sanitizer_reports}")


def verdict(output):
    """Exit status 0 when no check failed, else 1 with the failures listed."""
    failures = output.failures()
    if not failures:
        output.say("soak: every check passed")
        return 0
    output.say(f"soak: {len(failures)} check(s) failed:")
    for failure in failures:
        output.say(f"  {failure}")
    return 1
