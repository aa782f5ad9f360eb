"""What the run prints."""

import sys
import threading


class Output:
    """Lines printed whole, whichever thread prints them; failed checks, one a line."""

    def __init__(self):
        self._lock = threading.Lock()
        self._failures = []

    def say(self, text=""):
        with self._lock:
            print(text, flush=True)

    def warn(self, text):
        with self._lock:
            print(text, file=sys.stderr, flush=True)

    def fail(self, text):
        with self._lock:
            self._failures.append(text)
            print(f"soak: FAILED: {text}", flush=True)

    def failures(self):
        with self._lock:
            return list(self._failures)
