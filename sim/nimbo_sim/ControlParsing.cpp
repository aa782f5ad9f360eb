#include "ControlParsing.h"

#include <android-base/parseint.h>
#include <errno.h>

namespace nimbo_sim {

namespace {

struct ErrnoName {
    const char* name;
    int value;
};
constexpr ErrnoName kErrnoNames[] = {
        {"EPERM", EPERM},   {"EIO", EIO},       {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM},
        {"EBUSY", EBUSY},   {"ENODEV", ENODEV}, {"EINVAL", EINVAL}, {"ETIMEDOUT", ETIMEDOUT},
        {"ENOTTY", ENOTTY}, {"EINTR", EINTR},
};

}  // namespace

bool ParseErrno(const std::string& word, int* value) {
    for (const ErrnoName& e : kErrnoNames) {
        if (word == e.name) {
            *value = e.value;
            return true;
        }
    }
    return android::base::ParseInt(word, value, 1, 4095);
}

bool ParseCount(const std::vector<std::string>& words, size_t index, int* count) {
    *count = 1;
    if (words.size() <= index) return true;
    return words.size() == index + 1 && android::base::ParseInt(words[index], count, 1);
}

}  // namespace nimbo_sim
