// Engine text formats, caller formats and field storage <-> text.
#include "foundation/text/valuetext.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/base/unaligned.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"
#include "foundation/text/decimalmath.h"

namespace kelvor {

namespace {

// RaiseConvertError puts the rejected text in place of %s in these messages; kDateEncodeError has
// no placeholder and is thrown as it stands.
constexpr const char* kInvalidDate = "'%s' is not a valid date";
constexpr const char* kInvalidTime = "'%s' is not a valid time";
constexpr const char* kInvalidDateTime = "'%s' is not a valid date and time";
constexpr const char* kInvalidBoolean = "'%s' is not a valid boolean";
constexpr const char* kInvalidInteger = "'%s' is not a valid integer value";
constexpr const char* kInvalidFloat = "'%s' is not a valid floating point value";
constexpr const char* kDateEncodeError = "Invalid argument to date encode";

bool IsSpaceOrTab(char C) { return C == ' ' || C == '\t'; }

// Returns a view into the caller's characters, so it must not outlive the text it was given. Only
// blanks and tabs go; a line break stays and makes the number parsers refuse the text.
std::string_view TrimSpacesAndTabs(std::string_view S) {
  while (!S.empty() && IsSpaceOrTab(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsSpaceOrTab(S.back())) S.remove_suffix(1);
  return S;
}

// Format letters and AM/PM markers are matched in the code page's case table.
char UpperChar(char C) { return static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(C))); }

// An unsigned decimal field of a date or time: digits only (blanks around
// allowed), at most 9 of them.
std::optional<int> ParseField(std::string_view S) {
  S = TrimSpacesAndTabs(S);
  // Nine digits reach at most 999999999, which fits an int, so the loop below needs no overflow
  // test. Leading zeros count towards the nine.
  if (S.empty() || S.size() > 9) return std::nullopt;
  int v = 0;
  for (char c : S) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Accepts one optional sign directly followed by decimal digits. Value is written only on success,
// so callers must test the result before they use it.
bool TryTextToInt64(std::string_view S, int64_t& Value) {
  S = TrimSpacesAndTabs(S);
  bool negative = false;
  if (!S.empty() && (S.front() == '+' || S.front() == '-')) {
    negative = S.front() == '-';
    S.remove_prefix(1);
  }
  if (S.empty()) return false;
  // The negative range reaches one further than the positive one: a magnitude of 2^63 is allowed
  // after a minus sign only, which lets the smallest int64 parse.
  const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t mag = 0;
  for (char c : S) {
    if (c < '0' || c > '9') return false;
    const auto d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so mag never passes the limit. With limit 9223372036854775807 and
    // mag 922337203685477580, a next digit 7 gives (limit - 7) / 10 = 922337203685477580 and
    // passes; a digit 8 gives ...579 and is refused.
    if (mag > (limit - d) / 10) return false;
    mag = mag * 10 + d;
  }
  // The negation is done on the unsigned value, where wrapping is defined; negating a signed 2^63
  // would overflow.
  Value = negative ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
  return true;
}

// Both bounds are inclusive. Text beyond the int64 range already fails in the parser, before the
// comparison.
bool IntegerTextIn(std::string_view Text, int64_t Lo, int64_t Hi) {
  int64_t v;
  return TryTextToInt64(Text, v) && v >= Lo && v <= Hi;
}

// Width is a minimum: 7 at width 2 gives "07", while a number that is already wider is returned
// whole.
AnsiString Padded(int64_t V, size_t Width) {
  AnsiString s = std::to_string(V);
  if (s.size() < Width) s.insert(0, Width - s.size(), '0');
  return s;
}

// Turns a converter that throws into a yes/no test. Only EConvertError counts as a failure; any
// other exception, such as one for lack of memory, passes through to the caller.
template <typename F>
bool Succeeds(F AF) {
  try {
    AF();
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

// --- Floats --------------------------------------------------------------

// The general form: the value rounded to `Precision` significant digits
// (trailing zeros dropped), in fixed notation while its decimal exponent lies
// from -4 to precision - 1 (0.0001 up to below 1e15 for 15 digits), else as
// "d.dddE[-]x" with the exponent's digits only. Zero of either sign is "0".
AnsiString FloatToGeneral(double Value, char Separator, int Precision = kGeneralFloatDigits) {
  // Keeps Precision - 1 from going negative in the to_chars call below, where a negative precision
  // would mean the default of six digits.
  Precision = std::clamp(Precision, 1, kMaxFloatDigits);
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
  // Negative zero compares equal to 0 and also ends here, so no "-0" is produced.
  if (Value == 0) return "0";
  char buf[64];
  // Scientific form with Precision - 1 decimals has exactly Precision significant digits. Rounding
  // comes before the exponent is read, so a carry is already in it: 9.96 at two digits becomes
  // "1.0e+01", and the choice of notation below sees exponent 1.
  const auto res = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::scientific, Precision - 1);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exponent = 0;
  // from_chars accepts a minus sign but no plus sign, so a "+" after the "e" is stepped over and a
  // "-" is left in.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  const bool negative = mantissa.front() == '-';
  if (negative) mantissa.remove_prefix(1);
  // The digits without point and trailing zeros, at least one of them. 1234.5 arrives as
  // "1.23450000000000e+03" and leaves "12345" with exponent 3.
  AnsiString digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  AnsiString s = negative ? "-" : "";
  // With 15 digits, 1e15 has exponent 15 and becomes "1E15"; 0.00001 has exponent -5 and becomes
  // "1E-5".
  if (exponent >= Precision || exponent < -4) {
    s += digits[0];
    if (digits.size() > 1) {
      s += Separator;
      s += digits.substr(1);
    }
    s += 'E';
    s += std::to_string(exponent);
  } else if (exponent < 0) {
    // A value below 1 gets -exponent - 1 zeros after the separator: 0.00123 has digits "123" and
    // exponent -3, so two zeros go in front of them.
    s += '0';
    s += Separator;
    s.append(static_cast<size_t>(-exponent - 1), '0');
    s += digits;
  } else {
    // The point falls after exponent + 1 digits. "12345" with exponent 3 splits into "1234" and
    // "5"; "12" with exponent 3 is filled up with zeros to "1200", which restores those dropped
    // above.
    const size_t intDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      s += digits;
      s.append(intDigits - digits.size(), '0');
    } else {
      s += digits.substr(0, intDigits);
      s += Separator;
      s += digits.substr(intDigits);
    }
  }
  return s;
}

bool TryTextToFloat(std::string_view Text, char Separator, double& Value) {
  std::string_view t = TrimSpacesAndTabs(Text);
  AnsiString s;
  for (char c : t) {
    // The caller's separator becomes the "." that from_chars expects; a "." in the text is
    // accepted as well. The character test after it keeps out words such as "inf" and "nan", which
    // from_chars would take as numbers.
    if (c == Separator) c = '.';
    if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E')) return false;
    s += c;
  }
  std::string_view v = s;
  bool negative = false;
  // The sign is taken off by hand because from_chars refuses a leading "+". The test that follows
  // stops a second sign, as in "+-5", which from_chars would otherwise read as -5.
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  if (v.empty() || v.front() == '+' || v.front() == '-') return false;
  double d = 0;
  const auto res = std::from_chars(v.data(), v.data() + v.size(), d, std::chars_format::general);
  // The whole text must be used up: "12e" stops at the "e" and "1.2.3" at the second point, so
  // both are refused. A number outside the range of a double is refused through ec.
  if (res.ec != std::errc() || res.ptr != v.data() + v.size()) return false;
  Value = negative ? -d : d;
  return true;
}

// --- Day-count values --------------------------------------------------------

struct TParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

// Both halves must decode, even when the caller prints just one of them. P may be used only after
// a true result.
bool Split(double Value, TParts& P) {
  return DecodeDate(Value, P.Year, P.Month, P.Day) && DecodeTime(Value, P.Hour, P.Minute, P.Second, P.MSec);
}

AnsiString DateText(const TParts& P) {
  return Padded(P.Year, 4) + "-" + Padded(P.Month, 2) + "-" + Padded(P.Day, 2);
}

AnsiString TimeText(bool MilitaryTime, const TParts& P) {
  int hour = P.Hour;
  bool afternoon = false;
  // The twelve-hour clock has no hour 0: hour 0 prints as 12 AM, 12 as 12 PM and 15 as 03 PM.
  if (!MilitaryTime) {
    if (hour > 11) {
      hour -= 12;
      afternoon = true;
    }
    if (hour == 0) hour = 12;
  }
  AnsiString s = Padded(hour, 2) + ":" + Padded(P.Minute, 2);
  if (P.Second != 0) {
    s += ":" + Padded(P.Second, 2);
    if (P.MSec != 0) s += "." + std::to_string(P.MSec);
  }
  if (!MilitaryTime) s += afternoon ? " PM" : " AM";
  return s;
}

// Text is used only for the error message, so callers pass the whole text they were given and not
// the piece that failed.
double EncodeTimeOrRaise(int Hour, int Minute, int Second, int Msec, std::string_view Text) {
  double v;
  if (!TryEncodeTime(Hour, Minute, Second, Msec, v)) RaiseConvertError(kInvalidTime, Text);
  return v;
}

double EncodeDateOrRaise(int Year, int Month, int Day, std::string_view Text) {
  double v;
  if (!TryEncodeDate(Year, Month, Day, v)) RaiseConvertError(kInvalidDate, Text);
  return v;
}

// Date pieces in the order given by "DMY"-style letters, at the separator.
double ParseDateParts(std::string_view Text, std::string_view Order, char Separator, const TCenturyWindow& AWindow) {
  // A date format must yield three runs and a separator; 0 is what ReadDateFormat leaves when it
  // found none.
  if (Order.size() != 3 || Separator == 0) RaiseConvertError(kInvalidDate, Text);
  std::string_view rest = Text;
  std::string_view pieces[3];
  for (int i = 0; i < 3; ++i) {
    // The last piece takes everything that is left. In "1/2/3/4" it is "3/4", which ParseField
    // refuses because of the slash.
    if (i == 2) {
      pieces[i] = rest;
      break;
    }
    const size_t p = rest.find(Separator);
    if (p == std::string_view::npos) RaiseConvertError(kInvalidDate, Text);
    pieces[i] = rest.substr(0, p);
    rest.remove_prefix(p + 1);
  }
  std::optional<int> year, month, day;
  bool twoDigitYear = false;
  for (int i = 0; i < 3; ++i) {
    const auto v = ParseField(pieces[i]);
    if (!v) RaiseConvertError(kInvalidDate, Text);
    switch (Order[static_cast<size_t>(i)]) {
      case 'D': day = v; break;
      case 'M': month = v; break;
      default:
        year = v;
        // The length of the text decides, not its value: "24" goes through the century window,
        // while "0024" means the year 24.
        twoDigitYear = TrimSpacesAndTabs(pieces[i]).size() <= 2;
        break;
    }
  }
  // Three letters need not be three different ones. An order such as "DMD" gets through the loop
  // with no year and is stopped here.
  if (!year || !month || !day) RaiseConvertError(kInvalidDate, Text);
  int y = *year;
  if (twoDigitYear) {
    // A CurrentYear of 0 asks the clock; any other value makes the result independent of the day
    // the code runs.
    const int current = AWindow.CurrentYear != 0 ? AWindow.CurrentYear : CurrentYear();
    // The threshold is the first year of the hundred-year window. With current year 2024 and
    // Window 50 it is 1974: "80" becomes 1980, and "30" becomes 1930, lies below 1974 and moves to
    // 2030. With Window 0 nothing moves, and "80" becomes 2080.
    const int threshold = current - AWindow.Window;
    y = threshold / 100 * 100 + y;
    if (AWindow.Window != 0 && y < threshold) y += 100;
  }
  return EncodeDateOrRaise(y, *month, *day, Text);
}

// The order of a date format: D, M and Y runs; the first other non-blank
// character is the separator.
void ReadDateFormat(std::string_view Format, AnsiString& Order, char& Separator) {
  // Both results are reset first, because callers pass an uninitialised separator. "dd/mm/yyyy"
  // gives "DMY" and '/'.
  Order.clear();
  Separator = 0;
  char last = 0;
  for (char c : Format) {
    const char u = UpperChar(c);
    if (u == 'D' || u == 'M' || u == 'Y') {
      if (u != last && Order.size() < 3) Order += u;
      last = u;
    } else {
      // Any other character, a blank included, ends the run, so the same letter after it counts as
      // a new one. Runs after the third are ignored.
      last = 0;
      if (!IsSpaceOrTab(c) && Separator == 0) Separator = c;
    }
  }
}

// Filled by ReadTimeFormat and used by ParseTimeParts. A Separator of 0 means the format had none,
// and then the text can be split at "." only.
struct TTimeFormat {
  AnsiString Order;  // of H, M, S, Z
  char Separator = 0;
  bool TwelveHour = false;
};

TTimeFormat ReadTimeFormat(std::string_view Format) {
  TTimeFormat f;
  char last = 0;
  for (size_t i = 0; i < Format.size(); ++i) {
    char u = UpperChar(Format[i]);
    // The marker is tested before the single letters, or its M would count as a minutes run.
    // "hh:nn:ss am/pm" gives the order "HMS", ':' as separator and TwelveHour; the slash changes
    // nothing because the separator is already set.
    if ((u == 'A' || u == 'P') && i + 1 < Format.size() && UpperChar(Format[i + 1]) == 'M') {
      f.TwelveHour = true;
      ++i;
      last = 0;
      continue;
    }
    if (u == 'N') u = 'M';  // the run-time library's minutes letter
    if (u == 'H' || u == 'M' || u == 'S' || u == 'Z') {
      if (u != last && f.Order.size() < 4) f.Order += u;
      last = u;
    } else {
      last = 0;
      if (!IsSpaceOrTab(Format[i]) && f.Separator == 0) f.Separator = Format[i];
    }
  }
  return f;
}

double ParseTimeParts(std::string_view Text, const TTimeFormat& F) {
  // Up to four pieces: each ends at the separator, or at a "." when the rest
  // holds no separator; the last piece is the rest.
  std::vector<AnsiString> pieces;
  // "10:05:07.250" with ':' loses "10" and "05" first; the rest "07.250" has no colon, so it
  // splits at the point into "07" and "250".
  std::string_view rest = Text;
  while (pieces.size() < 3) {
    size_t p = F.Separator != 0 ? rest.find(F.Separator) : std::string_view::npos;
    if (p == std::string_view::npos) p = rest.find('.');
    if (p == std::string_view::npos) break;
    pieces.emplace_back(rest.substr(0, p));
    rest.remove_prefix(p + 1);
  }
  pieces.emplace_back(rest);

  bool afternoon = false;  // else morning, also without a marker
  // The marker may stand in any piece and is cut out there, so "07 PM" leaves "07" for ParseField.
  // The position comes from the upper-cased copy, which therefore must have the same length as the
  // piece.
  if (F.TwelveHour) {
    for (auto& piece : pieces) {
      const AnsiString upper = AnsiUpperCase(piece);
      size_t p = upper.find("AM");
      if (p == AnsiString::npos && (p = upper.find("PM")) != AnsiString::npos) afternoon = true;
      if (p != AnsiString::npos)
        piece = AnsiString(TrimSpacesAndTabs(std::string_view(piece).substr(0, p))) +
                AnsiString(TrimSpacesAndTabs(std::string_view(piece).substr(p + 2)));
    }
  }
  // More pieces than format letters are an error, but fewer are allowed: "10:05" under "HMS"
  // leaves the seconds at 0.
  if (pieces.size() > F.Order.size()) RaiseConvertError(kInvalidTime, Text);
  int values[4] = {0, 0, 0, 0};  // H, M, S, Z
  for (size_t i = 0; i < pieces.size(); ++i) {
    const auto v = ParseField(pieces[i]);
    if (!v) RaiseConvertError(kInvalidTime, Text);
    const char part = F.Order[i];
    // The letter at the same place in the order decides which slot a piece fills, so the format
    // may list the parts in any order.
    values[part == 'H' ? 0 : part == 'M' ? 1 : part == 'S' ? 2 : 3] = *v;
  }
  int hour = values[0];
  if (F.TwelveHour) {
    if (afternoon) {
      if (hour != 12) hour += 12;
    } else if (hour == 12) {
      hour = 0;  // 12 in the morning, also without a marker
    }
  }
  return EncodeTimeOrRaise(hour, values[1], values[2], values[3], Text);
}

// --- The picture formatter -------------------------------------------------

bool StartsWithNoCase(std::string_view S, size_t At, std::string_view What) {
  // Near the end substr returns fewer characters, which then do not match. At must not lie past
  // the end of S, or substr throws.
  return SameTextAnsiCase(S.substr(At, What.size()), What);
}

// AppendPicture passes the start of the hour run, so a marker that stands before the hours has no
// effect on them.
bool HasTwelveHourMarker(std::string_view Format, size_t From) {
  for (size_t i = From; i < Format.size(); ++i)
    if (StartsWithNoCase(Format, i, "AM/PM") || StartsWithNoCase(Format, i, "A/P") ||
        StartsWithNoCase(Format, i, "AMPM"))
      return true;
  return false;
}

void AppendPicture(AnsiString& Out, std::string_view Format, const TParts& P, int DayOfWeek,
                   const TLocaleSettings& Locale, int Depth) {
  // The C, T and long D runs expand locale formats, which may themselves contain such runs. The
  // limit ends the recursion when a locale format refers back to itself.
  if (Depth > 2) return;
  // Remembers the last format letter so that an M after hours can be read as minutes. Separators
  // and quoted text leave it alone, which is what makes "hh:mm" work; each nested call starts with
  // its own.
  char lastLetter = 0;
  size_t i = 0;
  while (i < Format.size()) {
    const char c = Format[i];
    char u = UpperChar(c);
    if (c == '\'' || c == '"') {
      // Quoted text is copied without its quotes. When the closing quote is missing, all the rest
      // of the format is taken as literal text.
      const size_t end = Format.find(c, i + 1);
      const size_t stop = end == std::string_view::npos ? Format.size() : end;
      Out.append(Format.substr(i + 1, stop - i - 1));
      i = stop == Format.size() ? stop : stop + 1;
      continue;
    }
    if (u == 'A') {
      if (StartsWithNoCase(Format, i, "AM/PM")) {
        // The case of the marker's first letter sets the case of the output. The "AMPM" form below
        // uses the locale's own strings instead.
        const bool lower = Format[i] == 'a';
        Out += P.Hour >= 12 ? (lower ? "pm" : "PM") : (lower ? "am" : "AM");
        i += 5;
      } else if (StartsWithNoCase(Format, i, "A/P")) {
        const bool lower = Format[i] == 'a';
        Out += P.Hour >= 12 ? (lower ? 'p' : 'P') : (lower ? 'a' : 'A');
        i += 3;
      } else if (StartsWithNoCase(Format, i, "AMPM")) {
        Out += P.Hour >= 12 ? Locale.TimePMString : Locale.TimeAMString;
        i += 4;
      } else {
        Out += c;
        ++i;
      }
      continue;
    }
    if (u >= 'A' && u <= 'Z') {
      // "hh:mm" prints minutes, but in "hh:nn:ss mm" the last letter before the M is S, so there
      // it prints the month.
      if (u == 'M' && lastLetter == 'H') u = 'N';
      if (u != 'D' && u != 'M' && u != 'N' && u != 'Y' && u != 'H' && u != 'S' && u != 'Z' && u != 'T' &&
          u != 'C') {
        Out += c;
        ++i;
        continue;
      }
      lastLetter = u;
      // The run is counted against c and not u, since u may just have changed from M to N while
      // the format still holds M.
      size_t n = 1;
      while (i + n < Format.size() && UpperChar(Format[i + n]) == UpperChar(c)) ++n;
      // The hour case needs the place where the run began, and i moves past it on the next line.
      const size_t start = i;
      i += n;
      switch (u) {
        case 'C':
          AppendPicture(Out, Locale.ShortDateFormat, P, DayOfWeek, Locale, Depth + 1);
          // At exactly midnight the time is left out and the date stands alone.
          if (P.Hour != 0 || P.Minute != 0 || P.Second != 0 || P.MSec != 0) {
            Out += ' ';
            AppendPicture(Out, Locale.LongTimeFormat, P, DayOfWeek, Locale, Depth + 1);
          }
          break;
        case 'D':
          // One or two letters give the day number, three or four a name, five or more a whole
          // locale date format. DayOfWeek counts from 1 and the name tables from 0, hence the - 1.
          if (n == 1) Out += std::to_string(P.Day);
          else if (n == 2) Out += Padded(P.Day, 2);
          else if (n == 3) Out += Locale.ShortDayNames[static_cast<size_t>(DayOfWeek - 1)];
          else if (n == 4) Out += Locale.LongDayNames[static_cast<size_t>(DayOfWeek - 1)];
          else if (n == 5) AppendPicture(Out, Locale.ShortDateFormat, P, DayOfWeek, Locale, Depth + 1);
          else AppendPicture(Out, Locale.LongDateFormat, P, DayOfWeek, Locale, Depth + 1);
          break;
        case 'M':
          if (n == 1) Out += std::to_string(P.Month);
          else if (n == 2) Out += Padded(P.Month, 2);
          else if (n == 3) Out += Locale.ShortMonthNames[static_cast<size_t>(P.Month - 1)];
          else Out += Locale.LongMonthNames[static_cast<size_t>(P.Month - 1)];
          break;
        case 'N':
          Out += n == 1 ? std::to_string(P.Minute) : Padded(P.Minute, 2);
          break;
        case 'Y':
          // One or two letters give the last two digits, 2024 as "24"; three or more give at least
          // four digits.
          Out += n <= 2 ? Padded(P.Year % 100, 2) : Padded(P.Year, 4);
          break;
        case 'H': {
          int hour = P.Hour;
          // With a marker, hour 0 prints as 12 and 13 as 1; without one the hour stays on the
          // 24-hour clock.
          if (HasTwelveHourMarker(Format, start)) {
            hour %= 12;
            if (hour == 0) hour = 12;
          }
          Out += n == 1 ? std::to_string(hour) : Padded(hour, 2);
          break;
        }
        case 'S':
          Out += n == 1 ? std::to_string(P.Second) : Padded(P.Second, 2);
          break;
        case 'Z':
          // One letter gives the plain number; two or more give at least three digits, so 7 prints
          // as "007" even for "zz".
          Out += n == 1 ? std::to_string(P.MSec) : Padded(P.MSec, 3);
          break;
        case 'T':
          AppendPicture(Out, n == 1 ? Locale.ShortTimeFormat : Locale.LongTimeFormat, P, DayOfWeek, Locale,
                        Depth + 1);
          break;
      }
      continue;
    }
    // In a format, "/" and ":" stand for the locale's separators. To print the characters
    // themselves, the format has to quote them.
    if (c == '/') {
      Out += Locale.DateSeparator;
    } else if (c == ':') {
      Out += Locale.TimeSeparator;
    } else {
      Out += c;
    }
    ++i;
  }
}

// --- Buffers -----------------------------------------------------------------

AnsiString BufferText(const void* Buffer, size_t Size) {
  const char* p = static_cast<const char*>(Buffer);
  // The text ends at the first zero byte or, when there is none, at Size, so a completely filled
  // buffer is not read past its end.
  const void* zero = std::memchr(p, 0, Size);
  return AnsiString(p, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - p) : Size);
}

bool PutText(void* Buffer, size_t Size, const AnsiString& Text) {
  // The terminating zero must fit too: five characters need a Size of 6. Text that does not fit is
  // not cut short; the buffer gets an empty string, if it can hold even that, and the result is
  // false.
  if (Text.size() + 1 > Size) {
    if (Size > 0) static_cast<char*>(Buffer)[0] = 0;
    return false;
  }
  std::memcpy(Buffer, Text.c_str(), Text.size() + 1);
  return true;
}

size_t DateTimeStorageSize(uint16_t FieldType) { return FieldType == fldTimestamp ? 8 : 4; }

// Stores a day-count value as the field type's storage.
bool StoreDateTime(void* Buffer, uint16_t FieldType, double Value) {
  TDayAndTime t;
  // A value that cannot be converted leaves the buffer as it was.
  if (!DayCountToDayAndTime(Value, t)) return false;
  // Dates are stored as a day number and times as milliseconds of the day, both in 32 bits. A
  // timestamp is milliseconds counted over all days; that no longer fits 32 bits, so the product
  // is formed in double.
  if (FieldType == fldDate)
    StoreUnaligned<int32_t>(Buffer, t.Date);
  else if (FieldType == fldTime)
    StoreUnaligned<int32_t>(Buffer, t.Time);
  else
    StoreUnaligned<double>(Buffer, static_cast<double>(t.Date) * kMSecsPerDay + t.Time);
  return true;
}

bool IsDateTimeType(uint16_t T) { return T == fldDate || T == fldTime || T == fldTimestamp; }

template <typename Parse>
bool ParseIntoStorage(void* Buffer, size_t Size, uint16_t FieldType, Parse AParse) {
  // Other field types are not an error: the buffer stays untouched and the result is true. A
  // buffer too small for the storage also stays untouched, but gives false.
  if (!IsDateTimeType(FieldType)) return true;
  if (Size < DateTimeStorageSize(FieldType)) return false;
  // Text and storage share the buffer, so the text is copied out before StoreDateTime overwrites
  // it.
  const AnsiString text = BufferText(Buffer, Size);
  double value = 0;
  const bool ok = Succeeds([&] { value = AParse(text); }) && StoreDateTime(Buffer, FieldType, value);
  // After a failed parse the buffer gets the storage for day count 0, so that callers do not read
  // leftover text as a binary value.
  if (!ok) StoreDateTime(Buffer, FieldType, 0.0);
  return ok;
}

}  // namespace

