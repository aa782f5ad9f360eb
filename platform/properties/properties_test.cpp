#include <android-base/file.h>
#include <android-base/unique_fd.h>
#include <cutils/properties.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "PropertyStore.h"
#include "testing/TempDeviceRoot.h"

namespace {

using platform::PropertyStore;

class PropertiesTest : public ::testing::Test {
  protected:
    std::string get(const char* key, const char* def) {
        char value[PROPERTY_VALUE_MAX];
        int len = property_get(key, value, def);
        EXPECT_EQ(static_cast<size_t>(len), strlen(value));
        return value;
    }
    std::string storeFile(const std::string& name) {
        return mRoot.resolve(PropertyStore::kDevicePath) + "/" + name;
    }
    // Runs a shell command line with this test's DEVICE_ROOT; returns its exit status.
    int run(const std::string& command) {
        int status = system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    testing_support::TempDeviceRoot mRoot;
};

TEST_F(PropertiesTest, GetFallsBackToDefaultWhenUnsetOrEmpty) {
    EXPECT_EQ(get("vendor.unset", "fallback"), "fallback");
    EXPECT_EQ(get("vendor.unset", nullptr), "");
    ASSERT_EQ(property_set("vendor.empty", ""), 0);
    EXPECT_EQ(get("vendor.empty", "fallback"), "fallback");
    ASSERT_EQ(property_set("vendor.set", "value"), 0);
    EXPECT_EQ(get("vendor.set", "fallback"), "value");
    EXPECT_EQ(get(nullptr, "fallback"), "fallback");
}

TEST_F(PropertiesTest, ValuesAreLimitedToValueMaxMinusOne) {
    const std::string longest(PROPERTY_VALUE_MAX - 1, 'v');
    ASSERT_EQ(property_set("vendor.long", longest.c_str()), 0);
    EXPECT_EQ(get("vendor.long", ""), longest);
    // A too long default is cut to the limit, and so is a store file written behind our back.
    EXPECT_EQ(get("vendor.unset", std::string(200, 'd').c_str()),
              std::string(PROPERTY_VALUE_MAX - 1, 'd'));
    ASSERT_TRUE(android::base::WriteStringToFile(std::string(300, 'x'), storeFile("vendor.raw")));
    EXPECT_EQ(get("vendor.raw", ""), std::string(PROPERTY_VALUE_MAX - 1, 'x'));
}

TEST_F(PropertiesTest, BooleanWords) {
    const struct {
        const char* value;
        int8_t expected;  // with default -1
    } cases[] = {
            {"1", 1}, {"true", 1}, {"y", 1},   {"yes", 1},   {"on", 1},    {"0", 0},  {"false", 0},
            {"n", 0}, {"no", 0},   {"off", 0}, {" off", -1}, {"TRUE", -1}, {"2", -1}, {"", -1},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(property_set("vendor.flag", c.value), 0);
        EXPECT_EQ(property_get_bool("vendor.flag", -1), c.expected) << '"' << c.value << '"';
    }
    EXPECT_EQ(property_get_bool("vendor.unset", 1), 1);
    EXPECT_EQ(property_get_bool(nullptr, 0), 0);
}

TEST_F(PropertiesTest, IntegerConversion) {
    const struct {
        const char* value;
        int32_t expected32;  // default -7
        int64_t expected64;  // default -7
    } cases[] = {
            {"42", 42, 42},
            {"-42", -42, -42},
            {"+5", 5, 5},
            {"0x1F", 31, 31},
            {"0X10", 16, 16},
            {"010", 8, 8},
            {"  12  ", 12, 12},
            {"12abc", 12, 12},
            {"abc", -7, -7},
            {"", -7, -7},
            {"2147483647", 2147483647, 2147483647},
            {"2147483648", -7, 2147483648LL},
            {"-2147483649", -7, -2147483649LL},
            {"99999999999999999999", -7, -7},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(property_set("vendor.num", c.value), 0);
        EXPECT_EQ(property_get_int32("vendor.num", -7), c.expected32) << '"' << c.value << '"';
        EXPECT_EQ(property_get_int64("vendor.num", -7), c.expected64) << '"' << c.value << '"';
    }
    EXPECT_EQ(property_get_int32("vendor.unset", 3), 3);
}

TEST_F(PropertiesTest, BadNamesAndValuesAreRefusedAndWriteNothing) {
    const char* badNames[] = {"",       "a/b",        "/abs",    "..",       "vendor..x",
                              "sp ace", "semi;colon", "quote\"", "new\nline"};
    for (const char* name : badNames) {
        EXPECT_EQ(property_set(name, "v"), -EINVAL) << '"' << name << '"';
    }
    EXPECT_EQ(property_set(nullptr, "v"), -EINVAL);
    EXPECT_EQ(property_set("vendor.ok-name_1:x@y", "v"), 0);
    EXPECT_EQ(property_set("vendor.big", std::string(PROPERTY_VALUE_MAX, 'v').c_str()), -EINVAL);
    ASSERT_EQ(property_set("vendor.keep", "old"), 0);
    EXPECT_EQ(property_set("vendor.keep", std::string(500, 'v').c_str()), -EINVAL);
    EXPECT_EQ(get("vendor.keep", ""), "old");

    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(mRoot.resolve(PropertyStore::kDevicePath))) {
        files.push_back(entry.path().filename());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"vendor.keep", "vendor.ok-name_1:x@y"}));
}

