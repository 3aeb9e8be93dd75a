// A thread-per-connection TCP listener: one accepting thread, and a thread
// for each connection it takes, below normal priority. A thread whose
// connection ended waits for the next one while fewer than the cache size
// wait; any further one ends. At most MaxThreads connections are served at
// once: a connection beyond them is closed as soon as it is taken.
//
// A connection is a stranger until it logs in or reconnects (its connection
// object says so). Strangers are bounded in all and per address: a new one
// beyond a bound closes the oldest stranger (of its address, or of all)
// instead of being turned away, so a client that logs in at once always gets
// in while connections that say nothing are the ones that go, and the
// threads beyond the strangers' share stay for clients that have logged in.
// With every thread busy, a new connection likewise closes the oldest
// stranger, and takes over that stranger's thread as soon as it has ended
// the old connection (so the threads never outnumber MaxThreads); only when
// every thread serves a client that has logged in is it closed itself.
//
// Stop ends the accepting, ends every connection (their threads detach their
// sessions as at any other end) and waits for every thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/base/codepage.h"
#include "foundation/os/sockets.h"
#include "clientserver/connections/connection.h"

namespace kelvor {

// Bounds on the connections of a listener that have not logged in.
struct TStrangerLimits {
  int32_t Total = 1 << 30;
  int32_t PerAddress = 1 << 30;
};

class TListener {
 public:
  // Makes the connection object of each new thread.
  using TConnectionFactory = std::function<std::unique_ptr<TConnection>()>;

  explicit TListener(TConnectionFactory Factory);
  ~TListener();
  TListener(const TListener&) = delete;
  TListener& operator=(const TListener&) = delete;

  // Binds and starts accepting; raises std::runtime_error (with the socket
  // error) when the address and port cannot be bound.
  void Start(const AnsiString& Address, int32_t Port, int32_t ThreadCacheSize, int32_t MaxThreads,
             TStrangerLimits Strangers = {});
  void Stop();
  bool Active() const;
  // The port bound (the system's choice when started with port 0).
  int32_t BoundPort() const;

  // Threads alive, and those of them waiting for a connection.
  int32_t ThreadCount() const;
  int32_t IdleThreadCount() const;
  // Connections being served that have not logged in.
  int32_t StrangerCount() const;
  // Connections handed to a thread since the start.
  uint64_t ArrivalCount() const;

 private:
  struct TWorker {
    std::unique_ptr<TConnection> Connection;
    std::thread Thread;
    TSocket Pending;
    bool HasWork = false;
    bool Idle = false;
    bool Finished = false;
    // The connection being served has not logged in yet: its address and its
    // arrival (a running number, for the oldest).
    bool Stranger = false;
    AnsiString Address;
    uint64_t Arrival = 0;
    // Closed to make room, and no connection handed over yet: its thread is
    // about to be free. A connection handed over (HasWork) while the thread
    // still ends the last one is served next.
    bool Evicted = false;
  };

  void AcceptLoop();
  void WorkerLoop(TWorker& Worker);
  // Hands the socket to an idle thread, to the thread of a stranger closed to
  // make room, or to a new one; closes it when every thread serves a client
  // that has logged in. FSection held.
  void Dispatch(TSocket Socket);
  // Gives Worker the socket of a new stranger from Address. FSection held.
  void HandOver(TWorker& Worker, TSocket Socket, const AnsiString& Address);
  // Joins the threads that ended. FSection held.
  void ReapFinished();
  // Threads that have not ended, busy, idle or ending. FSection held.
  int32_t LiveThreads() const;
  // An idle worker, else one whose connection was closed to make room and
  // that has no new one yet; nullptr when none. FSection held.
  TWorker* FreeWorker();
  // Makes room for a stranger from Address within the bounds, and when every
  // thread is busy: closes the oldest stranger (of the address, or of all)
  // and returns its worker; nullptr when there is room. FSection held.
  TWorker* MakeRoomForStranger(const AnsiString& Address, bool ThreadsFull);

  TConnectionFactory FFactory;
  TListeningSocket FSocket;
  std::thread FAcceptThread;
  // Guards every member below; FWorkReady: a worker was given a connection,
  // or the listener stops.
  mutable std::mutex FSection;
  std::condition_variable FWorkReady;
  std::list<TWorker> FWorkers;
  int32_t FIdle = 0;
  int32_t FThreadCacheSize = 0;
  int32_t FMaxThreads = 0;
  TStrangerLimits FStrangerLimits;
  uint64_t FArrivals = 0;
  bool FActive = false;
  bool FStopping = false;
  int32_t FBoundPort = 0;
};

}  // namespace kelvor
