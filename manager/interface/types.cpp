// The manager package's types: the names of its values and the parcel layouts of its records.

#include <hidl/HidlBinderSupport.h>
#include <vendor/vantor_vellumix/1.0/IHwManagerService.h>
#include <vendor/vantor_vellumix/1.0/types.h>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::Parcel;

std::string toString(ManagerResult o) {
    switch (o) {
#define CASE(name)            \
    case ManagerResult::name: \
        return #name
        CASE(OK);
        CASE(UNKNOWN_ERROR);
        CASE(NOT_SUPPORTED);
        CASE(NOT_READY);
        CASE(SERVICE_ALREADY_STARTED);
        CASE(NIMBO_ERROR_2);
        CASE(NIMBO_ERROR_3);
        CASE(SERVICE_NOT_STARTED);
        CASE(NIMBO_ERROR_5);
        CASE(NIMBO_ERROR_6);
        CASE(RESUME_FAILED);
        CASE(SUSPEND_FAILED);
        CASE(NIMBO_FATAL);
        CASE(NIMBO_ERROR_10);
        CASE(PUSH_FILE_FAILED);
        CASE(DELETE_PATH_FAILED);
        CASE(STANDBY_FAILED);
        CASE(FIRMWARE_UPDATE_FAILED);
        CASE(INVALID_ARGUMENT);
        CASE(NIMBO_THERMAL_CRITICAL);
        CASE(TIMED_OUT);
#undef CASE
    }
    return std::to_string(static_cast<int32_t>(o));
}

std::string toString(ThermalCondition o) {
    switch (o) {
        case ThermalCondition::LOW:
            return "LOW";
        case ThermalCondition::MEDIUM:
            return "MEDIUM";
        case ThermalCondition::HIGH:
            return "HIGH";
        case ThermalCondition::CRITICAL:
            return "CRITICAL";
        case ThermalCondition::UNKNOWN:
            return "UNKNOWN";
    }
    return std::to_string(static_cast<int32_t>(o));
}

status_t writeFileTransferRequest(Parcel* parcel, const FileTransferRequest& request) {
    status_t err = ::android::hardware::writeHandle(parcel, request.handle);
    if (err == OK) err = parcel->writeUint64(request.size);
    if (err == OK) err = parcel->writeUint64(request.offset);
    if (err == OK) err = parcel->writeUint64(request.flags);
    if (err == OK) err = parcel->writeInt32(request.param);
    if (err == OK) err = ::android::hardware::writeString(parcel, request.path);
    return err;
}

status_t readFileTransferRequest(const Parcel& parcel, FileTransferRequest* request) {
    status_t err = ::android::hardware::readHandle(parcel, &request->handle);
    if (err == OK) err = parcel.readUint64(&request->size);
    if (err == OK) err = parcel.readUint64(&request->offset);
    if (err == OK) err = parcel.readUint64(&request->flags);
    if (err == OK) err = parcel.readInt32(&request->param);
    if (err == OK) err = ::android::hardware::readString(parcel, &request->path);
    return err;
}

status_t writeFirmwareUpdateRequest(Parcel* parcel, const FirmwareUpdateRequest& request) {
    status_t err = OK;
    for (size_t i = 0; err == OK && i < request.configs.size(); ++i) {
        err = parcel->writeInt32(request.configs[i].slotType);
        if (err == OK) err = parcel->writeUint64(request.configs[i].offset);
        if (err == OK) err = parcel->writeUint64(request.configs[i].size);
    }
    if (err == OK) err = ::android::hardware::writeHandle(parcel, request.image);
    if (err == OK) err = parcel->writeUint64(request.imageSize);
    return err;
}

status_t readFirmwareUpdateRequest(const Parcel& parcel, FirmwareUpdateRequest* request) {
    status_t err = OK;
    for (size_t i = 0; err == OK && i < request->configs.size(); ++i) {
        err = parcel.readInt32(&request->configs[i].slotType);
        if (err == OK) err = parcel.readUint64(&request->configs[i].offset);
        if (err == OK) err = parcel.readUint64(&request->configs[i].size);
    }
    if (err == OK) err = ::android::hardware::readHandle(parcel, &request->image);
    if (err == OK) err = parcel.readUint64(&request->imageSize);
    return err;
}

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
