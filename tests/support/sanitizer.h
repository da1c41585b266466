// Whether the tests are built with AddressSanitizer, which reserves terabytes
// of address space and brings its own allocation functions, so that address
// space limits and the kiosk's own out-of-memory report do not apply.
#pragma once

namespace kiosk::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool UNDER_ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool UNDER_ADDRESS_SANITIZER = true;
#else
inline constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif
#else
inline constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif

}  // namespace kiosk::testing
