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
  return LiveThreads();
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

uint64_t TListener::ArrivalCount() const {
  std::lock_guard lock(FSection);
  return FArrivals;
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

int32_t TListener::LiveThreads() const {
  return static_cast<int32_t>(
      std::count_if(FWorkers.begin(), FWorkers.end(), [](const TWorker& W) { return !W.Finished; }));
}

TListener::TWorker* TListener::FreeWorker() {
  TWorker* ending = nullptr;
  for (TWorker& worker : FWorkers) {
    if (worker.Idle) return &worker;
    if (worker.Evicted && ending == nullptr) ending = &worker;
  }
  return ending;
}

void TListener::Dispatch(TSocket Socket) {
  const AnsiString address = Socket.PeerAddress();
  TWorker* worker = FreeWorker();
  TWorker* leaving = MakeRoomForStranger(address, worker == nullptr && LiveThreads() >= FMaxThreads);
  // With no thread free, the newcomer takes the thread of the stranger it
  // displaced, which serves it as soon as that stranger's connection has
  // ended: no thread is added meanwhile, and the newcomer is not turned away.
  if (worker == nullptr) worker = leaving;
  if (worker != nullptr) {
    HandOver(*worker, std::move(Socket), address);
    return;
  }
  // Every thread serves a client that has logged in: the socket closes as it goes.
  if (LiveThreads() >= FMaxThreads) return;
  TWorker& started = FWorkers.emplace_back();
  started.Connection = FFactory();
  started.Connection->SetOnAdmitted([this, &started] {
    std::lock_guard lock(FSection);
    // With a newcomer handed over, the one admitted was closed to make room:
    // the worker's count stays the newcomer's.
    if (!started.HasWork) started.Stranger = false;
  });
  HandOver(started, std::move(Socket), address);
  started.Thread = std::thread([this, &started] { WorkerLoop(started); });
}

void TListener::HandOver(TWorker& Worker, TSocket Socket, const AnsiString& Address) {
  if (Worker.Idle) {
    Worker.Idle = false;
    --FIdle;
  }
  // A socket handed over before and not yet taken was closed with its eviction.
  Worker.Pending = std::move(Socket);
  Worker.HasWork = true;
  Worker.Stranger = true;
  Worker.Evicted = false;
  Worker.Address = Address;
  Worker.Arrival = ++FArrivals;
  FWorkReady.notify_all();
}

TListener::TWorker* TListener::MakeRoomForStranger(const AnsiString& Address, bool ThreadsFull) {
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
  if (leaving == nullptr) return nullptr;
  // Its thread sees the closed socket and ends the connection as usual.
  leaving->Stranger = false;
  leaving->Evicted = true;
  if (leaving->HasWork)
    leaving->Pending.Close();
  else
    leaving->Connection->Evict();
  return leaving;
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
    // An eviction of the connection just served ends with it.
    Worker.Connection->ClearEviction();
    // Closed to make room, it hands its thread to the newcomer.
    if (Worker.HasWork && !FStopping) continue;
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
