// What the server's sessions and everything above them share: the engine,
// the settings the host made the server with, the configuration, the log,
// the host's hooks, the server's cipher, the clock and the in-memory files.
// The server's shared parts (TServerCore) are these and the list of server
// sessions; the sessions see only these.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/base/codepage.h"
#include "foundation/base/md5.h"
#include "foundation/engine/hooks.h"
#include "clientserver/config/configuration.h"
#include "clientserver/config/logrecord.h"
#include "clientserver/sessions/loginguard.h"
#include "clientserver/sessions/strangerlog.h"
#include "clientserver/wire/bytebudget.h"
#include "clientserver/wire/messagereader.h"
#include "foundation/database/paramlist.h"
#include "clientserver/wire/requesttable.h"

namespace kelvor {

class TDataEngine;
class TDataSession;

// The server's settings, given when it is made.
struct TServerOptions {
  AnsiString Name = "KVSRVR";
  AnsiString Description = "KELVOR Database Server";
  AnsiString MainAddress;  // empty: every address
  int32_t MainPort = KELVOR_MAIN_PORT;
  int32_t MainThreadCacheSize = 10;
  AnsiString AdminAddress;
  int32_t AdminPort = KELVOR_ADMIN_PORT;
  int32_t AdminThreadCacheSize = 1;
  bool EncryptedOnly = false;
  // The key of encrypted connections and logins; empty: the engine's default
  // password (which the server then warns about in its log).
  AnsiString EncryptionPassword;
  // The configuration file; ".scf" is forced on. Empty: "kvsrvr.scf".
  AnsiString ConfigFileName;
  // The key of the configuration file; empty: the engine's default password.
  AnsiString ConfigPassword;
  // The password of the "Admin" user a fresh server (no configuration file)
  // is given; empty: no such user.
  AnsiString InitialAdminPassword;
  // Bounds on what a client may send.
  TWireLimits Limits;
  // What all connections of both ports may hold at once of received and
  // inflated requests. One message at the per-message limit needs up to
  // three times the limit while it is opened (the bytes received, the
  // inflated area, the area in the message's buffer), so the default of
  // four times the 256 MiB limit serves one such message beside ordinary
  // work; a second one waits until the first is done, at most
  // RequestMemoryWait, and is then refused with KELVOR_OSENOMEM. Each
  // connection's first buffer step and first inflate room (64 KiB each) are
  // outside the budget, bounded by the connection threads: a client that
  // stalls inside large messages keeps no one from connecting or from
  // sending small requests.
  int64_t RequestMemory = int64_t{1} << 30;
  std::chrono::milliseconds RequestMemoryWait{30000};
  // What the connections of one user (on both ports, by login name) may
  // hold of RequestMemory at once: three times the per-message limit, what
  // one message at the limit needs while it is opened, so each user can send
  // any message the limits allow while a quarter of the default budget stays
  // for everyone else's requests. A user's message beyond it waits, as for
  // the budget, and is then refused.
  int64_t RequestMemoryPerUser = int64_t{768} << 20;
  // The time a whole request may take to arrive once its first byte has
  // come: 30 s, plus its size at 128 KiB/s (a 1 Mbit/s link sends a 256 MiB
  // request in 34 minutes). A client whose request does not arrive in time
  // is dropped like one that stops sending for Timeout seconds, and gives
  // back what the request held.
  TMessageDeadline MessageDeadline{.Floor = std::chrono::seconds(30), .MinBytesPerSecond = 128 << 10};
  // Connections one listener serves at once; more are closed when accepted.
  int32_t MaxConnectionThreads = 256;
  // Administration connections served at once (idle ones end after the
  // configured time-out, as on the main port).
  int32_t MaxAdminConnections = 8;
  // Connections that have not logged in (strangers): each must log in or
  // reconnect within LoginDeadline of its arrival, or it is closed; each
  // listener serves at most MaxStrangers of them, at most
  // MaxStrangersPerAddress from one address. A stranger beyond either bound
  // makes room by closing the oldest stranger (of its address, or of all),
  // so a client that logs in at once always gets in, and connections that
  // have logged in keep the listener's other threads.
  std::chrono::milliseconds LoginDeadline{30000};
  int32_t MaxStrangers = 128;
  int32_t MaxStrangersPerAddress = 32;
  int32_t MaxAdminStrangers = 4;
  int32_t MaxAdminStrangersPerAddress = 2;
  // Invalid logins a connection may make before it is closed.
  int32_t MaxLoginAttempts = 3;
  // The slowing of failed logins per user name and per address (both ports).
  TLoginDelays LoginDelays;
  // The log lines of connections that do not log in: one per burst of an
  // address (both ports).
  TStrangerLogLimits StrangerLog;
};

// The host's hooks: the log, and notifications of what happens to sessions
// (the host may attach its own data to a session at connect).
struct TServerHooks {
  std::function<void(const TDataLogRecord& Record)> LogEvent{};
  std::function<int32_t()> LogCount{};
  std::function<void(int32_t Number, TDataLogRecord& Record)> LogRecord{};
  std::function<void*(bool IsEncrypted, const AnsiString& ConnectAddress)> Connect{};
  std::function<void(bool IsEncrypted, const AnsiString& ConnectAddress, void* UserData)> Reconnect{};
  std::function<void(const AnsiString& UserName, void* UserData)> Login{};
  std::function<void(void*& UserData)> Logout{};
  std::function<void(void* UserData, const AnsiString& LastConnectAddress)> Disconnect{};
  std::function<void()> Start{};
  std::function<void()> Stop{};
  // Runs a scheduled event's work; sets Completed when it completed.
  std::function<void(const AnsiString& EventName, bool& Completed)> ScheduledEvent{};
  // Runs a server procedure for a session: Params as the client sent them,
  // Result the list the client gets back (empty when the host returns none).
  std::function<void(TDataSession& Session, const AnsiString& ProcedureName, const TWireParamList& Params,
                     TWireParamList& Result)>
      Procedure{};
};

class TServerServices {
 public:
  TServerServices(TDataEngine& Engine, const TServerOptions& Options, TServerHooks Hooks);
  ~TServerServices();
  TServerServices(const TServerServices&) = delete;
  TServerServices& operator=(const TServerServices&) = delete;

