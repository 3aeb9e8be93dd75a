// The configuration's model: defaults, checks, lists and editing.
#include "clientserver/config/configuration.h"

#include <algorithm>
#include <cmath>

#include "foundation/base/blowfish.h"
#include "foundation/base/md5.h"
#include "foundation/engine/dataengine.h"
#include "foundation/os/folders.h"
#include "foundation/os/os.h"
#include "foundation/os/random.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

// Keeps the server's settings, users, databases, procedures and events in memory and answers the
// server's access questions from them. An edit of a named item takes FSection, looks the name up,
// returns false when it is unknown or already taken, and otherwise alters the map and calls
// Changed, which marks the configuration dirty and writes it out. Connection counts and the state
// of a running event change without that write. Access checks combine the administrator flag with
// the rights of the first user entry whose pattern fits. Passwords come in as text and are stored
// as salted digests, which LoginUser recomputes to compare.
constexpr std::string_view kDigestPrefix = "MD5$";
// The round count is not part of the stored text, so changing it makes existing digests stop
// matching their passwords.
constexpr int kDigestRounds = 4096;
// Eight bytes give 16 hex digits of salt. IsPasswordDigest tests for that exact length, so under
// another value the digests already stored would no longer be recognised and would be compared as
// plain text.
constexpr size_t kSaltBytes = 8;

// Two digits a byte, high half first: 0x3F gives "3f". The fixed width keeps the salt at 16 and
// the digest at 32 characters, which IsPasswordDigest and PasswordMatches count on.
AnsiString HexOf(const uint8_t* Bytes, size_t Count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  AnsiString text;
  for (size_t i = 0; i < Count; ++i) {
    text += kDigits[Bytes[i] >> 4];
    text += kDigits[Bytes[i] & 15];
  }
  return text;
}

// The digest of salt and password, strengthened by repetition.
AnsiString SaltedDigest(std::string_view SaltHex, std::string_view Password) {
  // The salt goes in as its hex text, not as raw bytes, so PasswordMatches can pass on the piece
  // it cuts from the stored value unchanged.
  AnsiString material(SaltHex);
  material += Password;
  TMD5Digest digest;
  MD5String(material, digest);
  // Starts at 1 because the first digest is made above: 1 + 4095 gives 4096 MD5 runs. A further
  // run hashes the 16 raw bytes of the last digest followed by salt and password.
  for (int round = 1; round < kDigestRounds; ++round) {
    // The explicit length keeps zero bytes inside the digest; taken as a C string it would be cut
    // short at the first one.
    AnsiString next(reinterpret_cast<const char*>(&digest), sizeof digest);
    next += material;
    MD5String(next, digest);
  }
  return HexOf(reinterpret_cast<const uint8_t*>(&digest), sizeof digest);
}

// Equal texts, in time that does not depend on where they differ.
bool SameSecret(std::string_view A, std::string_view B) {
  // A difference in length is recorded at the start, since the loop compares just the common part:
  // "abc" and "abcd" agree in three characters and still come out unequal.
  uint8_t difference = A.size() == B.size() ? 0 : 1;
  const size_t count = std::min(A.size(), B.size());
  // The OR keeps a difference once it is seen while the loop runs on; an early return would end
  // the constant timing.
  for (size_t i = 0; i < count; ++i) difference |= static_cast<uint8_t>(A[i] ^ B[i]);
  return difference == 0;
}

// Client addresses and user names both pass through here, so a change of the matching flags alters
// the address lists and the rights entries alike.
bool IsWildcardMatch(const AnsiString& Name, const AnsiString& Pattern) {
  return MatchWildcard(Name, Pattern, false, false);
}

template <class TMap>
void AppendNames(const TMap& Map, std::vector<AnsiString>& List) {
  // Adds to what List already holds; a caller wanting just these names passes an empty list.
  for (const auto& [name, item] : Map) List.push_back(name);
}

// The rights of the first entry (in entry order) whose pattern matches.
const int32_t* MatchEntry(const TConfigNameMap<int32_t>& Entries, const AnsiString& UserName) {
  // Rights of several matching entries are not merged: if the first match holds 1 and a later one
  // 3, the result is 1. The pointer leads into the map and is good until that entry is erased.
  for (const auto& [pattern, rights] : Entries)
    if (IsWildcardMatch(UserName, pattern)) return &rights;
  return nullptr;
}

