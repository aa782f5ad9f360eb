#define LOG_TAG "HidlServiceManagement"

#include <android-base/file.h>
#include <android-base/logging.h>
#include <android-base/strings.h>
#include <android-base/unique_fd.h>
#include <android/hidl/base/1.0/BpHwBase.h>
#include <dirent.h>
#include <errno.h>
#include <hidl/ServiceManagement.h>
#include <platform/DevicePath.h>
#include <platform/SharedFolderFile.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "Connection.h"
#include "ProcessState.h"
#include "RegistryEntry.h"

namespace android {
namespace hardware {

using android::base::unique_fd;
using hidl::base::V1_0::BpHwBase;
using hidl::base::V1_0::IBase;
using hidl::manager::V1_0::IServiceNotification;
using namespace std::chrono_literals;

namespace {

// A lookup that waits looks again this often (it warns once a second), or, when the folder cannot
// be watched, after this pause.
constexpr auto kLookupWake = 1s;
constexpr auto kUnwatchedLookupPause = 100ms;

std::string descriptorDirectory(const std::string& descriptor) {
    return registryDirectory() + "/" + descriptor;
}

bool makeDirectories(const std::string& path) {
    std::string partial;
    for (const std::string& part : android::base::Split(path, "/")) {
        if (part.empty()) continue;
        partial += "/" + part;
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool readEntry(const std::string& descriptor, const std::string& instance, RegistryEntry* entry) {
    // Another process may have left a pipe in the folder, whose open and read would wait for a
    // writer, or a file of any size: only a regular file of at most kMaxRegistryFileSize is read,
    // and nothing waits.
    std::string content;
    if (!platform::ReadRegularFileNoWait(descriptorDirectory(descriptor) + "/" + instance,
                                         kMaxRegistryFileSize + 1, &content) ||
        content.size() > kMaxRegistryFileSize) {
        return false;
    }
    return parseRegistryEntry(content, entry);
}

bool isAlive(const std::string& endpoint) {
    if (endpoint == ProcessState::self()->currentEndpoint()) return true;
    unique_fd fd;
    return connectEndpoint(endpoint, &fd) == OK;
}

// The object behind |entry|, or null if its process has gone.
sp<IBase> objectFor(const RegistryEntry& entry, bool getStub) {
    if (entry.endpoint == ProcessState::self()->currentEndpoint()) {
        sp<BHwBinder> local = ProcessState::self()->lookupLocal(entry.objectId);
        if (local == nullptr) return nullptr;
        auto* stub = static_cast<hidl::base::V1_0::BnHwBase*>(local.get());
        return details::wrapPassthrough(stub->getImpl());
    }
    if (getStub) {
        LOG(ERROR) << "no pass-through implementation in this process for the service of pid "
                   << entry.pid;
        return nullptr;
    }
    if (!isAlive(entry.endpoint)) return nullptr;
    sp<IBinder> binder;
    if (ProcessState::self()->unflattenBinder(entry.endpoint, entry.objectId, false, &binder) !=
        OK) {
        return nullptr;
    }
    return new BpHwBase(binder);
}

// Watches the registry folders for new registrations and tells the processes's notification
// callbacks, on a binder thread.
class Notifier {
  public:
    static Notifier& get() {
        static auto* notifier = new Notifier();
        return *notifier;
    }

    bool add(const std::string& descriptor, const std::string& instance,
             const sp<IServiceNotification>& callback) {
        std::lock_guard<std::mutex> lock(mLock);
        if (mFd < 0) {
            mFd.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
            if (mFd < 0) {
                PLOG(ERROR) << "inotify_init1";
                return false;
            }
            ProcessState::self()->addSource(mFd.get(), [this]() { onReadable(); });
            ProcessState::self()->startThreadPool();
        }
        int wd = inotify_add_watch(mFd, descriptorDirectory(descriptor).c_str(),
                                   IN_MOVED_TO | IN_CLOSE_WRITE);
        if (wd < 0) {
            PLOG(ERROR) << "inotify_add_watch " << descriptorDirectory(descriptor);
            return false;
        }
        mWatches[wd] = descriptor;
        mRegistrations.push_back({descriptor, instance, callback});
        return true;
    }

  private:
    struct Registration {
        std::string descriptor;
        std::string instance;
        sp<IServiceNotification> callback;
    };

    void onReadable() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            ssize_t n = read(mFd, buffer, sizeof(buffer));
            if (n <= 0) return;
            for (ssize_t off = 0; off < n;) {
                auto* event = reinterpret_cast<inotify_event*>(buffer + off);
                off += sizeof(inotify_event) + event->len;
                if (event->len == 0 || event->name[0] == '.') continue;
                std::string name = event->name;
                std::vector<Registration> matches;
                {
                    std::lock_guard<std::mutex> lock(mLock);
                    auto w = mWatches.find(event->wd);
                    if (w == mWatches.end()) continue;
                    for (const Registration& r : mRegistrations) {
                        if (r.descriptor == w->second && r.instance == name) matches.push_back(r);
                    }
                }
                for (const Registration& r : matches) {
                    r.callback->onRegistration(r.descriptor, r.instance, false).isOk();
                }
            }
        }
    }

    std::mutex mLock;
    unique_fd mFd;
    std::map<int, std::string> mWatches;
    std::vector<Registration> mRegistrations;
};

}  // namespace

std::string registryDirectory() {
    return platform::DevicePath("/dev/hwservicemanager");
}

std::vector<RegisteredInstance> listRegisteredInstances() {
    std::vector<RegisteredInstance> result;
    std::unique_ptr<DIR, int (*)(DIR*)> top(opendir(registryDirectory().c_str()), closedir);
    if (!top) return result;
    while (dirent* d = readdir(top.get())) {
        std::string descriptor = d->d_name;
        if (!isValidDescriptor(descriptor)) continue;
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(descriptorDirectory(descriptor).c_str()),
                                                closedir);
        if (!dir) continue;
        while (dirent* f = readdir(dir.get())) {
            std::string instance = f->d_name;
            if (instance[0] == '.' || !isValidInstanceName(instance)) continue;
            RegistryEntry entry;
            if (!readEntry(descriptor, instance, &entry)) continue;
            result.push_back({descriptor, instance, entry.pid, entry.endpoint, entry.objectId,
                              entry.interface, isAlive(entry.endpoint)});
        }
    }
    std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
        return std::tie(a.descriptor, a.instance) < std::tie(b.descriptor, b.instance);
    });
    return result;
}

