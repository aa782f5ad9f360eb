/*
 * Instrumentation of interface calls: when the property "hal.instrumentation.enable" is true, the
 * registered callbacks see every call at entry and exit with pointers to its arguments or results.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace android {
namespace hardware {
namespace details {

enum InstrumentationEvent {
    SERVER_API_ENTRY = 0,
    SERVER_API_EXIT,
    CLIENT_API_ENTRY,
    CLIENT_API_EXIT,
    SYNC_CALLBACK_ENTRY,
    SYNC_CALLBACK_EXIT,
    ASYNC_CALLBACK_ENTRY,
    ASYNC_CALLBACK_EXIT,
    PASSTHROUGH_ENTRY,
    PASSTHROUGH_EXIT,
};

using InstrumentationCallback = std::function<void(
        const InstrumentationEvent event, const char* package, const char* version,
        const char* interface, const char* method, std::vector<void*>* args)>;

// The process's instrumentation callbacks. On the phone they come from instrumentation
// libraries; here a program (or a test) adds them, and instrumented objects pick them up when
// they are next configured (at construction, or through setHALInstrumentation).
void addInstrumentationCallback(const InstrumentationCallback& callback);
void clearInstrumentationCallbacks();

class HidlInstrumentor {
  public:
    HidlInstrumentor(const std::string& package, const std::string& interface);
    virtual ~HidlInstrumentor();

    // Re-reads the enable property and the registered callbacks.
    void configureInstrumentation(bool log = true);

    bool isInstrumentationEnabled() const { return mEnableInstrumentation; }
    // Calls every callback with |event| when instrumentation is enabled.
    void instrument(InstrumentationEvent event, const char* package, const char* version,
                    const char* interface, const char* method, std::vector<void*>* args) const {
        if (!mEnableInstrumentation) return;
        for (const auto& callback : mInstrumentationCallbacks) {
            callback(event, package, version, interface, method, args);
        }
    }

  protected:
    bool mEnableInstrumentation = false;
    std::vector<InstrumentationCallback> mInstrumentationCallbacks;

  private:
    std::string mPackage;
    std::string mInterface;
};

// Property that switches instrumentation on.
inline constexpr const char* kInstrumentationProperty = "hal.instrumentation.enable";

}  // namespace details
}  // namespace hardware
}  // namespace android
