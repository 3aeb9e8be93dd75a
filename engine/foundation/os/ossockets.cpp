// TCP sockets over POSIX: getaddrinfo, poll time-outs for reads and writes,
// MSG_NOSIGNAL writes, a self-pipe that wakes a listener's wait, and thread
// niceness.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "foundation/os/sockets.h"

namespace kelvor {

namespace {

// Wraps blocking TCP descriptors for clients and listeners, with -1 standing for "no descriptor".
// A client connects to the first resolved address that answers, then waits, receives and sends; a
// listener binds, waits and accepts, handing each connection over as a client socket. System
// failures are turned from errno into the sockerr codes and kept as the object's last error, so
// errno has to be read before another system call can change it. A listener also owns a pipe
// polled beside its socket, through which another thread can end its wait for good.
int PollMilliseconds(uint32_t TimeoutMs) {
  // A plain cast of a large value would turn negative, which poll takes as "wait for ever":
  // 3000000000 becomes INT_MAX, about 24.8 days, instead.
  return TimeoutMs > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(TimeoutMs);
}

// Waits up to TimeoutMs for Events on Descriptor, again after a signal: the
// count of ready descriptors (0 or 1), -1 with errno on failure.
int PollDescriptor(int Descriptor, short Events, uint32_t TimeoutMs) {
  pollfd watched{Descriptor, Events, 0};
  int result;
  do {
    result = poll(&watched, 1, PollMilliseconds(TimeoutMs));
  } while (result < 0 && errno == EINTR);
  return result;
}

// Turns off Nagle's algorithm, so that a small write goes out at once instead of waiting for
// earlier data to be acknowledged. The result is ignored, as the connection works without it.
void SetNoDelay(int Descriptor) {
  const int on = 1;
  setsockopt(Descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Fills Address from a numeric IPv4 or IPv6 text and Port; false when the
// text is neither.
bool NumericAddress(const AnsiString& Text, int32_t Port, sockaddr_storage& Address, socklen_t& Length) {
  std::memset(&Address, 0, sizeof Address);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&Address);
  if (inet_pton(AF_INET, Text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    // The cast keeps only the low 16 bits, so the port must already be in range: Listen checks it
    // first and Connect passes 0.
    v4->sin_port = htons(static_cast<uint16_t>(Port));
    Length = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&Address);
  if (inet_pton(AF_INET6, Text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(Port));
    Length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

// getaddrinfo has its own error numbers, apart from errno. Only EAI_SYSTEM refers to errno, so
// this must run right after the failed lookup.
int32_t SocketErrorOfGai(int Result) {
  switch (Result) {
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_AGAIN:
    case EAI_FAIL:
      return sockerr::HostNotFound;
    case EAI_SYSTEM:
      return SocketErrorOfErrno(errno);
    default:
      return sockerr::GeneralFailure;
  }
}

}  // namespace

// Several causes share one code, and an errno not listed becomes GeneralFailure: EACCES from
// binding a privileged port, for instance.
int32_t SocketErrorOfErrno(int ErrnoValue) {
  switch (ErrnoValue) {
    case 0: return 0;
    case EINTR: return sockerr::Interrupted;
    case EINVAL: return sockerr::InvalidArgument;
    case EMFILE:
    case ENFILE: return sockerr::TooManySockets;
    case EADDRINUSE: return sockerr::AddressInUse;
    case EADDRNOTAVAIL: return sockerr::AddressNotAvailable;
    case ENETUNREACH: return sockerr::NetworkUnreachable;
    case ECONNABORTED:
    case EPIPE: return sockerr::ConnectionAborted;
    case ECONNRESET: return sockerr::ConnectionReset;
    case ENOBUFS:
    case ENOMEM: return sockerr::NoBufferSpace;
    case ENOTCONN:
    case EBADF: return sockerr::NotConnected;
    case ETIMEDOUT: return sockerr::TimedOut;
    case ECONNREFUSED: return sockerr::ConnectionRefused;
    case EHOSTUNREACH: return sockerr::HostUnreachable;
    default: return sockerr::GeneralFailure;
  }
}

// ---------------------------------------------------------------------------
// TSocket
// ---------------------------------------------------------------------------

TSocket::TSocket(TSocket&& Other) noexcept : FDescriptor(Other.FDescriptor), FLastError(Other.LastError()) {
  // One descriptor has one owner: with -1 left behind, a later Close of the source does nothing to
  // the moved connection.
  Other.FDescriptor = -1;
}

TSocket& TSocket::operator=(TSocket&& Other) noexcept {
  // Without this test a self-move would close the descriptor it is about to keep.
  if (this != &Other) {
    Close();
    FDescriptor = Other.FDescriptor;
    FLastError.store(Other.LastError(), std::memory_order_relaxed);
    Other.FDescriptor = -1;
  }
  return *this;
}

// Relaxed order is enough, as the code is a lone value and no other data is published through it.
void TSocket::NoteErrno(int ErrnoValue) { FLastError.store(SocketErrorOfErrno(ErrnoValue), std::memory_order_relaxed); }

bool TSocket::Connect(const AnsiString& HostOrAddress, int32_t Port, const AnsiString& FromAddress) {
  // An earlier connection goes first, even if this attempt then fails. The check after the loop
  // also relies on it: FDescriptor is still -1 there unless a candidate connected.
  Close();
  if (Port < 0 || Port > 65535) {
    FLastError.store(sockerr::InvalidArgument, std::memory_order_relaxed);
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(Port);
  const int resolved = getaddrinfo(HostOrAddress.c_str(), service.c_str(), &hints, &found);
  if (resolved != 0) {
    FLastError.store(SocketErrorOfGai(resolved), std::memory_order_relaxed);
    return false;
  }
  // Each failed candidate overwrites this, so the caller sees the reason of the last one tried.
  int lastErrno = ECONNREFUSED;
  for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
    const int descriptor = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (descriptor < 0) {
      lastErrno = errno;
      continue;
    }
    if (!FromAddress.empty()) {
      sockaddr_storage local{};
      socklen_t localLength = 0;
      // Port 0 lets the system choose the local port. A socket can only be bound to an address of
      // its own family, so an IPv4 FromAddress skips the IPv6 candidates, and a host name given
      // here fails them all.
      const bool usable = NumericAddress(FromAddress, 0, local, localLength) && local.ss_family == at->ai_family;
      if (!usable || bind(descriptor, reinterpret_cast<const sockaddr*>(&local), localLength) != 0) {
        lastErrno = usable ? errno : EADDRNOTAVAIL;
        close(descriptor);
        continue;
      }
    }
    int result;
    do {
      result = connect(descriptor, at->ai_addr, at->ai_addrlen);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
      SetNoDelay(descriptor);
      FDescriptor = descriptor;
      break;
    }
    // Saved before close and freeaddrinfo, which may change errno.
    lastErrno = errno;
    close(descriptor);
  }
  freeaddrinfo(found);
  if (FDescriptor < 0) {
    NoteErrno(lastErrno);
    return false;
  }
  FLastError.store(0, std::memory_order_relaxed);
  return true;
}

TSocketWait TSocket::WaitForData(uint32_t TimeoutMs) {
  if (FDescriptor < 0) return TSocketWait::Failed;
  const int result = PollDescriptor(FDescriptor, POLLIN, TimeoutMs);
  if (result < 0) {
    NoteErrno(errno);
    return TSocketWait::Failed;
  }
  if (result == 0) return TSocketWait::TimedOut;
  // A hang-up or an error is "ready": the read that follows reports it.
  return TSocketWait::Ready;
}

// Makes one successful recv at most, so it may return fewer bytes than Count; a caller that needs
// more calls again. For a positive Count, 0 means the peer has ended its side. It blocks until
// something arrives, which WaitForData can bound beforehand.
int32_t TSocket::Receive(void* Buffer, int32_t Count) {
  if (FDescriptor < 0) {
    FLastError.store(sockerr::NotConnected, std::memory_order_relaxed);
    return -1;
  }
  if (Count <= 0) return 0;
  ssize_t got;
  do {
    got = recv(FDescriptor, Buffer, static_cast<size_t>(Count), 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    NoteErrno(errno);
    return -1;
  }
  return static_cast<int32_t>(got);
}

// Returns true once all Count bytes are handed to the system. After false, part of them may
// already be sent, and the count is not reported. The time-out bounds each wait for room, not the
// whole call, and KeepWaiting can grant a further period each time one runs out.
bool TSocket::Send(const void* Buffer, int32_t Count, uint32_t TimeoutMs,
                   const std::function<bool()>& KeepWaiting) {
  if (FDescriptor < 0) {
    FLastError.store(sockerr::NotConnected, std::memory_order_relaxed);
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  int32_t sent = 0;
  while (sent < Count) {
    // Each wait for room is bounded; a send never blocks by itself, so a
    // peer that stops reading cannot hold this thread past the time-out.
    if (TimeoutMs != NoTimeout) {
      const int ready = PollDescriptor(FDescriptor, POLLOUT, TimeoutMs);
      if (ready < 0) {
        NoteErrno(errno);
        return false;
      }
      if (ready == 0) {
        if (KeepWaiting && KeepWaiting()) continue;
        FLastError.store(sockerr::TimedOut, std::memory_order_relaxed);
        return false;
      }
      // A hang-up or an error: the send below reports it.
    }
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, where SIGPIPE would by default
    // end the process. MSG_DONTWAIT holds for this call alone, so the descriptor stays blocking
    // for Receive.
    const int flags = MSG_NOSIGNAL | (TimeoutMs != NoTimeout ? MSG_DONTWAIT : 0);
    const ssize_t put = send(FDescriptor, bytes + sent, static_cast<size_t>(Count - sent), flags);
    if (put < 0) {
      // The room poll saw may be gone by now; that is no failure, and the loop goes back to
      // waiting.
      if (errno == EINTR || (TimeoutMs != NoTimeout && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
      NoteErrno(errno);
      return false;
    }
    // The system may take only part: of 10 bytes with 4 taken, the next round sends 6 from offset
    // 4.
    sent += static_cast<int32_t>(put);
  }
  return true;
}

// Ends both directions but keeps the descriptor, so a thread blocked in Receive wakes while the
// number cannot yet be reused for something else. Close comes after that thread is done.
void TSocket::Shutdown() {
  if (FDescriptor >= 0) shutdown(FDescriptor, SHUT_RDWR);
}

void TSocket::Close() {
  if (FDescriptor < 0) return;
  close(FDescriptor);
  FDescriptor = -1;
}

AnsiString TSocket::PeerAddress() const {
  if (FDescriptor < 0) return {};
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(FDescriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) return {};
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    // In a mapped address the last four of the 16 bytes, from index 12, are the IPv4 address.
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      // An IPv4 peer of a dual-stack socket is shown as the IPv4 address.
      if (inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text) == nullptr) return {};
    } else if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr) {
      return {};
    }
  } else {
    return {};
  }
  return text;
}

// ---------------------------------------------------------------------------
// TListeningSocket
// ---------------------------------------------------------------------------

TListeningSocket::TListeningSocket() = default;

TListeningSocket::~TListeningSocket() { Close(); }

void TListeningSocket::NoteErrno(int ErrnoValue) {
  FLastError.store(SocketErrorOfErrno(ErrnoValue), std::memory_order_relaxed);
}

bool TListeningSocket::Listen(const AnsiString& Address, int32_t Port) {
  Close();
  if (Port < 0 || Port > 65535) {
    FLastError.store(sockerr::InvalidArgument, std::memory_order_relaxed);
    return false;
  }
  sockaddr_storage address{};
  socklen_t length = 0;
  // An empty Address means all IPv4 interfaces; IPv6 needs an explicit address. Host names are not
  // resolved here.
  if (Address.empty()) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_ANY);
    v4->sin_port = htons(static_cast<uint16_t>(Port));
    length = sizeof(sockaddr_in);
  } else if (!NumericAddress(Address, Port, address, length)) {
    FLastError.store(sockerr::AddressNotAvailable, std::memory_order_relaxed);
    return false;
  }
  int wake[2];
  // Non-blocking, so that Interrupt cannot hang on a full pipe.
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    NoteErrno(errno);
    return false;
  }
  FWakeRead = wake[0];
  FWakeWrite = wake[1];
  const int descriptor = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (descriptor < 0) {
    NoteErrno(errno);
    Close();
    return false;
  }
  const int on = 1;
  // Set before bind, so that a restarted listener gets its port while old connections still linger
  // in TIME_WAIT.
  setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(descriptor, SOMAXCONN) != 0) {
    NoteErrno(errno);
    // FDescriptor is not set yet, so Close would release only the pipe; the socket is closed by
    // hand.
    close(descriptor);
    Close();
    return false;
  }
  FDescriptor = descriptor;
  FLastError.store(0, std::memory_order_relaxed);
  return true;
}

// Asks the system, so after Listen with port 0 this gives the port really chosen; 0 means not
// listening.
int32_t TListeningSocket::BoundPort() const {
  if (FDescriptor < 0) return 0;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(FDescriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  return 0;
}

TSocketWait TListeningSocket::WaitForConnection(uint32_t TimeoutMs) {
  if (FDescriptor < 0) return TSocketWait::Failed;
  // The wake pipe is checked first below, so an interrupt wins over a connection that is ready at
  // the same time.
  pollfd watched[2] = {{FDescriptor, POLLIN, 0}, {FWakeRead, POLLIN, 0}};
  int result;
  do {
    result = poll(watched, 2, PollMilliseconds(TimeoutMs));
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    NoteErrno(errno);
    return TSocketWait::Failed;
  }
  if (result == 0) return TSocketWait::TimedOut;
  // The wake byte stays in the pipe: every later wait fails at once too.
  if (watched[1].revents != 0) return TSocketWait::Failed;
  return TSocketWait::Ready;
}

// Blocks while no connection is queued, hence WaitForConnection first. On failure the returned
// socket is empty and the reason is in the listener's last error.
TSocket TListeningSocket::Accept() {
  if (FDescriptor < 0) return TSocket();
  int descriptor;
  do {
    descriptor = accept4(FDescriptor, nullptr, nullptr, SOCK_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    NoteErrno(errno);
    return TSocket();
  }
  SetNoDelay(descriptor);
  return TSocket(descriptor);
}

void TListeningSocket::Interrupt() {
  if (FWakeWrite < 0) return;
  // The value does not matter, only that the pipe has something to read.
  const uint8_t wake = 1;
  // A full pipe already wakes every wait; nothing else can fail here.
  [[maybe_unused]] const ssize_t written = write(FWakeWrite, &wake, 1);
}

// Each descriptor is tested by itself, as a failed Listen gets here with the pipe alone. A wait in
// another thread is ended by Interrupt, and must have returned before this runs.
void TListeningSocket::Close() {
  if (FDescriptor >= 0) close(FDescriptor);
  if (FWakeRead >= 0) close(FWakeRead);
  if (FWakeWrite >= 0) close(FWakeWrite);
  FDescriptor = FWakeRead = FWakeWrite = -1;
}

void LowerCurrentThreadPriority() {
  // On Linux niceness belongs to the thread, so its own identifier is passed, not the process's.
  const auto thread = static_cast<id_t>(syscall(SYS_gettid));
  // -1 is also a valid niceness; only errno, cleared beforehand, tells it from a failure.
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, thread);
  if (current == -1 && errno != 0) return;
  // One step per call: 0 becomes 1, while 19, the lowest priority, stays.
  setpriority(PRIO_PROCESS, thread, current < 19 ? current + 1 : current);
}

}  // namespace kelvor
