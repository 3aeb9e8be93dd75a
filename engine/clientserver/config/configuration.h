// The database server's configuration: which client addresses may connect,
// the connection and dead-session limits, the temporary folder, the users
// with their passwords and administrator flags, the published databases with
// each user's rights on them, the server procedures with their rights, and the
// scheduled events. It lives in one file (layout in configfile.h), read once
// when the server is made and written again after every change.
//
// Names of users, databases, procedures and events compare without letter
// case; passwords with it. A user entry of a database or procedure is a
// wildcard pattern over user names ("*" grants every user).
//
// Passwords are kept as salted digests (the file holds the digest, never the
// text) and are checked against the password a client sends at login; a file
// of the older kind with a plain password is taken in and kept as a digest
// from then on. No password is ever handed out again.
//
// A file that cannot be read (damaged, written under another key, of an
// unknown version) fails closed: the server starts with the default settings
// but with no address allowed and no user, and logs why. Only a missing file
// gives the defaults of a fresh server: every address allowed, and the user
// "Admin" when the host supplies an initial administrator password.
//
// One re-entrant lock guards everything; a change writes the file inside it.
// The lock is never held while the server's session list lock is taken.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <type_traits>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/engine/hooks.h"
#include "foundation/engine/serverinterface.h"
#include "clientserver/config/logrecord.h"

namespace kelvor {

class TDataEngine;

// Orders names as the server compares them: without letter case.
struct TConfigNameLess {
  bool operator()(const AnsiString& A, const AnsiString& B) const;
};
template <class T>
using TConfigNameMap = std::map<AnsiString, T, TConfigNameLess>;

// Element 0 is Sunday (the schedule's day 1) ... element 6 Saturday.
using TConfigDays = std::array<bool, 7>;
// Element 0 is January.
using TConfigMonths = std::array<bool, 12>;

// Rights on a database: bit n for the right of ordinal n (drRead 0 ...
// drRestore 10); on a procedure bit 0 is the right to run it.
inline constexpr int32_t KELVOR_ALL_DATABASE_RIGHTS = 0x7FF;
inline constexpr int32_t KELVOR_PROCEDURE_EXECUTE = 1;

struct TConfigUser {
  AnsiString FullName;
  // The salted digest of the password (see PasswordDigest).
  AnsiString Password;
  AnsiString Description;
  bool Administrator = false;
  uint16_t MaxConnections = 100;
  // Connections now counted for the user; not stored.
  uint16_t CurConnections = 0;
};

struct TConfigDatabase {
  // The data folder as given, every "/" turned into "\".
  AnsiString Path;
  AnsiString Description;
  TConfigNameMap<int32_t> AuthorizedUsers;
  // The rights of the first entry (in entry order) whose pattern matches.
  int32_t Authorize(const AnsiString& UserName) const;
};

struct TConfigProcedure {
  AnsiString Description;
  TConfigNameMap<int32_t> AuthorizedUsers;
  int32_t Authorize(const AnsiString& UserName) const;
};

enum TEventRunType : uint8_t { rtOnce = 0, rtHourly = 1, rtDaily = 2, rtWeekly = 3, rtMonthly = 4, rtMinute = 5 };

// One scheduled event's schedule (its meaning is the event checker's), as
// every road of the server's administration carries it.
using TConfigEventSchedule = TEventSchedule;
static_assert(std::is_same_v<decltype(TConfigEventSchedule::Days), TConfigDays> &&
              std::is_same_v<decltype(TConfigEventSchedule::Months), TConfigMonths>);

struct TConfigEvent {
  TConfigEventSchedule Schedule;
  double LastRun = 0;  // start of the last completed run; 0: never
  bool InProgress = false;  // not stored
  double StartRun = 0;      // not stored
};

// The server settings and the two address lists.
struct TServerSettings {
  bool DenyLogins = false;
  uint16_t MaxConnections = 5;
  uint16_t Timeout = 300;
  uint16_t DeadSessionInterval = 30;
  uint16_t DeadSessionExpires = 43200;
  uint16_t MaxDeadSessions = 64;
  AnsiString TemporaryDirectory;
  std::vector<AnsiString> AuthorizedAddresses;
  std::vector<AnsiString> BlockedAddresses;
  bool operator==(const TServerSettings&) const = default;
};

// A salted digest of a password as the configuration keeps it; and whether a
// password matches one (a stored value not in digest form is compared as the
// plain password of an older file).
AnsiString PasswordDigest(std::string_view Password);
bool IsPasswordDigest(std::string_view Stored);
bool PasswordMatches(std::string_view Stored, std::string_view Password);

class TConfiguration {
 public:
  // Defaults, the engine's default password as the file's key, no file name.
  // Log receives the configuration's own log entries.
  TConfiguration(TDataEngine& Engine, TLogWriter Log);
  ~TConfiguration();
  TConfiguration(const TConfiguration&) = delete;
  TConfiguration& operator=(const TConfiguration&) = delete;

