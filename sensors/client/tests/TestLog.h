// A log file for tests of the library: opened in a temporary folder for the life of the object,
// read back at any time (stdio buffers are flushed first).
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ssc/Log.h"

namespace ssc {

class TestLog {
  public:
    TestLog() {
        char folder[] = "/tmp/snsclient-log.XXXXXX";
        mFolder = mkdtemp(folder);
        mPath = mFolder + "/log.txt";
        mOpen = openLogFile(mPath.c_str());
    }
    ~TestLog() {
        closeLogFile();
        setLogLevel(LOG_LEVEL_INFO);
        std::filesystem::remove_all(mFolder);
    }
    bool open() const { return mOpen; }
    const std::string& path() const { return mPath; }
    std::string text() const {
        fflush(nullptr);
        std::ifstream in(mPath);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Lines equal to |line|.
    size_t count(const std::string& line) const {
        std::istringstream in(text());
        size_t n = 0;
        for (std::string each; std::getline(in, each);) n += each == line;
        return n;
    }

  private:
    std::string mFolder;
    std::string mPath;
    bool mOpen = false;
};

}  // namespace ssc
