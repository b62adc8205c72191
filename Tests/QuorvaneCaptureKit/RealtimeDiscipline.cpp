/*
 * Implements the counters behind RealtimeDiscipline::Watch by replacing every global operator new
 * and delete and by interposing pthread_mutex_lock for the whole test binary. An allocation or a
 * lock raises its counter only when a Watch is armed and coreaudio::RealtimeScope::active()
 * reports true. Constructing a Watch zeroes both counters before arming, and destroying it
 * disarms, so the counts cover the Watch's lifetime.
 */
#include "RealtimeDiscipline.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "Platform/CoreAudio/RealtimeScope.hpp"

namespace quorvane::test {
namespace {

std::atomic<bool> armed{false};
std::atomic<std::uint64_t> allocationCount{0};
std::atomic<std::uint64_t> lockCount{0};

void noteAllocation() noexcept {
  if (armed.load(std::memory_order_relaxed) && coreaudio::RealtimeScope::active()) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
  }
}

// A zero-byte request becomes one byte, since operator new must return a distinct non-null pointer
// even for size 0, and a null result from malloc becomes bad_alloc.
void* allocate(std::size_t size) {
  noteAllocation();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  noteAllocation();
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up: 10
  // bytes at alignment 64 become 64.
  if (void* p = std::aligned_alloc(align, (size + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}

}  // namespace

// Constructing another Watch resets the same shared counters.
RealtimeDiscipline::Watch::Watch() {
  allocationCount = 0;
  lockCount = 0;
  armed = true;
}

RealtimeDiscipline::Watch::~Watch() { armed = false; }

std::uint64_t RealtimeDiscipline::Watch::allocations() const { return allocationCount.load(); }
std::uint64_t RealtimeDiscipline::Watch::locks() const { return lockCount.load(); }

}  // namespace quorvane::test

// The replacements every allocation of this binary goes through (malloc and free underneath, so the
// sanitizers still see each one).
void* operator new(std::size_t size) { return quorvane::test::allocate(size); }
void* operator new[](std::size_t size) { return quorvane::test::allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return quorvane::test::allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return quorvane::test::allocateAligned(size, alignment);
}
// The nothrow form reuses the throwing path and turns bad_alloc into nullptr.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return quorvane::test::allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

// Every std::mutex lock of this binary reaches pthread_mutex_lock; count the ones inside real-time
// scopes and pass each on to the next definition (the C library's, or a sanitizer's interceptor).
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  using Lock = int (*)(pthread_mutex_t*);
  // The next definition is looked up once, on the first lock, and every lock, counted or not, is
  // forwarded to it.
  static const auto next = reinterpret_cast<Lock>(::dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  if (quorvane::test::armed.load(std::memory_order_relaxed) &&
      quorvane::coreaudio::RealtimeScope::active()) {
    quorvane::test::lockCount.fetch_add(1, std::memory_order_relaxed);
  }
  return next(mutex);
}
