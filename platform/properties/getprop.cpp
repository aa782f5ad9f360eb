// getprop: prints every property, sorted, or the value of one.

#include <stdio.h>
#include <string.h>

#include <string>

#include "PropertyStore.h"
#include "platform/ProcessLogging.h"

using platform::PropertyStore;

static void Usage(FILE* out) {
    fprintf(out,
            "usage: getprop [NAME [DEFAULT]]\n"
            "  With no NAME, prints every property as \"[name]: [value]\", sorted by name.\n"
            "  With NAME, prints its value, or DEFAULT (or an empty line) when it is unset.\n"
            "  The store lives under $DEVICE_ROOT%s.\n",
            PropertyStore::kDevicePath);
}

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    if (argc > 3 || (argc > 1 && !PropertyStore::IsValidName(argv[1]))) {
        if (argc > 3) {
            fprintf(stderr, "getprop: too many arguments\n");
        } else {
            fprintf(stderr, "getprop: invalid property name '%s'\n", argv[1]);
        }
        Usage(stderr);
        return 1;
    }
    if (argc == 1) {
        PropertyStore::List([](const std::string& name, const std::string& value) {
            printf("[%s]: [%s]\n", name.c_str(), value.c_str());
        });
        return 0;
    }
    std::optional<std::string> value = PropertyStore::Get(argv[1]);
    if (!value || value->empty()) value = argc == 3 ? argv[2] : "";
    printf("%s\n", value->c_str());
    return 0;
}
