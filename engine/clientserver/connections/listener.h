// A thread-per-connection TCP listener: one accepting thread, and a thread
// for each connection it takes, below normal priority. A thread whose
// connection ended waits for the next one while fewer than the cache size
// wait; any further one ends. At most MaxThreads connections are served at
// once: a connection beyond them is closed as soon as it is taken.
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
  void Start(const AnsiString& Address, int32_t Port, int32_t ThreadCacheSize, int32_t MaxThreads);
  void Stop();
  bool Active() const;
  // The port bound (the system's choice when started with port 0).
  int32_t BoundPort() const;

  // Threads alive, and those of them waiting for a connection.
  int32_t ThreadCount() const;
  int32_t IdleThreadCount() const;

 private:
  struct TWorker {
    std::unique_ptr<TConnection> Connection;
    std::thread Thread;
    TSocket Pending;
    bool HasWork = false;
    bool Idle = false;
    bool Finished = false;
  };

  void AcceptLoop();
  void WorkerLoop(TWorker& Worker);
  // Hands the socket to an idle thread or a new one; closes it beyond the
  // limit. FSection held.
  void Dispatch(TSocket Socket);
  // Joins the threads that ended. FSection held.
  void ReapFinished();

  TConnectionFactory FFactory;
  TListeningSocket FSocket;
  std::thread FAcceptThread;
  mutable std::mutex FSection;
  std::condition_variable FWorkReady;
  std::list<TWorker> FWorkers;
  int32_t FIdle = 0;
  int32_t FThreadCacheSize = 0;
  int32_t FMaxThreads = 0;
  bool FActive = false;
  bool FStopping = false;
  int32_t FBoundPort = 0;
};

}  // namespace kelvor
