// Reading and writing the configuration file (layout in configfile.h).
#include "clientserver/config/configfile.h"

#include <cstring>
#include <stdexcept>

#include "foundation/base/scopedrelease.h"
#include "foundation/base/unaligned.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/os/folders.h"
#include "foundation/os/os.h"
#include "foundation/text/stringroutines.h"
#include "clientserver/config/configuration.h"

namespace kelvor {

namespace {

// These versions decide which fields ParseBody expects. The three "From" limits are inclusive,
// while kProceduresAbove is exclusive: a body of version 40400 has no procedure section, one of
// 40401 has.
constexpr int64_t kUserMaxConnectionsFrom = 40900;
constexpr int64_t kDatabaseDescriptionFrom = 42200;
constexpr int64_t kProceduresAbove = 40400;
constexpr int64_t kProcedureDescriptionFrom = 42300;

// Builds a body as one run of bytes without tags or padding between the items. Nothing in it names
// a field, so the order of calls is the format, and TBodyReader has to make the matching calls in
// the same order.
class TBodyWriter {
 public:
  template <class T>
  void Value(T Item) {
    // Copies the value's bytes as they lie in memory, so T has to be a plain number type.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&Item);
    FBytes.insert(FBytes.end(), bytes, bytes + sizeof Item);
  }
  // The length goes first and no terminator follows: "ab" takes six bytes, four for the length 2
  // and two for the text.
  void String(std::string_view Text) {
    Value<int32_t>(static_cast<int32_t>(Text.size()));
    FBytes.insert(FBytes.end(), Text.begin(), Text.end());
  }
  void Strings(const std::vector<AnsiString>& List) {
    Value<int32_t>(static_cast<int32_t>(List.size()));
    for (const AnsiString& text : List) String(text);
  }
  // No count is written, since both sides take N from the array's type. Another array size would
  // therefore change the file format.
  template <size_t N>
  void Flags(const std::array<bool, N>& Set) {
    for (const bool flag : Set) Value<uint8_t>(flag ? 1 : 0);
  }
  void Entries(const TConfigNameMap<int32_t>& Map) {
    Value<int32_t>(static_cast<int32_t>(Map.size()));
    for (const auto& [pattern, rights] : Map) {
      String(pattern);
      Value<int32_t>(rights);
    }
  }
  std::vector<uint8_t>& Bytes() { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
};

// Reads a body strictly: every length and count is checked against what is
// left, and a damaged body stops the read.
class TBodyReader {
 public:
  // Keeps a reference only, so Bytes has to outlive the reader.
  explicit TBodyReader(const std::vector<uint8_t>& Bytes) : FBytes(Bytes) {}

  template <class T>
  T Value() {
    // The check comes before the load and the position moves after it, so FPosition stays within
    // the body and Left() cannot wrap below zero.
    Need(sizeof(T));
    const T value = LoadUnaligned<T>(FBytes.data() + FPosition);
    FPosition += sizeof(T);
    return value;
  }
  AnsiString String() {
    const auto length = Value<int32_t>();
    if (length < 0) Damaged();
    Need(static_cast<size_t>(length));
    AnsiString text(reinterpret_cast<const char*>(FBytes.data() + FPosition), static_cast<size_t>(length));
    FPosition += static_cast<size_t>(length);
    return text;
  }
  // A count of items of at least MinimumBytes each.
  int32_t Count(size_t MinimumBytes) {
    const auto count = Value<int32_t>();
    // Dividing what is left avoids the overflow a multiplication could have. With 100 bytes left
    // and items of at least 8 bytes, a count of 12 passes and 13 is refused, before a caller
    // allocates or loops by it.
    if (count < 0 || static_cast<size_t>(count) > Left() / MinimumBytes) Damaged();
    return count;
  }
  std::vector<AnsiString> Strings() {
    // An empty string still takes the 4 bytes of its length, hence the minimum.
    std::vector<AnsiString> list(static_cast<size_t>(Count(4)));
    for (AnsiString& text : list) text = String();
    return list;
  }
  template <size_t N>
  void Flags(std::array<bool, N>& Set) {
    for (bool& flag : Set) flag = Value<uint8_t>() != 0;
  }
  void Entries(TConfigNameMap<int32_t>& Map) {
    // An entry takes at least 8 bytes: the pattern's length and the rights.
    const int32_t count = Count(8);
    for (int32_t i = 0; i < count; ++i) {
      // The pattern is read in a statement of its own because C++ leaves the order of evaluating
      // call arguments open; with both reads inside emplace the rights could be read first.
      AnsiString pattern = String();
      Map.emplace(std::move(pattern), Value<int32_t>());
    }
  }
  size_t Left() const { return FBytes.size() - FPosition; }
  [[noreturn]] static void Damaged() { throw std::runtime_error("damaged configuration body"); }

