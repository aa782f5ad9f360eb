// Headless Chromium driven over its DevTools pipe (--remote-debugging-pipe: commands on
// descriptor 3, replies on 4, each a JSON text ended by a zero byte), so a test can act on a
// page as a person would (the wheel, the keys) and take screenshots between. The browser and
// every process it starts are in a process group of their own, gone with the object.
#pragma once

#include <android-base/unique_fd.h>
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>

namespace trace2timeline_testing {

class BrowserSession {
  public:
    // Starts |browser| on |url|, its profile and log in |dir|.
    BrowserSession(const std::string& browser, const std::string& url, const std::string& dir);
    ~BrowserSession();

    // Attaches to the page and waits until |ready| (a script expression) is true.
    bool open(const std::string& ready, std::string* error);
    // A command to the page; the reply's "result", or null (with |error|) on an error or when
    // no reply came in time.
    nlohmann::json call(const std::string& method, const nlohmann::json& params,
                        std::string* error);
    // The value of a script expression in the page.
    nlohmann::json evaluate(const std::string& expression, std::string* error);
    // The page as a PNG, the viewport |width| by |height|.
    bool screenshot(int width, int height, std::string* png, std::string* error);
    // The browser's own output, for a failure's message.
    std::string log() const;

    BrowserSession(const BrowserSession&) = delete;
    BrowserSession& operator=(const BrowserSession&) = delete;

  private:
    nlohmann::json send(const std::string& method, const nlohmann::json& params,
                        const std::string& session, std::string* error);

    pid_t mPid = -1;
    android::base::unique_fd mToBrowser;
    android::base::unique_fd mFromBrowser;
    std::string mReceived;
    std::string mSession;
    std::string mLogPath;
    int mNextId = 0;
};

// Decodes base64 (the DevTools protocol's screenshots); false for anything else.
bool DecodeBase64(const std::string& text, std::string* bytes);

}  // namespace trace2timeline_testing
