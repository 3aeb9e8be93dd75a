// Small aids shared by the foundation's tests (and the tests and fuzz targets
// above it): the engine error an action raises, a whole file's bytes read and
// written, a field definition by name and type, a log that collects the
// findings of header checks, a recorder that stands in for the sleeps of retry
// loops, the engine's lock-file retries set for a fixture, and the frame a
// helper program runs its job in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/files/rollbackjournal.h"
#include "foundation/os/os.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/tables/repairlog.h"

namespace kelvor {

// The engine error code an action raises, 0 when it raises none; its message
// into Message where one is given.
inline uint16_t ErrorOf(const std::function<void()>& Action, std::string* Message = nullptr) {
  try {
    Action();
  } catch (const EKELVOREngineError& e) {
    if (Message != nullptr) *Message = e.Message();
    return e.ErrorCode();
  }
  return 0;
}

// The whole of the file at Path (empty when it cannot be read).
inline std::vector<uint8_t> ReadFileBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the file at Path hold exactly Bytes.
inline void WriteFileBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// Whether the journal at Name holds a commit (or could not be read): a
// database keeps a void one between its commits, its marker cleared, which
// puts nothing back; one emptied at its end is empty.
inline bool JournalHoldsCommit(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  if (!in) return true;
  char marker[4] = {};
  in.read(marker, sizeof marker);
  if (in.gcount() == 0) return false;
  return std::string_view(marker, static_cast<size_t>(in.gcount())) != std::string_view("\0\0\0\0", 4);
}

// The journals in Folder that hold a commit.
inline std::vector<AnsiString> FilledJournals(const AnsiString& Folder) {
  std::vector<AnsiString> filled;
  for (const AnsiString& name : ListJournals(Folder))
    if (JournalHoldsCommit(name)) filled.push_back(name);
  return filled;
}

// A field definition with only its name, type, length and subtype set (number
// and sizes left to the caller).
inline TFieldDefinition MakeField(std::string_view Name, uint8_t Type, uint16_t Length = 0,
                                  uint8_t SubType = 0) {
  TFieldDefinition field{};
  field.FieldName.Set(Name);
  field.DataType = Type;
  field.SubType = SubType;
  field.Length = Length;
  return field;
}

// Collects the findings of a header check or repair, one line each.
class TCollectingLog : public TRepairLog {
 public:
  void DoLog(const AnsiString& Message) override { Messages.push_back(Message); }
  std::vector<AnsiString> Messages;
};

// Records the sleeps of retry loops instead of sleeping, while it lives.
class TSleepRecorder {
 public:
  TSleepRecorder()
      : FScope(TOSHooks{.Sleep = [this](uint32_t Ms) {
          std::lock_guard<std::mutex> lock(FMutex);
          FSleeps.push_back(Ms);
        }}) {}
  std::vector<uint32_t> Sleeps() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FSleeps;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(FMutex);
    FSleeps.clear();
  }

 private:
  std::mutex FMutex;  // guards FSleeps
  std::vector<uint32_t> FSleeps;
  TOSHooksScope FScope;
};

// The engine's lock-file retries (read, write and transaction locks) set for
// the scope, restored after it. Fixtures that do not test these retries hold
// one with 0, so that a lock left behind fails the next taker at once instead
// of after some 100 seconds of tries.
class TLockRetriesScope {
 public:
  explicit TLockRetriesScope(TDataEngine& Engine, uint16_t Retries = 0)
      : FEngine(Engine),
        FRead(Engine.ReadLockRetries()),
        FWrite(Engine.WriteLockRetries()),
        FTrans(Engine.TransLockRetries()) {
    Set(Retries, Retries, Retries);
  }
  ~TLockRetriesScope() { Set(FRead, FWrite, FTrans); }
  TLockRetriesScope(const TLockRetriesScope&) = delete;
  TLockRetriesScope& operator=(const TLockRetriesScope&) = delete;

 private:
  void Set(uint16_t Read, uint16_t Write, uint16_t Trans) {
    FEngine.SetReadLockRetries(Read);
    FEngine.SetWriteLockRetries(Write);
    FEngine.SetTransLockRetries(Trans);
  }

  TDataEngine& FEngine;
  uint16_t FRead;
  uint16_t FWrite;
  uint16_t FTrans;
};

// The session of a helper program that shares tables with other processes:
// reads take the read lock, so it sees the others' changes at once, and a
// lock the others hold is tried 200 times, 5 milliseconds apart.
inline TDataSession& StartSharingSession(TDataEngine& Engine) {
  TDataSession& session = StartDataSession(Engine);
  session.SetStrictChangeDetection(true);
  session.SetLockWait(5);
  session.SetLockRetries(200);
  return session;
}

// A helper program's job in a process of its own: with its own engine it opens
// Folder as the database "DB" of a new session and runs Job, printing
// "error <code>" when an engine error ends it. The exit status: Job's, or 1
// after an engine error.
inline int RunInOwnEngine(const AnsiString& Folder, const std::function<int(TDataDirectory&)>& Job) {
  try {
    TEngineInstanceUser instance;
    TDataEngine& engine = instance.Engine();
    engine.Initialize("kelvor.lck");
    return Job(StartDataSession(engine).OpenDataDirectory("DB", Folder));
  } catch (const EKELVOREngineError& e) {
    std::cout << "error " << e.ErrorCode() << std::endl;
    return 1;
  }
}

}  // namespace kelvor