namespace details {

status_t registerAsServiceInternal(const sp<IBase>& service, const std::string& name) {
    if (service == nullptr || !isValidInstanceName(name)) return BAD_VALUE;
    if (service->isRemote()) {
        LOG(ERROR) << "registerAsService: cannot register a proxy as " << name;
        return INVALID_OPERATION;
    }
    sp<IBinder> binder = toBinderInternal(service);
    uint64_t id = 0;
    status_t err = ProcessState::self()->pinLocal(binder->localBinder(), &id);
    if (err != OK) return err;
    std::string endpoint = ProcessState::self()->currentEndpoint();
    std::vector<std::string> chain;
    service->interfaceChain([&](const hidl_vec<hidl_string>& c) {
               for (const auto& d : c) chain.push_back(d);
           })
            .assertOk();
    if (chain.empty()) return BAD_VALUE;
    const std::string content = formatRegistryEntry({getpid(), endpoint, id, chain[0]});
    for (const std::string& descriptor : chain) {
        if (!isValidDescriptor(descriptor)) return BAD_VALUE;
        std::string dir = descriptorDirectory(descriptor);
        if (!makeDirectories(dir)) {
            PLOG(ERROR) << "registerAsService: cannot create " << dir;
            return -errno;
        }
        std::string tmp = dir + "/." + name + "." + std::to_string(getpid());
        // Readable by every client whatever the umask of the registering process.
        if (!android::base::WriteStringToFile(content, tmp, 0644, getuid(), getgid()) ||
            rename(tmp.c_str(), (dir + "/" + name).c_str()) != 0) {
            PLOG(ERROR) << "registerAsService: cannot write " << dir << "/" << name;
            unlink(tmp.c_str());
            return UNKNOWN_ERROR;
        }
    }
    LOG(INFO) << "Registered " << chain[0] << "/" << name;
    return OK;
}

sp<IBase> getRawServiceInternal(const std::string& descriptor, const std::string& instance,
                                bool retry, bool getStub) {
    if (!isValidDescriptor(descriptor) || !isValidInstanceName(instance)) return nullptr;
    unique_fd watchFd;
    auto waitStart = std::chrono::steady_clock::now();
    int waitedSeconds = 0;
    for (;;) {
        RegistryEntry entry;
        if (readEntry(descriptor, instance, &entry)) {
            sp<IBase> object = objectFor(entry, getStub);
            if (object != nullptr || getStub) return object;
        }
        if (!retry) return nullptr;
        if (watchFd < 0) {
            // Watch first, then look again, so a registration in between is not missed.
            std::string dir = descriptorDirectory(descriptor);
            makeDirectories(dir);
            watchFd.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
            if (watchFd >= 0 &&
                inotify_add_watch(watchFd, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) >= 0) {
                continue;
            }
            PLOG(ERROR) << "getService: cannot watch " << dir;
            watchFd.reset();
        }
        pollfd p{watchFd.get(), POLLIN, 0};
        int n = 0;
        if (watchFd >= 0) {
            n = poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kLookupWake).count()));
        } else {
            std::this_thread::sleep_for(kUnwatchedLookupPause);
        }
        if (n > 0) {
            char buffer[4096];
            while (read(watchFd, buffer, sizeof(buffer)) > 0) {
            }
        }
        auto waited = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::steady_clock::now() - waitStart)
                              .count();
        if (waited > waitedSeconds) {
            waitedSeconds = static_cast<int>(waited);
            LOG(WARNING) << "getService: waited " << waitedSeconds << " s for " << descriptor << "/"
                         << instance;
        }
    }
}

bool registerForNotificationsInternal(const std::string& descriptor, const std::string& instance,
                                      const sp<IServiceNotification>& callback) {
    if (callback == nullptr || !isValidDescriptor(descriptor) || !isValidInstanceName(instance)) {
        return false;
    }
    if (!makeDirectories(descriptorDirectory(descriptor))) return false;
    if (!Notifier::get().add(descriptor, instance, callback)) return false;
    RegistryEntry entry;
    if (readEntry(descriptor, instance, &entry) && isAlive(entry.endpoint)) {
        ProcessState::self()->post([callback, descriptor, instance]() {
            callback->onRegistration(descriptor, instance, true).isOk();
        });
    }
    return true;
}

}  // namespace details
}  // namespace hardware
}  // namespace android
