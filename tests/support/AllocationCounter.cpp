/*
 * Replaces the global operator new and operator delete so that allocations are counted between
 * StartCountingAllocations and StopCountingAllocations on the calling thread. The flag and the
 * counter are thread_local, so allocations on other threads are not counted. Every form goes
 * through malloc and free. A zero-byte request becomes a one-byte request, so a successful new
 * never returns null.
 */
#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

// The replacements below pair malloc with free; g++ cannot see that through inlining.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
thread_local bool gCounting = false;
thread_local long gAllocations = 0;

// The throwing forms turn a null from malloc into bad_alloc, while the nothrow forms pass the null
// back to the caller.
void* Allocate(std::size_t size) noexcept {
  if (gCounting) ++gAllocations;
  return std::malloc(size ? size : 1);
}
}  // namespace

namespace pinnix::testing {

void StartCountingAllocations() {
  gAllocations = 0;
  gCounting = true;
}

long StopCountingAllocations() {
  gCounting = false;
  return gAllocations;
}

}  // namespace pinnix::testing

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
