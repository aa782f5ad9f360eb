// The page in a real browser: headless Chromium renders the page of a trace the manager
// recorded; its screenshots must show the lanes in their colours and the arrows of calls, a
// turn of the wheel over a lane must zoom in around the pointer, and a search must find the
// slices of its name. Skipped, saying so, where
// Chromium is not installed (scripts/setup --browser installs it).

#include <android-base/file.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

#include "BrowserSession.h"
#include "PngImage.h"
#include "Timeline.h"
#include "TimelinePage.h"

namespace trace2timeline {
namespace {

using trace2timeline_testing::BrowserSession;
using trace2timeline_testing::Image;

constexpr int kViewWidth = 1480;
// The time axis of the page's default width, after its label column, from the drawing's left.
constexpr int kLabelWidth = 230;
constexpr int kAxisWidth = 1200;

struct Area {
    int left;
    int right;
};

std::string FindBrowser() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (access(path, X_OK) == 0) return path;
    }
    return "";
}

uint32_t Pixel(const Image& image, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * image.width + x) * 3;
    return (image.rgb[at] << 16) | (image.rgb[at + 1] << 8) | image.rgb[at + 2];
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift : {16, 8, 0}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xff) -
                     static_cast<int>((b >> shift) & 0xff)) > 4) {
            return false;
        }
    }
    return true;
}

int CountColor(const Image& image, uint32_t color) {
    int count = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) count += Near(Pixel(image, x, y), color);
    }
    return count;
}

// The run of pixels of |x|'s colour along row |y|, within the time axis.
std::pair<int, int> RunAt(const Image& image, const Area& area, int x, int y) {
    const uint32_t color = Pixel(image, x, y);
    int left = x;
    int right = x;
    while (left > area.left && Near(Pixel(image, left - 1, y), color)) --left;
    while (right + 1 < area.right && Near(Pixel(image, right + 1, y), color)) ++right;
    return {left, right + 1};
}

Image Shot(BrowserSession& browser, int height) {
    std::string png;
    std::string error;
    Image image;
    EXPECT_TRUE(browser.screenshot(kViewWidth, height, &png, &error)) << error;
    EXPECT_TRUE(trace2timeline_testing::ReadPng(png, &image, &error)) << error;
    return image;
}

