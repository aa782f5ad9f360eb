"""Faults injected at random into the simulated chip while the clients run."""

import random
import signal
import threading
import time


class FaultInjector:
    """A fault every 1 to 4 s until the faults end, then a simulator without faults."""

    def __init__(self, sim, output, events, seed):
        self._sim = sim
        self._output = output
        self._events = events
        self._rng = random.Random(seed * 101)
        self._calm = threading.Event()

    def end(self):
        self._calm.set()

    def ended(self):
        return self._calm.is_set()

    def run(self):
        rng = self._rng
        while not self._calm.is_set():
            if self._calm.wait(rng.randint(1000, 4000) / 1000):
                break
            self._inject(rng)
        if not self._sim.running():
            self._sim.start(self._output)
        self._sim.ctl("present", "on")
        self._sim.ctl("heartbeat-silent", "off")
        self._sim.ctl("clear-faults")

    def _inject(self, rng):
        sim = self._sim
        kind = rng.randrange(9)
        if kind in (0, 8):
            name = "state-off"
            sim.ctl("state", "off")
        elif kind == 1:
            name = "state-suspend"
            sim.ctl("state", "suspend")
        elif kind == 2:
            name = "present-off-on"
            sim.ctl("present", "off")
            time.sleep(rng.randint(500, 3000) / 1000)
            sim.ctl("present", "on")
        elif kind == 3:
            name = "sim-sigstop"
            sim.signal(signal.SIGSTOP)
            time.sleep(rng.randint(1000, 5000) / 1000)
            sim.signal(signal.SIGCONT)
        elif kind == 4:
            name = "sim-restart"
            sim.stop(signal.SIGKILL if rng.randrange(2) else signal.SIGTERM)
            time.sleep(rng.randint(0, 2000) / 1000)
            if not sim.start(self._output):
                self._output.fail("the simulator did not restart")
        elif kind == 5:
            name = "crash"
            sim.ctl("crash")
        elif kind == 6:
            name = "error-event"
            sim.ctl("event", "1")
        else:
            name = "heartbeat-silent"
            sim.ctl("heartbeat-silent", "on")
            time.sleep(rng.randint(1000, 4000) / 1000)
            sim.ctl("heartbeat-silent", "off")
        self._events.fault(name)
