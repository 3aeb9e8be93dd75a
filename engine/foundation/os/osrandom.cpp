// Random bytes through getrandom.
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include "foundation/os/random.h"

namespace kelvor {

// Fills a buffer from the kernel's random source, looping because getrandom may deliver fewer
// bytes than asked; the 32-bit variant draws through it and throws rather than hand back a partly
// filled value.
bool SecureRandomBytes(void* Buffer, size_t Count) {
  auto* bytes = static_cast<uint8_t*>(Buffer);
  size_t done = 0;
  while (done < Count) {
    const ssize_t got = getrandom(bytes + done, Count - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

uint32_t SecureRandom32() {
  uint32_t value = 0;
  if (!SecureRandomBytes(&value, sizeof value)) throw std::runtime_error("no secure random source");
  return value;
}

}  // namespace kelvor
