// TCP sockets for the client/server layer: blocking sockets whose waits are
// poll time-outs, a listening socket whose wait for a connection can be cut
// short from another thread, and the lower priority of connection threads.
//
// A socket keeps the error of its own last failure (LastError, a Windows
// socket error number such as 10054 for a reset connection) and nothing
// process-wide, so threads using different sockets never see each other's
// errors. No routine here raises: each reports failure by its result.
//
// Shutdown may be called from any thread while another thread waits on or
// reads the socket: it wakes that thread (its wait returns Ready and its read
// 0), and the descriptor stays valid until the owner closes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "foundation/base/codepage.h"

namespace kelvor {

// Windows socket error numbers the layer reports.
namespace sockerr {
inline constexpr int32_t Interrupted = 10004;
inline constexpr int32_t InvalidArgument = 10022;
inline constexpr int32_t TooManySockets = 10024;
inline constexpr int32_t AddressInUse = 10048;
inline constexpr int32_t AddressNotAvailable = 10049;
inline constexpr int32_t NetworkUnreachable = 10051;
inline constexpr int32_t ConnectionAborted = 10053;
inline constexpr int32_t ConnectionReset = 10054;
inline constexpr int32_t NoBufferSpace = 10055;
inline constexpr int32_t NotConnected = 10057;
inline constexpr int32_t TimedOut = 10060;
inline constexpr int32_t ConnectionRefused = 10061;
inline constexpr int32_t HostUnreachable = 10065;
inline constexpr int32_t HostNotFound = 11001;
inline constexpr int32_t GeneralFailure = 10050;
}  // namespace sockerr

// The Windows socket error number that stands for a POSIX errno value.
int32_t SocketErrorOfErrno(int ErrnoValue);

// What a wait for data or for a connection found.
enum class TSocketWait : uint8_t {
  Ready,     // data, the peer's close or a connection can be taken without blocking
  TimedOut,  // nothing arrived in time
  Failed,    // the socket is closed or the wait itself failed
};

// One connected TCP socket (client side, or accepted by a listener). Owns its
// descriptor; move-only. TCP_NODELAY is set: requests and replies are small
// messages that must not wait for each other.
class TSocket {
 public:
  TSocket() = default;
  ~TSocket() { Close(); }
  TSocket(TSocket&& Other) noexcept;
  TSocket& operator=(TSocket&& Other) noexcept;
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;

  // Opens a connection to HostOrAddress (a name, or a numeric IPv4 or IPv6
  // address) at Port, trying each address the name resolves to. False with
  // LastError set when none answers. FromAddress (numeric; empty: the
  // system's choice) is the connection's own address.
  bool Connect(const AnsiString& HostOrAddress, int32_t Port, const AnsiString& FromAddress = {});
  bool IsOpen() const { return FDescriptor >= 0; }

  // Waits up to TimeoutMs milliseconds until a read would not block.
  TSocketWait WaitForData(uint32_t TimeoutMs);
  // Reads at most Count bytes: the bytes read, 0 when the peer closed the
  // connection (or Shutdown was called), -1 on failure.
  int32_t Receive(void* Buffer, int32_t Count);
  // Writes all Count bytes; false on failure (a closed peer included). When
  // the peer takes no byte for TimeoutMs milliseconds, KeepWaiting (if
  // given) is asked whether to wait another TimeoutMs; otherwise the send
  // fails with sockerr::TimedOut, the bytes taken before staying sent. The
  // default time-out waits without end.
  bool Send(const void* Buffer, int32_t Count, uint32_t TimeoutMs = NoTimeout,
            const std::function<bool()>& KeepWaiting = nullptr);
  static constexpr uint32_t NoTimeout = 0xFFFFFFFFu;

  // Ends both directions without closing the descriptor (see the file's top).
  void Shutdown();
  // Closes the descriptor. Only the owning thread closes.
  void Close();

  // The peer's numeric address ("127.0.0.1"); empty when unknown.
  AnsiString PeerAddress() const;
  // The Windows socket error number of this socket's last failure, 0 when none.
  int32_t LastError() const { return FLastError.load(std::memory_order_relaxed); }

 private:
  friend class TListeningSocket;
  explicit TSocket(int Descriptor) : FDescriptor(Descriptor) {}
  void NoteErrno(int ErrnoValue);

  int FDescriptor = -1;
  std::atomic<int32_t> FLastError{0};
};

// A listening TCP socket. Owns its descriptor and a wake-up pipe; move-only
// is not needed: it stays where it is made.
class TListeningSocket {
 public:
  TListeningSocket();
  ~TListeningSocket();
  TListeningSocket(const TListeningSocket&) = delete;
  TListeningSocket& operator=(const TListeningSocket&) = delete;

  // Binds Address (empty: every IPv4 address; a numeric IPv4 or IPv6 address
  // otherwise) and Port (0: a free port the system picks) and listens. False
  // with LastError set on failure.
  bool Listen(const AnsiString& Address, int32_t Port);
  bool IsOpen() const { return FDescriptor >= 0; }
  // The port actually bound (the chosen one when Listen was given 0); 0 when
  // not listening.
  int32_t BoundPort() const;

  // Waits up to TimeoutMs for a connection. Failed when Interrupt was called
  // (until the next Listen) or the socket is closed.
  TSocketWait WaitForConnection(uint32_t TimeoutMs);
  // Takes a waiting connection; a closed TSocket when there is none.
  TSocket Accept();
  // Wakes a thread in WaitForConnection; safe from any thread.
  void Interrupt();
  void Close();
  int32_t LastError() const { return FLastError.load(std::memory_order_relaxed); }

 private:
  void NoteErrno(int ErrnoValue);

  int FDescriptor = -1;
  int FWakeRead = -1;
  int FWakeWrite = -1;
  std::atomic<int32_t> FLastError{0};
};

// Puts the calling thread below normal priority (one step of niceness); the
// server runs its connection and event threads so. Failures are ignored.
void LowerCurrentThreadPriority();

}  // namespace kelvor