 private:
  void Need(size_t Count) const {
    if (Count > Left()) Damaged();
  }
  const std::vector<uint8_t>& FBytes;
  size_t FPosition = 0;
};

// Reads the last system error while building the text, so call it directly after the failed call,
// before another system call can change that error.
AnsiString OSFailure(std::string_view What, const AnsiString& Name) {
  return AnsiString(What) + " " + Name + " (system error " + std::to_string(LastOSError()) + ")";
}

std::vector<uint8_t> ReadWholeFile(const AnsiString& Name) {
  TFile file(OpenFileHandle(Name, {.ReadOnly = true, .Exclusive = true}));
  if (!file.IsOpen()) throw std::runtime_error(OSFailure("cannot open", Name));
  const int64_t size = FileHandleSize(file.Handle());
  // The size is checked before the buffer is allocated. An empty file passes and gives an empty
  // vector, which ReadFromFile then refuses as too short for its version.
  if (size < 0 || size > int64_t{KELVOR_CONFIG_MAX_BODY}) throw std::runtime_error("configuration file too large");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > 0 && ReadFileHandle(file.Handle(), bytes.data(), static_cast<int32_t>(size)) != size)
    throw std::runtime_error(OSFailure("cannot read", Name));
  return bytes;
}

// Writes Bytes to a new file Name (an old one of that name, left by a failed
// write, is removed first) and flushes it.
void WriteNewFile(const AnsiString& Name, const std::vector<uint8_t>& Bytes) {
  if (FileIsPresent(Name)) RemoveFile(Name);
  TFile file(CreateNewFileHandle(Name));
  if (!file.IsOpen()) throw std::runtime_error(OSFailure("cannot create", Name));
  // A short write counts as a failure. The flush and the explicit close are part of the check, so
  // an error that shows up only there still keeps ReplaceWholeFile from putting the new file in
  // place.
  if (WriteFileHandle(file.Handle(), Bytes.data(), static_cast<int32_t>(Bytes.size())) !=
          static_cast<int32_t>(Bytes.size()) ||
      !FlushFileHandle(file.Handle()) || !file.Close())
    throw std::runtime_error(OSFailure("cannot write", Name));
}

// Writes Bytes over Name in one step through a new file beside it.
void ReplaceWholeFile(const AnsiString& Name, const std::vector<uint8_t>& Bytes) {
  // The new file lies in the folder of Name, because an atomic replace works only within one file
  // system.
  const AnsiString fresh = Name + ".new";
  // Set up before the write, so that a half-written file is removed too when WriteNewFile throws.
  TUndoOnError remove([&] { RemoveFile(fresh); });
  WriteNewFile(fresh, Bytes);
  if (!ReplaceFileAtomically(fresh, Name)) throw std::runtime_error(OSFailure("cannot replace", Name));
  remove.Done();
}

}  // namespace

// Writes the newest layout only, without version conditions, as WriteToFile stamps the file with
// KELVOR_CONFIG_VERSION. A new field needs the same place in ParseBody, a condition on its first
// version there, and a higher version number. WriteToFile already holds FSection when it calls
// this, so the lock has to allow nesting.
std::vector<uint8_t> TConfiguration::BuildBody() const {
  std::lock_guard lock(FSection);
  TBodyWriter w;
  w.Strings(FSettings.AuthorizedAddresses);
  w.Strings(FSettings.BlockedAddresses);
  w.Value<uint8_t>(FSettings.DenyLogins ? 1 : 0);
  w.Value<uint16_t>(FSettings.MaxConnections);
  w.Value<uint16_t>(FSettings.Timeout);
  w.Value<uint16_t>(FSettings.DeadSessionInterval);
  w.Value<uint16_t>(FSettings.DeadSessionExpires);
  w.Value<uint16_t>(FSettings.MaxDeadSessions);
  w.String(FSettings.TemporaryDirectory);
  w.Value<int32_t>(static_cast<int32_t>(FUsers.size()));
  for (const auto& [name, user] : FUsers) {
    w.String(name);
    w.String(user.FullName);
    w.String(user.Password);
    w.String(user.Description);
    w.Value<uint8_t>(user.Administrator ? 1 : 0);
    w.Value<uint16_t>(user.MaxConnections);
  }
  w.Value<int32_t>(static_cast<int32_t>(FDatabases.size()));
  for (const auto& [name, database] : FDatabases) {
    w.String(name);
    w.String(database.Description);
    w.String(database.Path);
    w.Entries(database.AuthorizedUsers);
  }
  w.Value<int32_t>(static_cast<int32_t>(FProcedures.size()));
  for (const auto& [name, procedure] : FProcedures) {
    w.String(name);
    w.String(procedure.Description);
    w.Entries(procedure.AuthorizedUsers);
  }
  w.Value<int32_t>(static_cast<int32_t>(FEvents.size()));
  for (const auto& [name, event] : FEvents) {
    const TConfigEventSchedule& s = event.Schedule;
    w.String(name);
    w.String(s.Description);
    w.Value<uint8_t>(s.RunType);
    w.Value<double>(s.StartDate);
    w.Value<double>(s.EndDate);
    w.Value<double>(s.StartTime);
    w.Value<double>(s.EndTime);
    w.Value<uint32_t>(s.Interval);
    w.Flags(s.Days);
    w.Value<uint8_t>(s.DayOfMonth);
    w.Value<uint8_t>(s.DayOfWeek);
    w.Flags(s.Months);
    w.Value<double>(event.LastRun);
  }
  // Bytes() returns a reference, so without the move the whole body would be copied.
  return std::move(w.Bytes());
}

// Reads everything into locals and replaces the members only at the end, so a body that proves
// damaged halfway leaves the configuration as it was. Version comes from the file and tells which
// fields are present; absent ones keep the defaults of their types.
void TConfiguration::ParseBody(const std::vector<uint8_t>& Body, int64_t Version) {
  TBodyReader r(Body);
  TServerSettings settings;
  settings.AuthorizedAddresses = r.Strings();
  settings.BlockedAddresses = r.Strings();
  settings.DenyLogins = r.Value<uint8_t>() != 0;
  settings.MaxConnections = r.Value<uint16_t>();
  settings.Timeout = r.Value<uint16_t>();
  settings.DeadSessionInterval = r.Value<uint16_t>();
  settings.DeadSessionExpires = r.Value<uint16_t>();
  settings.MaxDeadSessions = r.Value<uint16_t>();
  settings.TemporaryDirectory = r.String();

  TConfigNameMap<TConfigUser> users;
  // The minimum of 17 bytes is four string lengths and the administrator byte. The connection
  // limit is left out because older bodies lack it.
  for (int32_t i = r.Count(4 * 4 + 1); i > 0; --i) {
    AnsiString name = r.String();
    TConfigUser user;
    user.FullName = r.String();
    const AnsiString password = r.String();
    // A plain password of an older file is kept as a digest from now on.
    user.Password = IsPasswordDigest(password) ? password : PasswordDigest(password);
    user.Description = r.String();
    user.Administrator = r.Value<uint8_t>() != 0;
    if (Version >= kUserMaxConnectionsFrom) user.MaxConnections = r.Value<uint16_t>();
    users.emplace(std::move(name), std::move(user));
  }
  TConfigNameMap<TConfigDatabase> databases;
  // Name, path and the count of entries; the description is not counted, as it depends on the
  // version.
  for (int32_t i = r.Count(4 * 3); i > 0; --i) {
    AnsiString name = r.String();
    TConfigDatabase database;
    if (Version >= kDatabaseDescriptionFrom) database.Description = r.String();
    database.Path = r.String();
    r.Entries(database.AuthorizedUsers);
    databases.emplace(std::move(name), std::move(database));
  }
  TConfigNameMap<TConfigProcedure> procedures;
  if (Version > kProceduresAbove) {
    for (int32_t i = r.Count(4 * 2); i > 0; --i) {
      AnsiString name = r.String();
      TConfigProcedure procedure;
      if (Version >= kProcedureDescriptionFrom) procedure.Description = r.String();
      r.Entries(procedure.AuthorizedUsers);
      procedures.emplace(std::move(name), std::move(procedure));
    }
  }
  TConfigNameMap<TConfigEvent> events;
  // The smallest event takes 74 bytes: two string lengths (8), run type (1), four dates and times
  // (32), interval (4), days (7), day of month and of week (2), months (12) and last run (8).
  // Change the sum together with the fields.
  for (int32_t i = r.Count(4 * 2 + 1 + 4 * 8 + 4 + 7 + 2 + 12 + 8); i > 0; --i) {
    AnsiString name = r.String();
    TConfigEvent event;
    TConfigEventSchedule& s = event.Schedule;
    s.Description = r.String();
    s.RunType = r.Value<uint8_t>();
    s.StartDate = r.Value<double>();
    s.EndDate = r.Value<double>();
    s.StartTime = r.Value<double>();
    s.EndTime = r.Value<double>();
    // The file holds 32 bits but only the low 16 are kept: 65541 is read as 5.
    s.Interval = static_cast<uint16_t>(r.Value<uint32_t>() & 0xFFFF);
    r.Flags(s.Days);
    s.DayOfMonth = r.Value<uint8_t>();
    s.DayOfWeek = r.Value<uint8_t>();
    r.Flags(s.Months);
    event.LastRun = r.Value<double>();
    events.emplace(std::move(name), std::move(event));
  }
  // Bytes left over mean that the body does not match the layout of its version, so nothing of it
  // is taken over.
  if (r.Left() != 0) TBodyReader::Damaged();

  std::lock_guard lock(FSection);
  FSettings = std::move(settings);
  FUsers = std::move(users);
  FDatabases = std::move(databases);
  FProcedures = std::move(procedures);
  FEvents = std::move(events);
}

// Answers true only when a file was read and parsed completely. A missing file gives the defaults
// and a damaged one the cleared state, both with false.
bool TConfiguration::ReadFromFile() {
  std::lock_guard lock(FSection);
  bool read = false;
  if (FFileName.empty() || !FileIsPresent(FFileName)) {
    SetDefault();
  } else {
    try {
      std::vector<uint8_t> bytes = ReadWholeFile(FFileName);
      // Checked before the version is loaded and before the subtractions below, which would wrap
      // for a shorter file.
      if (bytes.size() < sizeof(int64_t)) TBodyReader::Damaged();
      const auto version = LoadUnaligned<int64_t>(bytes.data());
      if (version < KELVOR_CONFIG_OLDEST_VERSION) TBodyReader::Damaged();
      // Undoes WriteToFile in reverse order: decrypt in place, then decompress. The 8 version
      // bytes in front are neither enciphered nor compressed.
      FEngine.Hooks().Decrypt(FCipher, bytes.data() + sizeof(int64_t), bytes.size() - sizeof(int64_t));
      const std::vector<uint8_t> body =
          FEngine.Hooks().Decompress(bytes.data() + sizeof(int64_t), static_cast<int32_t>(bytes.size() - 8),
                                     KELVOR_CONFIG_MAX_BODY);
      ParseBody(body, version);
      read = true;
    } catch (const std::exception&) {
      // Fails closed: default settings, but no address and no user.
      Clear();
      Log(lcError, "Configuration file corrupted or invalid, server starting using default settings");
    }
  }
  // Loading alone leaves nothing to save, so WriteToFile does not overwrite a refused file with
  // the cleared state until something marks the configuration as changed.
  FIsDirty = false;
  return read;
}

void TConfiguration::WriteToFile() {
  std::lock_guard lock(FSection);
  if (!FIsDirty || FFileName.empty()) return;
  try {
    const std::vector<uint8_t> body = BuildBody();
    // Compression comes before encryption because enciphered bytes hardly compress.
    std::vector<uint8_t> packed = FEngine.Hooks().Compress(body.data(), static_cast<int32_t>(body.size()), 9);
    FEngine.Hooks().Encrypt(FCipher, packed.data(), packed.size());
    std::vector<uint8_t> file(sizeof(int64_t));
    StoreUnaligned<int64_t>(file.data(), KELVOR_CONFIG_VERSION);
    file.insert(file.end(), packed.begin(), packed.end());
    // The present file is copied to the backup name first. If that fails, the exception skips the
    // replacement below and the present file stays as it is.
    if (FileIsPresent(FFileName))
      ReplaceWholeFile(ForceFileExtension(FFileName, KELVOR_CONFIG_EXTENSION, KELVOR_CONFIG_BACKUP_EXTENSION),
                       ReadWholeFile(FFileName));
    ReplaceWholeFile(FFileName, file);
    // Cleared only after the replacement succeeded, so a failed save is tried again at the next
    // call.
    FIsDirty = false;
  } catch (const EKELVOREngineError& e) {
    // Failures caught here are logged and not passed on; the caller can tell them only by FIsDirty
    // still being set.
    Log(lcError, "Server could not save configuration file to disk - " + e.Message());
  } catch (const std::exception& e) {
    Log(lcError, AnsiString("Server could not save configuration file to disk - ") + e.what());
  }
}

}  // namespace kelvor
