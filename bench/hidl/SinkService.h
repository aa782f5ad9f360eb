/*
 * The sink: a service of the bench's own that takes a buffer and answers with the status alone,
 * so that a call's cost is the runtime's and the bytes' rather than an interface's.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace bench_hidl {

inline constexpr const char* kSinkDescriptor = "bench.sink@1.0::ISink";
inline constexpr size_t kSinkToken = 4 + 24;  // "bench.sink@1.0::ISink" + NUL, padded
inline constexpr uint32_t kSinkCode = 1;

// Registers the sink as instance |instance| of this process; false when that failed. The caller
// then joins the thread pool.
bool RegisterSink(const char* instance);

}  // namespace bench_hidl
