#define LOG_TAG "HidlInstrumentor"

#include <android-base/logging.h>
#include <cutils/properties.h>
#include <hidl/HidlInstrumentor.h>

#include <mutex>

namespace android {
namespace hardware {
namespace details {

namespace {

std::mutex gCallbackLock;
std::vector<InstrumentationCallback>& callbacks() {
    static auto* list = new std::vector<InstrumentationCallback>();
    return *list;
}

}  // namespace

void addInstrumentationCallback(const InstrumentationCallback& callback) {
    std::lock_guard<std::mutex> lock(gCallbackLock);
    callbacks().push_back(callback);
}

void clearInstrumentationCallbacks() {
    std::lock_guard<std::mutex> lock(gCallbackLock);
    callbacks().clear();
}

HidlInstrumentor::HidlInstrumentor(const std::string& package, const std::string& interface)
    : mPackage(package), mInterface(interface) {
    configureInstrumentation(false);
}

HidlInstrumentor::~HidlInstrumentor() = default;

void HidlInstrumentor::configureInstrumentation(bool log) {
    mEnableInstrumentation = property_get_bool(kInstrumentationProperty, false);
    std::lock_guard<std::mutex> lock(gCallbackLock);
    mInstrumentationCallbacks =
            mEnableInstrumentation ? callbacks() : std::vector<InstrumentationCallback>();
    if (log) {
        LOG(INFO) << "instrumentation of " << mPackage << "::" << mInterface << " "
                  << (mEnableInstrumentation ? "enabled" : "disabled") << ", "
                  << mInstrumentationCallbacks.size() << " callbacks";
    }
}

}  // namespace details
}  // namespace hardware
}  // namespace android
