// Packing and reading the administration requests' layouts.
#include "foundation/protocol/adminwire.h"

#include <array>
#include <cstddef>

#include "foundation/engine/wireversions.h"

namespace kelvor {

void TWireUser::Pack(TParamWriter& Writer, int64_t PeerVersion, std::string_view Password,
                     std::string_view Description, bool IsAdministrator, uint16_t MaxConnections) {
  wirestream::PutText(Writer, Password);
  wirestream::PutText(Writer, Description);
  wirestream::PutFlag(Writer, IsAdministrator);
  if (PeerHas(PeerVersion, wireversion::UserMaxConnections)) wirestream::PutValue(Writer, MaxConnections);
}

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
  for (size_t i = 0; i < N; ++i) Flags[i] = bytes[i] != 0;
}

}  // namespace

namespace wireschedule {

void Pack(TParamWriter& Writer, const TEventSchedule& Schedule) {
  wirestream::PutText(Writer, Schedule.Description);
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

}  // namespace kelvor
