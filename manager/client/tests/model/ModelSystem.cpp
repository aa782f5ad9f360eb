#include "ModelSystem.h"

#include <android-base/logging.h>
#include <android/log.h>
#include <string.h>
#include <testing/WaitFor.h>

#include <deque>
#include <sstream>
#include <thread>

#include "nimbomanager.pb.h"

using namespace std::chrono_literals;

namespace android {
namespace NimboManager {

namespace {

using testing_support::WaitFor;

constexpr std::chrono::seconds kSettleTimeout(10);

constexpr const char* kThermalTag = "NimboThermalMonitor";

bool IsThermalTag(const char* tag) {
    return strcmp(tag, kThermalTag) == 0;
}

// Keeps the last lines of the process's log and counts the marker's line, without writing to
// stderr: thousands of sequences would drown a test log.
class QuietLog {
  public:
    static QuietLog& instance() {
        static QuietLog* log = new QuietLog();
        return *log;
    }
    void install() {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mLines.clear();
            mLast.clear();
            mRepeats = 0;
            mNew.clear();
        }
        android::base::SetLogger(&QuietLog::baseLogger);
        __android_log_set_logger(&QuietLog::liblogLogger);
        android::base::SetMinimumLogSeverity(android::base::INFO);
    }
    std::string take() {
        std::lock_guard<std::mutex> lock(mLock);
        std::string text;
        text.swap(mNew);
        return text;
    }
    std::string recent() {
        std::lock_guard<std::mutex> lock(mLock);
        std::string text;
        for (const auto& line : mLines) text += line + "\n";
        return text;
    }

  private:
    static void baseLogger(android::base::LogId, android::base::LogSeverity, const char* tag,
                           const char*, unsigned int, const char* message) {
        instance().add(tag, message);
    }
    static void liblogLogger(const struct __android_logger_data* data, const char* message) {
        instance().add(data->tag, message);
    }
    void add(const char* tag, const char* message) {
        if (tag != nullptr && IsThermalTag(tag)) return;
        std::string line =
                std::string(tag != nullptr ? tag : "") + ": " + (message != nullptr ? message : "");
        std::lock_guard<std::mutex> lock(mLock);
        mNew += line + "\n";
        // A line said again and again (a marker that cannot be sent yet) is kept once, counted.
        if (line == mLast) {
            ++mRepeats;
            mLines.back() = line + " (" + std::to_string(mRepeats + 1) + " times)";
            return;
        }
        mLast = line;
        mRepeats = 0;
        mLines.push_back(std::move(line));
        if (mLines.size() > 200) mLines.pop_front();
    }