// No match and a match with rights 0 both give 0 here; MatchDatabaseUser calls MatchEntry itself
// to tell the two apart.
int32_t AuthorizeIn(const TConfigNameMap<int32_t>& Entries, const AnsiString& UserName) {
  const int32_t* rights = MatchEntry(Entries, UserName);
  return rights != nullptr ? *rights : 0;
}

// The stored form of a database path: every "/" a "\".
AnsiString StoredPath(const AnsiString& Path) {
  AnsiString stored = Path;
  std::replace(stored.begin(), stored.end(), '/', '\\');
  return stored;
}

// An empty path passes; any other must be a folder or be made one.
bool DirectoryUsable(const AnsiString& Path) {
  if (Path.empty()) return true;
  const AnsiString absolute = AbsolutePath(Path);
  // A missing folder is created here, before the calling edit has changed its map. The path is
  // resolved with AbsolutePath, as CheckForDatabase does when it hands the folder out.
  return FolderExists(absolute) || ForceFolders(absolute);
}

}  // namespace

bool TConfigNameLess::operator()(const AnsiString& A, const AnsiString& B) const {
  // Two names that differ in letter case alone are one key, so "Admin" and "ADMIN" find the same
  // user. The key keeps the spelling it was first added with, since the modify methods change just
  // the value.
  return CompareTextAnsi(A, B) < 0;
}

int32_t TConfigDatabase::Authorize(const AnsiString& UserName) const { return AuthorizeIn(AuthorizedUsers, UserName); }
int32_t TConfigProcedure::Authorize(const AnsiString& UserName) const {
  return AuthorizeIn(AuthorizedUsers, UserName);
}

AnsiString PasswordDigest(std::string_view Password) {
  uint8_t salt[kSaltBytes];
  // Without random bytes no digest is made. AddUser and ModifyUser call this before they touch the
  // stored user, so the exception leaves the user map as it was.
  if (!SecureRandomBytes(salt, sizeof salt)) throw std::runtime_error("no secure random source for a password salt");
  const AnsiString saltHex = HexOf(salt, sizeof salt);
  // Gives 4 + 16 + 1 + 32 = 53 characters: prefix, salt, "$" and digest. The salt stays readable
  // because a later check needs it to repeat the calculation.
  return AnsiString(kDigestPrefix) + saltHex + "$" + SaltedDigest(saltHex, Password);
}

bool IsPasswordDigest(std::string_view Stored) {
  // Tests the form alone: 53 characters, the prefix, and "$" at index 4 + 16 = 20; the hex digits
  // are not examined. The size test comes first, so the index is in range when it is read.
  return Stored.size() == kDigestPrefix.size() + 2 * kSaltBytes + 1 + 32 && Stored.substr(0, 4) == kDigestPrefix &&
         Stored[kDigestPrefix.size() + 2 * kSaltBytes] == '$';
}

bool PasswordMatches(std::string_view Stored, std::string_view Password) {
  if (!IsPasswordDigest(Stored)) return SameSecret(Stored, Password);
  // Indexes 4 to 19 hold the salt, 20 the "$" and 21 to 52 the digest. Both views point into
  // Stored and copy nothing.
  const std::string_view saltHex = Stored.substr(kDigestPrefix.size(), 2 * kSaltBytes);
  const std::string_view digest = Stored.substr(kDigestPrefix.size() + 2 * kSaltBytes + 1);
  // The recomputed text is a temporary that lives until the whole return expression ends, long
  // enough for the view SameSecret takes of it.
  return SameSecret(SaltedDigest(saltHex, Password), digest);
}

// ---- Construction and defaults ----------------------------------------------------------

TConfiguration::TConfiguration(TDataEngine& Engine, TLogWriter Log) : FEngine(Engine), FLog(std::move(Log)) {
  // Construction reads no file; the owner sets the file name and calls ReadFromFile. Engine is
  // held by reference and has to outlive this object, since SetPassword goes back to its hooks.
  SetPassword(Engine.DefaultPassword());
  Clear();
}

TConfiguration::~TConfiguration() = default;

void TConfiguration::Log(TLogCategory Category, const AnsiString& Text) const {
  // An empty writer is allowed; the entry is then dropped.
  if (FLog) FLog(Category, leConfiguration, Text, {});
}

