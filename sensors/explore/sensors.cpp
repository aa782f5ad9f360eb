// sensors: a look at the sensor core for a person exploring it. Lists the sensors with their data
// types, SUIDs and names, and reads or writes a registry group.

#include <android-base/parsedouble.h>
#include <android-base/parseint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ProcessLogging.h"
#include "ssc/AttrUtil.h"
#include "ssc/Connection.h"
#include "ssc/Log.h"
#include "ssc/RegistryUtil.h"
#include "ssc/SuidUtil.h"

namespace {

const char kUsage[] =
        "usage: sensors [-v] list [TYPE...]\n"
        "       sensors [-v] registry read GROUP\n"
        "       sensors [-v] registry write GROUP NAME=VALUE...\n"
        "\n"
        "Talks to the sensor core through its QMI service.\n"
        "\n"
        "  list            one line per sensor: data type, SUID and name, for the data types "
        "given\n"
        "                  or the phone's usual ones (a type nobody serves takes 5 s to give up)\n"
        "  registry read   prints a registry group\n"
        "  registry write  sets items of a group (others are kept; each set item's version is\n"
        "                  raised), writes it, checks it took effect, and prints it. A VALUE that\n"
        "                  reads as an integer is stored as one, else as a float if it reads as "
        "one,\n"
        "                  else as a string.\n"
        "  -v              the library's per-request messages too\n"
        "\n"
        "Exit status: 0 done, 1 the sensor core failed or did not answer, 2 bad command line.\n";

const char* const kUsualTypes[] = {"accel",
                                   "accel_cal",
                                   "ambient_light",
                                   "camera_vsync",
                                   "olvane_raw",
                                   "gyro",
                                   "gyro_cal",
                                   "mag",
                                   "mag_cal",
                                   "pressure",
                                   "proximity",
                                   "resampler",
                                   "sensor_temperature",
                                   "registry"};

int List(ssc::Connection* connection, std::vector<std::string> types) {
    if (types.empty()) types.assign(std::begin(kUsualTypes), std::end(kUsualTypes));
    ssc::SuidUtil lookup(connection);
    ssc::AttrUtil attributes(connection);
    int status = 0;
    for (const std::string& type : types) {
        std::vector<ssc::SensorUid> suids;
        int result = lookup.Lookup(type, &suids);
        if (result != 0) {
            printf("%-20s (none: %s)\n", type.c_str(),
                   result == -ETIMEDOUT ? "no answer" : strerror(-result));
            if (result != -ETIMEDOUT) status = 1;
            continue;
        }
        for (const ssc::SensorUid& suid : suids) {
            sns_std_attr_event event;
            std::string name = "?";
            if (attributes.LoadAttributes(suid, &event) != 0 ||
                ssc::AttrUtil::GetName(event, &name) != 0) {
                status = 1;
            }
            printf("%-20s %s  %s\n", type.c_str(), suid.str().c_str(), name.c_str());
        }
        fflush(stdout);
    }
    return status;
}

bool ReadGroup(ssc::RegistryUtil* registry, const std::string& group, sns_registry_data* data) {
    int result = registry->Read(group, data);
    if (result != 0) {
        fprintf(stderr, "sensors: cannot read registry group '%s' (%d)\n", group.c_str(), result);
    }
    return result == 0;
}

int RegistryRead(ssc::Connection* connection, const std::string& group) {
    ssc::RegistryUtil registry(connection);
    sns_registry_data data;
    if (!ReadGroup(&registry, group, &data)) return 1;
    ssc::RegistryUtil::DumpData(data);
    return 0;
}

int RegistryWrite(ssc::Connection* connection, const std::string& group,
                  const std::vector<std::string>& settings) {
    ssc::RegistryUtil registry(connection);
    sns_registry_data data;
    if (!ReadGroup(&registry, group, &data)) return 1;
    for (const std::string& setting : settings) {
        size_t equals = setting.find('=');
        std::string name = setting.substr(0, equals);
        std::string value = setting.substr(equals + 1);
        ssc::RegistryUtil::Item* item = ssc::RegistryUtil::GetIncrementedDataItem(name, &data);
        int64_t integer;
        double real;
        if (android::base::ParseInt(value, &integer)) {
            item->set_sint(integer);
        } else if (android::base::ParseDouble(value, &real)) {
            item->set_flt(static_cast<float>(real));
        } else {
            item->set_str(value);
        }
    }
    int result = registry.Write(group, data);
    if (result != 0) {
        fprintf(stderr, "sensors: cannot write registry group '%s' (%d)\n", group.c_str(), result);
        return 1;
    }
    ssc::RegistryUtil::DumpData(data);
    return 0;
}

int Usage(FILE* out, int status) {
    fputs(kUsage, out);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "-h" || arg == "--help") return Usage(stdout, 0);
    }
    if (!args.empty() && args[0] == "-v") {
        ssc::setLogLevel(ssc::LOG_LEVEL_DEBUG);
        args.erase(args.begin());
    }
    if (args.empty()) return Usage(stderr, 2);
    const std::string command = args[0];
    const bool list = command == "list";
    const bool read = command == "registry" && args.size() == 3 && args[1] == "read";
    bool write = command == "registry" && args.size() >= 4 && args[1] == "write";
    for (size_t i = 3; write && i < args.size(); ++i) {
        size_t equals = args[i].find('=');
        if (equals == std::string::npos || equals == 0) {
            fprintf(stderr, "sensors: '%s' is not NAME=VALUE\n", args[i].c_str());
            return 2;
        }
    }
    if (!list && !read && !write) return Usage(stderr, 2);

    std::unique_ptr<ssc::Connection> connection;
    int result = ssc::Connection::Create(&connection);
    if (result != 0) {
        fprintf(stderr, "sensors: cannot reach the sensor core (%d)\n", result);
        return 1;
    }
    if (list) return List(connection.get(), std::vector<std::string>(args.begin() + 1, args.end()));
    if (read) return RegistryRead(connection.get(), args[2]);
    return RegistryWrite(connection.get(), args[2],
                         std::vector<std::string>(args.begin() + 3, args.end()));
}