// --- Errors and plain numbers --------------------------------------------------

void RaiseConvertError(std::string_view Format, std::string_view Argument) {
  // A single pass over the format, so a "%s" inside the argument is copied as it is and not
  // replaced again. The function never returns, and callers rely on that: they use their parsed
  // values right after the call.
  std::string message;
  for (size_t i = 0; i < Format.size(); ++i) {
    if (Format[i] == '%' && i + 1 < Format.size() && Format[i + 1] == 's') {
      message.append(Argument);
      ++i;
    } else {
      message += Format[i];
    }
  }
  throw EConvertError(message);
}

int CurrentYear() {
  // system_clock counts in UTC, so around New Year the result can differ from the year on a local
  // calendar.
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return static_cast<int>(std::chrono::year_month_day(today).year());
}

AnsiString IntToAnsiString(int32_t Value) { return std::to_string(Value); }
AnsiString Int64ToAnsiString(int64_t Value) { return std::to_string(Value); }

int32_t AnsiStringToInt(std::string_view Text) {
  int64_t v;
  // Parsing in 64 bits lets values just outside the int32 range be recognised and refused instead
  // of wrapping.
  if (!TryTextToInt64(Text, v) || v < INT32_MIN || v > INT32_MAX) RaiseConvertError(kInvalidInteger, Text);
  return static_cast<int32_t>(v);
}

