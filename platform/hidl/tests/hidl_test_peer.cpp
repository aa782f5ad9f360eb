// The other process of the transport tests: serves ITestPeer, or acts as a client of one.

#define LOG_TAG "hidl_test_peer"

#include <android-base/logging.h>
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <hidl/HidlTransportSupport.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "TestPeer.h"
#include "platform/ProcessLogging.h"

using android::sp;
using android::wp;
using android::hardware::hidl_death_recipient;
using android::hardware::hidl_handle;
using android::hardware::hidl_string;
using android::hardware::Return;
using android::hardware::Void;
using android::hidl::base::V1_0::IBase;
using test_peer::ITestPeer;
using namespace std::chrono_literals;

namespace {

class Peer : public ITestPeer {
  public:
    Return<hidl_string> echo(const hidl_string& text) override { return text; }

    Return<bool> watch(const sp<IBase>& callback, uint64_t cookie) override {
        if (callback == nullptr) return false;
        bool linked = callback->linkToDeath(mRecipient, cookie);
        std::lock_guard<std::mutex> lock(mLock);
        mCallbacks.push_back(callback);
        return linked;
    }

    Return<int32_t> deathCount() override { return mRecipient->count(); }

    Return<bool> callBack(const sp<IBase>& callback) override {
        return callback != nullptr && callback->ping().isOk();
    }

    Return<void> makePipe(const hidl_string& content, makePipe_cb _hidl_cb) override {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return Void();
        ssize_t n = write(fds[1], content.c_str(), content.size());
        (void)n;
        close(fds[1]);
        native_handle_t* h = native_handle_create(1, 1);
        h->data[0] = fds[0];
        h->data[1] = 42;
        hidl_handle handle;
        handle.setTo(h, true /* shouldOwn */);
        _hidl_cb(handle);
        return Void();
    }

    Return<void> sleepMs(int32_t ms) override {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mMaxConcurrency = std::max(mMaxConcurrency, ++mConcurrency);
        }
        LOG(INFO) << "sleepMs: start " << ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        LOG(INFO) << "sleepMs: done";
        std::lock_guard<std::mutex> lock(mLock);
        --mConcurrency;
        return Void();
    }

    Return<int32_t> maxConcurrency() override {
        std::lock_guard<std::mutex> lock(mLock);
        return mMaxConcurrency;
    }

    Return<void> notifySyspropsChanged() override {
        mOneway++;
        return Void();
    }
    Return<int32_t> onewayCount() override { return mOneway.load(); }

    Return<sp<IBase>> makeObject() override { return sp<IBase>(new IBase()); }
    Return<bool> isLocal(const sp<IBase>& object) override {
        return object != nullptr && !object->isRemote();
    }

    Return<int32_t> poke(const sp<IBase>& callback, int32_t count) override {
        int32_t accepted = 0;
        for (int32_t i = 0; i < count && callback != nullptr; ++i) {
            if (callback->notifySyspropsChanged().isOk()) accepted++;
        }
        return accepted;
    }

    Return<void> forget() override {
        std::vector<sp<IBase>> dropped;
        {
            std::lock_guard<std::mutex> lock(mLock);
            dropped.swap(mCallbacks);
        }
        return Void();
    }

  private:
    struct Recipient : public hidl_death_recipient {
        void serviceDied(uint64_t cookie, const wp<IBase>&) override {
            LOG(INFO) << "serviceDied cookie " << cookie;
            std::lock_guard<std::mutex> lock(mLock);
            mCount++;
        }
        int32_t count() {
            std::lock_guard<std::mutex> lock(mLock);
            return mCount;
        }
        std::mutex mLock;
        int32_t mCount = 0;
    };

    sp<Recipient> mRecipient = new Recipient();
    std::mutex mLock;
    std::vector<sp<IBase>> mCallbacks;
    int32_t mConcurrency = 0;
    int32_t mMaxConcurrency = 0;
    std::atomic<int32_t> mOneway{0};
};

struct Callback : public IBase {};

sp<ITestPeer> waitForPeer(const std::string& name) {
    for (int i = 0; i < 1000; ++i) {
        sp<ITestPeer> peer = ITestPeer::tryGetService(name);
        if (peer != nullptr) return peer;
        std::this_thread::sleep_for(10ms);
    }
    LOG(ERROR) << "no peer " << name;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    std::string mode = argc > 1 ? argv[1] : "";
    if (argc < 3 || mode == "--help") {
        fprintf(mode == "--help" ? stdout : stderr,
                "usage: hidl_test_peer serve NAME [THREADS] | serve-late NAME | serve-full NAME |"
                " client NAME COOKIE | sleeper NAME MS\n"
                "serve-full: registers, then opens descriptors until it has none left and"
                " serves so\n");
        return mode == "--help" ? 0 : 2;
    }
    std::string name = argv[2];
    if (mode == "serve-late") {
        // One binder thread at first; the main thread joins as a second one on SIGUSR1.
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &usr1, nullptr);  // before any thread is made
        android::hardware::configureRpcThreadpool(1, false);
        sp<Peer> peer = new Peer();
        if (peer->registerAsService(name) != android::OK) return 1;
        int signal = 0;
        sigwait(&usr1, &signal);
        LOG(INFO) << "joining a second binder thread";
        android::hardware::joinRpcThreadpool();
    }
    if (mode == "serve-full") {
        android::hardware::configureRpcThreadpool(1, true);
        sp<Peer> peer = new Peer();
        if (peer->registerAsService(name) != android::OK) return 1;
        // A small limit, so filling the table is quick.
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = std::min<rlim_t>(files.rlim_cur, 256);
        setrlimit(RLIMIT_NOFILE, &files);
        std::vector<android::base::unique_fd> taken;
        for (;;) {
            android::base::unique_fd fd(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
            if (fd < 0) break;
            taken.push_back(std::move(fd));
        }
        PLOG(INFO) << "descriptors full after " << taken.size() << " more";
        android::hardware::joinRpcThreadpool();
    }
    if (mode == "serve") {
        int threads = argc > 3 ? atoi(argv[3]) : 1;
        android::hardware::configureRpcThreadpool(threads, true);
        sp<Peer> peer = new Peer();
        if (peer->registerAsService(name) != android::OK) return 1;
        android::hardware::joinRpcThreadpool();
    }
    sp<ITestPeer> peer = waitForPeer(name);
    if (peer == nullptr) return 1;
    if (mode == "client" && argc > 3) {
        sp<IBase> callback = new Callback();
        bool linked = peer->watch(callback, strtoull(argv[3], nullptr, 10));
        printf("watching %d\n", linked ? 1 : 0);
        fflush(stdout);
        pause();
        return 0;
    }
    if (mode == "sleeper" && argc > 3) {
        return peer->sleepMs(atoi(argv[3])).isOk() ? 0 : 1;
    }
    return 2;
}