// A value written by another process may hold a zero byte: it ends there, as a C string does, so
// the length property_get answers is the string's. One longer than a value may be is cut to the
// longest, for every reader.
TEST_F(PropertiesTest, StoredValueIsAStringOfAtMostValueMaxMinusOneBytes) {
    mRoot.writeFile(std::string(PropertyStore::kDevicePath) + "/vendor.long",
                    std::string(200, 'v'));
    EXPECT_EQ(std::string(PROPERTY_VALUE_MAX - 1, 'v'), get("vendor.long", ""));
    EXPECT_EQ(std::string(PROPERTY_VALUE_MAX - 1, 'v'), PropertyStore::Get("vendor.long"));
    std::string listed;
    property_list([](const char*, const char* value,
                     void* out) { *static_cast<std::string*>(out) = value; },
                  &listed);
    EXPECT_EQ(std::string(PROPERTY_VALUE_MAX - 1, 'v'), listed);

    mRoot.writeFile(std::string(PropertyStore::kDevicePath) + "/vendor.zero",
                    std::string("12\0garbage", 10));
    mRoot.writeFile(std::string(PropertyStore::kDevicePath) + "/vendor.lead",
                    std::string("\0x", 2));
    EXPECT_EQ("12", get("vendor.zero", ""));  // get() checks the length against strlen
    EXPECT_EQ(12, property_get_int32("vendor.zero", -1));
    EXPECT_EQ("unset", get("vendor.lead", "unset"));
}

// Any process that can write the store's folder can leave other things than files in it: they read
// as unset, at once, and a set replaces them where it can.
TEST_F(PropertiesTest, EntriesThatAreNoFilesReadAsUnsetWithoutWaiting) {
    ASSERT_EQ(0, property_set("vendor.kept", "1"));
    const std::string pipe = storeFile("vendor.pipe");
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0644));
    ASSERT_TRUE(std::filesystem::create_directory(storeFile("vendor.folder")));

    auto reading = std::async(std::launch::async, [this] {
        std::string values = get("vendor.pipe", "unset") + " " + get("vendor.folder", "unset");
        property_list(
                [](const char* name, const char* value, void* out) {
                    *static_cast<std::string*>(out) += std::string(" ") + name + "=" + value;
                },
                &values);
        return values;
    });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Lets the blocked reader go, so the failure does not hang the suite.
        android::base::unique_fd writer(open(pipe.c_str(), O_WRONLY | O_CLOEXEC));
        FAIL() << "reading a pipe in the store blocked";
    }
    EXPECT_EQ("unset unset vendor.kept=1", reading.get());
    EXPECT_EQ(0, property_set("vendor.pipe", "2"));
    EXPECT_EQ("2", get("vendor.pipe", ""));
}

