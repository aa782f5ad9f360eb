#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "UnknownFields.h"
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

TEST(NimboManagerProtoTest, StartServiceRequestEncodings) {
    struct Case {
        Service service;
        bool dynamic;
        std::string bytes;
    };
    const Case cases[] = {
            {SERVICE_5, false, Bytes({0x08, 0x05, 0x10, 0x00})},
            {SERVICE_10004, true, Bytes({0x08, 0x94, 0x4e, 0x10, 0x01})},
    };
    for (const Case& c : cases) {
        StartServiceRequest request;
        request.set_dynamic_service(c.dynamic);
        request.set_service(c.service);
        EXPECT_EQ(request.SerializeAsString(), c.bytes) << c.service;

        StartServiceRequest decoded;
        ASSERT_TRUE(decoded.ParseFromString(c.bytes));
        EXPECT_EQ(decoded.service(), c.service);
        EXPECT_TRUE(decoded.has_dynamic_service());
        EXPECT_EQ(decoded.dynamic_service(), c.dynamic);
    }
}

TEST(NimboManagerProtoTest, ServiceEnumerationHasExactlyTheDefinedValues) {
    std::vector<int> defined;
    for (int value = -1; value <= 10010; ++value) {
        if (Service_IsValid(value)) defined.push_back(value);
    }
    std::vector<int> expected;
    for (int v = 1; v <= 7; ++v) expected.push_back(v);
    for (int v = 100; v <= 109; ++v) expected.push_back(v);
    for (int v = 10000; v <= 10004; ++v) expected.push_back(v);
    EXPECT_EQ(defined, expected);
    EXPECT_EQ(StopServiceRequest().service(), SERVICE_1);
    EXPECT_EQ(ServiceStatusResponse().service(), SERVICE_1);
    EXPECT_FALSE(Error_IsValid(15));
    EXPECT_TRUE(Error_IsValid(14));
    EXPECT_FALSE(ServiceStatus_IsValid(3));
}

TEST(NimboManagerProtoTest, ServiceStatusResponseKeepsOutOfRangeEnumsAsUnknownFields) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // service 9, error 15 and status 3 are outside their enumerations.
    const Case cases[] = {
            {"service 9", Bytes({0x08, 0x09, 0x10, 0x00, 0x18, 0x01})},
            {"error 15", Bytes({0x08, 0x02, 0x10, 0x0f, 0x18, 0x01})},
            {"status 3", Bytes({0x08, 0x02, 0x10, 0x00, 0x18, 0x03})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceStatusResponse response;
        ASSERT_TRUE(response.ParseFromString(c.bytes));
        EXPECT_FALSE(response.unknown_fields().empty());
        // The unknown value survives a round trip, in its place after the known fields.
        EXPECT_EQ(response.ByteSizeLong(), c.bytes.size());
    }

    ServiceStatusResponse unknownService;
    ASSERT_TRUE(unknownService.ParseFromString(cases[0].bytes));
    EXPECT_FALSE(unknownService.has_service());
    EXPECT_EQ(unknownService.service(), SERVICE_1);
    EXPECT_EQ(unknownService.status(), STARTED);

    ServiceStatusResponse unknownError;
    ASSERT_TRUE(unknownError.ParseFromString(cases[1].bytes));
    EXPECT_FALSE(unknownError.has_error());
    EXPECT_EQ(unknownError.error(), NO_ERROR);
    EXPECT_EQ(unknownError.service(), SERVICE_2);

    ServiceStatusResponse unknownStatus;
    ASSERT_TRUE(unknownStatus.ParseFromString(cases[2].bytes));
    EXPECT_FALSE(unknownStatus.has_status());
    EXPECT_EQ(unknownStatus.status(), UNKNOWN);
}