AnsiString FloatToAnsiString(double Value, const TLocaleSettings& Locale) {
  return FloatToGeneral(Value, Locale.DecimalSeparator);
}

// --- Engine formats -------------------------------------------------------------

AnsiString DateToEngineText(double Value) {
  TParts p;
  if (!Split(Value, p)) throw EConvertError(kDateEncodeError);
  return DateText(p);
}

AnsiString TimeToEngineText(bool MilitaryTime, double Value) {
  TParts p;
  if (!Split(Value, p)) throw EConvertError(kDateEncodeError);
  return TimeText(MilitaryTime, p);
}

AnsiString TimestampToEngineText(bool MilitaryTime, double Value) {
  TParts p;
  if (!Split(Value, p)) throw EConvertError(kDateEncodeError);
  // EngineTextToTimestamp splits at the first blank, so the one before an AM/PM marker stays with
  // the time when this text is read back.
  return DateText(p) + " " + TimeText(MilitaryTime, p);
}

double EngineTextToDate(std::string_view Text) {
  // The first two hyphens split the text. A third one ends up in the day and a leading one leaves
  // the year empty; ParseField refuses both. The year is taken literally, with no century window.
  const size_t a = Text.find('-');
  if (a == std::string_view::npos) RaiseConvertError(kInvalidDate, Text);
  const size_t b = Text.find('-', a + 1);
  if (b == std::string_view::npos) RaiseConvertError(kInvalidDate, Text);
  const auto year = ParseField(Text.substr(0, a));
  const auto month = ParseField(Text.substr(a + 1, b - a - 1));
  const auto day = ParseField(Text.substr(b + 1));
  if (!year || !month || !day) RaiseConvertError(kInvalidDate, Text);
  return EncodeDateOrRaise(*year, *month, *day, Text);
}

