// The program's version: a constant of the build, and its text as the info
// page shows it.
#pragma once

#include <cstdint>
#include <optional>

#include <QString>

namespace quib {

// Marks of a version.
inline constexpr uint32_t vfDebug = 1;
inline constexpr uint32_t vfPreRelease = 2;
inline constexpr uint32_t vfPrivateBuild = 8;
inline constexpr uint32_t vfSpecialBuild = 32;

struct TFileVersion {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Release = 0;
  uint16_t Build = 0;
  uint32_t Flags = 0;
};

// This build's version; a build with assertions on is marked debug.
TFileVersion ProgramVersion();

// "Keine VersionsInfo" without a version; else the four numbers joined by
// "." followed by " debug", " beta", " private" and " special" for the marks
// set, in that order.
QString FileVersionText(const std::optional<TFileVersion>& Version);

}  // namespace quib
