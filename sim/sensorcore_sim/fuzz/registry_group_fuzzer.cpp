// Reads arbitrary group files of the registry, as a damaged disk or another process could leave
// them. A group that is taken must be one the registry can deliver: its read event parses back to
// the same group on the client's side, and written out as the registry writes it, it reads back
// the same.

#include <android-base/file.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/text_format.h>
#include <stdlib.h>
#include <testing/FuzzSupport.h>

#include <filesystem>
#include <memory>
#include <string>

#include "sensorcore_sim/RegistrySensor.h"
#include "sensorcore_sim/Simulator.h"
#include "sns_registry.pb.h"

namespace {

std::string gFile;
std::unique_ptr<sensorcore_sim::Simulator> gSimulator;

std::optional<sns_registry_data> Read(const std::string& text) {
    if (!android::base::WriteStringToFile(text, gFile)) abort();
    return gSimulator->registry().group("fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string dir =
            fuzz_support::MakeDeviceRoot("registry-fuzz") + sensorcore_sim::kRegistryDir;
    atexit([] { gSimulator.reset(); });  // before the root goes
    std::filesystem::create_directories(dir);
    gFile = dir + "fuzz";
    google::protobuf::SetLogHandler(
            [](google::protobuf::LogLevel, const char*, int, const std::string&) {});
    fuzz_support::DropLogs();
    gSimulator = std::make_unique<sensorcore_sim::Simulator>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::optional<sns_registry_data> group =
            Read(std::string(reinterpret_cast<const char*>(bytes), size));
    if (!group) return 0;
    sns_registry_read_event event;
    event.set_name(std::string("fuzz", 5));
    *event.mutable_data() = *group;
    sns_registry_read_event delivered;
    if (!delivered.ParseFromString(event.SerializeAsString()) ||
        delivered.data().SerializeAsString() != group->SerializeAsString()) {
        abort();
    }
    std::string text;
    if (!google::protobuf::TextFormat::PrintToString(*group, &text)) abort();
    std::optional<sns_registry_data> again = Read(text);
    if (!again || again->SerializeAsString() != group->SerializeAsString()) abort();
    return 0;
}
