"""The processes the run starts: kept in one list so that every one is ended on exit."""

import signal
import subprocess
import threading


def exit_status(returncode):
    """A child's status as the shell reports it: 128 + N for a child ended by signal N."""
    return 128 - returncode if returncode < 0 else returncode


def wait_exit(process, seconds):
    """The process's exit status once it ended within SECONDS, None when it did not."""
    try:
        return exit_status(process.wait(seconds))
    except subprocess.TimeoutExpired:
        return None


def process_state(pid):
    """The state letter of /proc/PID/stat, or "" when there is no such process."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return ""


class Processes:
    """Every process the run starts, so that all can be ended; none starts once it is closed."""

    class Closed(Exception):
        pass

    def __init__(self):
        self._lock = threading.Lock()
        self._started = []
        self._closed = False

    def start(self, args, **kwargs):
        with self._lock:
            if self._closed:
                raise Processes.Closed()
            process = subprocess.Popen(args, **kwargs)
            self._started.append(process)
            return process

    def run(self, args, timeout, **kwargs):
        """Runs ARGS to its end (killed after TIMEOUT seconds); its exit status, -1 on timeout."""
        process = self.start(args, **kwargs)
        try:
            return process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            return -1

    def close(self):
        """Kills every process still running (a stopped one is continued, so that it dies)."""
        with self._lock:
            self._closed = True
            started = list(self._started)
        for process in started:
            if process.poll() is None:
                try:
                    process.send_signal(signal.SIGCONT)
                    process.kill()
                except OSError:
                    pass
        for process in started:
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                pass
