// The engine's locale list, character maps and default format settings.
#include "foundation/text/locales.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>

#include "foundation/base/localetable.h"
#include "foundation/text/collation.h"
#include "foundation/text/textlib.h"

namespace kelvor {

// ---- TDataLocale -------------------------------------------------------------

TDataLocale::TDataLocale(int32_t Id, AnsiString NewName, AnsiString NewShortName)
    : FID(Id), FName(std::move(NewName)), FShortName(std::move(NewShortName)) {}

// Built on the first call and kept for the life of the object; call_once makes concurrent first
// callers wait for the finished map. The map goes from sort position to character, not from
// character to position.
const TLocaleCharMap& TDataLocale::GetCharMap() const {
  std::call_once(FCharMapOnce, [this] {
    std::vector<TLocaleCharItem> items;
    items.reserve(224);
    // Each item carries the locale id because the comparison lambda below captures nothing and has
    // to find it in its arguments.
    for (int c = 32; c < 256; ++c) items.push_back({static_cast<uint8_t>(c), FID});
    // Characters that compare equal keep their code order.
    if (FID != 0)
      std::stable_sort(items.begin(), items.end(), [](const TLocaleCharItem& A, const TLocaleCharItem& B) {
        return CompareLocaleCharItems(A, B) < 0;
      });
    // Control characters stay out of the sort and map to themselves. For locale 0 the items are
    // not sorted either, so its whole map is the identity.
    for (int c = 0; c < 32; ++c) FCharMap[c] = static_cast<uint8_t>(c);
    for (size_t k = 0; k < items.size(); ++k) FCharMap[32 + k] = items[k].Char;
    // Set last with release order, so a thread that reads true with acquire order also sees the
    // complete map.
    FCharMapBuilt.store(true, std::memory_order_release);
  });
  return FCharMap;
}

int CompareLocaleCharItems(const TLocaleCharItem& A, const TLocaleCharItem& B) {
  return CompareLocaleChars(static_cast<uint32_t>(A.LocaleID), A.Char, B.Char);
}

// Both names are compared under the user default locale, not their own locales, so one and the
// same order holds for the whole list, as the sort requires.
int CompareLocaleNames(const TDataLocale& A, const TDataLocale& B) {
  return CollateAnsi(kUserDefaultLocaleID, TCollationMode::Full, A.Name(), B.Name());
}

// ---- TLocaleList -------------------------------------------------------------

void TLocaleList::PopulateLocales() {
  // A repeated call rebuilds the list instead of appending to it. The old entries are destroyed,
  // and with them whatever Find or GetLocaleCharMap handed out from them.
  FLocales.clear();
  for (const auto& e : LocaleTable())
    FLocales.push_back(std::make_unique<TDataLocale>(static_cast<int32_t>(e.ID), e.Name, e.ShortName));
  std::stable_sort(FLocales.begin(), FLocales.end(),
                   [](const auto& A, const auto& B) { return CompareLocaleNames(*A, *B) < 0; });
  // Inserted after the sort so that it is at the front whatever its name; GetLocaleCharMap relies
  // on that position for its fallback.
  FLocales.insert(FLocales.begin(), std::make_unique<TDataLocale>(0, "ANSI Standard", "ANSI"));
}

void TLocaleList::Clear() { FLocales.clear(); }

// Does not read FLocales, so the answer is the same before PopulateLocales and after Clear.
bool TLocaleList::IsValidLocale(int32_t LocaleID) {
  return LocaleID == 0 || IsKnownLocaleID(static_cast<uint32_t>(LocaleID));
}

// Searches the full names in the list, not the short ones, so nothing is valid until
// PopulateLocales has run.
bool TLocaleList::IsValidLocaleConstant(std::string_view LocaleConstant) const {
  for (const auto& l : FLocales)
    if (CompareTextAnsi(l->Name(), LocaleConstant) == 0) return true;
  return false;
}

int32_t TLocaleList::ConvertLocaleConstantToID(std::string_view LocaleConstant) const {
  for (const auto& l : FLocales)
    if (CompareTextAnsi(l->Name(), LocaleConstant) == 0) return l->ID();
  // An unknown name gives the same 0 as "ANSI Standard"; IsValidLocaleConstant tells the two
  // apart.
  return 0;
}

AnsiString TLocaleList::ConvertIDToLocaleConstant(int32_t LocaleID) const {
  const TDataLocale* l = Find(LocaleID);
  return l ? l->Name() : AnsiString();
}

// Falls back in two steps, so there is a map to return for any id: first the ANSI entry at the
// front of the list, then, with an empty list, a static object that outlives the call.
const TLocaleCharMap& TLocaleList::GetLocaleCharMap(int32_t LocaleID) const {
  if (const TDataLocale* l = Find(LocaleID)) return l->GetCharMap();
  if (!FLocales.empty()) return FLocales.front()->GetCharMap();
  static const TDataLocale ansi(0, "ANSI Standard", "ANSI");  // before PopulateLocales
  return ansi.GetCharMap();
}

std::vector<TLocaleName> TLocaleList::GetLocaleNames() const {
  std::vector<TLocaleName> names;
  names.reserve(FLocales.size());
  for (const auto& l : FLocales) names.push_back({l->Name(), l->ID()});
  return names;
}

// The list keeps ownership: the pointer is good until the next Clear or PopulateLocales.
const TDataLocale* TLocaleList::Find(int32_t LocaleID) const {
  for (const auto& l : FLocales)
    if (l->ID() == LocaleID) return l.get();
  return nullptr;
}

// ---- Default format settings -------------------------------------------------

namespace {

// The code page byte of a code point; the narrow and thin no-break spaces that
// locale data uses as group separators become the no-break space.
bool ToAnsiChar(UChar32 Cp, char& Out) {
  if (Cp == 0x202F || Cp == 0x2009) Cp = 0xA0;
  // The sign is tested before the cast, which would turn a negative value into a large unsigned
  // one. Out is written only on success, so callers keep their earlier value otherwise.
  if (Cp < 0 || !IsAnsiRepresentable(static_cast<char32_t>(Cp))) return false;
  Out = static_cast<char>(UnicodeToAnsiChar(static_cast<char32_t>(Cp)));
  return true;
}

// The text in the code page; false when a character has no byte there.
bool ToAnsi(const icu::UnicodeString& Text, AnsiString& Out) {
  // Collects into a local string so that Out changes completely or not at all; an empty text
  // counts as a failure too, which keeps the fallback in the settings.
  AnsiString r;
  for (int32_t i = 0; i < Text.length(); i = Text.moveIndex32(i, 1)) {
    char c;
    if (!ToAnsiChar(Text.char32At(i), c)) return false;
    r += c;
  }
  if (r.empty()) return false;
  Out = std::move(r);
  return true;
}

void SetSeparator(const icu::UnicodeString& Symbol, char& Out) {
  char c;
  // The settings hold one character per separator, so only the first character of a longer symbol
  // is used.
  if (Symbol.length() > 0 && ToAnsiChar(Symbol.char32At(0), c)) Out = c;
}

// A date pattern in the picture form of the format settings: d dd ddd dddd,
// M MM MMM MMMM, yyyy (years always in full), gg for the era, quoted literals.
// Fields the picture form lacks are dropped.
AnsiString ToDatePicture(const icu::UnicodeString& Pattern) {
  // One pass over three kinds of input: quoted literals, runs of one letter, which are fields, and
  // everything else, which is copied. "EEEE, d. MMMM y" becomes "dddd, d. MMMM yyyy".
  AnsiString out;
  const int32_t n = Pattern.length();
  for (int32_t i = 0; i < n;) {
    const UChar ch = Pattern.charAt(i);
    if (ch == u'\'') {
      AnsiString literal;
      ++i;
      while (i < n) {
        if (Pattern.charAt(i) == u'\'') {
          // A doubled quote stands for an apostrophe within the literal. It stays doubled because
          // the output is quoted as well.
          if (i + 1 < n && Pattern.charAt(i + 1) == u'\'') {
            literal += "''";
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        char c;
        if (ToAnsiChar(Pattern.char32At(i), c)) literal += c;
        i = Pattern.moveIndex32(i, 1);
      }
      // Two quotes with nothing between them are an apostrophe outside a literal and are passed on
      // as such.
      out += literal.empty() ? AnsiString("''") : "'" + literal + "'";
      continue;
    }
    if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z')) {
      int32_t run = 1;
      while (i + run < n && Pattern.charAt(i + run) == ch) ++run;
      i += run;
      switch (ch) {
        case u'd': out += run == 1 ? "d" : "dd"; break;
        case u'M':
        case u'L': out += run == 1 ? "M" : run == 2 ? "MM" : run == 3 ? "MMM" : "MMMM"; break;
        case u'y':
        case u'Y':
        case u'u': out += "yyyy"; break;
        case u'E':
        case u'c':
        case u'e': out += run <= 3 ? "ddd" : "dddd"; break;
        case u'G': out += "gg"; break;
        // The field vanishes but its neighbouring separators have been or will be copied; the
        // trimming at the end removes spaces and commas left at the ends.
        default: break;
      }
      continue;
    }
    char c;
    if (ToAnsiChar(Pattern.char32At(i), c)) out += c;
    i = Pattern.moveIndex32(i, 1);
  }
  // Dropped fields may leave separators at either end.
  const size_t first = out.find_first_not_of(" ,");
  const size_t last = out.find_last_not_of(" ,");
  // A picture of nothing but spaces and commas comes back empty, which the callers take as a sign
  // to keep the fallback.
  return first == AnsiString::npos ? AnsiString() : out.substr(first, last - first + 1);
}

// The first separator character of a pattern outside quotes and fields.
bool FirstSeparator(const icu::UnicodeString& Pattern, char& Out) {
  bool quoted = false;
  for (int32_t i = 0; i < Pattern.length(); ++i) {
    const UChar ch = Pattern.charAt(i);
    if (ch == u'\'') {
      // A doubled quote flips the state twice and so leaves it unchanged.
      quoted = !quoted;
      continue;
    }
    // Spaces are passed over, so "d. M. y" gives the dot and "M/d/yy" the slash.
    if (quoted || ch == u' ' || ch == 0xA0 || ch == 0x202F || (ch >= u'a' && ch <= u'z') ||
        (ch >= u'A' && ch <= u'Z'))
      continue;
    // The first candidate settles the result: if it has no byte in the code page, the search ends
    // with false and Out keeps its value.
    return ToAnsiChar(ch, Out);
  }
  return false;
}

// The currency format code of a sub-pattern ("¤#,##0.00" and the like), in the
// numbering of the currency format items: positive 0..3, negative 0..15.
int CurrencyFormatCode(const icu::UnicodeString& Sub, bool Negative) {
  // The pattern is reduced to a shape in which a whole run of digits, commas and points is one n.
  // "#,##0.00 ¤" becomes "n $", code 3, and "(¤#,##0.00)" becomes "($n)", code 0. Other characters
  // leave no trace in the shape.
  std::string shape;
  bool inNumber = false;
  for (int32_t i = 0; i < Sub.length(); ++i) {
    const UChar ch = Sub.charAt(i);
    const bool numberChar = ch == u'#' || ch == u'0' || ch == u',' || ch == u'.';
    if (numberChar) {
      if (!inNumber) shape += 'n';
      inNumber = true;
      continue;
    }
    inNumber = false;
    if (ch == 0xA4)
      shape += '$';
    else if (ch == u' ' || ch == 0xA0 || ch == 0x202F)
      shape += ' ';
    else if (ch == u'-' || ch == u'(' || ch == u')')
      shape += static_cast<char>(ch);
  }
  // The index in these tables is the returned code, so their order must not change.
  static const char* const kPositive[] = {"$n", "n$", "$ n", "n $"};
  static const char* const kNegative[] = {"($n)", "-$n",  "$-n",  "$n-",  "(n$)",  "-n$",  "n-$",  "n$-",
                                          "-n $", "-$ n", "n $-", "$ n-", "$ -n", "n- $", "($ n)", "(n $)"};
  if (!Negative) {
    for (int k = 0; k < 4; ++k)
      if (shape == kPositive[k]) return k;
    return -1;
  }
  for (int k = 0; k < 16; ++k)
    if (shape == kNegative[k]) return k;
  return -1;
}

void ReadNumberSettings(const icu::Locale& ALocale, TLocaleSettings& S) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::DecimalFormatSymbols symbols(ALocale, status);
  // Nothing has been written yet, so all the fallbacks set by the caller stay in force.
  if (U_FAILURE(status)) return;
  SetSeparator(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol), S.DecimalSeparator);
  SetSeparator(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol), S.ThousandSeparator);
  // A symbol without a byte in the code page, such as the rupee sign, is replaced by the
  // international code, such as INR.
  if (!ToAnsi(symbols.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol), S.CurrencyString))
    ToAnsi(symbols.getSymbol(icu::DecimalFormatSymbols::kIntlCurrencySymbol), S.CurrencyString);

  std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createCurrencyInstance(ALocale, status));
  auto* decimal = dynamic_cast<icu::DecimalFormat*>(format.get());
  if (U_FAILURE(status) || decimal == nullptr) return;
  S.CurrencyDecimals = decimal->getMaximumFractionDigits();
  icu::UnicodeString pattern;
  decimal->toPattern(pattern);
  // ICU separates an explicit negative form from the positive one with a semicolon; many patterns
  // have none.
  const int32_t semicolon = pattern.indexOf(u';');
  const icu::UnicodeString positive = semicolon < 0 ? pattern : icu::UnicodeString(pattern, 0, semicolon);
  const int pos = CurrencyFormatCode(positive, false);
  if (pos >= 0) S.CurrencyFormat = pos;
  int neg = semicolon < 0 ? -1 : CurrencyFormatCode(icu::UnicodeString(pattern, semicolon + 1), true);
  if (neg < 0 && pos >= 0) {
    // Indexed by the positive code: "n $" is 3, and entry 3 is 8, the code of "-n $". This also
    // covers a negative form that was not recognized.
    static const int kMinusBefore[] = {1, 5, 9, 8};  // "-" in front of the positive form
    neg = kMinusBefore[pos];
  }
  if (neg >= 0) S.NegCurrFormat = neg;
}

