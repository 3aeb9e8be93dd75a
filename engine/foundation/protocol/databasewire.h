// The layouts of a remote session's requests on the session and on whole
// databases, and of their replies, written down once: the remote session and
// database pack each request with the function the server reads it with,
// and read the server's reply with the function it packs it with.
//
// The requests on an open database begin with its handle (int32), which the
// server resolves first: the layouts here are what follows it.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/protocol/wirestream.h"

namespace kelvor {

// A session's lock and progress settings, which the server keeps a copy of:
//   force buffer flush       1 byte
//   strict change detection  1 byte
//   lock retries             uint8
//   lock wait                uint16, milliseconds
//   lock protocol            uint8, TLockProtocol
//   progress                 uint16, the steps of a progress report
struct TWireSessionParams {
  bool ForceBufferFlush = false;
  bool StrictChangeDetection = false;
  uint8_t LockRetries = 0;
  uint16_t LockWait = 0;
  uint8_t LockProtocol = 0;
  uint16_t Progress = 0;

  void Pack(TParamWriter& Writer) const;
  static TWireSessionParams Read(TParamReader& Reader);
};

// Opening a database by its name:
//   name              text
//   keep tables open  1 byte, to peers from wireversion::KeepTablesOpen
// and the reply:
//   handle            int32
//   read-only         1 byte
struct TWireOpenDatabase {
  AnsiString Name{};
  bool KeepTablesOpen = false;

  void Pack(TParamWriter& Writer, int64_t ServerVersion) const;
  static TWireOpenDatabase Read(TParamReader& Reader, int64_t ClientVersion);
};
struct TWireOpenedDatabase {
  int32_t Handle = 0;
  bool ReadOnly = false;

  void Pack(TParamWriter& Writer) const;
  static TWireOpenedDatabase Read(TParamReader& Reader);
};

// The tables a transaction locks: a name list, to peers from
// wireversion::TransactionTables (none: every table). The request that
// starts a transaction carries it after the handle; the execute reply of
// START TRANSACTION after its head (statementwire.h).
// Committing one (after the handle): release locks, force flush; one byte
// each.
namespace wiretransaction {
void PackTables(TParamWriter& Writer, int64_t PeerVersion, const std::vector<AnsiString>& Tables);
// A count the bytes left cannot hold is KELVOR_UNCOMPRESS, before anything
// is made.
std::vector<AnsiString> ReadTables(TParamReader& Reader, int64_t PeerVersion);
}  // namespace wiretransaction
struct TWireCommit {
  bool ReleaseLocks = false;
  bool ForceFlush = false;

  void Pack(TParamWriter& Writer) const;
  static TWireCommit Read(TParamReader& Reader);
};

// Backing a database up, and restoring it (after the handle):
//   file name         text
//   description       text     backup only
//   compression       uint8    backup only, 0 to 9
//   tables            name list
//   stepped progress  1 byte
//   log               1 byte
// The reply of either is one byte: done.
struct TWireBackup {
  AnsiString FileName{};
  AnsiString Description{};
  uint8_t Compression = 0;
  std::vector<AnsiString> Tables{};
  bool SendProgress = false;
  bool SendLog = false;

  void Pack(TParamWriter& Writer, uint16_t Code) const;
  static TWireBackup Read(TParamReader& Reader, uint16_t Code);
};

// The reply to the request for a backup's contents (whose request is the
// handle and the file name):
//   done         1 byte
//   description  text
//   backed up    double, date-time
//   tables       name list
struct TWireBackupInfo {
  bool Done = false;
  AnsiString Description{};
  double BackupTime = 0;
  std::vector<AnsiString> Tables{};

  void Pack(TParamWriter& Writer) const;
  static TWireBackupInfo Read(TParamReader& Reader);
};

}  // namespace kelvor
