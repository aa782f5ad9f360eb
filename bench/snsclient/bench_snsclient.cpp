// Indications dispatched per second: from the in-process sensor-core simulator over the QMI
// socket, decoded on the QMI library's thread, parsed and handed to a registered client on the
// connection's worker. The baseline is a bare QMI client that only counts what arrives.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "qmi/qmi_client.h"
#include "sensorcore_sim/Simulator.h"
#include "ssc/Connection.h"
#include "ssc/Log.h"

namespace {

constexpr int kBatch = 1000;

// A fresh device root for one benchmark, removed afterwards.
class ScratchRoot {
  public:
    ScratchRoot() {
        char folder[] = "/tmp/bench-snsclient.XXXXXX";
        mPath = mkdtemp(folder);
        setenv("DEVICE_ROOT", mPath.c_str(), 1);
    }
    ~ScratchRoot() {
        unsetenv("DEVICE_ROOT");
        std::filesystem::remove_all(mPath);
    }

  private:
    std::string mPath;
};

double ProcessCpuSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class Counter {
  public:
    void add() {
        std::lock_guard<std::mutex> guard(mLock);
        if (++mCount >= mTarget) mReached.notify_all();
    }
    // False when |target| is not reached within 30 s.
    bool waitFor(uint64_t target) {
        std::unique_lock<std::mutex> guard(mLock);
        mTarget = target;
        return mReached.wait_for(guard, std::chrono::seconds(30),
                                 [&] { return mCount >= mTarget; });
    }

  private:
    std::mutex mLock;
    std::condition_variable mReached;
    uint64_t mCount = 0;
    uint64_t mTarget = ~0ull;
};

class CountingClient : public ssc::Connection::IClient {
  public:
    void OnEvent(const sns_client_event_msg&) override { counter.add(); }
    Counter counter;
};

// Sends batches of one event of |payload| bytes until the benchmark ends; |counter| sees them.
void Drive(benchmark::State& state, sensorcore_sim::Simulator& sim, Counter& counter,
           const std::string& bytes) {
    uint64_t client = sim.clients().front();
    uint64_t sent = 0;
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            sent += sim.sendEventBytes(bytes, sensorcore_sim::Delivery::kAuto, client);
        }
        // The simulator drops a client that does not read for a second.
        if (sent % kBatch != 0) return state.SkipWithError("the client stopped reading");
        if (!counter.waitFor(sent)) return state.SkipWithError("events were lost");
    }
    state.SetItemsProcessed(sent);
    // CPU time of every thread of the process (simulator, QMI threads, worker) per event: what
    // the machine's load does not change.
    state.counters["cpu_us_per_event"] =
            sent > 0 ? (ProcessCpuSeconds() - cpuBefore) * 1e6 / sent : 0.0;
    state.SetLabel(std::to_string(bytes.size()) + "-byte events");
}

std::string EventBytes(size_t payload) {
    return sensorcore_sim::MakeEvent({1, 2}, 1025, std::string(payload, 'x')).SerializeAsString();
}

void WaitForClient(sensorcore_sim::Simulator& sim) {
    while (sim.clients().size() != 1) std::this_thread::yield();
}

void BM_ConnectionDispatch(benchmark::State& state) {
    ScratchRoot root;
    sensorcore_sim::Simulator sim;
    if (sim.start() != 0) return state.SkipWithError("cannot start the simulator");
    std::unique_ptr<ssc::Connection> connection;
    if (ssc::Connection::Create(&connection) != 0) return state.SkipWithError("cannot connect");
    // Once a request is answered, the simulator's one client is this connection.
    sns_client_request_msg request;
    request.mutable_suid()->set_suid_low(1);
    request.mutable_suid()->set_suid_high(2);
    request.mutable_susp_config()->set_client_proc_type(SNS_STD_CLIENT_PROCESSOR_APSS);
    request.mutable_susp_config()->set_delivery_type(SNS_CLIENT_DELIVERY_WAKEUP);
    if (connection->SendRequest(request.SerializeAsString()) != 0) {
        return state.SkipWithError("no answer");
    }
    WaitForClient(sim);
    CountingClient client;
    connection->RegisterClient(&client);
    Drive(state, sim, client.counter, EventBytes(state.range(0)));
    connection->UnregisterClient(&client);
}

void CountIndication(qmi_client_type, unsigned int, void*, unsigned int, void* data) {
    static_cast<Counter*>(data)->add();
}

void BM_BareQmiClient(benchmark::State& state) {
    ScratchRoot root;
    sensorcore_sim::Simulator sim;
    if (sim.start() != 0) return state.SkipWithError("cannot start the simulator");
    Counter counter;
    qmi_client_os_params params;
    qmi_client_type handle;
    if (qmi_client_init_instance(SNS_CLIENT_SVC_get_service_object_v01(), 0, CountIndication,
                                 &counter, &params, 1000, &handle) != QMI_NO_ERR) {
        return state.SkipWithError("cannot connect");
    }
    WaitForClient(sim);
    Drive(state, sim, counter, EventBytes(state.range(0)));
    qmi_client_release(handle);
}

BENCHMARK(BM_BareQmiClient)
        ->Arg(64)
        ->Arg(900)
        ->Arg(8000)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectionDispatch)
        ->Arg(64)
        ->Arg(900)
        ->Arg(8000)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
