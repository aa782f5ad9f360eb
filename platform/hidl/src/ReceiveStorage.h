/*
 * Storage that received messages are read into. A large message is read into the spare storage
 * its thread kept from the last large parcel it freed, without zeroing it first: a stream of
 * large calls allocates and clears nothing per call. Each thread keeps at most one spare, the
 * largest it freed, up to the largest message.
 */
#pragma once

#include <hwbinder/Parcel.h>

#include <cstddef>

namespace android {
namespace hardware {
namespace ReceiveStorage {

// Messages smaller than this are allocated as they come (malloc serves them from its free lists).
inline constexpr size_t kSmallestKept = 16 * 1024;

// |size| bytes of storage, uninitialised: this thread's spare when it is large enough.
ParcelBytes take(size_t size);
// Keeps |bytes|' storage as this thread's spare when it is larger than the one kept.
void giveBack(ParcelBytes&& bytes);

}  // namespace ReceiveStorage
}  // namespace hardware
}  // namespace android