// Leaves the file name, the key, the initial administrator password and the dirty flag alone. It
// takes no lock itself, so outside construction the caller must hold FSection.
void TConfiguration::Clear() {
  FSettings = TServerSettings{};
  // A fresh TServerSettings has no folder set, so the system's temporary folder is filled in
  // separately.
  FSettings.TemporaryDirectory = TempDirectoryText();
  FUsers.clear();
  FDatabases.clear();
  FProcedures.clear();
  FEvents.clear();
}

void TConfiguration::SetDefault() {
  Clear();
  // Clear leaves the authorised list empty, and with an empty list CheckIPAddress refuses every
  // address; this pattern opens the server to clients.
  FSettings.AuthorizedAddresses.push_back("*");
  // With no initial password no user is made, and LoginUser then fails for any name until a user
  // is added.
  if (!FInitialAdminPassword.empty()) {
    TConfigUser admin;
    admin.FullName = "Server Administrator";
    admin.Password = PasswordDigest(FInitialAdminPassword);
    admin.Description =
        "Default Administrator - For security reasons please remove after establishing existing users and "
        "administrators";
    admin.Administrator = true;
    admin.MaxConnections = 100;
    FUsers.emplace("Admin", std::move(admin));
  }
}

void TConfiguration::SetFileName(const AnsiString& Value) {
  std::lock_guard lock(FSection);
  FFileName = Value;
}

void TConfiguration::SetPassword(const AnsiString& Value) {
  std::lock_guard lock(FSection);
  // FCipher is tested as well because the first call must build a cipher even when Value equals
  // the FPassword of a new object. Later, an unchanged password keeps the cipher already in use.
  if (FCipher && Value == FPassword) return;
  FPassword = Value;
  TMD5Digest digest;
  MD5String(FPassword, digest);
  FCipher = FEngine.Hooks().CryptoInit(&digest, sizeof digest);
  // The digest is the key of the file, so the copy on the stack is overwritten once CryptoInit has
  // taken it.
  WipeBytes(&digest, sizeof digest);
}

void TConfiguration::SetInitialAdminPassword(const AnsiString& Value) {
  std::lock_guard lock(FSection);
  FInitialAdminPassword = Value;
}

bool TConfiguration::IsDirty() const {
  std::lock_guard lock(FSection);
  return FIsDirty;
}

// Call it with FSection held and the change already in place, because the configuration is written
// as it then stands. The flag is set first, since WriteToFile writes just when dirty. A failed
// write is not passed back: the edit still returns true, its change is in force in memory, and the
// flag stays set for a later write.
void TConfiguration::Changed() {
  FIsDirty = true;
  WriteToFile();
}

void TConfiguration::CheckTemporaryDirectory() {
  std::lock_guard lock(FSection);
  if (FSettings.TemporaryDirectory.empty()) {
    // The folder filled in here does not set the dirty flag, so it reaches the file with the next
    // edit that writes.
    FSettings.TemporaryDirectory = TempDirectoryText();
    return;
  }
  if (!FolderExists(FSettings.TemporaryDirectory)) ForceFolders(FSettings.TemporaryDirectory);
}

// ---- Checks -----------------------------------------------------------------------------

bool TConfiguration::CheckIPAddress(const AnsiString& RemoteIPAddress) const {
  std::lock_guard lock(FSection);
  const auto matches = [&](const AnsiString& Pattern) { return IsWildcardMatch(RemoteIPAddress, Pattern); };
  // A block wins over an authorisation. An empty authorised list admits nobody, while an empty
  // blocked list stops nobody.
  return std::any_of(FSettings.AuthorizedAddresses.begin(), FSettings.AuthorizedAddresses.end(), matches) &&
         std::none_of(FSettings.BlockedAddresses.begin(), FSettings.BlockedAddresses.end(), matches);
}

bool TConfiguration::LoginUser(const AnsiString& UserToLogin, const AnsiString& PasswordToUse) const {
  std::lock_guard lock(FSection);
  const auto user = FUsers.find(UserToLogin);
  // An unknown user and a wrong password give the same answer. Success does not count a
  // connection; CheckUserMaxConnections does that.
  return user != FUsers.end() && PasswordMatches(user->second.Password, PasswordToUse);
}

bool TConfiguration::CheckForAdministrator(const AnsiString& UserName) const {
  std::lock_guard lock(FSection);
  const auto user = FUsers.find(UserName);
  return user != FUsers.end() && user->second.Administrator;
}

