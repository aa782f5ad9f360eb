// Pushing a 16 MiB file through nimbomanagerd to nimbo_sim's chip file system, from this
// process as a client: the buffer's descriptor crosses binder to the daemon, which re-shares it
// for the channel; the chip side reads the content once. Beside it, in the same run: the call
// with no file (the fixed cost), one 16 MiB memcpy (the chip side's copy), and filling a buffer
// from a host file (what nimboctl does before the call). The daemon's resident memory is read
// before and after the pushes: the content never passes through it.

#include <android-base/file.h>
#include <android-base/unique_fd.h>
#include <benchmark/benchmark.h>
#include <cutils/native_handle.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common/BenchProcesses.h"

namespace {

using android::sp;
using android::base::unique_fd;
using android::hardware::hidl_handle;
using android::hardware::Return;
using android::hardware::Void;
using namespace vendor::vantor_vellumix::V1_0;

constexpr size_t kFileSize = 16 << 20;

class NullCallback : public IServiceStatusCallback {
  public:
    Return<void> onServiceStarted() override { return Void(); }
    Return<void> onServiceStopped(int32_t) override { return Void(); }
    Return<void> onServiceError(ManagerResult) override { return Void(); }
};

unique_fd NewBuffer(size_t size) {
    unique_fd fd(memfd_create("bench-file", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (fd.get() < 0 || ftruncate(fd.get(), size) != 0) return unique_fd();
    // Real content, so that the chip side reads pages that exist.
    void* p = mmap(nullptr, size, PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (p == MAP_FAILED) return unique_fd();
    memset(p, 0x5a, size);
    munmap(p, size);
    return fd;
}

FileTransferRequest Request(int fd, size_t size, const std::string& path) {
    native_handle_t* h = native_handle_create(1, 0);
    h->data[0] = dup(fd);
    FileTransferRequest request;
    request.handle.setTo(h, true);
    request.size = size;
    request.path = path;
    return request;
}

// |files| pushes of |size| bytes per call (0: the call alone). With |active| a running service
// keeps the chip awake; otherwise every call resumes the chip and suspends it again.
void push(benchmark::State& state, bool active, int files, size_t size = kFileSize) {
    bench_common::ManagerProcesses processes("bench_files");
    IManagerService* manager = processes.manager().get();
    if (manager == nullptr) {
        state.SkipWithError("nimbomanagerd did not register");
        return;
    }
    sp<NullCallback> callback = new NullCallback();
    if (active && manager->startService(5, callback).withDefault(ManagerResult::UNKNOWN_ERROR) !=
                          ManagerResult::OK) {
        state.SkipWithError("cannot start the service that keeps the chip active");
        return;
    }
    unique_fd buffer = NewBuffer(size);
    std::vector<FileTransferRequest> requests;
    for (int i = 0; i < files; ++i) {
        requests.push_back(Request(buffer.get(), size, "/data/file" + std::to_string(i)));
    }
    const long rssBefore = bench_common::ResidentKiB(processes.daemon());
    for (auto _ : state) {
        if (manager->pushFile(5, requests).withDefault(ManagerResult::UNKNOWN_ERROR) !=
            ManagerResult::OK) {
            state.SkipWithError("push failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * files * size);
    state.counters["daemon_rss_kib_before"] = rssBefore;
    state.counters["daemon_rss_kib_after"] = bench_common::ResidentKiB(processes.daemon());
    if (active) manager->stopService(5).isOk();
}

void BM_Push16MiB_ChipActive(benchmark::State& state) {
    push(state, true, 1);
}
BENCHMARK(BM_Push16MiB_ChipActive)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_Push16MiB_ChipParked(benchmark::State& state) {
    push(state, false, 1);
}
BENCHMARK(BM_Push16MiB_ChipParked)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Smaller files, for the shape of the curve.
void BM_Push_ChipActive(benchmark::State& state) {
    push(state, true, 1, state.range(0));
}
BENCHMARK(BM_Push_ChipActive)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0)
        ->UseRealTime()
        ->Arg(1 << 20)
        ->Arg(4 << 20);

// Baselines.
void BM_PushNoFile_ChipActive(benchmark::State& state) {
    push(state, true, 0);
}
BENCHMARK(BM_PushNoFile_ChipActive)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();

void BM_Memcpy16MiB(benchmark::State& state) {
    std::vector<char> from(kFileSize, 0x5a), to(kFileSize);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), kFileSize);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}
BENCHMARK(BM_Memcpy16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// What nimboctl does before the call: a host file into a new buffer, copied by the kernel.
void BM_FillBufferFromFile16MiB(benchmark::State& state) {
    std::string dir = std::filesystem::temp_directory_path().string();
    std::string path = dir + "/bench_files_input.XXXXXX";
    unique_fd file(mkstemp(path.data()));
    unlink(path.c_str());  // nothing left behind
    std::string content(kFileSize, 'f');
    if (file.get() < 0 || !android::base::WriteFully(file.get(), content.data(), kFileSize)) {
        state.SkipWithError("cannot write the input file");
        return;
    }
    for (auto _ : state) {
        unique_fd buffer(memfd_create("bench-fill", MFD_CLOEXEC));
        off_t offset = 0;
        if (ftruncate(buffer.get(), kFileSize) != 0 ||
            sendfile(buffer.get(), file.get(), &offset, kFileSize) != ssize_t(kFileSize)) {
            state.SkipWithError("fill failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}
BENCHMARK(BM_FillBufferFromFile16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
