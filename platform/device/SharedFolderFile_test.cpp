#include "platform/SharedFolderFile.h"

#include <android-base/file.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

TEST(SharedFolderFileTest, ReadsOnlyARegularFileAndAtMostTheBoundWithoutWaiting) {
    TemporaryDir dir;
    const std::string folder = dir.path;
    ASSERT_TRUE(android::base::WriteStringToFile("short", folder + "/short"));
    ASSERT_TRUE(android::base::WriteStringToFile(std::string(100, 'x'), folder + "/long"));
    ASSERT_TRUE(android::base::WriteStringToFile("", folder + "/empty"));
    ASSERT_EQ(0, mkdir((folder + "/folder").c_str(), 0700));
    // A pipe nobody writes: a blocking open would wait for a writer for ever.
    ASSERT_EQ(0, mkfifo((folder + "/pipe").c_str(), 0600));
    ASSERT_EQ(0, symlink((folder + "/short").c_str(), (folder + "/link").c_str()));
    ASSERT_EQ(0, symlink((folder + "/pipe").c_str(), (folder + "/link-to-pipe").c_str()));

    struct Case {
        const char* name;
        bool read;
        const char* content;  // with a bound of 10 bytes
    };
    const Case cases[] = {
            {"short", true, "short"}, {"long", true, "xxxxxxxxxx"}, {"empty", true, ""},
            {"link", true, "short"},  {"missing", false, ""},       {"folder", false, ""},
            {"pipe", false, ""},      {"link-to-pipe", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content = "left";
        EXPECT_EQ(c.read, ReadRegularFileNoWait(folder + "/" + c.name, 10, &content));
        EXPECT_EQ(c.read ? c.content : "left", content);
    }
}

}  // namespace
}  // namespace platform
