// setprop: sets one property in the shared store.

#include <stdio.h>
#include <string.h>

#include "PropertyStore.h"
#include "platform/ProcessLogging.h"

using platform::PropertyStore;

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printf("usage: setprop NAME VALUE\n"
               "  Sets property NAME to VALUE (at most 91 bytes; an empty VALUE clears it).\n"
               "  The store lives under $DEVICE_ROOT%s.\n",
               PropertyStore::kDevicePath);
        return 0;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: setprop NAME VALUE (see setprop --help)\n");
        return 1;
    }
    PropertyStore::SetResult result = PropertyStore::Set(argv[1], argv[2]);
    if (result != PropertyStore::SetResult::kOk) {
        fprintf(stderr, "setprop: failed to set property '%s': %s\n", argv[1],
                PropertyStore::Describe(result));
        return 1;
    }
    return 0;
}
