// Stop signals through sigwait, and the watcher: a handler that writes the
// signal's number into a pipe, read by the watcher's thread.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <thread>

#include "foundation/os/signals.h"

namespace kelvor {

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

// The write end of the live watcher's pipe, for the signal handler.
std::atomic<int> WatcherPipe{-1};

void WriteSignalByte(int Fd, unsigned char Byte) {
  while (write(Fd, &Byte, 1) < 0 && errno == EINTR) {
  }
}

void OnStopSignal(int Signal) {
  const int saved = errno;
  const int fd = WatcherPipe.load();
  if (fd >= 0) WriteSignalByte(fd, static_cast<unsigned char>(Signal));
  errno = saved;
}

}  // namespace

// The pipe, the thread reading it and the dispositions to restore. A zero
// byte ends the thread.
struct TStopSignalWatcher::TState {
  int Pipe[2] = {-1, -1};
  struct sigaction Previous[2];
  std::thread Reader;
};

TStopSignalWatcher::TStopSignalWatcher(std::function<void(int Signal)> OnStop)
    : FState(std::make_unique<TState>()) {
  assert(WatcherPipe.load() < 0 && "one stop signal watcher at a time");
  if (pipe2(FState->Pipe, O_CLOEXEC) != 0) return;
  // The handler never blocks on a full pipe: a signal then already waits there.
  fcntl(FState->Pipe[1], F_SETFL, O_NONBLOCK);
  FState->Reader = std::thread([Fd = FState->Pipe[0], Handler = std::move(OnStop)] {
    for (;;) {
      unsigned char byte = 0;
      const ssize_t got = read(Fd, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || byte == 0) return;
      if (Handler) Handler(byte);
    }
  });
  WatcherPipe.store(FState->Pipe[1]);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) sigaction(kStopSignals[i], &action, &FState->Previous[i]);
}

TStopSignalWatcher::~TStopSignalWatcher() {
  if (FState->Pipe[1] < 0) return;
  for (int i = 0; i < 2; ++i) sigaction(kStopSignals[i], &FState->Previous[i], nullptr);
  WatcherPipe.store(-1);
  fcntl(FState->Pipe[1], F_SETFL, 0);  // the end mark waits for room
  WriteSignalByte(FState->Pipe[1], 0);
  FState->Reader.join();
  close(FState->Pipe[0]);
  close(FState->Pipe[1]);
}

void BlockStopSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForStopSignal() {
  const sigset_t set = StopSignals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  return signal;
}

}  // namespace kelvor
