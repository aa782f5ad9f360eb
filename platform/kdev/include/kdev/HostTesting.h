/*
 * Test hooks of the host's device access (kdev_host.cpp only): failures that a simulated driver
 * cannot cause by itself because they come from the system calls on the caller's side.
 */
#pragma once

namespace kdev::testing {

// The next |count| kdev::poll calls that include a simulated node fail with |error| (-1 and
// errno), before looking at any descriptor.
void FailPolls(int error, int count);

}  // namespace kdev::testing
