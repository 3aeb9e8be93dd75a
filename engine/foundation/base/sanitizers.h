// Whether this build runs under the address sanitizer. Memory that is kept
// for reuse instead of going back to the allocator (recycled blocks, spare
// node blocks) is not kept in such a build, so that a use after free is
// still reported.
#pragma once

namespace kelvor {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace kelvor