void ReadDateTimeSettings(const icu::Locale& ALocale, TLocaleSettings& S) {
  // Takes ownership of the new format, which is freed on return. A null pointer or another format
  // class fails the cast and gives false.
  auto patternOf = [&](icu::DateFormat* F, icu::UnicodeString& Out) {
    std::unique_ptr<icu::DateFormat> owned(F);
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(owned.get());
    if (simple == nullptr) return false;
    simple->toPattern(Out);
    return Out.length() > 0;
  };
  icu::UnicodeString shortDate, longDate, shortTime;
  if (patternOf(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, ALocale), shortDate)) {
    // Read from the ICU pattern, where quoted text and fields can still be told apart from
    // separators.
    FirstSeparator(shortDate, S.DateSeparator);
    const AnsiString picture = ToDatePicture(shortDate);
    if (!picture.empty()) S.ShortDateFormat = picture;
  }
  if (patternOf(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, ALocale), longDate)) {
    const AnsiString picture = ToDatePicture(longDate);
    if (!picture.empty()) S.LongDateFormat = picture;
  }
  bool leadingZero = false;
  bool twelveHour = true;
  if (patternOf(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, ALocale), shortTime)) {
    // indexOf gives -1 for a missing letter, so the larger value is the position of the one that
    // is present, or -1 if neither is.
    const int32_t h24 = std::max(shortTime.indexOf(u'H'), shortTime.indexOf(u'k'));
    const int32_t h12 = std::max(shortTime.indexOf(u'h'), shortTime.indexOf(u'K'));
    const int32_t hour = h24 >= 0 ? h24 : h12;
    twelveHour = h24 < 0;
    if (hour >= 0) {
      // A doubled hour letter asks for two digits: "HH:mm" leads to "hh:mm", while "h:mm a" leads
      // to "h:mm AMPM".
      leadingZero = hour + 1 < shortTime.length() && shortTime.charAt(hour + 1) == shortTime.charAt(hour);
      // Starting at the hour keeps characters in front of it from being taken for the time
      // separator.
      icu::UnicodeString afterHour(shortTime, hour);
      FirstSeparator(afterHour, S.TimeSeparator);
    }
  }
  const AnsiString hourPart = leadingZero ? "hh" : "h";
  const AnsiString suffix = twelveHour ? " AMPM" : "";
  // The pictures are composed here rather than converted, with a colon even where TimeSeparator is
  // another character. Without a usable ICU pattern the initial flags give the same twelve-hour
  // forms as the fallback.
  S.ShortTimeFormat = hourPart + ":mm" + suffix;
  S.LongTimeFormat = hourPart + ":mm:ss" + suffix;

  UErrorCode status = U_ZERO_ERROR;
  const icu::DateFormatSymbols symbols(ALocale, status);
  if (U_FAILURE(status)) return;
  int32_t count = 0;
  const icu::UnicodeString* ampm = symbols.getAmPmStrings(count);
  if (count >= 2) {
    ToAnsi(ampm[0], S.TimeAMString);
    ToAnsi(ampm[1], S.TimePMString);
  }
  using Symbols = icu::DateFormatSymbols;
  const icu::UnicodeString* names = symbols.getMonths(count, Symbols::STANDALONE, Symbols::ABBREVIATED);
  // Bounded by both the twelve slots and the number of names, which can be thirteen in some
  // calendars. A name that does not fit the code page leaves the one already in its slot.
  for (int32_t k = 0; k < 12 && k < count; ++k) ToAnsi(names[k], S.ShortMonthNames[k]);
  names = symbols.getMonths(count, Symbols::STANDALONE, Symbols::WIDE);
  for (int32_t k = 0; k < 12 && k < count; ++k) ToAnsi(names[k], S.LongMonthNames[k]);
  // Weekday arrays are indexed from 1 (Sunday).
  names = symbols.getWeekdays(count, Symbols::STANDALONE, Symbols::ABBREVIATED);
  // Skips the unused element 0 of the ICU array, so slot 0 of the settings is Sunday.
  for (int32_t k = 0; k < 7 && k + 1 < count; ++k) ToAnsi(names[k + 1], S.ShortDayNames[k]);
  names = symbols.getWeekdays(count, Symbols::STANDALONE, Symbols::WIDE);
  for (int32_t k = 0; k < 7 && k + 1 < count; ++k) ToAnsi(names[k + 1], S.LongDayNames[k]);
}

}  // namespace

