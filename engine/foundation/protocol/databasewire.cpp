// Packing and reading the session and database requests' layouts.
#include "foundation/protocol/databasewire.h"

#include "foundation/engine/requestcodes.h"
#include "foundation/engine/wireversions.h"

namespace kelvor {

// The values carry no names, so order and width are all that Read has to go by. Changing a
// member's type means changing the type named for it in Read as well.
void TWireSessionParams::Pack(TParamWriter& Writer) const {
  wirestream::PutFlag(Writer, ForceBufferFlush);
  wirestream::PutFlag(Writer, StrictChangeDetection);
  wirestream::PutValue(Writer, LockRetries);
  wirestream::PutValue(Writer, LockWait);
  wirestream::PutValue(Writer, LockProtocol);
  wirestream::PutValue(Writer, Progress);
}

TWireSessionParams TWireSessionParams::Read(TParamReader& Reader) {
  TWireSessionParams params;
  params.ForceBufferFlush = wirestream::GetFlag(Reader);
  params.StrictChangeDetection = wirestream::GetFlag(Reader);
  params.LockRetries = wirestream::GetValue<uint8_t>(Reader);
  params.LockWait = wirestream::GetValue<uint16_t>(Reader);
  params.LockProtocol = wirestream::GetValue<uint8_t>(Reader);
  params.Progress = wirestream::GetValue<uint16_t>(Reader);
  return params;
}

// ServerVersion is the version of the side that will read this. An older server gets the name
// alone, and the KeepTablesOpen setting is then not conveyed.
void TWireOpenDatabase::Pack(TParamWriter& Writer, int64_t ServerVersion) const {
  wirestream::PutText(Writer, Name);
  if (PeerHas(ServerVersion, wireversion::KeepTablesOpen)) wirestream::PutFlag(Writer, KeepTablesOpen);
}

TWireOpenDatabase TWireOpenDatabase::Read(TParamReader& Reader, int64_t ClientVersion) {
  TWireOpenDatabase open;
  open.Name = Reader.UnpackString();
  // The version test must stay on the left: for an older client it stops the evaluation before
  // GetFlag, which would otherwise look for a value that was never sent. The member is then false.
  open.KeepTablesOpen = PeerHas(ClientVersion, wireversion::KeepTablesOpen) && wirestream::GetFlag(Reader);
  return open;
}

void TWireOpenedDatabase::Pack(TParamWriter& Writer) const {
  wirestream::PutValue(Writer, Handle);
  wirestream::PutFlag(Writer, ReadOnly);
}

// The handle returned here is what later requests on the database begin with.
TWireOpenedDatabase TWireOpenedDatabase::Read(TParamReader& Reader) {
  TWireOpenedDatabase opened;
  opened.Handle = wirestream::GetValue<int32_t>(Reader);
  opened.ReadOnly = wirestream::GetFlag(Reader);
  return opened;
}

namespace wiretransaction {

// Each side passes the other's version. If the two ends judged it differently, one would send a
// list the other does not expect, and the values after it would be misread.
void PackTables(TParamWriter& Writer, int64_t PeerVersion, const std::vector<AnsiString>& Tables) {
  if (PeerHas(PeerVersion, wireversion::TransactionTables)) wirestream::PutNames(Writer, Tables);
}

std::vector<AnsiString> ReadTables(TParamReader& Reader, int64_t PeerVersion) {
  // Returns without touching the reader. The empty result reads the same as an empty list from a
  // newer peer, which stands for every table.
  if (!PeerHas(PeerVersion, wireversion::TransactionTables)) return {};
  return wirestream::GetNames(Reader);
}

}  // namespace wiretransaction

void TWireCommit::Pack(TParamWriter& Writer) const {
  wirestream::PutFlag(Writer, ReleaseLocks);
  wirestream::PutFlag(Writer, ForceFlush);
}

// Both values are single flags, so only their order tells releasing locks from forcing the flush.
TWireCommit TWireCommit::Read(TParamReader& Reader) {
  TWireCommit commit;
  commit.ReleaseLocks = wirestream::GetFlag(Reader);
  commit.ForceFlush = wirestream::GetFlag(Reader);
  return commit;
}

// For any code but REQUEST_BACKUP, Description and Compression are left out even if they are set,
// and the table names follow the file name directly.
void TWireBackup::Pack(TParamWriter& Writer, uint16_t Code) const {
  const bool backup = Code == REQUEST_BACKUP;
  wirestream::PutText(Writer, FileName);
  if (backup) {
    wirestream::PutText(Writer, Description);
    wirestream::PutValue(Writer, Compression);
  }
  wirestream::PutNames(Writer, Tables);
  wirestream::PutFlag(Writer, SendProgress);
  wirestream::PutFlag(Writer, SendLog);
}

// Needs the code Pack was given. With another one, the description would be taken for the table
// list or the reverse. A restore leaves Description empty and Compression 0.
TWireBackup TWireBackup::Read(TParamReader& Reader, uint16_t Code) {
  TWireBackup backup;
  backup.FileName = Reader.UnpackString();
  if (Code == REQUEST_BACKUP) {
    backup.Description = Reader.UnpackString();
    backup.Compression = wirestream::GetValue<uint8_t>(Reader);
  }
  backup.Tables = wirestream::GetNames(Reader);
  backup.SendProgress = wirestream::GetFlag(Reader);
  backup.SendLog = wirestream::GetFlag(Reader);
  return backup;
}

// All four values are sent even when Done is false, so Read never has to branch on it.
void TWireBackupInfo::Pack(TParamWriter& Writer) const {
  wirestream::PutFlag(Writer, Done);
  wirestream::PutText(Writer, Description);
  wirestream::PutValue(Writer, BackupTime);
  wirestream::PutNames(Writer, Tables);
}

TWireBackupInfo TWireBackupInfo::Read(TParamReader& Reader) {
  TWireBackupInfo info;
  info.Done = wirestream::GetFlag(Reader);
  info.Description = Reader.UnpackString();
  info.BackupTime = wirestream::GetValue<double>(Reader);
  info.Tables = wirestream::GetNames(Reader);
  return info;
}

}  // namespace kelvor
