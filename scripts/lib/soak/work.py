"""The run's folder."""

import os
import re
import shutil
import tempfile

from .files import read_text


class Work:
    """The run's folder: the device root, the logs and the sanitizer reports."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="soak.", dir="/tmp")
        self.root = os.path.join(self.path, "root")
        self.san = os.path.join(self.path, "san")
        self.clients = os.path.join(self.path, "clients")
        for folder in (self.root, self.san, self.clients):
            os.makedirs(folder)

    def file(self, name):
        return os.path.join(self.path, name)

    def environment(self):
        env = dict(os.environ)
        env["DEVICE_ROOT"] = self.root
        # Sanitizer reports go to files (<name>.<pid>), counted at the end; UBSan stops the
        # process.
        env["ASAN_OPTIONS"] = f"log_path={self.san}/asan:detect_leaks=1:abort_on_error=0"
        env["UBSAN_OPTIONS"] = f"log_path={self.san}/ubsan:print_stacktrace=1:halt_on_error=1"
        return env

    def logs(self):
        """The logs of the simulator, the daemon and the fresh client (not the clients')."""
        return [self.file(n) for n in sorted(os.listdir(self.path)) if n.endswith(".log")]

    def client_logs(self):
        return sorted(os.path.join(self.clients, n) for n in os.listdir(self.clients)
                      if n.endswith(".log"))

    def count_client_lines(self, pattern):
        expression = re.compile(pattern, re.M)
        return sum(len(expression.findall(read_text(log))) for log in self.client_logs())

    def keep(self, folder):
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(self.path):
            if name.endswith(".log"):
                shutil.copy(self.file(name), folder)
        for name in ("clients", "san"):
            shutil.copytree(self.file(name), os.path.join(folder, name), dirs_exist_ok=True)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)
