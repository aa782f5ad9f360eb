// trace2timeline on a trace the size of a phone's day (about 50 MB): reading it, building the
// timeline and writing both outputs, as the program does, files in a throw-away folder.
//
// The day: every 5 s the thermal monitor's readings; every 20 s a client process (a new pid)
// starts a service, votes, resumes and stops it, each call with its serving section, its
// status callback and the daemon's log lines; every 10 minutes a fatal restart on a reboot
// thread of its own.

#include <benchmark/benchmark.h>
#include <stdio.h>

#include <fstream>
#include <string>

#include "ChromeTraceJson.h"
#include "Timeline.h"
#include "TimelinePage.h"
#include "TraceReader.h"
#include "bench_common/BenchProcesses.h"

namespace {

using namespace trace2timeline;

constexpr int kDaemon = 1200;
constexpr size_t kTraceBytes = 50u << 20;

class DayWriter {
  public:
    explicit DayWriter(std::string* out) : mOut(out) {}

    void line(const char* thread, int tid, int pid, int64_t us, const std::string& payload) {
        char text[320];
        snprintf(text, sizeof(text),
                 "%16s-%-7d (%7d) [001] .... %lld.%06lld: tracing_mark_write: %s\n", thread, tid,
                 pid, static_cast<long long>(us / 1000000), static_cast<long long>(us % 1000000),
                 payload.c_str());
        *mOut += text;
    }
    // A call from a client's thread served on the daemon's binder thread.
    void call(const char* method, int clientTid, int clientPid, int64_t* us) {
        const std::string name = std::string("HIDL::IManagerService::") + method;
        line("nimboctl", clientTid, clientPid, *us,
             "B|" + std::to_string(clientPid) + "|" + name + "::client");
        line("nimbomanagerd", kDaemon, kDaemon, *us + 40, "B|1200|" + name + "::server");
        line("nimbomanagerd", kDaemon, kDaemon, *us + 60, "B|1200|switchToState");
        line("nimbomanagerd", kDaemon, kDaemon, *us + 70,
             "I|1200|log I NimboManagerServer: " + std::string(method) + ": client " +
                     std::to_string(clientPid));
        line("nimbomanagerd", kDaemon, kDaemon, *us + 9000, "E|1200");
        line("nimbomanagerd", kDaemon, kDaemon, *us + 9050, "E|1200");
        line("nimboctl", clientTid, clientPid, *us + 9100, "E|" + std::to_string(clientPid));
        *us += 20000;
    }
    void callback(const char* method, int clientTid, int clientPid, int64_t* us) {
        const std::string name = std::string("HIDL::IServiceStatusCallback::") + method;
        line("status handler", 1201, kDaemon, *us, "B|1200|serviceStatusHandler");
        line("status handler", 1201, kDaemon, *us + 10, "B|1200|" + name + "::client");
        line("status handler", 1201, kDaemon, *us + 30, "E|1200");
        line("status handler", 1201, kDaemon, *us + 40, "E|1200");
        line("HwBinder:0", clientTid + 1, clientPid, *us + 300,
             "B|" + std::to_string(clientPid) + "|" + name + "::server");
        line("HwBinder:0", clientTid + 1, clientPid, *us + 400, "E|" + std::to_string(clientPid));
        *us += 1000;
    }

  private:
    std::string* mOut;
};

std::string MakeDay() {
    std::string text = "# tracer: nop\n#\n";
    text.reserve(kTraceBytes + 4096);
    DayWriter day(&text);
    int64_t clock = 1000000000;
    int client = 20000;
    int reboot = 900000;
    for (int64_t tick = 0; text.size() < kTraceBytes; ++tick) {
        int64_t us = clock + tick * 5000000;
        for (const char* zone : {"kpx_cpu", "kpx_ipu1", "kpx_ipu2", "kpx_lpddr", "s2mpb04_tz"}) {
            day.line("thermal monitor", 1203, kDaemon, us++,
                     "C|1200|thermal zone " + std::string(zone) + "|" +
                             std::to_string(40000 + (tick * 37) % 9000));
        }
        day.line("thermal monitor", 1203, kDaemon, us++, "C|1200|thermal condition|0");
        if (tick % 4 == 0) {
            client += 10;
            const int pid = client;
            us += 1000;
            day.call("startService", pid, pid, &us);
            day.line("nimbomanagerd", kDaemon, kDaemon, us, "S|1200|service 5|5");
            day.line("nimbomanagerd", kDaemon, kDaemon, us + 1, "C|1200|chip state|3");
            day.callback("onServiceStarted", pid, pid, &us);
            day.call("suspend", pid, pid, &us);
            day.line("nimbomanagerd", kDaemon, kDaemon, us, "I|1200|suspend vote: service 5");
            day.line("nimbomanagerd", kDaemon, kDaemon, us + 1, "C|1200|chip state|1");
            us += 100;
            day.call("resume", pid, pid, &us);
            day.line("nimbomanagerd", kDaemon, kDaemon, us, "C|1200|clock mode|4");
            day.call("stopService", pid, pid, &us);
            day.line("nimbomanagerd", kDaemon, kDaemon, us, "F|1200|service 5|5");
            day.callback("onServiceStopped", pid, pid, &us);
        }
        if (tick % 120 == 119) {
            ++reboot;
            day.line("nimbomanagerd", kDaemon, kDaemon, us, "I|1200|fatal: watchdog timeout");
            day.line("reboot", reboot, kDaemon, us + 100, "B|1200|rebootNimbo");
            day.line("reboot", reboot, kDaemon, us + 200, "C|1200|chip state|0");
            day.line("reboot", reboot, kDaemon, us + 90000, "C|1200|chip state|1");
            day.line("reboot", reboot, kDaemon, us + 90100, "E|1200");
        }
    }
    return text;
}

void BM_ConvertADay(benchmark::State& state) {
    bench_common::ScopedDeviceRoot dir("bench_trace2timeline");
    const std::string tracePath = dir.path() + "/trace";
    size_t bytes = 0;
    {
        const std::string day = MakeDay();
        bytes = day.size();
        std::ofstream(tracePath, std::ios::binary) << day;
    }
    size_t events = 0;
    size_t jsonBytes = 0;
    size_t pageBytes = 0;
    for (auto _ : state) {
        std::ifstream in(tracePath, std::ios::binary);
        const Timeline timeline = BuildTimeline(ReadTrace(in));
        std::ofstream json(dir.path() + "/timeline.json", std::ios::binary | std::ios::trunc);
        WriteChromeTraceJson(timeline, "trace", json);
        jsonBytes = static_cast<size_t>(json.tellp());
        json.close();
        const std::string page = RenderTimelinePage(timeline, PageOptions());
        std::ofstream(dir.path() + "/timeline.html", std::ios::binary | std::ios::trunc) << page;
        events = timeline.events;
        pageBytes = page.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["trace_MB"] = static_cast<double>(bytes) / (1 << 20);
    state.counters["events"] = static_cast<double>(events);
    state.counters["json_MB"] = static_cast<double>(jsonBytes) / (1 << 20);
    state.counters["page_MB"] = static_cast<double>(pageBytes) / (1 << 20);
}
BENCHMARK(BM_ConvertADay)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
