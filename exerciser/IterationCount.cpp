#include "IterationCount.h"

#include <android-base/parseint.h>
#include <ctype.h>
#include <errno.h>
#include <limits.h>

namespace nimbo_power_test {

int ParseIterationCount(int argc, const char* const* argv, int* count) {
    if (argc != 2) {
        *count = kDefaultIterationCount;
        return 0;
    }
    const char* text = argv[1];
    // ParseInt alone would take leading blanks and a sign.
    for (const char* p = text; *p != '\0'; ++p) {
        if (!isdigit(static_cast<unsigned char>(*p))) return -EINVAL;
    }
    int value = 0;
    if (!android::base::ParseInt(text, &value, 1, INT_MAX)) return -EINVAL;
    *count = value;
    return 0;
}

}  // namespace nimbo_power_test
