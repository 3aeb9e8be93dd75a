// The engine's list of locales: one TDataLocale per supported locale id with
// its names and lazily built character map, the lookups between ids and the
// SQL LOCALE constants, and the default format settings of a locale. The engine
// object owns one TLocaleList and delegates its locale operations to it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/text/localesettings.h"

namespace kelvor {

// The 256 character codes in the locale's sort order: entries 0..31 are the
// codes 0..31, entries 32..255 the codes 32..255 sorted under the locale
// (identity for locale 0). Entry 32 is the lowest and entry 255 the highest
// printable character.
using TLocaleCharMap = std::array<uint8_t, 256>;

class TDataLocale {
 public:
  TDataLocale(int32_t Id, AnsiString NewName, AnsiString NewShortName);
  TDataLocale(const TDataLocale&) = delete;
  TDataLocale& operator=(const TDataLocale&) = delete;

  int32_t ID() const { return FID; }
  const AnsiString& Name() const { return FName; }
  const AnsiString& ShortName() const { return FShortName; }

  // Built on first use, once, by whichever thread asks first.
  const TLocaleCharMap& GetCharMap() const;
  bool CharMapBuilt() const { return FCharMapBuilt.load(std::memory_order_acquire); }

 private:
  int32_t FID;
  AnsiString FName;
  AnsiString FShortName;
  mutable TLocaleCharMap FCharMap{};
  mutable std::once_flag FCharMapOnce;
  mutable std::atomic<bool> FCharMapBuilt{false};
};

// One character tagged with the locale it sorts under (the character map's sort items).
struct TLocaleCharItem {
  uint8_t Char;
  int32_t LocaleID;
};

// -1, 0 or 1: two characters under the first item's locale (CompareLocaleChars).
int CompareLocaleCharItems(const TLocaleCharItem& A, const TLocaleCharItem& B);
// -1, 0 or 1: two locales' names, case significant, in the user default locale.
int CompareLocaleNames(const TDataLocale& A, const TDataLocale& B);

// A locale name with its id, as handed to lists of locale names.
struct TLocaleName {
  AnsiString Name;
  int32_t ID;
};

class TLocaleList {
 public:
  TLocaleList() = default;
  TLocaleList(const TLocaleList&) = delete;
  TLocaleList& operator=(const TLocaleList&) = delete;

  // Fills the list with every supported locale sorted by name, "ANSI Standard"
  // (id 0) always first. Replaces an earlier content.
  void PopulateLocales();
  void Clear();

  size_t Count() const { return FLocales.size(); }
  const TDataLocale& operator[](size_t Index) const { return *FLocales[Index]; }

  // 0 always; any other id when the engine supports it.
  static bool IsValidLocale(int32_t LocaleID);
  // Lookups by name compare without regard to case.
  bool IsValidLocaleConstant(std::string_view LocaleConstant) const;
  int32_t ConvertLocaleConstantToID(std::string_view LocaleConstant) const;  // 0 when none
  AnsiString ConvertIDToLocaleConstant(int32_t LocaleID) const;              // empty when none
  // The map of the locale with that id; of entry 0 ("ANSI Standard") when none.
  const TLocaleCharMap& GetLocaleCharMap(int32_t LocaleID) const;
  // Every name with its id, in list order.
  std::vector<TLocaleName> GetLocaleNames() const;

 private:
  const TDataLocale* Find(int32_t LocaleID) const;
  std::vector<std::unique_ptr<TDataLocale>> FLocales;
};

// The format settings of a locale: the fixed ANSI values for 0, the locale's
// data (numbers, currency, dates, times, month and day names in the code page)
// for a supported id, and the documented fallbacks for what the data lacks.
TLocaleSettings GetDefaultLocaleSettings(int32_t LocaleID);

}  // namespace kelvor
