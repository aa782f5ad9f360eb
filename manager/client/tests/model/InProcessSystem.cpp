// The model's system with the manager in this process: local callbacks, and client deaths told to
// the manager the way the binder runtime tells them (a notice per death recipient still linked,
// that is per service the client still holds in the table).

#include "ManagerServer.h"
#include "ManagerServerTestAccess.h"
#include "ModelSystem.h"
#include "StartUp.h"

namespace android {
namespace NimboManager {

namespace {

// What one client has heard, and whether its process is gone.
struct ClientRecord {
    std::mutex lock;
    model::ClientCallbacks events;
    bool dead = false;
};

class ModelCallback : public IServiceStatusCallback {
  public:
    ModelCallback(std::shared_ptr<ClientRecord> record, int service)
        : mRecord(std::move(record)), mService(service) {}
    hardware::Return<void> onServiceStarted() override { return record("started"); }
    hardware::Return<void> onServiceStopped(int32_t exitCode) override {
        return record("stopped " + std::to_string(exitCode));
    }
    hardware::Return<void> onServiceError(ManagerResult error) override {
        return record("error " + std::to_string(static_cast<int>(error)));
    }
    const ClientRecord* owner() const { return mRecord.get(); }

  private:
    hardware::Return<void> record(const std::string& event) {
        std::lock_guard<std::mutex> lock(mRecord->lock);
        // A dead process hears nothing: the call fails as a binder call to it would.
        if (mRecord->dead) return hardware::Status::fromStatusT(DEAD_OBJECT);
        mRecord->events[mService].push_back(event);
        return hardware::Void();
    }

    const std::shared_ptr<ClientRecord> mRecord;
    const int mService;
};

class InProcessSystem : public ModelSystem {
  public:
    ~InProcessSystem() override {
        mManager.clear();
        mSim.reset();
    }

    bool start(int clients, std::string* error) override {
        if (!startSimulator(error)) return false;
        mManager = new ManagerServer();
        // As the daemon's entry does: up to five attempts.
        if (!startUpWithRetries(*mManager)) {
            *error = "the manager did not start:\n" + recentLog();
            return false;
        }
        for (int i = 0; i < clients; ++i) mClients.push_back(std::make_shared<ClientRecord>());
        return true;
    }

    int call(int slot, model::Call call, int service) override {
        hardware::Return<ManagerResult> r = ManagerResult::UNKNOWN_ERROR;
        switch (call) {
            case model::Call::kStart:
                r = mManager->startService(service, new ModelCallback(mClients[slot], service));
                break;
            case model::Call::kStop:
                r = mManager->stopService(service);
                break;
            case model::Call::kSuspend:
                r = mManager->suspend(service);
                break;
            case model::Call::kStandby:
                r = mManager->standby(service);
                break;
            case model::Call::kResume:
                r = mManager->resume(service);
                break;
            case model::Call::kDynamic:
                r = mManager->useDynamicService(service);
                break;
        }
        return r.isOk() ? static_cast<int>(static_cast<ManagerResult>(r)) : -1;
    }

    void kill(int slot) override {
        std::shared_ptr<ClientRecord> dead = mClients[slot];
        {
            std::lock_guard<std::mutex> lock(dead->lock);
            dead->dead = true;
        }
        // The runtime holds death recipients weakly: those of entries that left the table are
        // gone. Each notice is delivered on the binder thread, one after the other.
        for (const auto& entry : ManagerServerTestAccess::services(*mManager)) {
            auto* callback = static_cast<ModelCallback*>(entry.callback.get());
            if (callback->owner() != dead.get()) continue;
            entry.recipient->serviceDied(0, entry.callback);
        }
        // The dead client's record is kept until the manager is gone: the last callback that
        // uses it may be released on the status handler's thread or on this one, ordered only by
        // the reference count of libutils, which a thread sanitizer cannot see.
        mRetired.push_back(std::move(mClients[slot]));
        mClients[slot] = std::make_shared<ClientRecord>();
    }

    std::string dump() override { return mManager->dumpState(); }

    std::vector<model::ClientCallbacks> callbacks() override {
        std::vector<model::ClientCallbacks> all;
        for (const auto& client : mClients) {
            std::lock_guard<std::mutex> lock(client->lock);
            all.push_back(client->events);
        }
        return all;
    }

    std::string takeNewLog() override { return QuietLogTake(); }
    std::string recentLog() override { return QuietLogRecent(); }

  private:
    sp<ManagerServer> mManager;
    std::vector<std::shared_ptr<ClientRecord>> mClients;
    std::vector<std::shared_ptr<ClientRecord>> mRetired;  // of killed clients
};

}  // namespace

std::unique_ptr<ModelSystem> MakeInProcessSystem() {
    return std::make_unique<InProcessSystem>();
}

}  // namespace NimboManager
}  // namespace android