// Settings are layered: the ANSI standard first, then fixed fallbacks, then what ICU supplies. The
// readers overwrite only what they can read, so they must run last. Month and day names have no
// fallback of their own here and keep the ANSI standard ones.
TLocaleSettings GetDefaultLocaleSettings(int32_t LocaleID) {
  TLocaleSettings s = AnsiStandardLocaleSettings();
  if (LocaleID == 0) return s;
  // The fallbacks for whatever the locale's data does not give.
  s.CurrencyString = "$";
  s.CurrencyFormat = 0;
  s.NegCurrFormat = 0;
  s.ThousandSeparator = ',';
  s.DecimalSeparator = '.';
  s.CurrencyDecimals = 2;
  s.DateSeparator = '/';
  s.ShortDateFormat = "M/d/yyyy";
  s.LongDateFormat = "dddd, MMMM dd, yyyy";
  s.TimeSeparator = ':';
  s.TimeAMString = "AM";
  s.TimePMString = "PM";
  s.ShortTimeFormat = "h:mm AMPM";
  s.LongTimeFormat = "h:mm:ss AMPM";
  const TLocaleTableEntry* entry = FindLocaleEntry(static_cast<uint32_t>(LocaleID));
  // An id outside the table gets the fallbacks, not the plain ANSI settings that id 0 gets.
  if (entry == nullptr) return s;
  const icu::Locale locale(entry->IcuLocale);
  ReadNumberSettings(locale, s);
  ReadDateTimeSettings(locale, s);
  return s;
}

}  // namespace kelvor
