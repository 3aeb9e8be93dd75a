// The engine's fixed table of supported locales: each Windows locale identifier
// (LCID, the number stored in table headers) with the ICU locale that supplies
// its collation, case mapping and format data, its English name (the SQL LOCALE
// constant) and its abbreviated name. Locale 0, "ANSI Standard", is not in the
// table: it is plain byte order and never reaches ICU.
#pragma once

#include <cstdint>
#include <span>

namespace kelvor {

struct TLocaleTableEntry {
  uint32_t ID;            // Windows LCID (sort id in bits 16..19)
  const char* IcuLocale;  // ICU locale name, with keywords where the sort differs
  const char* Name;       // English language name, e.g. "German (Germany)"
  const char* ShortName;  // three-letter abbreviation, e.g. "DEU"
};

// Every supported locale, in no particular order.
std::span<const TLocaleTableEntry> LocaleTable();

// The table entry of an id; nullptr for 0 and for ids the table does not hold.
const TLocaleTableEntry* FindLocaleEntry(uint32_t Id);

// True when the engine can collate and case-map under this id (0 excluded: it
// needs no locale services). The operating-system layer's installed-locale
// test answers with this.
bool IsKnownLocaleID(uint32_t Id);

// The fixed "user's default locale" for names and other system comparisons:
// English (United States). Names compare under it with letter case ignored,
// independent of the environment's locale settings.
inline constexpr uint32_t kUserDefaultLocaleID = 0x0409;

// The German phone-book sort order of German (Germany).
inline constexpr uint32_t kGermanPhoneBookLocaleID = 0x10407;

}  // namespace kelvor
