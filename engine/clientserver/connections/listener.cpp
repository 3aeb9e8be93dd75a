// The listener's accepting thread and its cache of connection threads.
#include "clientserver/connections/listener.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kelvor {

TListener::TListener(TConnectionFactory Factory) : FFactory(std::move(Factory)) {}

TListener::~TListener() { Stop(); }

void TListener::Start(const AnsiString& Address, int32_t Port, int32_t ThreadCacheSize, int32_t MaxThreads,
                      TStrangerLimits Strangers) {
  std::unique_lock lock(FSection);
  if (FActive) return;
  if (!FSocket.Listen(Address, Port))
    throw std::runtime_error("cannot listen on port " + std::to_string(Port) + " (socket error " +
                             std::to_string(FSocket.LastError()) + ")");
  FBoundPort = FSocket.BoundPort();
  FThreadCacheSize = std::max(ThreadCacheSize, 0);
  FMaxThreads = std::max(MaxThreads, 1);
  FStrangerLimits = {.Total = std::max(Strangers.Total, 1), .PerAddress = std::max(Strangers.PerAddress, 1)};
  FStopping = false;
  FActive = true;
  FAcceptThread = std::thread([this] { AcceptLoop(); });
}

void TListener::Stop() {
  std::thread acceptThread;
  {
    std::lock_guard lock(FSection);
    if (!FActive) return;
    FStopping = true;
    FSocket.Interrupt();
    acceptThread = std::move(FAcceptThread);
  }
  acceptThread.join();
  std::list<TWorker> workers;
  {
    std::lock_guard lock(FSection);
    for (TWorker& worker : FWorkers) worker.Connection->Terminate();
    FWorkReady.notify_all();
  }
  // The threads end on their own once their connections are terminated.
  for (;;) {
    std::thread thread;
    {
      std::lock_guard lock(FSection);
      auto running = std::find_if(FWorkers.begin(), FWorkers.end(),
                                  [](const TWorker& W) { return W.Thread.joinable(); });
      if (running == FWorkers.end()) break;
      thread = std::move(running->Thread);
    }
    thread.join();
  }
  std::lock_guard lock(FSection);
  FWorkers.clear();
  FIdle = 0;
  FSocket.Close();
  FActive = false;
  FBoundPort = 0;
}

bool TListener::Active() const {
  std::lock_guard lock(FSection);
  return FActive;
}

int32_t TListener::BoundPort() const {
  std::lock_guard lock(FSection);
  return FBoundPort;
}

int32_t TListener::ThreadCount() const {
  std::lock_guard lock(FSection);
  int32_t count = 0;
  for (const TWorker& worker : FWorkers) count += worker.Finished ? 0 : 1;
  return count;
}

int32_t TListener::IdleThreadCount() const {
  std::lock_guard lock(FSection);
  return FIdle;
}

int32_t TListener::StrangerCount() const {
  std::lock_guard lock(FSection);
  return static_cast<int32_t>(std::count_if(FWorkers.begin(), FWorkers.end(),
                                            [](const TWorker& W) { return W.Stranger; }));
}

void TListener::AcceptLoop() {
  for (;;) {
    const TSocketWait wait = FSocket.WaitForConnection(1000);
    std::lock_guard lock(FSection);
    if (FStopping) return;
    ReapFinished();
    if (wait == TSocketWait::Failed) return;
    if (wait != TSocketWait::Ready) continue;
    TSocket socket = FSocket.Accept();
    if (socket.IsOpen()) Dispatch(std::move(socket));
  }
}

int32_t TListener::BusyThreads() const {
  int32_t busy = 0;
  for (const TWorker& worker : FWorkers) busy += worker.Finished || worker.Evicted ? 0 : 1;
  return busy - FIdle;
}

void TListener::Dispatch(TSocket Socket) {
  const AnsiString address = Socket.PeerAddress();
  MakeRoomForStranger(address, FIdle == 0 && BusyThreads() >= FMaxThreads);
  if (FIdle > 0) {
    for (TWorker& worker : FWorkers) {
      if (!worker.Idle) continue;
      worker.Connection->ClearEviction();
      worker.Pending = std::move(Socket);
      worker.HasWork = true;
      worker.Idle = false;
      --FIdle;
      ArriveStranger(worker, address);
      FWorkReady.notify_all();
      return;
    }
  }
  if (BusyThreads() >= FMaxThreads) return;  // the socket closes as it goes
  TWorker& worker = FWorkers.emplace_back();
  worker.Connection = FFactory();
  worker.Connection->SetOnAdmitted([this, &worker] {
    std::lock_guard lock(FSection);
    worker.Stranger = false;
  });
  worker.Pending = std::move(Socket);
  worker.HasWork = true;
  ArriveStranger(worker, address);
  worker.Thread = std::thread([this, &worker] { WorkerLoop(worker); });
}

void TListener::ArriveStranger(TWorker& Worker, const AnsiString& Address) {
  Worker.Stranger = true;
  Worker.Evicted = false;
  Worker.Address = Address;
  Worker.Arrival = ++FArrivals;
}

void TListener::MakeRoomForStranger(const AnsiString& Address, bool ThreadsFull) {
  int32_t total = 0;
  int32_t fromAddress = 0;
  TWorker* oldest = nullptr;
  TWorker* oldestFromAddress = nullptr;
  for (TWorker& worker : FWorkers) {
    if (!worker.Stranger) continue;
    ++total;
    if (oldest == nullptr || worker.Arrival < oldest->Arrival) oldest = &worker;
    if (worker.Address != Address) continue;
    ++fromAddress;
    if (oldestFromAddress == nullptr || worker.Arrival < oldestFromAddress->Arrival) oldestFromAddress = &worker;
  }
  TWorker* leaving = fromAddress >= FStrangerLimits.PerAddress ? oldestFromAddress
                     : total >= FStrangerLimits.Total || ThreadsFull ? oldest
                                                                     : nullptr;
  if (leaving == nullptr) return;
  // Its thread sees the closed socket and ends the connection as usual.
  leaving->Stranger = false;
  leaving->Evicted = true;
  if (leaving->HasWork)
    leaving->Pending.Close();
  else
    leaving->Connection->Evict();
}

void TListener::WorkerLoop(TWorker& Worker) {
  LowerCurrentThreadPriority();
  std::unique_lock lock(FSection);
  for (;;) {
    TSocket socket = std::move(Worker.Pending);
    Worker.HasWork = false;
    lock.unlock();
    Worker.Connection->Serve(std::move(socket));
    lock.lock();
    Worker.Stranger = false;
    Worker.Evicted = false;
    if (FStopping || FIdle >= FThreadCacheSize) break;
    ++FIdle;
    Worker.Idle = true;
    FWorkReady.wait(lock, [&] { return Worker.HasWork || FStopping; });
    if (!Worker.HasWork) {
      Worker.Idle = false;
      --FIdle;
      break;
    }
  }
  Worker.Finished = true;
}

void TListener::ReapFinished() {
  for (auto at = FWorkers.begin(); at != FWorkers.end();) {
    if (!at->Finished) {
      ++at;
      continue;
    }
    if (at->Thread.joinable()) at->Thread.join();
    at = FWorkers.erase(at);
  }
}

}  // namespace kelvor
