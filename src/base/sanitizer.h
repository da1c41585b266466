// Whether this build runs under AddressSanitizer, which brings its own
// allocation functions and reserves terabytes of address space, and the
// marking of memory that our own allocators hold but have not handed out.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define KIOSK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIOSK_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef KIOSK_ADDRESS_SANITIZER
#define KIOSK_ADDRESS_SANITIZER 0
#endif

#if KIOSK_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace kiosk {

inline constexpr bool UNDER_ADDRESS_SANITIZER = KIOSK_ADDRESS_SANITIZER != 0;

// Under the address sanitizer, any access to poisoned bytes is reported as
// an error until they are unpoisoned; elsewhere both do nothing.
inline void poison_memory(const void* start, size_t bytes) {
#if KIOSK_ADDRESS_SANITIZER
  __asan_poison_memory_region(start, bytes);
#else
  (void)start;
  (void)bytes;
#endif
}

inline void unpoison_memory(const void* start, size_t bytes) {
#if KIOSK_ADDRESS_SANITIZER
  __asan_unpoison_memory_region(start, bytes);
#else
  (void)start;
  (void)bytes;
#endif
}

}  // namespace kiosk
