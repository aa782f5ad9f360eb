"""The checks once the clients and the faults have run: (a) to (d) of the usage text, and the
clients that got stuck."""

import os
import re
import signal
import time

from .clients import close_input, tell
from .files import read_text
from .processes import wait_exit

SANITIZER_LINE = re.compile(
    r"ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: UndefinedBehaviorSanitizer")


def shown(services):
    return "?" if services is None else " ".join(str(s) for s in services)


class Checks:
    """Each check waits for its condition with a deadline and reports a failure to OUTPUT."""

    def __init__(self, output, work, sim, daemon, clients):
        self._output = output
        self._work = work
        self._sim = sim
        self._daemon = daemon
        self._clients = clients

    def agree_at_rest(self):
        """(a) Once the chip, the daemon and the clients have settled, all three agree on what
        runs. Returns how many live clients hold services."""
        settled = False
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            chip, state, held = self._sim.services(), self._daemon.state(), \
                self._clients.live_services()
            listed = None if state is None else sorted(state["services"])
            if chip is not None and chip == listed == held and \
                    state["chip"] in ("SUSPEND", "STANDBY", "RESUME"):
                settled = True
                break
            time.sleep(0.5)
        self._output.say(f"soak: at rest after the faults: chip runs [{shown(chip)}], daemon "
                         f"lists [{shown(listed)}], live clients hold [{shown(held)}]")
        if not settled:
            self._output.fail("(a) chip, daemon and live clients disagree 60 s after the faults "
                              "stopped")
        return len(held)

    def nothing_runs_once_clients_leave(self):
        """(a) The live clients leave: the daemon stops their services and parks the chip."""
        self._clients.end_live()
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            state = self._daemon.state()
            if not self._clients.live_services() and self._sim.services() == [] and \
                    state is not None and state["services"] == [] and state["chip"] == "SUSPEND":
                break
            time.sleep(0.5)
        chip, listed = self._sim.services(), self._daemon.services()
        if chip != [] or listed != []:
            self._output.fail(f"(a) after the last client left: chip runs [{shown(chip)}], "
                              f"daemon lists [{shown(listed)}]")

    def daemon_serves(self):
        """(d) The daemon is alive and registered, and a fresh client starts and stops a
        service."""
        served = self._daemon.alive() and self._daemon.registered() and self._fresh_client()
        if not served:
            self._output.fail("(d) the daemon is dead, unregistered, or a fresh client could not "
                              "start and stop service 5")

    def descriptors_back_to(self, fds_start):
        """(b) With no client left and the chip parked, the descriptor count is the start-up
        one. Returns the count at the end."""
        fds_end = self._daemon.descriptors()
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and fds_end != fds_start:
            time.sleep(0.25)
            fds_end = self._daemon.descriptors()
        if fds_end != fds_start:
            self._output.fail(f"(b) the daemon holds {fds_end} descriptors, {fds_start} after "
                              f"start-up")
            for line in self._daemon.descriptor_list():
                self._output.say(line)
        return fds_end

    def end_peers(self):
        """(d) The daemon still runs at the end and ends on SIGTERM; then the simulator ends, so
        that the sanitizers report what leaked (at exit)."""
        daemon = self._daemon.process
        if not self._daemon.alive():
            self._output.fail("(d) the daemon is not running at the end")
        daemon.terminate()
        if wait_exit(daemon, 60) is None:
            self._output.fail("(d) the daemon did not end within 60 s of SIGTERM")
            daemon.kill()
            daemon.wait()
        self._sim.stop(signal.SIGTERM)

    def sanitizers(self):
        """(c) Fails when a sanitizer wrote a report file, or a line in a log. Returns how many
        reports there were."""
        files = sorted(os.listdir(self._work.san))
        logs = self._work.logs() + self._work.client_logs()
        in_logs = sum(1 for log in logs for line in read_text(log).splitlines()
                      if SANITIZER_LINE.search(line))
        if files or in_logs:
            self._output.fail(f"(c) {len(files)} sanitizer report file(s), {in_logs} report "
                              f"line(s) in the logs")
            for name in files:
                path = os.path.join(self._work.san, name)
                self._output.say(f"--- {path}\n" +
                                 "".join(read_text(path).splitlines(True)[:40]))
        return len(files) + in_logs

    def clients_not_stuck(self, events):
        """No client stayed stuck, timed out (exit 3) or saw the manager die (exit 4)."""
        stuck_logs = events.stuck_logs()
        stuck = len(stuck_logs) + events.count("exit-4") + events.count("exit-3")
        if stuck > 0:
            self._output.fail(f"{stuck} client(s) stuck, timed out or saw the manager die")
            for log in stuck_logs:
                self._output.say(f"--- stuck: {log}\n{read_text(log)}{read_text(log + '.stuck')}")

    def _fresh_client(self):
        """Whether a new client starts and stops service 5; its output goes to the report."""
        log = self._work.file("fresh-client.log")
        client = self._clients.start(5, log)
        deadline = time.monotonic() + 10
        while "service 5: started" not in read_text(log) and time.monotonic() < deadline:
            time.sleep(0.05)
        tell(client, "stop 5")
        close_input(client)
        status = wait_exit(client, 20)
        text = read_text(log)
        for line in text.splitlines():
            self._output.say(f"  fresh client: {line}")
        return status == 0 and "service 5: started" in text and "service 5: stopped" in text
