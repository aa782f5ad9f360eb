// Feeds arbitrary bytes to the log client's record receiver, as the chip's log server could send
// them. Each input is given twice, in buffers of exactly its size so AddressSanitizer catches any
// read past the record: as it stands (mostly the wrong size), and as the start of a 4096-byte
// record whose rest carries no zero byte, so tags and texts run up to the record's end.
#include <android/log.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>

#include "LogClient.h"

namespace {

// The formatted line is read whole, so a line longer than its buffer would show up here.
void CheckLine(const struct __android_logger_data* data, const char* message) {
    volatile size_t length = strlen(message) + strlen(data->tag);
    (void)length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool kQuiet = [] {
        __android_log_set_logger(CheckLine);
        return true;
    }();
    (void)kQuiet;

    std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
    if (size > 0) memcpy(exact.get(), data, size);
    NimboLog::forwardRecord(exact.get(), size);

    if (size <= NimboLog::kRecordSize) {
        std::unique_ptr<uint8_t[]> record(new uint8_t[NimboLog::kRecordSize]);
        memset(record.get(), 'A', NimboLog::kRecordSize);
        if (size > 0) memcpy(record.get(), data, size);
        NimboLog::forwardRecord(record.get(), NimboLog::kRecordSize);
    }
    return 0;
}
