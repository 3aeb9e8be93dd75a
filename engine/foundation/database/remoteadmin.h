// The administration of a database server from a remote session connected
// to its administration port: each operation is one request, its reply
// unpacked into the caller's values; the server's refusal is raised as the
// engine error it sent. On a session that is not remote nothing is sent:
// lists stay empty, results are empty, 0 or false, and the caller's values
// keep what they held.
//
// A user's password is sent, never received: the server answers with an
// empty text in its place, which is not handed on.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/engine/serverinterface.h"
#include "foundation/engine/serverlogrecord.h"

namespace kelvor {

class TDataSession;

class TRemoteAdministration {
 public:
  explicit TRemoteAdministration(TDataSession& Session) : FSession(Session) {}

  // ---- Users --------------------------------------------------------------------------
  void GetRemoteUserNames(std::vector<AnsiString>& List);
  void GetRemoteUser(const AnsiString& UserName, AnsiString& UserDescription, bool& IsAdministrator,
                     uint16_t& MaxConnections);
  void AddRemoteUser(const AnsiString& UserName, const AnsiString& UserPassword, const AnsiString& UserDescription,
                     bool IsAdministrator, uint16_t MaxConnections);
  void ModifyRemoteUser(const AnsiString& UserName, const AnsiString& UserPassword,
                        const AnsiString& UserDescription, bool IsAdministrator, uint16_t MaxConnections);
  // Served by the main port: a user changes his own password.
  void ModifyRemoteUserPassword(const AnsiString& UserName, const AnsiString& UserPassword);
  void DeleteRemoteUser(const AnsiString& UserName);

  // ---- Databases and procedures, with their user entries ------------------------------
  void GetRemoteDatabaseNames(std::vector<AnsiString>& List);
  void GetRemoteDatabase(const AnsiString& DatabaseName, AnsiString& DatabaseDescription, AnsiString& ServerPath);
  void AddRemoteDatabase(const AnsiString& DatabaseName, const AnsiString& DatabaseDescription,
                         const AnsiString& ServerPath);
  void ModifyRemoteDatabase(const AnsiString& DatabaseName, const AnsiString& DatabaseDescription,
                            const AnsiString& ServerPath);
  void DeleteRemoteDatabase(const AnsiString& DatabaseName);
  void GetRemoteDatabaseUserNames(const AnsiString& DatabaseName, std::vector<AnsiString>& List);
  void GetRemoteDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser, int32_t& UserRights);
  void AddRemoteDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser, int32_t Rights);
  void ModifyRemoteDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser, int32_t Rights);
  void DeleteRemoteDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser);

  void GetRemoteProcedureNames(std::vector<AnsiString>& List);
  void GetRemoteProcedure(const AnsiString& ProcedureName, AnsiString& ProcedureDescription);
  void AddRemoteProcedure(const AnsiString& ProcedureName, const AnsiString& ProcedureDescription);
  void ModifyRemoteProcedure(const AnsiString& ProcedureName, const AnsiString& ProcedureDescription);
  void DeleteRemoteProcedure(const AnsiString& ProcedureName);
  void GetRemoteProcedureUserNames(const AnsiString& ProcedureName, std::vector<AnsiString>& List);
  void GetRemoteProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser,
                              int32_t& UserRights);
  void AddRemoteProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser, int32_t Rights);
  void ModifyRemoteProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser, int32_t Rights);
  void DeleteRemoteProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser);

  // ---- Scheduled events ---------------------------------------------------------------
  void GetRemoteEventNames(std::vector<AnsiString>& List);
  void GetRemoteEvent(const AnsiString& EventName, TEventSchedule& Schedule, double& LastRun);
  void AddRemoteEvent(const AnsiString& EventName, const TEventSchedule& Schedule);
  void ModifyRemoteEvent(const AnsiString& EventName, const TEventSchedule& Schedule);
  void DeleteRemoteEvent(const AnsiString& EventName);

  // ---- Settings and the log -----------------------------------------------------------
  // The address patterns are appended to the two lists, which are not cleared.
  void GetRemoteConfig(TServerConfig& Config, std::vector<AnsiString>& AuthorizedAddresses,
                       std::vector<AnsiString>& BlockedAddresses);
  void ModifyRemoteConfig(const TServerConfig& Config, const std::vector<AnsiString>& AuthorizedAddresses,
                          const std::vector<AnsiString>& BlockedAddresses);
  int32_t GetRemoteLogCount();
  // Zero-filled, then the server's record.
  TDataLogRecord GetRemoteLogRecord(int32_t Number);

  // ---- The server ---------------------------------------------------------------------
  void StartRemoteServer();
  void StopRemoteServer();
  double GetRemoteDateTime();
  double GetRemoteUTCDateTime();
  int64_t GetRemoteUpTime();
  double GetRemoteMemoryUsage();
  AnsiString GetRemoteServerName();
  AnsiString GetRemoteServerDescription();
  AnsiString GetRemoteMainAddress();
  AnsiString GetRemoteAdminAddress();
  int32_t GetRemoteMainPort();
  int32_t GetRemoteAdminPort();
  int32_t GetRemoteMainThreadCacheSize();
  int32_t GetRemoteAdminThreadCacheSize();
  int32_t GetRemoteSessionCount();
  int32_t GetRemoteConnectedSessionCount();
  // False, the values unchanged, when the server has no such session.
  bool GetRemoteSessionInfo(int32_t SessionNum, TSessionInfo& Info);
  bool DisconnectRemoteSession(int32_t SessionID);
  bool RemoveRemoteSession(int32_t SessionID);

 private:
  bool Remote() const;
  // A request of texts only, with an empty reply.
  void Send(uint16_t Code, std::initializer_list<std::string_view> Texts);
  void Names(uint16_t Code, std::initializer_list<std::string_view> Texts, std::vector<AnsiString>& List);
  void SendRights(uint16_t Code, const AnsiString& Name, const AnsiString& Entry, int32_t Rights);
  void GetRights(uint16_t Code, const AnsiString& Name, const AnsiString& Entry, int32_t& Rights);
  void SendUser(uint16_t Code, const AnsiString& UserName, const AnsiString& UserPassword,
                const AnsiString& UserDescription, bool IsAdministrator, uint16_t MaxConnections);
  void SendEvent(uint16_t Code, const AnsiString& EventName, const TEventSchedule& Schedule);
  void SendDatabase(uint16_t Code, const AnsiString& DatabaseName, const AnsiString& DatabaseDescription,
                    const AnsiString& ServerPath);
  template <class T>
  T Value(uint16_t Code);
  AnsiString Text(uint16_t Code);
  bool SessionResult(uint16_t Code, int32_t SessionID);

  TDataSession& FSession;
};

}  // namespace kelvor
