// Internal to the platforms and the in-memory fake: a 64-bit count split
// the way LARGE_INTEGER holds it.
#ifndef QUILLAVERDIN_PLATFORM_SHARED_LARGE_INTEGER_H
#define QUILLAVERDIN_PLATFORM_SHARED_LARGE_INTEGER_H

#include <cstdint>

#include "platform/platform.h"

namespace platform {

inline LARGE_INTEGER large_integer(std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  return {static_cast<std::uint32_t>(bits),
          static_cast<std::int32_t>(bits >> 32)};
}

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_SHARED_LARGE_INTEGER_H