  TDataEngine& Engine() const { return FEngine; }
  const TServerOptions& Options() const { return FOptions; }
  TServerHooks& Hooks() { return FHooks; }
  TConfiguration& Configuration() { return *FConfiguration; }
  // The bytes of requests all connections hold (Options().RequestMemory).
  TByteBudget& RequestBudget() { return FRequestBudget; }
  TLoginGuard& LoginGuard() { return FLoginGuard; }
  TStrangerLog& StrangerLog() { return FStrangerLog; }

  // ---- Log -----------------------------------------------------------------------

  // One entry, made under the log lock and handed to the host; the server
  // keeps none itself.
  void LogEvent(TLogCategory Category, TLogEventType EventType, const AnsiString& Text,
                const TLogClient& Client = {});
  int32_t GetLogCount();
  // Zero-filled, then filled by the host.
  TDataLogRecord GetLogRecord(int32_t Number);

  // ---- Connections --------------------------------------------------------------

  // A connection's own copy of the server's cipher state (its chaining is
  // the connection's).
  TCipherState NewConnectionCipher() const;
  // True while the main listener runs.
  bool MainActive() const { return FMainActive.load(); }
  void SetMainActive(bool Value) { FMainActive.store(Value); }

  // The time source of the server (local day-count time); tests replace it.
  double Now() const;
  void SetClock(std::function<double()> Clock);

  // ---- In-memory tables ------------------------------------------------------------

  // Deletes the in-memory files whose names match Mask (with their folder);
  // errors are ignored.
  void DeleteMemoryFiles(const AnsiString& Mask);
  // The in-memory table files (the twelve table-file extensions) in the
  // folders matching FolderMask ("session-1/", or "*/" for every session's).
  void DeleteMemoryTables(const AnsiString& FolderMask);
  void DeleteAllMemoryTables() { DeleteMemoryTables("*/"); }

 private:
  TDataEngine& FEngine;
  TServerOptions FOptions;
  TServerHooks FHooks;
  // One host log call at a time (LogEvent, GetLogCount, GetLogRecord).
  // Taken before FClockSection.
  std::mutex FLogSection;
  TMD5Digest FEncryptionDigest{};
  std::unique_ptr<TConfiguration> FConfiguration;
  std::atomic<bool> FMainActive{false};
  mutable std::mutex FClockSection;  // guards FClock
  std::function<double()> FClock;
  TByteBudget FRequestBudget;
  TLoginGuard FLoginGuard;
  TStrangerLog FStrangerLog;
};

}  // namespace kelvor