bool TConfiguration::CheckUserMaxConnections(const AnsiString& UserName) {
  std::lock_guard lock(FSection);
  const auto user = FUsers.find(UserName);
  // With a limit of 2 and 1 connection counted, 1 + 1 > 2 is false and the count becomes 2; the
  // next call sees 3 > 2 and refuses. A limit of 0 refuses at once. The sum is made in int, so a
  // count of 65535 does not wrap to 0.
  if (user == FUsers.end() || user->second.CurConnections + 1 > user->second.MaxConnections) return false;
  ++user->second.CurConnections;
  return true;
}

void TConfiguration::DisconnectUser(const AnsiString& UserName) {
  std::lock_guard lock(FSection);
  const auto user = FUsers.find(UserName);
  // A user deleted and added again starts at 0 while older connections may still end; the test for
  // > 0 keeps the count from wrapping to 65535.
  if (user != FUsers.end() && user->second.CurConnections > 0) --user->second.CurConnections;
}

bool TConfiguration::CheckForDatabase(const AnsiString& UserName, const AnsiString& DatabaseName,
                                      AnsiString& DataPath) const {
  std::lock_guard lock(FSection);
  const auto database = FDatabases.find(DatabaseName);
  if (database == FDatabases.end()) return false;
  // Bit 0 is the right to read. CheckForAdministrator takes FSection a second time, which works
  // because the mutex is recursive.
  if (!CheckForAdministrator(UserName) && (database->second.Authorize(UserName) & (1 << 0)) == 0) return false;
  // Set on success alone; when the result is false, DataPath keeps the caller's value.
  DataPath = AbsolutePath(database->second.Path);
  return true;
}

int32_t TConfiguration::GetDatabaseRights(const AnsiString& UserName, const AnsiString& DatabaseName) const {
  std::lock_guard lock(FSection);
  // The administrator test comes before the lookup, so an administrator gets 0x7FF even for an
  // unknown database name; DatabaseExists answers whether there is one.
  if (CheckForAdministrator(UserName)) return GetAdminRights();
  const auto database = FDatabases.find(DatabaseName);
  return database == FDatabases.end() ? 0 : database->second.Authorize(UserName);
}

bool TConfiguration::CheckForProcedure(const AnsiString& UserName, const AnsiString& ProcedureName) const {
  std::lock_guard lock(FSection);
  const auto procedure = FProcedures.find(ProcedureName);
  // Existence is tested first, so an unknown procedure is refused to administrators too.
  if (procedure == FProcedures.end()) return false;
  return CheckForAdministrator(UserName) || (procedure->second.Authorize(UserName) & KELVOR_PROCEDURE_EXECUTE) != 0;
}

bool TConfiguration::DatabaseExists(const AnsiString& DatabaseName) const {
  std::lock_guard lock(FSection);
  return FDatabases.contains(DatabaseName);
}

bool TConfiguration::MatchDatabaseUser(const AnsiString& DatabaseName, const AnsiString& UserName,
                                       int32_t& Rights) const {
  std::lock_guard lock(FSection);
  const auto database = FDatabases.find(DatabaseName);
  if (database == FDatabases.end()) return false;
  const int32_t* rights = MatchEntry(database->second.AuthorizedUsers, UserName);
  // False means that no pattern fits; a fitting entry with rights 0 returns true and sets Rights
  // to 0. The administrator flag plays no part here.
  if (rights == nullptr) return false;
  Rights = *rights;
  return true;
}

// ---- Lists ------------------------------------------------------------------------------

void TConfiguration::GetUserList(std::vector<AnsiString>& List) const {
  std::lock_guard lock(FSection);
  AppendNames(FUsers, List);
}

void TConfiguration::GetDatabaseList(const AnsiString& UserName, bool CheckForAdmin,
                                     std::vector<AnsiString>& List) const {
  std::lock_guard lock(FSection);
  // Worked out once for the whole loop. With CheckForAdmin false the list is not filtered and
  // UserName is not used.
  const bool all = !CheckForAdmin || CheckForAdministrator(UserName);
  for (const auto& [name, database] : FDatabases)
    if (all || (database.Authorize(UserName) & 1) != 0) List.push_back(name);
}

void TConfiguration::GetAllDatabaseList(std::vector<AnsiString>& List) const {
  std::lock_guard lock(FSection);
  AppendNames(FDatabases, List);
}

