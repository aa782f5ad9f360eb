#include "UnknownFields.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

namespace NimboManagerService {

using google::protobuf::internal::WireFormatLite;

std::optional<int64_t> UnknownVarint(const std::string& unknownFields, int field) {
    google::protobuf::io::CodedInputStream input(
            reinterpret_cast<const uint8_t*>(unknownFields.data()),
            static_cast<int>(unknownFields.size()));
    std::optional<int64_t> found;
    for (uint32_t tag = input.ReadTag(); tag != 0; tag = input.ReadTag()) {
        if (WireFormatLite::GetTagFieldNumber(tag) == field &&
            WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_VARINT) {
            uint64_t value;
            if (!input.ReadVarint64(&value)) break;
            found = static_cast<int64_t>(value);
        } else if (!WireFormatLite::SkipField(&input, tag)) {
            break;
        }
    }
    return found;
}

}  // namespace NimboManagerService