// The value a closed enumeration could not store is read back from the unknown fields: the last
// one of its field, a negative service included, past fields of other numbers and wire types.
TEST(NimboManagerProtoTest, UnknownVarintReadsWhatAnEnumerationCouldNotStore) {
    struct Case {
        const char* what;
        std::string bytes;
        int field;
        std::optional<int64_t> value;
    };
    const Case cases[] = {
            {"service 9", Bytes({0x08, 0x09, 0x18, 0x01}), 1, 9},
            {"service 200000", Bytes({0x08, 0xc0, 0x9a, 0x0c}), 1, 200000},
            {"service -1",
             Bytes({0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}), 1, -1},
            {"error 15", Bytes({0x08, 0x02, 0x10, 0x0f}), 2, 15},
            {"the last of two", Bytes({0x10, 0x0f, 0x10, 0x7f}), 2, 127},
            // Field 9, length-delimited, then field 7 as a fixed32, then the error.
            {"past other fields", Bytes({0x4a, 0x02, 'a', 'b', 0x3d, 1, 2, 3, 4, 0x10, 0x10}), 2,
             16},
            {"a known error", Bytes({0x08, 0x09, 0x10, 0x03}), 2, std::nullopt},
            {"nothing unknown", Bytes({0x08, 0x02, 0x10, 0x03}), 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceStatusResponse response;
        ASSERT_TRUE(response.ParseFromString(c.bytes));
        EXPECT_EQ(UnknownVarint(response.unknown_fields(), c.field), c.value);
    }
    // Cut short: what could be read, and nothing past the cut.
    EXPECT_EQ(UnknownVarint(Bytes({0x10, 0x0f, 0x10}), 2), 15);
    EXPECT_EQ(UnknownVarint(Bytes({0x4a, 0x05, 'a'}), 2), std::nullopt);
}

TEST(NimboManagerProtoTest, ServiceStatusResponseRoundTripsExitCode) {
    ServiceStatusResponse response;
    response.set_service(SERVICE_103);
    response.set_error(NO_ERROR);
    response.set_status(STOPPED);
    response.set_exit_code(-2);
    ServiceStatusResponse decoded;
    ASSERT_TRUE(decoded.ParseFromString(response.SerializeAsString()));
    EXPECT_EQ(decoded.service(), SERVICE_103);
    EXPECT_EQ(decoded.status(), STOPPED);
    EXPECT_EQ(decoded.exit_code(), -2);
    EXPECT_FALSE(decoded.ParseFromString(Bytes({0x08})));  // truncated varint
}

TEST(NimboManagerProtoTest, PushFileRequestWritesEverySetField) {
    PushFileRequest request;
    request.set_service(SERVICE_1);
    request.set_param(0);
    request.set_size(3);
    request.set_path("/a");
    EXPECT_EQ(request.SerializeAsString(),
              Bytes({0x08, 0x01, 0x10, 0x00, 0x18, 0x03, 0x22, 0x02, '/', 'a'}));

    // A negative 32-bit parameter is sign-extended into the 64-bit field.
    request.set_param(static_cast<uint64_t>(static_cast<int64_t>(int32_t{-1})));
    PushFileRequest decoded;
    ASSERT_TRUE(decoded.ParseFromString(request.SerializeAsString()));
    EXPECT_EQ(decoded.param(), UINT64_MAX);
}

TEST(NimboManagerProtoTest, TypeNamesCarryThePackage) {
    EXPECT_EQ(StartServiceRequest().GetTypeName(), "NimboManagerService.StartServiceRequest");
    EXPECT_EQ(StopServiceRequest().GetTypeName(), "NimboManagerService.StopServiceRequest");
    EXPECT_EQ(ServiceStatusResponse().GetTypeName(), "NimboManagerService.ServiceStatusResponse");
    EXPECT_EQ(PushFileRequest().GetTypeName(), "NimboManagerService.PushFileRequest");
    EXPECT_EQ(PushFileResponse().GetTypeName(), "NimboManagerService.PushFileResponse");
    EXPECT_EQ(DeleteFileRequest().GetTypeName(), "NimboManagerService.DeleteFileRequest");
    EXPECT_EQ(DeleteFileResponse().GetTypeName(), "NimboManagerService.DeleteFileResponse");

    DeleteFileResponse response;
    response.set_service(SERVICE_7);
    response.set_error(DELETE_PATH_FAILED);
    response.set_path("/x");
    EXPECT_EQ(response.SerializeAsString(), Bytes({0x08, 0x07, 0x10, 0x0c, 0x1a, 0x02, '/', 'x'}));
}

}  // namespace
}  // namespace NimboManagerService