TEST_F(PropertiesTest, ListIsSortedByName) {
    ASSERT_EQ(property_set("b.second", "2"), 0);
    ASSERT_EQ(property_set("a.first", "1"), 0);
    std::vector<std::string> seen;
    property_list(
            [](const char* key, const char* value, void* cookie) {
                static_cast<std::vector<std::string>*>(cookie)->push_back(std::string(key) + "=" +
                                                                          value);
            },
            &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"a.first=1", "b.second=2"}));
}

TEST_F(PropertiesTest, ToolsShareTheStoreAcrossProcesses) {
    const std::string bin = BIN_DIR;
    ASSERT_EQ(run(bin + "/setprop vendor.from.shell 'hello world'"), 0);
    EXPECT_EQ(get("vendor.from.shell", ""), "hello world");

    ASSERT_EQ(property_set("vendor.from.process", "42"), 0);
    std::string out = mRoot.path() + "/out.txt";
    ASSERT_EQ(run(bin + "/getprop vendor.from.process > " + out), 0);
    ASSERT_EQ(run(bin + "/getprop vendor.unset dflt >> " + out), 0);
    ASSERT_EQ(run(bin + "/getprop >> " + out), 0);
    std::string text;
    ASSERT_TRUE(android::base::ReadFileToString(out, &text));
    EXPECT_EQ(text,
              "42\ndflt\n"
              "[vendor.from.process]: [42]\n[vendor.from.shell]: [hello world]\n");

    // Bad names are named as such, not taken for a store that cannot be written.
    const std::string err = mRoot.path() + "/err.txt";
    for (const std::string& name :
         {std::string("bad/name"), std::string("."), std::string(248, 'n')}) {
        ASSERT_EQ(run(bin + "/setprop '" + name + "' v 2>" + err), 1) << name;
        std::string message;
        ASSERT_TRUE(android::base::ReadFileToString(err, &message));
        EXPECT_NE(message.find("invalid property name"), std::string::npos) << message;
    }
    ASSERT_EQ(run(bin + "/setprop " + std::string(247, 'n') + " longest"), 0);
    EXPECT_EQ(get(std::string(247, 'n').c_str(), ""), "longest");
    EXPECT_EQ(run(bin + "/setprop vendor.x " + std::string(100, 'v') + " 2>/dev/null"), 1);
    EXPECT_EQ(run(bin + "/setprop onlyname 2>/dev/null"), 1);
    EXPECT_EQ(run(bin + "/getprop 'bad/name' 2>/dev/null"), 1);
    EXPECT_EQ(run(bin + "/setprop --help >/dev/null"), 0);
    EXPECT_EQ(run(bin + "/getprop --help >/dev/null"), 0);
    EXPECT_EQ(get("vendor.x", "unset"), "unset");
}

TEST_F(PropertiesTest, ConcurrentSettersNeverLeaveATornValue) {
    // Two writers alternate full-length values of one letter; a reader must only ever see a
    // whole value of one letter.
    const std::string a(PROPERTY_VALUE_MAX - 1, 'a');
    const std::string b(PROPERTY_VALUE_MAX - 1, 'b');
    ASSERT_EQ(property_set("vendor.race", a.c_str()), 0);
    std::atomic<bool> stop{false};
    auto writer = [&](const std::string& value) {
        while (!stop) ASSERT_EQ(property_set("vendor.race", value.c_str()), 0);
    };
    std::thread w1(writer, a), w2(writer, b);
    int torn = 0;
    for (int i = 0; i < 5000; ++i) {
        std::string seen = get("vendor.race", "");
        if (seen != a && seen != b) ++torn;
    }
    stop = true;
    w1.join();
    w2.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