  // ---- The file ---------------------------------------------------------------------

  const AnsiString& FileName() const { return FFileName; }
  void SetFileName(const AnsiString& Value);
  // The key of the file: a new text (any change, letter case included) makes
  // a new cipher state from its MD5 digest.
  void SetPassword(const AnsiString& Value);
  // The password of the user "Admin" that a missing file creates; empty: none.
  void SetInitialAdminPassword(const AnsiString& Value);

  // Reads the file (see the file's top); the configuration is then not dirty.
  // False when the file was missing or could not be read.
  bool ReadFromFile();
  // Writes the file when dirty: the body to a new file beside it, the old
  // file copied to the backup (".scb"), the new file moved over the old in
  // one step. A failure is logged and leaves the configuration dirty.
  void WriteToFile();
  bool IsDirty() const;
  // Makes the temporary folder when missing (a failure is not reported); an
  // empty setting becomes the system's temporary folder.
  void CheckTemporaryDirectory();

  // ---- Checks -----------------------------------------------------------------------

  // Matches at least one authorised pattern and no blocked one.
  bool CheckIPAddress(const AnsiString& RemoteIPAddress) const;
  bool LoginUser(const AnsiString& UserToLogin, const AnsiString& PasswordToUse) const;
  bool CheckForAdministrator(const AnsiString& UserName) const;
  // Counts one more connection of the user when within his limit.
  bool CheckUserMaxConnections(const AnsiString& UserName);
  void DisconnectUser(const AnsiString& UserName);
  // A known database the user may read (an administrator any); DataPath the
  // stored folder made absolute.
  bool CheckForDatabase(const AnsiString& UserName, const AnsiString& DatabaseName, AnsiString& DataPath) const;
  int32_t GetDatabaseRights(const AnsiString& UserName, const AnsiString& DatabaseName) const;
  bool CheckForProcedure(const AnsiString& UserName, const AnsiString& ProcedureName) const;
  bool DatabaseExists(const AnsiString& DatabaseName) const;
  // The rights of the database's first user entry that matches the user
  // name; false when none does (or the database is unknown).
  bool MatchDatabaseUser(const AnsiString& DatabaseName, const AnsiString& UserName, int32_t& Rights) const;
  static int32_t GetAdminRights() { return KELVOR_ALL_DATABASE_RIGHTS; }

  // ---- Lists (appended to the caller's list, in name order) ----------------------

  void GetUserList(std::vector<AnsiString>& List) const;
  void GetDatabaseList(const AnsiString& UserName, bool CheckForAdmin, std::vector<AnsiString>& List) const;
  void GetAllDatabaseList(std::vector<AnsiString>& List) const;
  bool GetDatabaseUserList(const AnsiString& DatabaseName, std::vector<AnsiString>& List) const;
  void GetProcedureList(const AnsiString& UserName, bool CheckForAdmin, std::vector<AnsiString>& List) const;
  void GetAllProcedureList(std::vector<AnsiString>& List) const;
  bool GetProcedureUserList(const AnsiString& ProcedureName, std::vector<AnsiString>& List) const;
  void GetEventList(std::vector<AnsiString>& List) const;

  // ---- Editing (true: done; every change is written at once) --------------------

  bool AddUser(const AnsiString& UserName, const AnsiString& UserPassword, const AnsiString& UserDescription,
               bool IsAdministrator, uint16_t MaxConnect);
  bool ModifyUser(const AnsiString& UserName, const AnsiString& UserPassword, const AnsiString& UserDescription,
                  bool IsAdministrator, uint16_t MaxConnect);
  bool ModifyUserPassword(const AnsiString& UserName, const AnsiString& UserPassword);
  bool DeleteUser(const AnsiString& UserName);
  // The user's settings; the password is never given out (left empty).
  bool GetUser(const AnsiString& UserName, AnsiString& UserDescription, bool& IsAdministrator,
               uint16_t& MaxConnect) const;