bool TConfiguration::GetDatabaseUserList(const AnsiString& DatabaseName, std::vector<AnsiString>& List) const {
  std::lock_guard lock(FSection);
  const auto database = FDatabases.find(DatabaseName);
  // False means an unknown database; a known one without entries returns true and adds nothing.
  // The names added are the patterns as entered, not the users they match.
  if (database == FDatabases.end()) return false;
  AppendNames(database->second.AuthorizedUsers, List);
  return true;
}

void TConfiguration::GetProcedureList(const AnsiString& UserName, bool CheckForAdmin,
                                      std::vector<AnsiString>& List) const {
  std::lock_guard lock(FSection);
  // Same rule as in GetDatabaseList, with the right to run in place of the right to read.
  const bool all = !CheckForAdmin || CheckForAdministrator(UserName);
  for (const auto& [name, procedure] : FProcedures)
    if (all || (procedure.Authorize(UserName) & KELVOR_PROCEDURE_EXECUTE) != 0) List.push_back(name);
}

void TConfiguration::GetAllProcedureList(std::vector<AnsiString>& List) const {
  std::lock_guard lock(FSection);
  AppendNames(FProcedures, List);
}

bool TConfiguration::GetProcedureUserList(const AnsiString& ProcedureName, std::vector<AnsiString>& List) const {
  std::lock_guard lock(FSection);
  const auto procedure = FProcedures.find(ProcedureName);
  if (procedure == FProcedures.end()) return false;
  AppendNames(procedure->second.AuthorizedUsers, List);
  return true;
}

void TConfiguration::GetEventList(std::vector<AnsiString>& List) const {
  std::lock_guard lock(FSection);
  AppendNames(FEvents, List);
}

// ---- Users ------------------------------------------------------------------------------

bool TConfiguration::AddUser(const AnsiString& UserName, const AnsiString& UserPassword,
                             const AnsiString& UserDescription, bool IsAdministrator, uint16_t MaxConnect) {
  std::lock_guard lock(FSection);
  if (FUsers.contains(UserName)) return false;
  TConfigUser user;
  // The full name is not a parameter and stays empty for a user added here.
  user.Password = PasswordDigest(UserPassword);
  user.Description = UserDescription;
  user.Administrator = IsAdministrator;
  user.MaxConnections = MaxConnect;
  FUsers.emplace(UserName, std::move(user));
  Changed();
  return true;
}

bool TConfiguration::ModifyUser(const AnsiString& UserName, const AnsiString& UserPassword,
                                const AnsiString& UserDescription, bool IsAdministrator, uint16_t MaxConnect) {
  std::lock_guard lock(FSection);
  const auto user = FUsers.find(UserName);
  if (user == FUsers.end()) return false;
  // The digest is made before the other fields are assigned, so a failure of the random source
  // leaves the user unchanged. The password is replaced whatever else changes, while the full name
  // and the count of current connections are kept.
  user->second.Password = PasswordDigest(UserPassword);
  user->second.Description = UserDescription;
  user->second.Administrator = IsAdministrator;
  user->second.MaxConnections = MaxConnect;
  Changed();
  return true;
}

bool TConfiguration::ModifyUserPassword(const AnsiString& UserName, const AnsiString& UserPassword) {
  std::lock_guard lock(FSection);
  const auto user = FUsers.find(UserName);
  if (user == FUsers.end()) return false;
  user->second.Password = PasswordDigest(UserPassword);
  Changed();
  return true;
}

bool TConfiguration::DeleteUser(const AnsiString& UserName) {
  std::lock_guard lock(FSection);
  // Entries for this name in databases and procedures stay, because they are patterns and not
  // links to a user.
  if (FUsers.erase(UserName) == 0) return false;
  Changed();
  return true;
}

bool TConfiguration::GetUser(const AnsiString& UserName, AnsiString& UserDescription, bool& IsAdministrator,
                             uint16_t& MaxConnect) const {
  std::lock_guard lock(FSection);
  const auto user = FUsers.find(UserName);
  if (user == FUsers.end()) return false;
  UserDescription = user->second.Description;
  IsAdministrator = user->second.Administrator;
  MaxConnect = user->second.MaxConnections;
  return true;
}

// ---- Databases --------------------------------------------------------------------------