double EngineTextToTime(std::string_view Text) {
  AnsiString s(Text);
  const AnsiString upper = AnsiUpperCase(Text);
  bool twelveHour = false, afternoon = false;
  // The marker may stand anywhere and is removed before the fields are read. Without one, the hour
  // is read on the 24-hour clock.
  size_t p = upper.find("AM");
  if (p != AnsiString::npos) {
    twelveHour = true;
  } else if ((p = upper.find("PM")) != AnsiString::npos) {
    twelveHour = afternoon = true;
  }
  if (p != AnsiString::npos) s.erase(p, 2);
  std::string_view t = TrimSpacesAndTabs(s);

  const size_t c1 = t.find(':');
  if (c1 == std::string_view::npos) RaiseConvertError(kInvalidTime, Text);
  const auto hour = ParseField(t.substr(0, c1));
  std::string_view rest = t.substr(c1 + 1);
  // Seconds and milliseconds may be missing and start at 0; the minute starts empty, and both
  // branches below have to fill it.
  std::optional<int> minute, second = 0, msec = 0;
  const size_t c2 = rest.find(':');
  if (c2 == std::string_view::npos) {
    minute = ParseField(rest);
  } else {
    minute = ParseField(rest.substr(0, c2));
    std::string_view sec = rest.substr(c2 + 1);
    const size_t dot = sec.find('.');
    if (dot == std::string_view::npos) {
      second = ParseField(sec);
    } else {
      // The digits after the point are a count of milliseconds, not a decimal fraction: "07.5" is
      // 7 seconds and 5 milliseconds. TimeText writes them the same way, without padding.
      second = ParseField(sec.substr(0, dot));
      msec = ParseField(sec.substr(dot + 1));
    }
  }
  if (!hour || !minute || !second || !msec) RaiseConvertError(kInvalidTime, Text);
  int h = *hour;
  if (twelveHour) {
    if (!afternoon && h == 12) h = 0;
    if (afternoon && h != 12) h += 12;
  }
  return EncodeTimeOrRaise(h, *minute, *second, *msec, Text);
}