  bool AddDatabase(const AnsiString& DatabaseName, const AnsiString& DatabaseDescription, const AnsiString& DataPath,
                   bool& DirectoryError);
  bool ModifyDatabase(const AnsiString& DatabaseName, const AnsiString& DatabaseDescription,
                      const AnsiString& DataPath, bool& DirectoryError);
  bool DeleteDatabase(const AnsiString& DatabaseName);
  bool GetDatabase(const AnsiString& DatabaseName, AnsiString& DatabaseDescription, AnsiString& DataPath) const;
  bool AddDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser, int32_t RightsToAssign);
  bool ModifyDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser, int32_t RightsToAssign);
  bool DeleteDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser);
  bool GetDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser, int32_t& UserRights) const;

  bool AddProcedure(const AnsiString& ProcedureName, const AnsiString& ProcedureDescription);
  bool ModifyProcedure(const AnsiString& ProcedureName, const AnsiString& ProcedureDescription);
  bool DeleteProcedure(const AnsiString& ProcedureName);
  bool GetProcedure(const AnsiString& ProcedureName, AnsiString& ProcedureDescription) const;
  bool AddProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser, int32_t RightsToAssign);
  bool ModifyProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser,
                           int32_t RightsToAssign);
  bool DeleteProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser);
  bool GetProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser,
                        int32_t& UserRights) const;

  bool AddEvent(const AnsiString& EventName, const TConfigEventSchedule& Schedule);
  // Keeps the last run and the state of a run under way.
  bool ModifyEvent(const AnsiString& EventName, const TConfigEventSchedule& Schedule);
  bool DeleteEvent(const AnsiString& EventName);
  bool GetEvent(const AnsiString& EventName, TConfigEvent& Event) const;
  // Marks a run under way (fixing its start of run: now for hourly and
  // minute events, else the start time on today's date, or yesterday's when
  // the time of day is before it) or ended. Not written to the file.
  bool ModifyEventInProgress(const AnsiString& EventName, bool EventInProgress, double Now);
  // The last run becomes the start of the current run.
  bool ModifyEventLastRun(const AnsiString& EventName);

  // ---- Server settings -------------------------------------------------------------

  TServerSettings GetServer() const;
  // Replaces the settings and both lists and writes the file.
  void ModifyServer(const TServerSettings& Settings);
  uint16_t Timeout() const;
  uint16_t MaxConnections() const;
  bool DenyLogins() const;
  uint16_t DeadSessionInterval() const;
  uint16_t DeadSessionExpires() const;
  uint16_t MaxDeadSessions() const;
  AnsiString TemporaryDirectory() const;

  // ---- The body of the file (configfile.cpp) ----------------------------------------

  // The plain body, as written at version 4.31.
  std::vector<uint8_t> BuildBody() const;
  // Replaces everything stored with what the body holds (read as a file of
  // Version writes it); a damaged body raises std::runtime_error and changes
  // nothing.
  void ParseBody(const std::vector<uint8_t>& Body, int64_t Version);

 private:
  // Settings back to their defaults, the lists emptied.
  void Clear();
  // The defaults of a missing file.
  void SetDefault();
  // After a change: dirty, then written.
  void Changed();
  void Log(TLogCategory Category, const AnsiString& Text) const;

  TDataEngine& FEngine;
  TLogWriter FLog;
  // Guards every member below. Recursive: a change made under it is written
  // at once (Changed, WriteToFile), which takes it again.
  mutable std::recursive_mutex FSection;
  AnsiString FFileName;
  AnsiString FPassword;
  TCipherState FCipher;
  AnsiString FInitialAdminPassword;
  TServerSettings FSettings;
  TConfigNameMap<TConfigUser> FUsers;
  TConfigNameMap<TConfigDatabase> FDatabases;
  TConfigNameMap<TConfigProcedure> FProcedures;
  TConfigNameMap<TConfigEvent> FEvents;
  bool FIsDirty = false;
};

}  // namespace kelvor