bool TConfiguration::AddDatabase(const AnsiString& DatabaseName, const AnsiString& DatabaseDescription,
                                 const AnsiString& DataPath, bool& DirectoryError) {
  std::lock_guard lock(FSection);
  DirectoryError = false;
  // A taken name is refused before DirectoryUsable runs, so no folder is created for it. With a
  // false result, DirectoryError tells the two causes apart: false for the name, true for the
  // folder.
  if (FDatabases.contains(DatabaseName)) return false;
  if (!DirectoryUsable(DataPath)) {
    DirectoryError = true;
    return false;
  }
  TConfigDatabase database;
  database.Path = StoredPath(DataPath);
  database.Description = DatabaseDescription;
  FDatabases.emplace(DatabaseName, std::move(database));
  Changed();
  return true;
}

bool TConfiguration::ModifyDatabase(const AnsiString& DatabaseName, const AnsiString& DatabaseDescription,
                                    const AnsiString& DataPath, bool& DirectoryError) {
  std::lock_guard lock(FSection);
  DirectoryError = false;
  const auto database = FDatabases.find(DatabaseName);
  // As in AddDatabase, the name is settled before a folder may be created; false with
  // DirectoryError false means an unknown database here.
  if (database == FDatabases.end()) return false;
  if (!DirectoryUsable(DataPath)) {
    DirectoryError = true;
    return false;
  }
  // The database's user entries are kept. Data in the earlier folder is neither moved nor removed
  // by this step.
  database->second.Path = StoredPath(DataPath);
  database->second.Description = DatabaseDescription;
  Changed();
  return true;
}

bool TConfiguration::DeleteDatabase(const AnsiString& DatabaseName) {
  std::lock_guard lock(FSection);
  // The user entries go with the database; the data folder on disk is left as it is.
  if (FDatabases.erase(DatabaseName) == 0) return false;
  Changed();
  return true;
}

bool TConfiguration::GetDatabase(const AnsiString& DatabaseName, AnsiString& DatabaseDescription,
                                 AnsiString& DataPath) const {
  std::lock_guard lock(FSection);
  const auto database = FDatabases.find(DatabaseName);
  if (database == FDatabases.end()) return false;
  DatabaseDescription = database->second.Description;
  // The path in its stored form, so a relative one comes back relative; CheckForDatabase gives the
  // absolute one.
  DataPath = database->second.Path;
  return true;
}

namespace {

// The user-entry operations shared by databases and procedures.
enum class TEntryChange { Add, Modify, Delete };

bool ChangeEntry(TConfigNameMap<int32_t>& Entries, const AnsiString& AuthorizedUser, int32_t Rights,
                 TEntryChange Change) {
  // The pattern is looked up as a key, not matched as a wildcard: changing "*" touches that one
  // entry and not those it would cover. Rights are stored as given, with no check of the bits.
  const auto entry = Entries.find(AuthorizedUser);
  switch (Change) {
    case TEntryChange::Add:
      if (entry != Entries.end()) return false;
      Entries.emplace(AuthorizedUser, Rights);
      return true;
    case TEntryChange::Modify:
      if (entry == Entries.end()) return false;
      entry->second = Rights;
      return true;
    case TEntryChange::Delete:
      if (entry == Entries.end()) return false;
      Entries.erase(entry);
      return true;
  }
  // Reached just for a value outside the three cases, which then changes nothing.
  return false;
}

template <class TItem>
bool ChangeItemEntry(TConfigNameMap<TItem>& Items, const AnsiString& ItemName, const AnsiString& AuthorizedUser,
                     int32_t Rights, TEntryChange Change) {
  const auto item = Items.find(ItemName);
  // An unknown item and a refused entry both give false, so the caller cannot tell which it was.
  // The && keeps item from being read when it is the end of the map.
  return item != Items.end() && ChangeEntry(item->second.AuthorizedUsers, AuthorizedUser, Rights, Change);
}

template <class TItem>
bool GetItemEntry(const TConfigNameMap<TItem>& Items, const AnsiString& ItemName, const AnsiString& AuthorizedUser,
                  int32_t& Rights) {
  const auto item = Items.find(ItemName);
  if (item == Items.end()) return false;
  const auto entry = item->second.AuthorizedUsers.find(AuthorizedUser);
  // Rights is left untouched on both failures. This finds the entry with exactly this pattern,
  // whereas MatchDatabaseUser finds the one that applies to a user.
  if (entry == item->second.AuthorizedUsers.end()) return false;
  Rights = entry->second;
  return true;
}

}  // namespace

