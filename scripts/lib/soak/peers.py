"""The programs the clients talk to: the simulated chip and the manager daemon."""

import json
import os
import re
import signal
import subprocess
import threading
import time

from .files import entries
from .programs import BIN, MANAGER_INSTANCE

SIM_RUNNING = re.compile(r"^service (\d+): running\b", re.M)


class Simulator:
    """nimbo_sim: started by the run, then stopped, restarted and faulted by the injector."""

    def __init__(self, processes, work, env):
        self._processes = processes
        self._work = work
        self._env = env
        self._lock = threading.Lock()
        self._current = None

    def pid(self):
        with self._lock:
            return self._current.pid if self._current else None

    def running(self):
        with self._lock:
            return self._current is not None

    def start(self, output):
        """Starts one and waits (at most 5 s) until it answers; False when it did not."""
        with open(self._work.file("nimbo_sim.log"), "a") as log:
            process = self._processes.start([f"{BIN}/nimbo_sim", "--status-delay-ms", "20"],
                                            stderr=log, env=self._env)
        with self._lock:
            self._current = process
        for _ in range(100):
            if self.ctl("status"):
                return True
            time.sleep(0.05)
        output.warn("soak: nimbo_sim did not come up")
        return False

    def stop(self, signal_number):
        """Ends the current one with the signal and waits (at most 10 s) until it is gone."""
        with self._lock:
            process, self._current = self._current, None
        if process is None:
            return
        try:
            process.send_signal(signal.SIGCONT)
            process.send_signal(signal_number)
        except OSError:
            pass
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            pass

    def signal(self, signal_number):
        with self._lock:
            if self._current is not None:
                try:
                    self._current.send_signal(signal_number)
                except OSError:
                    pass

    def ctl(self, *words, capture=False):
        """Sends one control command; its reply when CAPTURE, else whether it succeeded."""
        try:
            result = subprocess.run([f"{BIN}/nimbo_sim", "ctl", *words], env=self._env,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    text=True, timeout=30)
        except subprocess.TimeoutExpired:
            return None if capture else False
        if capture:
            return result.stdout if result.returncode == 0 else None
        return result.returncode == 0

    def services(self):
        """The services the chip runs, sorted; None when the simulator does not answer."""
        reply = self.ctl("services", capture=True)
        if reply is None:
            return None
        return sorted(int(s) for s in SIM_RUNNING.findall(reply))


class Daemon:
    """nimbomanagerd, with what the run reads of it: /proc, and its dump for scripts."""

    def __init__(self, processes, work, env):
        self._processes = processes
        self._env = env
        with open(work.file("nimbomanagerd.log"), "w") as log:
            self.process = processes.start([f"{BIN}/nimbomanagerd"], stderr=log, env=env)
        self.pid = self.process.pid

    def alive(self):
        return self.process.poll() is None

    def wait_registered(self):
        """Whether it registered with the service manager within 30 s of its start."""
        return self._processes.run(
                [f"{BIN}/nimboctl", "--wait", "--timeout", "30", "dump"], 60,
                stdout=subprocess.DEVNULL, env=self._env) == 0

    def registered(self):
        """Whether it is registered and answers a client."""
        return self._processes.run(
                [f"{BIN}/nimboctl", "dump"], 60, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, env=self._env) == 0

    def descriptors(self):
        return entries(f"/proc/{self.pid}/fd")

    def settled_descriptors(self):
        """The descriptor count once the last connection is gone: the same three readings in a
        row."""
        count = self.descriptors()
        for _ in range(40):
            time.sleep(0.25)
            a = self.descriptors()
            time.sleep(0.25)
            b = self.descriptors()
            if a == count and b == count:
                break
            count = b
        return count

    def threads(self):
        return entries(f"/proc/{self.pid}/task")

    def descriptor_list(self):
        lines = []
        try:
            names = sorted(os.listdir(f"/proc/{self.pid}/fd"), key=int)
        except OSError:
            return lines
        for name in names:
            try:
                lines.append(f"  {name} -> {os.readlink(f'/proc/{self.pid}/fd/{name}')}")
            except OSError:
                pass
        return lines

    def state(self):
        """The dump's --json object: chip, services, fatal_restarts; None when it gave none."""
        try:
            result = subprocess.run(
                    [f"{BIN}/hidl_list", "--debug", MANAGER_INSTANCE, "--json"], env=self._env,
                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=10)
            if result.returncode != 0:
                return None
            return json.loads(result.stdout)
        except (subprocess.TimeoutExpired, ValueError):
            return None

    def services(self):
        state = self.state()
        return None if state is None else sorted(state["services"])
