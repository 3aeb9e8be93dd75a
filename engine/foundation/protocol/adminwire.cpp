// Packing and reading the administration requests' layouts.
#include "foundation/protocol/adminwire.h"

#include <array>
#include <cstddef>

#include "foundation/engine/requestcodes.h"
#include "foundation/engine/wireversions.h"

namespace kelvor {

// The order of the calls is the layout, so a change here needs the same change in Read. The limit
// comes last and depends on the peer's version: an older peer gets three values and finds nothing
// after the administrator flag that it does not know.
void TWireUser::Pack(TParamWriter& Writer, int64_t PeerVersion, std::string_view Password,
                     std::string_view Description, bool IsAdministrator, uint16_t MaxConnections) {
  wirestream::PutText(Writer, Password);
  wirestream::PutText(Writer, Description);
  wirestream::PutFlag(Writer, IsAdministrator);
  if (PeerHas(PeerVersion, wireversion::UserMaxConnections)) wirestream::PutValue(Writer, MaxConnections);
}

// PeerVersion has to lead to the same choice as it did in Pack, or the reader looks for a limit
// that was not written, or leaves one unread. From a peer before connection limits, MaxConnections
// keeps its initial 100.
TWireUser TWireUser::Read(TParamReader& Reader, int64_t PeerVersion) {
  TWireUser user;
  user.Password = Reader.UnpackString();
  user.Description = Reader.UnpackString();
  user.IsAdministrator = wirestream::GetFlag(Reader);
  if (PeerHas(PeerVersion, wireversion::UserMaxConnections))
    user.MaxConnections = wirestream::GetValue<uint16_t>(Reader);
  return user;
}

namespace {

// Turns each flag into a byte of exactly 0 or 1, so the layout does not rest on how bool is
// stored. N comes from the array: Days with only entries 1 and 3 set goes out as 0 1 0 1 0 0 0.
template <size_t N>
void PutScheduleFlags(TParamWriter& Writer, const std::array<bool, N>& Flags) {
  std::array<uint8_t, N> bytes{};
  for (size_t i = 0; i < N; ++i) bytes[i] = Flags[i] ? 1 : 0;
  wirestream::PutBytes(Writer, bytes);
}

template <size_t N>
void GetScheduleFlags(TParamReader& Reader, std::array<bool, N>& Flags) {
  std::array<uint8_t, N> bytes{};
  wirestream::GetExact(Reader, bytes);
  // Any byte other than 0 counts as set, so a 2 reads as true and would be packed again as 1.
  for (size_t i = 0; i < N; ++i) Flags[i] = bytes[i] != 0;
}

}  // namespace

namespace wireschedule {

void Pack(TParamWriter& Writer, const TEventSchedule& Schedule) {
  wirestream::PutText(Writer, Schedule.Description);
  // The type named in each call fixes the width on the wire, whatever type the schedule's field
  // has. Read names the same types in the same order.
  wirestream::PutValue<uint8_t>(Writer, Schedule.RunType);
  wirestream::PutValue<double>(Writer, Schedule.StartDate);
  wirestream::PutValue<double>(Writer, Schedule.EndDate);
  wirestream::PutValue<double>(Writer, Schedule.StartTime);
  wirestream::PutValue<double>(Writer, Schedule.EndTime);
  wirestream::PutValue<uint16_t>(Writer, Schedule.Interval);
  PutScheduleFlags(Writer, Schedule.Days);
  wirestream::PutValue<uint8_t>(Writer, Schedule.DayOfMonth);
  wirestream::PutValue<uint8_t>(Writer, Schedule.DayOfWeek);
  PutScheduleFlags(Writer, Schedule.Months);
}

TEventSchedule Read(TParamReader& Reader) {
  TEventSchedule schedule;
  schedule.Description = Reader.UnpackString();
  schedule.RunType = wirestream::GetValue<uint8_t>(Reader);
  schedule.StartDate = wirestream::GetValue<double>(Reader);
  schedule.EndDate = wirestream::GetValue<double>(Reader);
  schedule.StartTime = wirestream::GetValue<double>(Reader);
  schedule.EndTime = wirestream::GetValue<double>(Reader);
  schedule.Interval = wirestream::GetValue<uint16_t>(Reader);
  GetScheduleFlags(Reader, schedule.Days);
  schedule.DayOfMonth = wirestream::GetValue<uint8_t>(Reader);
  schedule.DayOfWeek = wirestream::GetValue<uint8_t>(Reader);
  GetScheduleFlags(Reader, schedule.Months);
  return schedule;
}

}  // namespace wireschedule

void TWireEvent::Pack(TParamWriter& Writer) const {
  wireschedule::Pack(Writer, Schedule);
  // No type is named here, so the width follows the field: LastRun must stay a double, which Read
  // asks for by name.
  wirestream::PutValue(Writer, LastRun);
}

TWireEvent TWireEvent::Read(TParamReader& Reader) {
  TWireEvent event;
  event.Schedule = wireschedule::Read(Reader);
  event.LastRun = wirestream::GetValue<double>(Reader);
  return event;
}

namespace wirelogrecord {

// The record's layout in memory is the layout on the wire, so changing a field of TDataLogRecord
// changes what both sides exchange.
void Pack(TParamWriter& Writer, const TDataLogRecord& Record) { wirestream::PutValue(Writer, Record); }

TDataLogRecord Read(TParamReader& Reader) {
  TDataLogRecord record{};
  wirestream::GetExact(Reader, record);
  return record;
}

}  // namespace wirelogrecord

void TWireDatabaseEntry::Pack(TParamWriter& Writer) const {
  wirestream::PutText(Writer, Description);
  wirestream::PutText(Writer, Path);
}

TWireDatabaseEntry TWireDatabaseEntry::Read(TParamReader& Reader) {
  TWireDatabaseEntry entry;
  entry.Description = Reader.UnpackString();
  entry.Path = Reader.UnpackString();
  return entry;
}

namespace {

// Pack and Read both decide by this one test, so they agree on whether the rights follow the user.
// A new request that carries rights has to be added here.
bool CarriesRights(uint16_t Code) {
  return Code == REQUEST_ADDDBUSER || Code == REQUEST_MODIFYDBUSER || Code == REQUEST_ADDPROCUSER ||
         Code == REQUEST_MODIFYPROCUSER;
}

}  // namespace

void TWireRightsEntry::Pack(TParamWriter& Writer, uint16_t Code) const {
  wirestream::PutText(Writer, User);
  if (CarriesRights(Code)) wirestream::PutValue(Writer, Rights);
}

// For a code without rights, Rights stays 0, which then means that none were sent, not that the
// user has none.
TWireRightsEntry TWireRightsEntry::Read(TParamReader& Reader, uint16_t Code) {
  TWireRightsEntry entry;
  entry.User = Reader.UnpackString();
  if (CarriesRights(Code)) entry.Rights = wirestream::GetValue<int32_t>(Reader);
  return entry;
}

void TWireServerConfig::Pack(TParamWriter& Writer) const {
  wirestream::PutFlag(Writer, Config.DenyLogins);
  // Five neighbours of the same width: if this order and the one in Read differed, nothing would
  // fail, but a connect timeout of 180 could arrive as the connection limit.
  for (const uint16_t value : {Config.MaxConnections, Config.ConnectTimeout, Config.DeadSessionInterval,
                               Config.DeadSessionExpires, Config.MaxDeadSessions})
    wirestream::PutValue(Writer, value);
  wirestream::PutText(Writer, Config.TempDirectory);
  wirestream::PutNames(Writer, AuthorizedAddresses);
  wirestream::PutNames(Writer, BlockedAddresses);
}

TWireServerConfig TWireServerConfig::Read(TParamReader& Reader) {
  TWireServerConfig config;
  config.Config.DenyLogins = wirestream::GetFlag(Reader);
  // The list holds pointers so that the loop fills the settings themselves; a list of values would
  // only fill copies.
  for (uint16_t* value : {&config.Config.MaxConnections, &config.Config.ConnectTimeout,
                          &config.Config.DeadSessionInterval, &config.Config.DeadSessionExpires,
                          &config.Config.MaxDeadSessions})
    *value = wirestream::GetValue<uint16_t>(Reader);
  config.Config.TempDirectory = Reader.UnpackString();
  // Both lists have the same form, so swapping these two reads would go unnoticed and exchange
  // authorized and blocked addresses.
  config.AuthorizedAddresses = wirestream::GetNames(Reader);
  config.BlockedAddresses = wirestream::GetNames(Reader);
  return config;
}

namespace wiresessioninfo {

// With a null Info the flag is the whole reply.
void Pack(TParamWriter& Writer, const TSessionInfo* Info) {
  wirestream::PutFlag(Writer, Info != nullptr);
  if (Info == nullptr) return;
  wirestream::PutValue(Writer, Info->SessionID);
  wirestream::PutValue(Writer, Info->CreatedOn);
  wirestream::PutValue(Writer, Info->LastConnectedOn);
  wirestream::PutText(Writer, Info->UserName);
  wirestream::PutText(Writer, Info->UserAddress);
  wirestream::PutFlag(Writer, Info->IsEncrypted);
  wirestream::PutText(Writer, Info->LastAddress);
}

// When the flag is false, Info is left as the caller passed it, so its values count only after a
// true result.
bool Read(TParamReader& Reader, TSessionInfo& Info) {
  if (!wirestream::GetFlag(Reader)) return false;
  Info.SessionID = wirestream::GetValue<int32_t>(Reader);
  Info.CreatedOn = wirestream::GetValue<double>(Reader);
  Info.LastConnectedOn = wirestream::GetValue<double>(Reader);
  Info.UserName = Reader.UnpackString();
  Info.UserAddress = Reader.UnpackString();
  Info.IsEncrypted = wirestream::GetFlag(Reader);
  Info.LastAddress = Reader.UnpackString();
  return true;
}

}  // namespace wiresessioninfo

}  // namespace kelvor
