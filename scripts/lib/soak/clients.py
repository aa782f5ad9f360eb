"""The client workload: nimboctl clients that start services, vote, stop them or are killed."""

import os
import random
import re
import signal
import subprocess
import threading
import time

from .files import read_text
from .processes import process_state, wait_exit
from .programs import BIN

# The defined services of the chip.
SERVICES = (1, 2, 3, 4, 5, 6, 7, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109,
            10000, 10001, 10002, 10003, 10004)
VOTES = ("suspend", "standby", "resume")


def tell(process, line):
    """Writes a line to the client's input; a client that is gone reads nothing."""
    try:
        process.stdin.write(line.encode() + b"\n")
        process.stdin.flush()
    except OSError:
        pass


def close_input(process):
    try:
        process.stdin.close()
    except OSError:
        pass


class Clients:
    """The workers, one client at a time each, over and over until STOP; and the clients that
    stay at the end, holding services, for the checks."""

    def __init__(self, processes, work, env, events, seed, stop):
        self._processes = processes
        self._work = work
        self._env = env
        self._events = events
        self._seed = seed
        self._stop = stop
        self._live_lock = threading.Lock()
        self._live = []  # (process, service, log) of the clients that stay at the end

    def nimboctl(self, *words, timeout=60):
        return self._processes.run([f"{BIN}/nimboctl", "--timeout", "30", *words], timeout,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=self._env)

    def start(self, service, log_path):
        """nimboctl start SERVICE, its output in the log, its input a pipe the run writes to."""
        with open(log_path, "w") as log:
            return self._processes.start(
                    [f"{BIN}/nimboctl", "--timeout", "30", "start", str(service)],
                    stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT, env=self._env)

    def live_services(self):
        """The services the clients still alive at the end hold, sorted."""
        with self._live_lock:
            return sorted(s for process, s, _ in self._live if process.poll() is None)

    def end_live(self):
        """SIGTERM to every client that stayed: each leaves, and the daemon stops its service."""
        with self._live_lock:
            for process, _, _ in self._live:
                if process.poll() is None:
                    process.terminate()

    def worker(self, number):
        rng = random.Random(self._seed * 101 + number)
        round_number = 0
        while not self._stop.is_set():
            round_number += 1
            service = rng.choice(SERVICES)
            log = os.path.join(self._work.clients, f"w{number}.{round_number}.log")
            extra = rng.randrange(25)
            if extra == 0:
                self.nimboctl("dump")
                self._events.add("dump")
            elif extra == 1:
                self.nimboctl("dynamic", str(service))
                self._events.add("dynamic")
            client = self.start(service, log)
            action = rng.randrange(100)
            if action < 10:
                # Killed while its start is on its way, before or after STARTED.
                time.sleep(rng.randint(0, 60) / 1000)
                client.kill()
                self._events.add("kill-early")
                close_input(client)
                wait_exit(client, 10)
                continue
            # Holds the service a while (a vote half way, now and then), unless the run ends.
            hold = 300 + rng.randrange(2700)
            waited = 0
            while waited < hold and not self._stop.is_set():
                if waited == 1000 and rng.randrange(3) == 0:
                    tell(client, f"{VOTES[rng.randrange(3)]} {service}")
                    self._events.add("vote")
                time.sleep(0.1)
                waited += 100
            if self._stop.is_set() and action >= 50 and \
                    self._wait_for_start_answer(client, service, log) and client.poll() is None:
                # The run is over: this client stays, holding whatever it holds, for the checks.
                with self._live_lock:
                    self._live.append((client, service, log))
                close_input(client)
                return
            if action < 50:
                # A client stops only what it started (a refused start leaves with the end of
                # input).
                self._wait_for_start_answer(client, service, log)
                if re.search(rf"^start {service}: OK", read_text(log), re.M):
                    tell(client, f"stop {service}")
                close_input(client)
                self._events.add("stop")
                # Its service ends (STOPPED, or an error after a chip restart) and it leaves.
                status = wait_exit(client, 30)
                if status is not None:
                    self._events.add(f"exit-{status}")
                else:
                    self._note_stuck("after-stop", client, log)
                    client.kill()
                    wait_exit(client, 10)
                continue
            close_input(client)
            if action < 65:
                client.terminate()
                self._events.add("sigterm")
            elif action < 85:
                client.kill()
                self._events.add("kill9")
            else:
                # Stopped: it reads no callback and answers nothing for seconds, then dies.
                client.send_signal(signal.SIGSTOP)
                time.sleep(rng.randint(2000, 6000) / 1000)
                client.kill()
                self._events.add("sigstop-kill9")
            if wait_exit(client, 10) is None:
                self._note_stuck("after-signal", client, log)
                client.kill()
                wait_exit(client, 10)

    def _wait_for_start_answer(self, process, service, log):
        """Waits (at most 30 s) until the client printed the answer to its start, which on a
        loaded machine may take a while; False when it ended or the time is up first."""
        answer = re.compile(rf"^start {service}: ", re.M)
        deadline = time.monotonic() + 30
        while not answer.search(read_text(log)):
            if process.poll() is not None or time.monotonic() >= deadline:
                return False
            time.sleep(0.1)
        return True

    def _note_stuck(self, kind, process, log):
        """Records a client that did not end in time, with where its threads wait."""
        self._events.stuck(log)
        lines = [f"({kind}) process state: {process_state(process.pid)}"]
        task_dir = f"/proc/{process.pid}/task"
        try:
            tasks = sorted(os.listdir(task_dir), key=int)
        except OSError:
            tasks = []
        for task in tasks:
            lines.append(f"  thread {task}: {read_text(f'{task_dir}/{task}/wchan')}")
        with open(log + ".stuck", "w") as f:
            f.write("\n".join(lines) + "\n")
