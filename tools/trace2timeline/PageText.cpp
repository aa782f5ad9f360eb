#include "PageText.h"

#include <ctype.h>
#include <stdio.h>

#include "JsonText.h"

namespace trace2timeline {
namespace page {

std::string Format(const char* format, double value) {
    char text[64];
    snprintf(text, sizeof(text), format, value);
    return text;
}

std::string Duration(int64_t us) {
    if (us < 1000) return std::to_string(us) + " µs";
    if (us < 1000000) return Format("%.3f ms", us / 1e3);
    return Format("%.3f s", us / 1e6);
}

std::string Offset(int64_t us) {
    return Format("%.6f s", us / 1e6);
}

std::string_view Clipped(std::string_view text, std::string* buffer) {
    if (text.size() <= kMaxPageText) return text;
    *buffer = std::string(Utf8Prefix(text, kMaxPageText)) + "…";
    return *buffer;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isdigit(static_cast<unsigned char>(a[i])) &&
            isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ei = i;
            size_t ej = j;
            while (ei < a.size() && isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            const std::string_view na = std::string_view(a).substr(i, ei - i);
            const std::string_view nb = std::string_view(b).substr(j, ej - j);
            const size_t la = na.find_first_not_of('0');
            const size_t lb = nb.find_first_not_of('0');
            const std::string_view ta = la == std::string_view::npos ? "" : na.substr(la);
            const std::string_view tb = lb == std::string_view::npos ? "" : nb.substr(lb);
            if (ta.size() != tb.size()) return ta.size() < tb.size();
            if (ta != tb) return ta < tb;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

}  // namespace page
}  // namespace trace2timeline
