# Cross-builds for 64-bit Arm Linux with Debian's cross compiler against the arm64 packages of the
# libraries (multi-arch), and runs what it built under the user-mode emulator.
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
# ARM64_OVERLAY names a folder that mirrors the file system with the few arm64 files that cannot be
# installed beside their x86-64 twins (libbacktrace's 7z.so, under usr/lib/p7zip): the linker
# reads it and the emulator looks there first.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Host programs (protoc) come from the host; libraries, headers and packages only for the target.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

set(ARM64_OVERLAY /opt/arm64-overlay CACHE PATH "arm64 files kept apart from the x86-64 ones")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env QEMU_LD_PREFIX=${ARM64_OVERLAY}
    /usr/bin/qemu-aarch64-static)
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${ARM64_OVERLAY}/usr/lib/p7zip")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,${ARM64_OVERLAY}/usr/lib/p7zip")
