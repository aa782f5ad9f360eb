// Arbitrary sysfs contents under /sys/class/thermal, as a broken driver or another process could
// leave them: a zone's temp file and a cooling device's cur_state read against a model of what
// they mean, and now and then a whole scan of arbitrary type files followed by a check.

#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <testing/FuzzSupport.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "CoolingDevice.h"
#include "NimboThermalMonitor.h"
#include "ThermalZone.h"

using android::NimboManager::CoolingDevice;
using android::NimboManager::NimboThermalMonitor;
using android::NimboManager::ThermalZone;

namespace {

std::string gRoot;

void Write(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The decimal number the first |limit| bytes begin with (after blanks and a sign), held within
// the range of an int: what a reading means, however many digits it has.
int64_t Leading(const std::string& content, size_t limit) {
    const std::string text = content.substr(0, limit);
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{INT_MAX} + 1);
    }
    return std::clamp<int64_t>(negative ? -value : value, INT_MIN, INT_MAX);
}

void CheckZone(FuzzedDataProvider& fdp) {
    const int multiplier = fdp.ConsumeIntegral<int>();
    const std::string content = fdp.ConsumeRemainingBytesAsString();
    const std::string path = gRoot + "/temp";
    Write(path, content);
    ThermalZone zone("zone", multiplier);
    zone.setFd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const int64_t expected =
            content.empty()
                    ? -1
                    : std::clamp<int64_t>(Leading(content, 32) * multiplier, INT_MIN, INT_MAX);
    if (zone.getTemp() != expected) abort();
}

void CheckCoolingDevice(FuzzedDataProvider& fdp) {
    const std::string maxState = fdp.ConsumeRandomLengthString(16);
    const std::string curState = fdp.ConsumeRemainingBytesAsString();
    Write(gRoot + "/sys/class/thermal/cooling_device0/max_state", maxState);
    Write(gRoot + "/sys/class/thermal/cooling_device0/cur_state", curState);
    CoolingDevice device("kpx");
    if (device.init("/sys/class/thermal/cooling_device0") != 0) abort();
    if (device.getMaxState() != (maxState.empty() ? -1 : Leading(maxState, 4))) abort();
    if (device.getCurrentState() != (curState.empty() ? -1 : Leading(curState, 4))) abort();
}

void CheckScan(FuzzedDataProvider& fdp) {
    static const std::vector<NimboThermalMonitor::Configuration> kZones = {
            {"s2mpb04_tz", 1, {60000, 70000, 80000}}, {"kpx_cpu", 1, {65000, 75000, 85000}},
            {"kpx_ipu1", 1, {65000, 75000, 85000}},   {"kpx_ipu2", 1, {65000, 75000, 85000}},
            {"kpx_lpddr", 1, {65000, 75000, 85000}},
    };
    const std::string dir = gRoot + "/sys/class/thermal";
    const size_t entries = fdp.ConsumeIntegralInRange<size_t>(0, 6);
    for (size_t i = 0; i < entries; ++i) {
        const bool zone = fdp.ConsumeBool();
        const std::string entry =
                dir + (zone ? "/thermal_zone" : "/cooling_device") + std::to_string(i);
        Write(entry + "/type", fdp.ConsumeRandomLengthString(24));
        if (zone) {
            Write(entry + "/temp", fdp.ConsumeRandomLengthString(40));
        } else {
            Write(entry + "/max_state", fdp.ConsumeRandomLengthString(8));
            Write(entry + "/cur_state", fdp.ConsumeRandomLengthString(8));
        }
    }
    NimboThermalMonitor monitor;
    if (monitor.open(kZones, "kpx") == 0) {
        if (monitor.getCondition() > NimboThermalMonitor::Unknown) abort();
        monitor.close();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gRoot = fuzz_support::MakeDeviceRoot("thermal-fuzz");
    fuzz_support::DropLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider fdp(bytes, size);
    std::error_code ignored;
    std::filesystem::remove_all(gRoot + "/sys", ignored);
    switch (fdp.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            CheckScan(fdp);
            break;
        case 1:
        case 2:
            CheckCoolingDevice(fdp);
            break;
        default:
            CheckZone(fdp);
            break;
    }
    return 0;
}