TEST(PageScreenshotTest, ChromiumShowsTheLanesAndFlowsTheWheelZoomsAndTheSearchFinds) {
    const std::string path = FindBrowser();
    if (path.empty()) {
        GTEST_SKIP() << "PageScreenshotTest skipped: chromium is not installed (scripts/setup "
                        "--browser installs it)";
    }
    std::ifstream trace(TESTDATA_DIR "/manager_trace.txt");
    ASSERT_TRUE(trace.good());
    const Timeline timeline = BuildTimeline(ReadTrace(trace));
    ASSERT_FALSE(HasErrors(timeline));
    ASSERT_FALSE(timeline.flows.empty());
    PageOptions options;
    options.title = "Manager trace";
    testing_support::TempDeviceRoot dir;
    const std::string pagePath = dir.path() + "/timeline.html";
    ASSERT_TRUE(android::base::WriteStringToFile(RenderTimelinePage(timeline, options), pagePath));

    BrowserSession browser(path, "file://" + pagePath, dir.path());
    std::string error;
    ASSERT_TRUE(
            browser.open("document.readyState === 'complete' && "
                         "document.querySelector('#timeline rect') !== null",
                         &error))
            << error << "\n"
            << browser.log();
    const nlohmann::json height = browser.evaluate("document.documentElement.scrollHeight", &error);
    ASSERT_TRUE(height.is_number()) << error;
    const Image whole = Shot(browser, height.get<int>() + 20);
    ASSERT_EQ(whole.width, kViewWidth);

    // Pixels of each lane's colours (the fills of state segments, a zone's line) and of the
    // arrows from calls to the sections serving them.
    const std::map<std::string, uint32_t> colors = {
            {"chip state RESUME", 0x69db7c},     {"chip state SUSPEND", 0x748ffc},
            {"clock mode Functional", 0x1c7ed6}, {"clock mode MediumHigh", 0x4dabf7},
            {"thermal condition Low", 0x8ce99a}, {"thermal condition Medium", 0xffe066},
            {"first zone's line", 0xe03131},     {"flow arrows", 0x7048e8},
    };
    for (const auto& [what, color] : colors) EXPECT_GE(CountColor(whole, color), 30) << what;

    const nlohmann::json left = browser.evaluate(
            "Math.round(document.getElementById('timeline').getBoundingClientRect().left)", &error);
    ASSERT_TRUE(left.is_number()) << error;
    const Area area{left.get<int>() + kLabelWidth, left.get<int>() + kLabelWidth + kAxisWidth};

    // The chip state's lane: its row, and its widest segment.
    const std::set<uint32_t> chipColors = {0xadb5bd, 0x748ffc, 0xffc078, 0x69db7c};
    int row = -1;
    const int column = (area.left + area.right) / 2;
    for (int y = 0; y < whole.height && row < 0; ++y) {
        for (uint32_t color : chipColors) {
            if (Near(Pixel(whole, column, y), color)) row = y + 2;  // above its label
        }
    }
    ASSERT_GE(row, 0) << "no chip state lane";
    std::pair<int, int> widest{0, 0};
    for (int x = area.left + 2; x < area.right - 2;) {
        const auto run = RunAt(whole, area, x, row);
        if (run.second - run.first > widest.second - widest.first &&
            chipColors.count(Pixel(whole, x, row)) > 0) {
            widest = run;
        }
        x = run.second + 1;
    }
    ASSERT_GT(widest.second - widest.first, 20);
    const int pointer = (widest.first + widest.second) / 2;
    const uint32_t color = Pixel(whole, pointer, row);

    // The wheel turned towards the page over that segment: it widens about the pointer.
    const nlohmann::json before =
            browser.evaluate("document.getElementById('range').textContent", &error);
    ASSERT_FALSE(browser.call("Input.dispatchMouseEvent",
                              {{"type", "mouseWheel"},
                               {"x", pointer},
                               {"y", row},
                               {"deltaX", 0},
                               {"deltaY", -700}},
                              &error)
                         .is_null())
            << error;
    ASSERT_TRUE(testing_support::WaitFor([&] {
        return browser.evaluate("document.getElementById('range').textContent", &error) != before;
    })) << "the view did not change: "
        << before << " " << error;
    const Image zoomed = Shot(browser, height.get<int>() + 20);
    EXPECT_TRUE(Near(Pixel(zoomed, pointer, row), color));
    const auto run = RunAt(zoomed, area, pointer, row);
    EXPECT_GE(run.second - run.first,
              std::min(2 * (widest.second - widest.first), area.right - area.left - 4))
            << "the segment under the pointer was " << widest.second - widest.first
            << " px wide, and " << run.second - run.first << " px after the wheel";

    // A search typed into the box counts the slices whose names hold it, whatever the case.
    size_t expected = 0;
    int64_t firstUs = INT64_MAX;
    for (const ThreadTrack& thread : timeline.threads) {
        for (const Slice& slice : thread.slices) {
            if (slice.name.find("StartService") == std::string::npos &&
                slice.name.find("startService") == std::string::npos) {
                continue;
            }
            ++expected;
            firstUs = std::min(firstUs, slice.startUs - timeline.startUs);
        }
    }
    ASSERT_GT(expected, 0u);
    ASSERT_FALSE(
            browser.evaluate("document.getElementById('search').focus(), true", &error).is_null())
            << error;
    ASSERT_FALSE(browser.call("Input.insertText", {{"text", "STARTSERVICE"}}, &error).is_null())
            << error;
    const std::string found = std::to_string(expected) + " slices";
    EXPECT_TRUE(testing_support::WaitFor([&] {
        const nlohmann::json text =
                browser.evaluate("document.getElementById('matches').textContent", &error);
        return text.is_string() && text.get<std::string>().rfind(found, 0) == 0;
    })) << "no \""
        << found << "\" after the search; "
        << browser.evaluate("document.getElementById('matches').textContent", &error);

    // Enter shows the first match: the view, "<start> s – <end> s (...)", holds it.
    const nlohmann::json searched =
            browser.evaluate("document.getElementById('range').textContent", &error);
    for (const char* type : {"keyDown", "keyUp"}) {
        ASSERT_FALSE(browser.call("Input.dispatchKeyEvent",
                                  {{"type", type},
                                   {"key", "Enter"},
                                   {"code", "Enter"},
                                   {"windowsVirtualKeyCode", 13}},
                                  &error)
                             .is_null())
                << error;
    }
    nlohmann::json view;
    ASSERT_TRUE(testing_support::WaitFor([&] {
        view = browser.evaluate("document.getElementById('range').textContent", &error);
        return view.is_string() && view != searched;
    })) << "Enter did not move the view: "
        << searched;
    double start = 0;
    double end = 0;
    ASSERT_EQ(sscanf(view.get<std::string>().c_str(), "%lf s – %lf s", &start, &end), 2) << view;
    EXPECT_LE(start * 1e6, firstUs + 1) << view;
    EXPECT_GE(end * 1e6, firstUs - 1) << view;
}

}  // namespace
}  // namespace trace2timeline