bool TConfiguration::AddDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser,
                                     int32_t RightsToAssign) {
  std::lock_guard lock(FSection);
  // Changed is skipped when the entry was refused, so a failed edit does not rewrite the file. The
  // other entry edits follow the same order.
  if (!ChangeItemEntry(FDatabases, DatabaseName, AuthorizedUser, RightsToAssign, TEntryChange::Add)) return false;
  Changed();
  return true;
}

bool TConfiguration::ModifyDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser,
                                        int32_t RightsToAssign) {
  std::lock_guard lock(FSection);
  if (!ChangeItemEntry(FDatabases, DatabaseName, AuthorizedUser, RightsToAssign, TEntryChange::Modify))
    return false;
  Changed();
  return true;
}

bool TConfiguration::DeleteDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser) {
  std::lock_guard lock(FSection);
  if (!ChangeItemEntry(FDatabases, DatabaseName, AuthorizedUser, 0, TEntryChange::Delete)) return false;
  Changed();
  return true;
}

bool TConfiguration::GetDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser,
                                     int32_t& UserRights) const {
  std::lock_guard lock(FSection);
  return GetItemEntry(FDatabases, DatabaseName, AuthorizedUser, UserRights);
}

// ---- Procedures -------------------------------------------------------------------------

bool TConfiguration::AddProcedure(const AnsiString& ProcedureName, const AnsiString& ProcedureDescription) {
  std::lock_guard lock(FSection);
  if (FProcedures.contains(ProcedureName)) return false;
  // A new procedure has no user entries, so just administrators can run it until AddProcedureUser
  // grants the right.
  TConfigProcedure procedure;
  procedure.Description = ProcedureDescription;
  FProcedures.emplace(ProcedureName, std::move(procedure));
  Changed();
  return true;
}

bool TConfiguration::ModifyProcedure(const AnsiString& ProcedureName, const AnsiString& ProcedureDescription) {
  std::lock_guard lock(FSection);
  const auto procedure = FProcedures.find(ProcedureName);
  if (procedure == FProcedures.end()) return false;
  // The user entries stay as they are; the description is the one thing replaced.
  procedure->second.Description = ProcedureDescription;
  Changed();
  return true;
}

bool TConfiguration::DeleteProcedure(const AnsiString& ProcedureName) {
  std::lock_guard lock(FSection);
  // The procedure's user entries are erased along with it.
  if (FProcedures.erase(ProcedureName) == 0) return false;
  Changed();
  return true;
}

bool TConfiguration::GetProcedure(const AnsiString& ProcedureName, AnsiString& ProcedureDescription) const {
  std::lock_guard lock(FSection);
  const auto procedure = FProcedures.find(ProcedureName);
  if (procedure == FProcedures.end()) return false;
  ProcedureDescription = procedure->second.Description;
  return true;
}

bool TConfiguration::AddProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser,
                                      int32_t RightsToAssign) {
  std::lock_guard lock(FSection);
  // CheckForProcedure looks at bit 0 alone, so an entry with rights 0 is stored but grants
  // nothing; being a match, it can also hide a later entry that would grant the right.
  if (!ChangeItemEntry(FProcedures, ProcedureName, AuthorizedUser, RightsToAssign, TEntryChange::Add)) return false;
  Changed();
  return true;
}

bool TConfiguration::ModifyProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser,
                                         int32_t RightsToAssign) {
  std::lock_guard lock(FSection);
  if (!ChangeItemEntry(FProcedures, ProcedureName, AuthorizedUser, RightsToAssign, TEntryChange::Modify))
    return false;
  Changed();
  return true;
}

bool TConfiguration::DeleteProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser) {
  std::lock_guard lock(FSection);
  if (!ChangeItemEntry(FProcedures, ProcedureName, AuthorizedUser, 0, TEntryChange::Delete)) return false;
  Changed();
  return true;
}

bool TConfiguration::GetProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser,
                                      int32_t& UserRights) const {
  std::lock_guard lock(FSection);
  return GetItemEntry(FProcedures, ProcedureName, AuthorizedUser, UserRights);
}

// ---- Events -----------------------------------------------------------------------------

bool TConfiguration::AddEvent(const AnsiString& EventName, const TConfigEventSchedule& Schedule) {
  std::lock_guard lock(FSection);
  if (FEvents.contains(EventName)) return false;
  // The other members take their defaults: last run 0, which stands for never, and no run in
  // progress.
  FEvents.emplace(EventName, TConfigEvent{Schedule});
  Changed();
  return true;
}