double EngineTextToTimestamp(std::string_view Text) {
  // A blank splits the date from the time: the text is taken as it is, so a
  // blank at either end leaves an empty date or time.
  const std::string_view t = Text;
  double value = 0;
  // The date and time parsers raise errors that name only their own part. Catching them here lets
  // the message below quote the whole text.
  const bool ok = Succeeds([&] {
    const size_t blank = t.find(' ');
    if (blank != std::string_view::npos)
      value = CombineDateAndTime(EngineTextToDate(t.substr(0, blank)), EngineTextToTime(t.substr(blank + 1)));
    else if (t.find(':') != std::string_view::npos)
      value = EngineTextToTime(t);
    else
      value = EngineTextToDate(t);
  });
  if (!ok) RaiseConvertError(kInvalidDateTime, Text);
  return value;
}

AnsiString BooleanToEngineText(bool Value) { return Value ? "True" : "False"; }

bool EngineTextToBoolean(std::string_view Text) {
  // Letter case does not matter, but nothing is trimmed, so a blank at either end makes the text
  // invalid.
  if (SameTextAnsiCase(Text, "TRUE")) return true;
  if (SameTextAnsiCase(Text, "FALSE")) return false;
  RaiseConvertError(kInvalidBoolean, Text);
}

// Engine text has a fixed "." as its decimal separator, whatever the locale says.
AnsiString FloatToEngineText(double Value) { return FloatToGeneral(Value, '.'); }
double EngineTextToFloat(std::string_view Text) { return TextToFloatWithSeparator(Text, '.'); }
AnsiString CurrencyToEngineText(int64_t Value) { return CurrencyToText(Value, '.'); }
int64_t EngineTextToCurrency(std::string_view Text) { return TextToCurrencyWithSeparator(Text, '.'); }

