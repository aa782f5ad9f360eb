// JSON text written straight into a string, for outputs too large to build as a document first.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>

namespace trace2timeline {

// Appends |text| as a JSON string: quotes, backslashes and control characters escaped, bytes
// that are not UTF-8 replaced by U+FFFD, and "<", ">" and "&" escaped too, so the text can sit
// inside an HTML script element.
void AppendJsonString(std::string* out, std::string_view text);

// The length of the UTF-8 sequence at the start of |text|, or 0 when it is not a valid one.
size_t Utf8SequenceLength(std::string_view text, uint32_t* point);

// |text| cut to at most |max| bytes, where a UTF-8 character starts.
std::string_view Utf8Prefix(std::string_view text, size_t max);

}  // namespace trace2timeline
