// Random bytes from the system's secure source: what the server makes
// unpredictable (session identities, password salts, client tags).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvor {

// Fills Count bytes; false (and the bytes unspecified) only when the system
// has no source, which a caller treats as a failure of what it was making.
bool SecureRandomBytes(void* Buffer, size_t Count);

// A random 32-bit value from the same source; throws std::runtime_error when
// there is none.
uint32_t SecureRandom32();

}  // namespace kelvor
