// Serves a recording IManagerService as instance "default" (or the one given) for the interface
// round-trip test. Each method answers something that proves its arguments arrived whole and in
// its own slot; callbacks are called from inside the calls, on the one binder thread.

#include <android-base/file.h>
#include <hidl/HidlTransportSupport.h>
#include <string.h>
#include <unistd.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/ProcessLogging.h"

using android::sp;
using android::hardware::hidl_handle;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Return;
using android::hardware::Void;
using namespace vendor::vantor_vellumix::V1_0;

namespace {

std::string readAll(const hidl_handle& handle, uint64_t size) {
    if (handle == nullptr || handle->numFds < 1) return "";
    std::string content(size, '\0');
    ssize_t n = pread(handle->data[0], content.data(), size, 0);
    return n == static_cast<ssize_t>(size) ? content : "";
}

ManagerResult echo(int slot, int32_t service) {
    return static_cast<ManagerResult>(slot * 100 + service);
}

class RecordingManager : public IManagerService {
  public:
    Return<ManagerResult> startService(int32_t service,
                                       const sp<IServiceStatusCallback>& callback) override {
        if (callback == nullptr) return ManagerResult::INVALID_ARGUMENT;
        mCallback = callback;
        // Called from inside the call: a oneway callback returns at once even when the client's
        // callback calls this service back.
        mCallback->onServiceStarted().isOk();
        return echo(1, service);
    }
    Return<ManagerResult> stopService(int32_t service) override {
        if (mCallback != nullptr) mCallback->onServiceStopped(service).isOk();
        return echo(2, service);
    }
    Return<ManagerResult> suspend(int32_t service) override {
        if (mCallback != nullptr) {
            mCallback->onServiceError(static_cast<ManagerResult>(service)).isOk();
        }
        return echo(3, service);
    }
    Return<ManagerResult> standby(int32_t service) override { return echo(4, service); }
    Return<ManagerResult> resume(int32_t service) override { return echo(5, service); }
    Return<ManagerResult> pushFile(int32_t service,
                                   const hidl_vec<FileTransferRequest>& requests) override {
        for (const auto& r : requests) {
            if (r.param != service || readAll(r.handle, r.size) != std::string(r.path)) {
                return ManagerResult::PUSH_FILE_FAILED;
            }
        }
        return echo(6, static_cast<int32_t>(requests.size()));
    }
    Return<ManagerResult> deletePath(int32_t service, const hidl_string& path) override {
        return echo(7, service + static_cast<int32_t>(path.size()));
    }
    Return<ManagerResult> updateFirmware(const FirmwareUpdateRequest& request) override {
        for (int i = 0; i < 4; ++i) {
            const auto& slot = request.configs[i];
            if (slot.slotType != i + 1 || slot.offset != 8u * i || slot.size != (1ull << 40) + i) {
                return ManagerResult::FIRMWARE_UPDATE_FAILED;
            }
        }
        if (readAll(request.image, request.imageSize).empty()) {
            return ManagerResult::FIRMWARE_UPDATE_FAILED;
        }
        return echo(8, static_cast<int32_t>(request.imageSize));
    }
    Return<ManagerResult> useDynamicService(int32_t service) override { return echo(9, service); }
    Return<ThermalCondition> getThermalCondition() override { return ThermalCondition::HIGH; }
    Return<void> debug(const hidl_handle& fd, const hidl_vec<hidl_string>& options) override {
        if (fd != nullptr && fd->numFds > 0) {
            std::string text = "options=" + std::to_string(options.size()) + "\n";
            android::base::WriteStringToFd(text, fd->data[0]);
        }
        return Void();
    }

  private:
    sp<IServiceStatusCallback> mCallback;
};

constexpr const char* kUsage =
        "usage: manager_iface_peer [INSTANCE]\n"
        "\n"
        "Serves a recording vendor.vantor_vellumix@1.0::IManagerService as INSTANCE (default:\n"
        "default) until it is killed, for the interface's round-trip test "
        "(manager_interface_test).\n";

}  // namespace

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        // Never an instance named after an option: --help would register "--help" and serve it.
        const bool help = strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0;
        fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    std::string instance = argc > 1 ? argv[1] : "default";
    android::hardware::configureRpcThreadpool(1, true);
    sp<IManagerService> manager = new RecordingManager();
    if (manager->registerAsService(instance) != android::OK) {
        fprintf(stderr, "could not register\n");
        return 1;
    }
    android::hardware::joinRpcThreadpool();
    return 1;
}
