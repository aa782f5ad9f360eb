"""The command: its options, the run, and the exit status, also on SIGINT and SIGTERM."""

import os
import signal
import sys

from .options import USAGE, UsageError, parse_args
from .programs import BIN, PROGRAMS
from .run import Soak


class Interrupted(Exception):
    """SIGINT or SIGTERM: the run ends with the shell's status for the signal."""

    def __init__(self, status):
        super().__init__(status)
        self.status = status


def main(argv):
    try:
        options = parse_args(argv)
    except UsageError:
        sys.stderr.write(USAGE)
        return 2
    if options is None:
        sys.stdout.write(USAGE)
        return 0
    for program in PROGRAMS:
        if not os.access(os.path.join(BIN, program), os.X_OK):
            print(f"soak: {BIN}/{program} missing (scripts/build first)", file=sys.stderr)
            return 2

    def interrupted(status):
        def handler(signum, frame):
            raise Interrupted(status)
        return handler

    signal.signal(signal.SIGINT, interrupted(130))
    signal.signal(signal.SIGTERM, interrupted(143))
    soak = Soak(options)
    try:
        return soak.run()
    except Interrupted as e:
        return e.status
    finally:
        # No second signal cuts the clean-up short.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        soak.clean_up()