// --- Validity tests --------------------------------------------------------------

bool IsValidWordText(std::string_view Text) { return IntegerTextIn(Text, 0, 65535); }
bool IsValidIntegerText(std::string_view Text) { return IntegerTextIn(Text, INT32_MIN, INT32_MAX); }
bool IsValidSmallIntText(std::string_view Text) { return IntegerTextIn(Text, -32768, 32767); }
bool IsValidLargeIntText(std::string_view Text) { return IntegerTextIn(Text, INT64_MIN, INT64_MAX); }
// These tests run the real converter and drop its result, so they accept exactly the texts that
// the conversion accepts.
bool IsValidBooleanText(std::string_view Text) { return Succeeds([&] { EngineTextToBoolean(Text); }); }
bool IsValidFloatText(std::string_view Text) { return Succeeds([&] { EngineTextToFloat(Text); }); }
bool IsValidCurrencyText(std::string_view Text) { return Succeeds([&] { EngineTextToCurrency(Text); }); }
bool IsValidDateText(std::string_view Text) { return Succeeds([&] { EngineTextToDate(Text); }); }
bool IsValidTimeText(std::string_view Text) { return Succeeds([&] { EngineTextToTime(Text); }); }
bool IsValidTimestampText(std::string_view Text) { return Succeeds([&] { EngineTextToTimestamp(Text); }); }

