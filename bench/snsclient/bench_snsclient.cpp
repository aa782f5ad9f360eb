// Indications dispatched per second: from the in-process sensor-core simulator over the QMI
// socket, decoded on the QMI library's thread, parsed and handed to a registered client on the
// connection's worker. The floor, measured in the same run batch for batch in turn, is a bare QMI
// client that only counts what arrives.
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

void CountIndication(qmi_client_type, unsigned int, void*, unsigned int, void* data) {
    static_cast<Counter*>(data)->add();
}

class CountingClient : public ssc::Connection::IClient {
  public:
    void OnEvent(const sns_client_event_msg&) override { counter.add(); }
    Counter counter;
};

std::string EventBytes(size_t payload) {
    return sensorcore_sim::MakeEvent({1, 2}, 1025, std::string(payload, 'x')).SerializeAsString();
}

// Waits until the simulator has |count| clients; false after 5 s.
bool WaitForClients(sensorcore_sim::Simulator& sim, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sim.clients().size() != count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

long ProcessSwitches() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// One path's totals over the run.
struct Path {
    double seconds = 0;
    double cpuSeconds = 0;
    long switches = 0;
    uint64_t events = 0;

    // Sends a batch of |bytes| to |client| and waits until |counter| has seen all of them.
    // False (with the reason in |error|) when the client stopped reading or events were lost.
    bool batch(sensorcore_sim::Simulator& sim, uint64_t client, Counter& counter,
               const std::string& bytes, std::string* error) {
        const long switchesBefore = ProcessSwitches();
        const double cpuBefore = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        uint64_t sent = 0;
        for (int i = 0; i < kBatch; ++i) {
            sent += sim.sendEventBytes(bytes, sensorcore_sim::Delivery::kAuto, client);
        }
        // The simulator drops a client that does not read for a second.
        if (sent != kBatch) {
            *error = "the client stopped reading";
            return false;
        }
        events += sent;
        if (!counter.waitFor(events)) {
            *error = "events were lost";
            return false;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuSeconds += ProcessCpuSeconds() - cpuBefore;
        switches += ProcessSwitches() - switchesBefore;
        return true;
    }
    double rate() const { return seconds > 0 ? events / seconds : 0; }
};

// Events through ssc::Connection to a registered client, and through a bare QMI client whose
// indication callback only counts (the floor), batch for batch in turn from one simulator, so
// that both see the same machine. The iteration time is the Connection's batch.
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
    if (!WaitForClients(sim, 1)) return state.SkipWithError("the connection is not a client");
    const uint64_t connectionClient = sim.clients().front();
    CountingClient client;
    connection->RegisterClient(&client);

    Counter bareCounter;
    qmi_client_os_params params;
    qmi_client_type bare;
    if (qmi_client_init_instance(SNS_CLIENT_SVC_get_service_object_v01(), 0, CountIndication,
                                 &bareCounter, &params, 1000, &bare) != QMI_NO_ERR) {
        return state.SkipWithError("cannot connect the bare client");
    }
    if (!WaitForClients(sim, 2)) return state.SkipWithError("the bare client is not a client");
    uint64_t bareClient = 0;
    for (uint64_t id : sim.clients()) {
        if (id != connectionClient) bareClient = id;
    }

    const std::string bytes = EventBytes(state.range(0));
    Path viaConnection, viaBare;
    std::string error;
    for (auto _ : state) {
        if (!viaBare.batch(sim, bareClient, bareCounter, bytes, &error)) break;
        const double before = viaConnection.seconds;
        if (!viaConnection.batch(sim, connectionClient, client.counter, bytes, &error)) break;
        state.SetIterationTime(viaConnection.seconds - before);
    }
    qmi_client_release(bare);
    connection->UnregisterClient(&client);
    if (!error.empty()) return state.SkipWithError(error.c_str());

    state.SetItemsProcessed(viaConnection.events);
    state.counters["bare_events/s"] = viaBare.rate();
    state.counters["vs_bare"] = viaBare.rate() > 0 ? viaConnection.rate() / viaBare.rate() : 0;
    // Per event, of every thread of the process (simulator, QMI threads, worker): what the
    // machine's load does not change.
    auto perEvent = [](double total, const Path& path) {
        return path.events > 0 ? total / path.events : 0.0;
    };
    state.counters["cpu_us/event"] = perEvent(viaConnection.cpuSeconds * 1e6, viaConnection);
    state.counters["bare_cpu_us/event"] = perEvent(viaBare.cpuSeconds * 1e6, viaBare);
    state.counters["ctxsw/event"] = perEvent(viaConnection.switches, viaConnection);
    state.counters["bare_ctxsw/event"] = perEvent(viaBare.switches, viaBare);
    state.SetLabel(std::to_string(bytes.size()) + "-byte events; items/s through Connection");
}

BENCHMARK(BM_ConnectionDispatch)
        ->Arg(64)
        ->Arg(900)
        ->Arg(8000)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
