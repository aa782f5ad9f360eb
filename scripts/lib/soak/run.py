"""One soak run, from the start of the peers to the verdict, and its clean-up."""

import sys
import threading
import time

from .checks import Checks
from .clients import Clients
from .events import KILLED, Events
from .faults import FaultInjector
from .output import Output
from .peers import Daemon, Simulator
from .processes import Processes
from .report import Figures, print_figures, verdict
from .work import Work


class Soak:
    """Starts the simulator and the daemon, runs the clients and the faults for the duration
    with a progress line every 10 s, then the checks and the figures."""

    def __init__(self, options):
        self.duration = options["duration"]
        self.client_count = options["clients"]
        self.seed = options["seed"]
        self.keep_logs = options["keep_logs"]
        self.output = Output()
        self.processes = Processes()
        self.work = Work()
        self.env = self.work.environment()
        self.events = Events()
        self.sim = Simulator(self.processes, self.work, self.env)
        self.daemon = None
        self.stop = threading.Event()  # the clients end
        self.threads = []
        self.clients = Clients(self.processes, self.work, self.env, self.events, self.seed,
                               self.stop)
        self.faults = FaultInjector(self.sim, self.output, self.events, self.seed)

    def run(self):
        """The exit status: 0 when every check passed, 1 otherwise."""
        say, fail = self.output.say, self.output.fail
        figures = Figures(self.client_count, self.duration, self.seed)
        say(f"soak: {self.client_count} clients for {self.duration} s, seed {self.seed}, "
            f"device root {self.work.root}")
        if not self.sim.start(self.output):
            return 1
        self.daemon = Daemon(self.processes, self.work, self.env)
        checks = Checks(self.output, self.work, self.sim, self.daemon, self.clients)
        if not self.daemon.wait_registered():
            fail("(d) the daemon did not register")
            checks.sanitizers()
            return 1
        figures.fds_start = self.daemon.settled_descriptors()
        figures.threads_start = self.daemon.threads()
        say(f"soak: daemon {self.daemon.pid} up, {figures.fds_start} descriptors, "
            f"{figures.threads_start} threads; simulator {self.sim.pid()}")

        self._load(figures)

        figures.live_clients = checks.agree_at_rest()
        checks.nothing_runs_once_clients_leave()
        checks.daemon_serves()
        figures.fds_end = checks.descriptors_back_to(figures.fds_start)
        figures.threads_end = self.daemon.threads()
        state = self.daemon.state()
        figures.restarts = "?" if state is None else state["fatal_restarts"]
        # (c) is checked once every process has ended: leaks are reported at exit.
        checks.end_peers()
        figures.sanitizer_reports = checks.sanitizers()

        print_figures(self.output, figures, self.events, self.work)
        checks.clients_not_stuck(self.events)
        return verdict(self.output)

    def _load(self, figures):
        """The clients and the faults for the duration; then the clients finish their round."""
        say, fail = self.output.say, self.output.fail
        run_start = time.monotonic()

        def elapsed():
            return int(time.monotonic() - run_start)

        workers = [self._spawn("worker", self.clients.worker, n)
                   for n in range(1, self.client_count + 1)]
        injector = self._spawn("injector", self.faults.run)
        # The faults end a little before the clients do, so that some clients still hold
        # services when the run ends (a fault wipes every service).
        duration = self.duration
        calm_at = duration - (10 if duration >= 30 else duration // 3)
        figures.fds_peak, figures.threads_peak = figures.fds_start, figures.threads_start
        next_progress = 10
        starts_before = 0
        while elapsed() < duration:
            if not self.daemon.alive():
                fail(f"(d) the daemon died at {elapsed()} s")
                break
            if elapsed() >= calm_at and not self.faults.ended():
                self.faults.end()
                say(f"soak: faults stop; clients go on for {duration - calm_at} s")
            fds, threads = self.daemon.descriptors(), self.daemon.threads()
            figures.fds_peak = max(figures.fds_peak, fds)
            figures.threads_peak = max(figures.threads_peak, threads)
            if elapsed() >= next_progress:
                next_progress += 10
                starts = self.work.count_client_lines(r"^start [0-9]+: OK$")
                if starts == starts_before:
                    figures.periods_without_start += 1
                starts_before = starts
                say("[%4ss/%ss] faults %s, client rounds %s, starts OK %s, clients killed %s, "
                    "daemon fds %s, threads %s" %
                    (elapsed(), duration, sum(self.events.faults().values()),
                     len(self.work.client_logs()), starts, self.events.count(*KILLED), fds,
                     threads))
            time.sleep(0.5)

        say("soak: clients finish their round (some stay, holding services)")
        self.faults.end()
        self.stop.set()
        injector.join()
        for worker in workers:
            worker.join()

    def _spawn(self, name, target, *args):
        def body():
            try:
                target(*args)
            except Processes.Closed:
                pass  # the run is ending
            except Exception as e:
                # Once the run ends, its folder and processes go away under the threads.
                if not self.stop.is_set():
                    self.output.fail(f"{name} gave up: {e!r}")
        thread = threading.Thread(target=body, daemon=True)
        thread.start()
        self.threads.append(thread)
        return thread

    def clean_up(self):
        """Ends every process the run started, keeps the logs if asked, removes the folder."""
        self.faults.end()
        self.stop.set()
        self.processes.close()
        for thread in self.threads:
            thread.join(15)
        if self.keep_logs:
            try:
                self.work.keep(self.keep_logs)
                self.output.say(f"soak: logs kept in {self.keep_logs}")
            except OSError as e:
                print(f"soak: cannot keep the logs in {self.keep_logs}: {e}", file=sys.stderr)
        self.work.remove()