bool IsValidLocalDateText(std::string_view Text, const TLocaleSettings& Locale, const TCenturyWindow& Window) {
  AnsiString order;
  char separator;
  ReadDateFormat(Locale.ShortDateFormat, order, separator);
  // Only the order comes from the format. A "/" there merely stands for the locale's separator, so
  // the real one is taken from the locale.
  return Succeeds([&] { ParseDateParts(TrimSpacesAndTabs(Text), order, Locale.DateSeparator, Window); });
}

bool IsValidLocalTimeText(std::string_view Text, const TLocaleSettings& Locale) {
  TTimeFormat f = ReadTimeFormat(Locale.LongTimeFormat);
  f.Separator = Locale.TimeSeparator;
  if (f.Order.size() < 3) f.Order = "HMSZ";  // the seconds may always be given
  return Succeeds([&] { ParseTimeParts(TrimSpacesAndTabs(Text), f); });
}

bool IsValidLocalDateTimeText(std::string_view Text, const TLocaleSettings& Locale, const TCenturyWindow& Window) {
  const std::string_view t = TrimSpacesAndTabs(Text);
  // Only the first blank splits, so a blank before an AM/PM marker stays in the time part. Text
  // without any blank is tested as a date alone.
  const size_t blank = t.find(' ');
  if (blank == std::string_view::npos) return IsValidLocalDateText(t, Locale, Window);
  return IsValidLocalDateText(t.substr(0, blank), Locale, Window) &&
         IsValidLocalTimeText(t.substr(blank + 1), Locale);
}

// --- Caller formats ----------------------------------------------------------------

double ParseDateByFormat(std::string_view Text, std::string_view Format, const TCenturyWindow& Window) {
  AnsiString order;
  char separator;
  ReadDateFormat(Format, order, separator);
  // Unlike the local tests, this takes the separator from the format itself, so the text must use
  // that very character.
  return ParseDateParts(Text, order, separator, Window);
}

double ParseTimeByFormat(std::string_view Text, std::string_view Format) {
  return ParseTimeParts(Text, ReadTimeFormat(Format));
}

double ParseDateTimeByFormat(std::string_view Text, std::string_view DateFormat, std::string_view TimeFormat,
                             const TCenturyWindow& Window) {
  // Split at the first blank of the text as it is.
  const size_t blank = Text.find(' ');
  if (blank == std::string_view::npos || DateFormat.empty() || TimeFormat.empty())
    RaiseConvertError(kInvalidDateTime, Text);
  const std::string_view datePart = Text.substr(0, blank), timePart = Text.substr(blank + 1);
  if (datePart.empty() || timePart.empty()) RaiseConvertError(kInvalidDateTime, Text);
  // The two parsers are arguments of one call, and C++ leaves their order open. When both parts
  // are wrong, either error may be the one raised.
  return CombineDateAndTime(ParseDateByFormat(datePart, DateFormat, Window), ParseTimeByFormat(timePart, TimeFormat));
}

AnsiString FormatDateTimeText(std::string_view Format, double Value, const TLocaleSettings& Locale) {
  TParts p;
  if (!Split(Value, p)) throw EConvertError(kDateEncodeError);
  AnsiString out;
  AppendPicture(out, Format, p, DayOfWeek(Value), Locale, 0);
  return out;
}

double TextToFloatWithSeparator(std::string_view Text, char Separator) {
  double v = 0;
  if (!TryTextToFloat(Text, Separator, v)) RaiseConvertError(kInvalidFloat, Text);
  return v;
}

int64_t TextToCurrencyWithSeparator(std::string_view Text, char Separator) {
  int64_t v = 0;
  if (!TryTextToCurrency(Text, Separator, v)) RaiseConvertError(kInvalidFloat, Text);
  return v;
}

AnsiString FloatToTextWithSeparator(char Separator, double Value, int Precision) {
  return FloatToGeneral(Value, Separator, Precision);
}
AnsiString CurrencyToTextWithSeparator(char Separator, int64_t Value) { return CurrencyToText(Value, Separator); }

// --- Field storage <-> text ------------------------------------------------------

bool ParseNativeDateTime(void* Buffer, size_t Size, uint16_t FieldType) {
  // ParseIntoStorage calls this only for the three date and time types, so the last branch always
  // means a timestamp.
  return ParseIntoStorage(Buffer, Size, FieldType, [FieldType](const AnsiString& Text) {
    return FieldType == fldDate   ? EngineTextToDate(Text)
           : FieldType == fldTime ? EngineTextToTime(Text)
                                  : EngineTextToTimestamp(Text);
  });
}

