// Reads arbitrary registry files, as any process that can write the registry folder could leave
// them: the parser alone, and now and then the whole listing and a lookup over a file of that text
// (or a folder or a pipe in its place).

#include <android-base/file.h>
#include <hidl/ServiceManagement.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <testing/FuzzSupport.h>

#include <filesystem>
#include <string>

#include "RegistryEntry.h"

using android::hardware::formatRegistryEntry;
using android::hardware::isValidDescriptor;
using android::hardware::parseRegistryEntry;
using android::hardware::RegistryEntry;

namespace {

constexpr char kDescriptor[] = "vendor.fuzz@1.0::IFuzz";

bool Same(const RegistryEntry& a, const RegistryEntry& b) {
    return a.pid == b.pid && a.endpoint == b.endpoint && a.objectId == b.objectId &&
           a.interface == b.interface;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::MakeDeviceRoot("hidl-registry-fuzz");
    std::filesystem::create_directories(android::hardware::registryDirectory() + "/" + kDescriptor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    RegistryEntry entry;
    entry.pid = 77;  // left alone by a refused parse
    if (!parseRegistryEntry(text, &entry)) {
        if (entry.pid != 77) abort();
    } else {
        // What is taken from the file is well formed, and reads back the same once written.
        if (entry.pid < 0 || entry.endpoint.empty() ||
            (!entry.interface.empty() && !isValidDescriptor(entry.interface))) {
            abort();
        }
        RegistryEntry again;
        if (!parseRegistryEntry(formatRegistryEntry(entry), &again) || !Same(entry, again)) {
            abort();
        }
    }
    if (size > 1 && bytes[0] % 8 == 0) {
        // The whole listing and lookup over an entry of that text, or over a folder or a pipe in
        // its place, as another process could leave one.
        const std::string file =
                android::hardware::registryDirectory() + "/" + kDescriptor + "/default";
        std::error_code ignored;
        std::filesystem::remove_all(file, ignored);
        switch (bytes[1] % 4) {
            case 0:
                mkdir(file.c_str(), 0755);
                break;
            case 1:
                mkfifo(file.c_str(), 0644);
                break;
            default:
                if (!android::base::WriteStringToFile(text, file)) abort();
                break;
        }
        for (const auto& listed : android::hardware::listRegisteredInstances()) {
            if (listed.pid < 0 || listed.endpoint.empty()) abort();
        }
        android::hardware::details::getRawServiceInternal(kDescriptor, "default", false, false);
    }
    return 0;
}