    std::mutex mLock;
    std::deque<std::string> mLines;
    std::string mLast;
    int mRepeats = 0;
    std::string mNew;
};

// The dump lines the model predicts, in the dump's order.
bool IsComparedDumpLine(const std::string& line) {
    static const char* const kPrefixes[] = {
            "chip: ",
            "services: ",
            "  service ",
            "pending dynamic ",
            "queued status ",
            "fatal restarts: ",
            "restarts in progress: ",
    };
    for (const char* prefix : kPrefixes) {
        if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

std::string DescribeCallbacks(const std::vector<model::ClientCallbacks>& clients) {
    std::ostringstream out;
    for (size_t slot = 0; slot < clients.size(); ++slot) {
        out << "client " << slot + 1 << ":";
        if (clients[slot].empty()) out << " nothing";
        for (const auto& [service, events] : clients[slot]) {
            out << " [" << service << ":";
            for (const auto& event : events) out << " " << event << ";";
            out << "]";
        }
        out << "\n";
    }
    return out.str();
}

std::string DescribeChip(const std::string& state, const std::string& clock,
                         const std::vector<int>& running, const std::map<int, bool>& dynamic) {
    std::ostringstream out;
    out << "state: " << state << " clock: " << clock << " running:";
    if (running.empty()) out << " none";
    for (int service : running) out << " " << service;
    out << " last-dynamic:";
    if (dynamic.empty()) out << " none";
    for (const auto& [service, flag] : dynamic) out << " " << service << "=" << flag;
    return out.str();
}

}  // namespace

std::string Observation::describe() const {
    return daemon + chip + "\n" + DescribeCallbacks(callbacks);
}

Observation Expected(const model::ModelState& s, int extraRestarts) {
    Observation o;
    std::ostringstream daemon;
    daemon << "chip: " << model::PowerName(s.power) << "\n";
    daemon << "services: " << s.table.size() << "\n";
    for (const auto& [service, entry] : s.table) {
        daemon << "  service " << service << " requests " << model::PowerName(entry.requested)
               << "\n";
    }
    daemon << "pending dynamic launches:";
    if (s.dynamic.empty()) daemon << " none";
    for (int service : s.dynamic) daemon << " " << service;
    daemon << "\n";
    daemon << "queued status messages: 0\n";
    daemon << "fatal restarts: " << s.restarts + extraRestarts << "\n";
    daemon << "restarts in progress: 0\n";
    o.daemon = daemon.str();

    const char* state = s.off ? "off" : model::ChipStateFor(s.power);
    const char* clock = s.off                               ? "-"
                        : s.power == model::Power::kStandby ? "standby"
                        : s.power == model::Power::kResume  ? "running"
                                                            : "-";
    o.chip = DescribeChip(state, clock, std::vector<int>(s.running.begin(), s.running.end()),
                          s.lastDynamic);
    o.callbacks = s.callbacks;
    return o;
}

std::string QuietLogTake() {
    return QuietLog::instance().take();
}

std::string QuietLogRecent() {
    return QuietLog::instance().recent();
}

bool WaitForSettled(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return testing_support::WaitFor(condition, timeout, 250us);
}

ModelSystem::ModelSystem() = default;
ModelSystem::~ModelSystem() = default;

bool ModelSystem::startSimulator(std::string* error) {
    QuietLog::instance().install();
    mRoot = std::make_unique<testing_support::TempDeviceRoot>();
    mSim = std::make_unique<nimbo_sim::Simulator>();
    mSim->chip().setTransitionTime(0ms);
    const int r = mSim->start();
    if (r != 0) {
        *error = "the simulator did not start: " + std::to_string(r);
        return false;
    }
    return true;
}

std::string WithoutThermalLines(const std::string& text) {
    const std::string tag = std::string(kThermalTag) + ": ";
    std::istringstream in(text);
    std::string kept;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(tag) == std::string::npos) kept += line + "\n";
    }
    return kept;
}

void ModelSystem::scanLog() {
    static const std::string kMarkerLine =
            "handleNimboResponse: Could not find service " + std::to_string(kMarkerService);
    static const std::string kListenerLine = "did start kernel event thread";
    static const std::string kListenerStoppedLine = "did stop kernel event thread";
    static const std::string kOpenFailedLine =
            "openCommAndReceive: Failed to open nimbocomm channel";
    static const std::string kReportLine = "NIMBO_FATAL error is observed! Reason: ";
    static const std::string kMergedLine = "a restart is already waiting; it covers this report";
    static const std::string kBegunLine = "operator(): About to shutdown nimbo";
    static const std::string kObservedLine = "eventReportingThread: observed error event";
    static const std::string kDeliveredLine = "kernelEventHandler: kernel reported event";
    std::istringstream text(takeNewLog());
    std::string line;
    const auto has = [&line](const std::string& what) {
        return line.find(what) != std::string::npos;
    };
    while (std::getline(text, line)) {
        if (has(kMarkerLine)) ++mMarkersSeen;
        if (has(kListenerLine)) ++mListenersStarted;
        if (has(kListenerStoppedLine)) ++mFatal.listenersStopped;
        if (has(kOpenFailedLine)) ++mChannelOpenFailures;
        if (has(kReportLine)) {
            ++mFatal.reports;
            if (has(kReportLine + "error event reported by kernel")) ++mFatal.events;
            if (has(kReportLine + "failed to setClockMode")) ++mFatal.clockFailed;
            if (has(kReportLine + "watchdog timeout")) ++mWatchdogTimeouts;
        }
        if (has(kMergedLine)) ++mFatal.merged;
        if (has(kBegunLine)) ++mFatal.begun;
        if (has(kObservedLine)) ++mFatal.eventsObserved;
        if (has(kDeliveredLine)) ++mFatal.eventsDelivered;
    }
}

bool ModelSystem::chipTooSlow() {
    scanLog();
    return mChannelOpenFailures > 0 || mWatchdogTimeouts > 0;
}

bool ModelSystem::waitForArmedListener() {
    return WaitFor(
            [&] {
                scanLog();
                return mListenersStarted > 0 && mSim->errorEventArmings() >= mListenersStarted;
            },
            kSettleTimeout);
}

bool ModelSystem::control(const std::vector<std::string>& words, std::string* reply) {
    const bool event = !words.empty() && (words[0] == "event" || words[0] == "crash");
    if (!event) return mSim->control(words, reply);
    if (!waitForArmedListener()) {
        *reply = "the daemon's error-event listener never armed itself";
        return false;
    }
    scanLog();
    const FatalReports before = mFatal;
    if (!mSim->control(words, reply)) return false;
    const bool resolved = WaitFor(
            [&] {
                scanLog();
                const bool eventDone = (mFatal.events > before.events ||
                                        mFatal.listenersStopped > before.listenersStopped) &&
                                       mFatal.eventsDelivered == mFatal.eventsObserved;
                return eventDone && mFatal.reports == mFatal.merged + mFatal.begun;
            },
            kSettleTimeout);
    if (!resolved) {
        *reply = "the daemon neither reported the event nor stopped its listener, an event "
                 "observed was never delivered, or a report neither began a restart nor joined "
                 "one";
        return false;
    }
    const int begun = mFatal.begun - before.begun;
    if (begun == 2 && mFatal.clockFailed > before.clockFailed) ++mExtraRestarts;
    return true;
}

Observation ModelSystem::observe() {
    Observation o;
    std::istringstream dump(this->dump());
    std::string line;
    while (std::getline(dump, line)) {
        if (IsComparedDumpLine(line)) o.daemon += line + "\n";
    }
    nimbo_sim::Chip& chip = mSim->chip();
    const nimbo_sim::Chip::State state = chip.state();
    const char* stateName = state == nimbo_sim::Chip::OFF      ? "off"
                            : state == nimbo_sim::Chip::ACTIVE ? "active"
                                                               : "suspend";
    const char* clock = state != nimbo_sim::Chip::ACTIVE ? "-"
                        : chip.clockMode() == 0          ? "standby"
                                                         : "running";
    std::map<int, bool> dynamic;
    for (const auto& [service, record] : mSim->services().records()) {
        if (record.startRequests > 0) dynamic[service] = record.lastDynamic;
    }
    o.chip = DescribeChip(stateName, clock, mSim->services().running(), dynamic);
    o.callbacks = callbacks();
    return o;
}

bool ModelSystem::barrier(bool channelOpen) {
    int r = -ENOTCONN;
    WaitForSettled(
            [&] {
                r = mSim->manager().sendStatus(kMarkerService, 0, NimboManagerService::STARTED);
                return r == 0 || !channelOpen;
            },
            kSettleTimeout);
    if (r != 0) return !channelOpen;  // no channel open: nothing can be on its way
    ++mMarkersSent;
    return WaitForSettled(
            [&] {
                scanLog();
                return mMarkersSeen >= mMarkersSent;
            },
            kSettleTimeout);
}

}  // namespace NimboManager
}  // namespace android