bool ParseFormattedDateTime(void* Buffer, size_t Size, uint16_t FieldType, std::string_view DateFormat,
                            std::string_view TimeFormat, const TCenturyWindow& Window) {
  return ParseIntoStorage(Buffer, Size, FieldType, [&](const AnsiString& Text) {
    return FieldType == fldDate   ? ParseDateByFormat(Text, DateFormat, Window)
           : FieldType == fldTime ? ParseTimeByFormat(Text, TimeFormat)
                                  : ParseDateTimeByFormat(Text, DateFormat, TimeFormat, Window);
  });
}

bool FormatNativeDateTime(void* Buffer, size_t Size, uint16_t FieldType, std::string_view DateFormat,
                          std::string_view TimeFormat, const TLocaleSettings& Locale) {
  // Works in place like the parsers: the binary value is loaded first and PutText then writes the
  // text over it.
  if (!IsDateTimeType(FieldType)) return true;
  if (Size < DateTimeStorageSize(FieldType)) {
    PutText(Buffer, Size, "");
    return false;
  }
  TDayAndTime t;
  t.Date = kDayNumberOfDayCountZero;
  bool ok = true;
  if (FieldType == fldDate) {
    t.Date = LoadUnaligned<int32_t>(Buffer);
    ok = t.Date >= 1 && t.Date <= kMaxDayNumber;
  } else if (FieldType == fldTime) {
    // A time stands on day 1 (1 January of year 1) for the format's date parts.
    t.Date = 1;
    t.Time = LoadUnaligned<int32_t>(Buffer);
    ok = t.Time >= 0 && t.Time < kMSecsPerDay;
  } else {
    // Rounds to whole milliseconds first. Day numbers start at 1, so the smallest valid count is
    // one full day, and the upper bound is the end of the last day. NaN fails both comparisons and
    // so never reaches the integer cast.
    const double ms = std::round(LoadUnaligned<double>(Buffer));
    ok = ms >= static_cast<double>(kMSecsPerDay) && ms < (kMaxDayNumber + 1.0) * kMSecsPerDay;
    if (ok) {
      // Day 2 at 01:00 is stored as 176400000: divided by 86400000 that is day 2, with 3600000
      // milliseconds left over.
      const auto total = static_cast<int64_t>(ms);
      t.Date = static_cast<int32_t>(total / kMSecsPerDay);
      t.Time = static_cast<int32_t>(total % kMSecsPerDay);
    }
  }
  AnsiString text;
  if (ok) {
    const double value = DayAndTimeToDayCount(t);
    ok = Succeeds([&] {
      if (FieldType == fldDate)
        text = FormatDateTimeText(DateFormat, value, Locale);
      else if (FieldType == fldTime)
        text = FormatDateTimeText(TimeFormat, value, Locale);
      else
        text = FormatDateTimeText(DateFormat, value, Locale) + " " + FormatDateTimeText(TimeFormat, value, Locale);
    });
  }
  if (!ok) text.clear();
  // PutText stands first so that it runs even when ok is false, which replaces the binary value
  // with an empty string. The result is also false when the text does not fit.
  return PutText(Buffer, Size, text) && ok;
}

bool ParseFormattedNumber(void* Buffer, size_t Size, uint16_t FieldType, int Decimals, char Separator) {
  if (FieldType != fldFloat && FieldType != fldBcd) return true;
  const size_t needed = FieldType == fldFloat ? sizeof(double) : sizeof(TBcd);
  if (Size < needed) return false;
  // The number replaces its own text in the buffer, so the text is copied out first. A failed
  // parse stores 0 and returns false.
  const AnsiString text = BufferText(Buffer, Size);
  if (FieldType == fldFloat) {
    double v = 0;
    const bool ok = TryTextToFloat(text, Separator, v);
    StoreUnaligned<double>(Buffer, ok ? v : 0.0);
    return ok;
  }
  int64_t c = 0;
  // BCD fields go through the int64 currency value rather than a double. Decimals matters for this
  // type only; the float branch ignores it.
  const bool ok = TryTextToCurrency(text, Separator, c);
  StoreUnaligned<TBcd>(Buffer, CurrencyToBcdValue(Decimals, ok ? c : 0));
  return ok;
}

bool FormatNativeNumber(void* Buffer, size_t Size, uint16_t FieldType, char Separator) {
  if (FieldType != fldFloat && FieldType != fldBcd) return true;
  const size_t needed = FieldType == fldFloat ? sizeof(double) : sizeof(TBcd);
  if (Size < needed) {
    PutText(Buffer, Size, "");
    return false;
  }
  AnsiString text;
  bool ok = true;
  if (FieldType == fldFloat) {
    const double v = LoadUnaligned<double>(Buffer);
    // Infinities and NaN count as failures and give an empty text, so the "INF" and "NAN" of
    // FloatToGeneral do not appear in fields.
    ok = std::isfinite(v);
    if (ok) text = FloatToGeneral(v, Separator);
  } else {
    int64_t c = 0;
    // A BCD value that does not convert to currency leaves the text empty; PutText still runs
    // below and clears the buffer.
    ok = TryBcdValueToCurrency(LoadUnaligned<TBcd>(Buffer), c);
    if (ok) text = CurrencyToText(c, Separator);
  }
  return PutText(Buffer, Size, text) && ok;
}

}  // namespace kelvor
