#include <gtest/gtest.h>

#include <string>

#include "nimbomanager.pb.h"

namespace NimboManagerService {
namespace {

std::string Bytes(std::initializer_list<uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(NimboManagerProtoTest, ClockRequestEncodesFieldsInOrder) {
    ClockRequest request;
    request.set_apply(true);
    request.set_mode(MediumHigh);
    EXPECT_EQ(request.SerializeAsString(), Bytes({0x08, 0x03, 0x10, 0x01}));
    EXPECT_EQ(request.GetTypeName(), "NimboManagerService.ClockRequest");
}

TEST(NimboManagerProtoTest, ClockResponseKeepsOutOfRangeEnumsAsUnknownFields) {
    ClockResponse response;
    // error 15 and mode 6 are outside their enumerations.
    ASSERT_TRUE(response.ParseFromString(Bytes({0x08, 0x0f, 0x10, 0x06})));
    EXPECT_FALSE(response.has_error());
    EXPECT_FALSE(response.has_mode());
    EXPECT_EQ(response.mode(), Standby);
    EXPECT_EQ(response.SerializeAsString(), Bytes({0x08, 0x0f, 0x10, 0x06}));
    EXPECT_EQ(response.GetTypeName(), "NimboManagerService.ClockResponse");
}

}  // namespace
}  // namespace NimboManagerService