bool TConfiguration::ModifyEvent(const AnsiString& EventName, const TConfigEventSchedule& Schedule) {
  std::lock_guard lock(FSection);
  const auto event = FEvents.find(EventName);
  if (event == FEvents.end()) return false;
  event->second.Schedule = Schedule;
  Changed();
  return true;
}

bool TConfiguration::DeleteEvent(const AnsiString& EventName) {
  std::lock_guard lock(FSection);
  if (FEvents.erase(EventName) == 0) return false;
  Changed();
  return true;
}

bool TConfiguration::GetEvent(const AnsiString& EventName, TConfigEvent& Event) const {
  std::lock_guard lock(FSection);
  const auto event = FEvents.find(EventName);
  if (event == FEvents.end()) return false;
  // Hands out a copy, including the run state that is not stored in the file, so the caller may
  // use it after the lock is released.
  Event = event->second;
  return true;
}

bool TConfiguration::ModifyEventInProgress(const AnsiString& EventName, bool EventInProgress, double Now) {
  std::lock_guard lock(FSection);
  const auto event = FEvents.find(EventName);
  if (event == FEvents.end()) return false;
  TConfigEvent& e = event->second;
  e.InProgress = EventInProgress;
  // Ending a run clears the flag and keeps StartRun, so ModifyEventLastRun can still read it
  // afterwards.
  if (!EventInProgress) return true;
  const uint8_t runType = e.Schedule.RunType;
  if (runType == rtHourly || runType == rtMinute) {
    e.StartRun = Now;
  } else {
    // Whole days and the time of day, for dates on and after day 0.
    const double today = std::floor(Now);
    // Drops the date part of the start time: 36526.5 becomes 0.5, which is noon.
    const double startTime = e.Schedule.StartTime - std::floor(e.Schedule.StartTime);
    const double timeOfDay = Now - today;
    // With a start time of 0.5, Now = 100.75 gives 100.5. Now = 100.25 is before noon, so the run
    // belongs to the day before: 99 + 0.5 = 99.5.
    e.StartRun = (timeOfDay < startTime ? today - 1 : today) + startTime;
  }
  return true;
}

bool TConfiguration::ModifyEventLastRun(const AnsiString& EventName) {
  std::lock_guard lock(FSection);
  const auto event = FEvents.find(EventName);
  if (event == FEvents.end()) return false;
  // Takes the start fixed by ModifyEventInProgress, so that call with true has to come first; with
  // no run begun since the event was loaded, StartRun is still 0. Unlike the progress flag, this
  // is written to the file.
  event->second.LastRun = event->second.StartRun;
  Changed();
  return true;
}

// ---- Server settings --------------------------------------------------------------------

TServerSettings TConfiguration::GetServer() const {
  std::lock_guard lock(FSection);
  return FSettings;
}

void TConfiguration::ModifyServer(const TServerSettings& Settings) {
  std::lock_guard lock(FSection);
  // The whole structure is replaced, so to change one setting start from the copy GetServer
  // returns; a field left at its default would overwrite the present value. The temporary folder
  // is not created here; CheckTemporaryDirectory does that.
  FSettings = Settings;
  Changed();
}

// This and the readers below lock for one value each. Settings that must agree with one another
// are better taken together from GetServer, as an edit may fall between two calls.
uint16_t TConfiguration::Timeout() const {
  std::lock_guard lock(FSection);
  return FSettings.Timeout;
}
uint16_t TConfiguration::MaxConnections() const {
  std::lock_guard lock(FSection);
  return FSettings.MaxConnections;
}
bool TConfiguration::DenyLogins() const {
  std::lock_guard lock(FSection);
  return FSettings.DenyLogins;
}
uint16_t TConfiguration::DeadSessionInterval() const {
  std::lock_guard lock(FSection);
  return FSettings.DeadSessionInterval;
}
uint16_t TConfiguration::DeadSessionExpires() const {
  std::lock_guard lock(FSection);
  return FSettings.DeadSessionExpires;
}
uint16_t TConfiguration::MaxDeadSessions() const {
  std::lock_guard lock(FSection);
  return FSettings.MaxDeadSessions;
}
AnsiString TConfiguration::TemporaryDirectory() const {
  std::lock_guard lock(FSection);
  // Returned by value, so the text stays valid when another thread replaces the settings after the
  // lock is released.
  return FSettings.TemporaryDirectory;
}

}  // namespace kelvor
