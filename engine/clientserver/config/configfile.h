// The server configuration file (extension ".scf"; the previous version is
// kept beside it as ".scb"). All integers little-endian:
//
//   offset 0   8  version, signed fixed point x 10000; written as 43100 (4.31)
//   offset 8      body: the plain body below as one zlib stream (level 9),
//                 enciphered in place under the MD5 digest of the
//                 configuration password (whole 8-byte blocks; a last part
//                 shorter than 8 bytes stays plain)
//
// Plain body, in this order (a string is a 4-byte signed length and that many
// 8-bit characters; a count is 4 bytes, signed):
//    1 count, authorised address patterns (strings)
//    2 count, blocked address patterns (strings)
//    3 DenyLogins (1)
//    4 MaxConnections (2)   5 Timeout (2)   6 DeadSessionInterval (2)
//    7 DeadSessionExpires (2)   8 MaxDeadSessions (2)
//    9 TemporaryDirectory (string)
//   10 count of users; per user: name, full name, password (the salted
//      digest), description (strings), administrator (1), max connections
//      (2; only from version 4.09)
//   11 count of databases; per database: name, description (only from 4.22),
//      path (strings), count of user entries, per entry: pattern (string),
//      rights (4)
//   12 count of procedures (only in files above 4.04); per procedure: name,
//      description (only from 4.23), count of user entries, per entry:
//      pattern (string), rights (4)
//   13 count of events; per event: name, description (strings), run type (1),
//      start date, end date, start time, end time (8 each, doubles),
//      interval (4: the 16-bit interval, the high two bytes 0), days (7),
//      day of month (1), day of week (1), months (12), last run (8)
// Items are written in name order. A body that ends early, holds a negative
// length or count, a count its rest cannot hold, or bytes after the events is
// damaged.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvor {

inline constexpr std::string_view KELVOR_CONFIG_EXTENSION = ".scf";
inline constexpr std::string_view KELVOR_CONFIG_BACKUP_EXTENSION = ".scb";
// The version this server writes, and the oldest file version it reads.
inline constexpr int64_t KELVOR_CONFIG_VERSION = 43100;
inline constexpr int64_t KELVOR_CONFIG_OLDEST_VERSION = 40000;
// The largest plain body read back (a damaged or foreign stream stops here).
inline constexpr int32_t KELVOR_CONFIG_MAX_BODY = 64 << 20;

}  // namespace kelvor
