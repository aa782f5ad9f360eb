"""What the clients and the fault injector did, counted for the progress lines and the figures."""

import threading
from collections import Counter

# The ways a client is killed.
KILLED = ("kill-early", "kill9", "sigterm", "sigstop-kill9")


class Events:
    """What clients and the injector did, by kind, and the clients that got stuck."""

    def __init__(self):
        self._lock = threading.Lock()
        self._counts = Counter()
        self._faults = Counter()
        self._stuck = []

    def add(self, kind):
        with self._lock:
            self._counts[kind] += 1

    def fault(self, kind):
        with self._lock:
            self._faults[kind] += 1

    def stuck(self, log):
        with self._lock:
            self._stuck.append(log)

    def count(self, *kinds):
        with self._lock:
            return sum(self._counts[k] for k in kinds)

    def faults(self):
        with self._lock:
            return Counter(self._faults)

    def stuck_logs(self):
        with self._lock:
            return list(self._stuck)
