// The layouts of the administration requests a remote session and the
// administration port share, written down once: a server user's values and
// a scheduled event's schedule, each packed and read by the same function on
// both sides.
#pragma once

#include <cstdint>
#include <string_view>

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

}  // namespace kelvor
