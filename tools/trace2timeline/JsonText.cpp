#include "JsonText.h"

#include <stdint.h>
#include <stdio.h>

namespace trace2timeline {

size_t Utf8SequenceLength(std::string_view text, uint32_t* point) {
    if (text.empty()) return 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    size_t length = 0;
    uint32_t value = 0;
    if (first < 0x80) {
        *point = first;
        return 1;
    } else if (first >= 0xc2 && first <= 0xdf) {
        length = 2;
        value = first & 0x1f;
    } else if (first >= 0xe0 && first <= 0xef) {
        length = 3;
        value = first & 0x0f;
    } else if (first >= 0xf0 && first <= 0xf4) {
        length = 4;
        value = first & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
        value = (value << 6) | (byte(i) & 0x3f);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
        return 0;
    }
    *point = value;
    return length;
}

std::string_view Utf8Prefix(std::string_view text, size_t max) {
    if (text.size() <= max) return text;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
    return text.substr(0, end);
}

void AppendJsonString(std::string* out, std::string_view text) {
    out->push_back('"');
    for (size_t i = 0; i < text.size();) {
        uint32_t point = 0;
        const size_t length = Utf8SequenceLength(text.substr(i), &point);
        if (length == 0) {
            *out += "\\ufffd";
            ++i;
            continue;
        }
        if (length > 1) {
            out->append(text.substr(i, length));
            i += length;
            continue;
        }
        const char c = text[i++];
        switch (c) {
            case '"':
                *out += "\\\"";
                break;
            case '\\':
                *out += "\\\\";
                break;
            case '\n':
                *out += "\\n";
                break;
            case '\t':
                *out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '<' || c == '>' ||
                    c == '&') {
                    char escaped[8];
                    snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned char>(c));
                    *out += escaped;
                } else {
                    out->push_back(c);
                }
        }
    }
    out->push_back('"');
}

}  // namespace trace2timeline
