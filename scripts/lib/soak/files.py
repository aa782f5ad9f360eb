"""Reading files that may be gone or half written: a process ended, a log being written."""

import os


def entries(path):
    """How many entries the folder has (0 when it cannot be read)."""
    try:
        return len(os.listdir(path))
    except OSError:
        return 0


def read_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""
