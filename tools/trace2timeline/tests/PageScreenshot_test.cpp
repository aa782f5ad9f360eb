// The page in a real browser: headless Chromium renders the page of a trace the manager
// recorded, and its screenshot must show the lanes in their colours. Skipped, saying so, where
// Chromium is not installed (scripts/setup --browser installs it).

#include <android-base/file.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "PngImage.h"
#include "Timeline.h"
#include "TimelinePage.h"

extern char** environ;

namespace trace2timeline {
namespace {

std::string FindBrowser() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (access(path, X_OK) == 0) return path;
    }
    return "";
}

// The browser and every process it starts, in a process group of their own: all are gone
// when the object goes.
class BrowserRun {
  public:
    BrowserRun(std::vector<std::string> args, const std::string& log) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&mPid, argv[0], &actions, &attributes, argv.data(), environ) != 0) {
            mPid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    ~BrowserRun() {
        if (mPid <= 0) return;
        killpg(mPid, SIGKILL);
        if (!mReaped) waitpid(mPid, nullptr, 0);
        // The group's other members are the init process's to reap; wait until they are gone.
        testing_support::WaitFor([&] { return killpg(mPid, 0) != 0; });
    }
    // The exit status, or -1 when it did not end in time (or not normally).
    int wait(std::chrono::seconds timeout) {
        int status = 0;
        const bool ended =
                mPid > 0 &&
                testing_support::WaitFor([&] { return waitpid(mPid, &status, WNOHANG) == mPid; },
                                         timeout);
        mReaped = ended;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t mPid = -1;
    bool mReaped = false;
};

TEST(PageScreenshotTest, ChromiumShowsTheLanes) {
    const std::string browser = FindBrowser();
    if (browser.empty()) {
        GTEST_SKIP() << "PageScreenshotTest.ChromiumShowsTheLanes skipped: chromium is not "
                        "installed (scripts/setup --browser installs it)";
    }
    std::ifstream trace(TESTDATA_DIR "/manager_trace.txt");
    ASSERT_TRUE(trace.good());
    const Timeline timeline = BuildTimeline(ReadTrace(trace));
    ASSERT_FALSE(HasErrors(timeline));
    PageOptions options;
    options.title = "Manager trace";
    const std::string page = RenderTimelinePage(timeline, options);

    testing_support::TempDeviceRoot dir;
    const std::string pagePath = dir.path() + "/timeline.html";
    const std::string shot = dir.path() + "/timeline.png";
    ASSERT_TRUE(android::base::WriteStringToFile(page, pagePath));
    const size_t heightAt = page.find("height=\"", page.find("<svg"));
    ASSERT_NE(heightAt, std::string::npos);
    const int height = std::stoi(page.substr(heightAt + 8)) + 160;

    BrowserRun run(
            {browser, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + dir.path() + "/profile", "--hide-scrollbars",
             "--force-color-profile=srgb", "--window-size=1480," + std::to_string(height),
             "--screenshot=" + shot, "file://" + pagePath},
            dir.path() + "/chromium.log");
    const int status = run.wait(std::chrono::seconds(120));
    std::string log;
    android::base::ReadFileToString(dir.path() + "/chromium.log", &log);
    ASSERT_EQ(status, 0) << log;

    std::string bytes;
    ASSERT_TRUE(android::base::ReadFileToString(shot, &bytes)) << log;
    trace2timeline_testing::Image image;
    std::string error;
    ASSERT_TRUE(trace2timeline_testing::ReadPng(bytes, &image, &error)) << error;
    EXPECT_EQ(image.width, 1480);
    EXPECT_EQ(image.height, height);

    // Pixels of each lane's colours (the fills of state segments, a zone's line).
    const std::map<std::string, uint32_t> colors = {
            {"chip state RESUME", 0x69db7c},     {"chip state SUSPEND", 0x748ffc},
            {"clock mode Functional", 0x1c7ed6}, {"clock mode MediumHigh", 0x4dabf7},
            {"thermal condition Low", 0x8ce99a}, {"thermal condition Medium", 0xffe066},
            {"first zone's line", 0xe03131},
    };
    for (const auto& [what, color] : colors) {
        int count = 0;
        for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
            const int r = image.rgb[i], g = image.rgb[i + 1], b = image.rgb[i + 2];
            count += std::abs(r - static_cast<int>(color >> 16)) <= 4 &&
                     std::abs(g - static_cast<int>((color >> 8) & 0xff)) <= 4 &&
                     std::abs(b - static_cast<int>(color & 0xff)) <= 4;
        }
        EXPECT_GE(count, 30) << what;
    }
}

}  // namespace
}  // namespace trace2timeline
