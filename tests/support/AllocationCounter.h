// Counts heap allocations made by this thread between Start and Stop. Linking
// AllocationCounter.cpp replaces the global allocation functions of the whole executable.
#pragma once

namespace pinnix::testing {

void StartCountingAllocations();
// Stops counting and returns the allocations since the last start.
long StopCountingAllocations();

}  // namespace pinnix::testing
