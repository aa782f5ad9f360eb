/*
 * The sensor core's registry: named groups of named, versioned items, kept across reboots by the
 * registry sensor (data type "registry"). Reads a group, writes one and makes sure a write took
 * effect; static helpers find, add and version items and convert float vectors and 3x3 matrices
 * to and from groups.
 *
 * Item names are stored with one trailing zero byte. Searches (FindDataItem,
 * GetIncrementedDataItem, matching read events to the group asked for) compare names up to their
 * first zero byte; CompareData compares them byte for byte.
 */
#pragma once

#include <string>
#include <vector>

#include "sns_registry.pb.h"
#include "ssc/Client.h"

namespace ssc {

// The registry reported a failed write, or a write could not be verified.
inline constexpr int kRegistryWriteFailed = -2147483646;

class RegistryUtil : public Client {
  public:
    using Item = sns_registry_data::item;

    explicit RegistryUtil(Connection* connection) : Client(connection) {}

    // Reads |group| (3 s) into |data| when given. 0, -2 (no registry sensor), -110, or the code
    // of the exchange.
    int Read(const std::string& group, sns_registry_data* data = nullptr);
    // One write (3 s): 0 when confirmed, kRegistryWriteFailed when the registry reports a
    // failure, -110 when it does not answer.
    int TryWrite(const std::string& group, const sns_registry_data& data);
    // Up to three writes; each one left unanswered is checked by reading |verify_group| back
    // and comparing it with |verify_data| (by default |group| and |data|). 0 once confirmed or
    // read back equal; after the third unverified write the failed read's code or
    // kRegistryWriteFailed.
    int Write(const std::string& group, const sns_registry_data& data,
              const std::string* verify_group = nullptr,
              const sns_registry_data* verify_data = nullptr);
    // Finds the registry sensor once per object. 0, -2, or the lookup's code.
    int LookupSuid();
    void OnEvent(const sns_client_event_msg& event) override;

    // Same items in the same order: names byte for byte, kinds, versions (both or neither) and
    // values (floats by float equality, so NaN is never equal).
    static bool CompareData(const sns_registry_data& a, const sns_registry_data& b);
    // The first item named |name|, or null (also for null |data|, with a message).
    static Item* FindDataItem(const std::string& name, sns_registry_data* data);
    // The item named |name| with its version raised (1 when it had none), appended without a
    // value and with version 1 when absent; null for null |data|.
    static Item* GetIncrementedDataItem(const std::string& name, sns_registry_data* data);
    // Prints |data| with say(): "{", one line per item ("name" (version) value), "}".
    static void DumpData(const sns_registry_data& data, unsigned indent = 0);
    // Stores up to three values in items 0 to 2 (created as "x", "y", "z" when missing).
    static void CreateRegistryVector(const std::vector<float>& values, sns_registry_data* data);
    // Stores values in a group that already holds the nine items of a 3x3 matrix, row by row:
    // nine values fill it, fewer set the diagonal. A group of fewer than nine items is refused.
    static void CreateRegistryMatrix(const std::vector<float>& values, sns_registry_data* data);
    // The float items' values in order (other kinds skipped).
    static std::vector<float> GetRegistryVector(const sns_registry_data& data);
    // The same; with |diagonal|, items 0, 4, 8, ... only.
    static std::vector<float> GetRegistryMatrix(const sns_registry_data& data, bool diagonal);
    static const char* RegistryPath();

  private:
    std::string group GUARDED_BY(lock);
    sns_registry_read_event read_event GUARDED_BY(lock);
    SensorUid registry_suid;
    sns_registry_write_event write_event GUARDED_BY(lock);
};

}  // namespace ssc
