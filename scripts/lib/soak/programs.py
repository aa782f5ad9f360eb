"""The programs the run starts: the sanitizer build of this tree."""

import os

TOP = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
BIN = os.path.join(TOP, "build", "bin")
PROGRAMS = ("nimbo_sim", "nimbomanagerd", "nimboctl", "hidl_list")
MANAGER_INSTANCE = "vendor.vantor_vellumix@1.0::IManagerService/default"

