// The layouts of the administration requests a remote session and the
// administration port share, written down once: a server user's values, a
// database's entry, a scheduled event's schedule and the reply for one
// event, an entry of the server's log, the server's settings and the report
// on one of its sessions, each packed and read by the same function on both
// sides.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/engine/serverinterface.h"
#include "foundation/protocol/wirestream.h"

namespace kelvor {

// A server user's values, after the user's name in the add and modify
// requests, and the whole reply of the request for one user:
//   password         text; empty in a reply (a password is never sent)
//   description      text
//   administrator    1 byte
//   max connections  uint16, from wireversion::UserMaxConnections
struct TWireUser {
  // What a peer before connection limits gets.
  static constexpr uint16_t kDefaultMaxConnections = 100;

  AnsiString Password{};
  AnsiString Description{};
  bool IsAdministrator = false;
  uint16_t MaxConnections = kDefaultMaxConnections;

  // Packs from the caller's values, so that a password is not copied.
  static void Pack(TParamWriter& Writer, int64_t PeerVersion, std::string_view Password,
                   std::string_view Description, bool IsAdministrator, uint16_t MaxConnections);
  static TWireUser Read(TParamReader& Reader, int64_t PeerVersion);
};

// A scheduled event's schedule, after the event's name in the add and modify
// requests, and at the head of the reply of the request for one event:
//   description         text
//   run type            1 byte
//   start date          double
//   end date            double
//   start time          double
//   end time            double
//   interval            uint16
//   days                7 bytes, one flag per weekday
//   day of month        1 byte
//   day of week         1 byte
//   months              12 bytes, one flag per month
namespace wireschedule {
void Pack(TParamWriter& Writer, const TEventSchedule& Schedule);
// The day and month flags have exactly their sizes (KELVOR_UNCOMPRESS otherwise).
TEventSchedule Read(TParamReader& Reader);
}  // namespace wireschedule

// The whole reply of the request for one event: its schedule (above), then
//   last run  double, date-time
struct TWireEvent {
  TEventSchedule Schedule{};
  double LastRun = 0;

  void Pack(TParamWriter& Writer) const;
  static TWireEvent Read(TParamReader& Reader);
};

// The whole reply of the request for one entry of the server's log: the
// entry as one value of its 416 bytes (TDataLogRecord, serverlogrecord.h).
namespace wirelogrecord {
void Pack(TParamWriter& Writer, const TDataLogRecord& Record);
// Another length is KELVOR_UNCOMPRESS.
TDataLogRecord Read(TParamReader& Reader);
}  // namespace wirelogrecord

// A database's entry on the server, after its name in the add and modify
// requests, and the whole reply of the request for one:
//   description  text
//   server path  text
struct TWireDatabaseEntry {
  AnsiString Description{};
  AnsiString Path{};

  void Pack(TParamWriter& Writer) const;
  static TWireDatabaseEntry Read(TParamReader& Reader);
};

// A user's entry on a database or a procedure, after the database's or
// procedure's name in the requests on it (get, add, modify, delete):
//   user    text
//   rights  int32, the rights' bits: add and modify only
// The reply to the request for one is its rights alone (int32).
struct TWireRightsEntry {
  AnsiString User{};
  int32_t Rights = 0;

  void Pack(TParamWriter& Writer, uint16_t Code) const;
  static TWireRightsEntry Read(TParamReader& Reader, uint16_t Code);
};

// The server's settings: the whole reply of the request for them, and the
// values of the request that changes them:
//   deny logins            1 byte
//   max connections        uint16
//   connect timeout        uint16, seconds
//   dead session interval  uint16, seconds
//   dead session expires   uint16, seconds
//   max dead sessions      uint16
//   temporary folder       text
//   authorized addresses   name list (wirestream::PutNames)
//   blocked addresses      name list
struct TWireServerConfig {
  TServerConfig Config{};
  std::vector<AnsiString> AuthorizedAddresses{};
  std::vector<AnsiString> BlockedAddresses{};

  void Pack(TParamWriter& Writer) const;
  static TWireServerConfig Read(TParamReader& Reader);
};

// The reply to the request for one of the main server's sessions (by its
// number):
//   found           1 byte; the rest only when found
//   session id      int32
//   created         double, date-time
//   last connected  double, date-time
//   user            text
//   address         text, empty while disconnected
//   encrypted       1 byte
//   last address    text
namespace wiresessioninfo {
// Info: the session, or null when there is none of the number.
void Pack(TParamWriter& Writer, const TSessionInfo* Info);
// Whether the session was found; its values into Info.
bool Read(TParamReader& Reader, TSessionInfo& Info);
}  // namespace wiresessioninfo

}  // namespace kelvor
