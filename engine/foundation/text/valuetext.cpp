// Engine text formats, caller formats and field storage <-> text.
#include "foundation/text/valuetext.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"
#include "foundation/text/decimalmath.h"

namespace kelvor {

namespace {

constexpr const char* kInvalidDate = "'%s' is not a valid date";
constexpr const char* kInvalidTime = "'%s' is not a valid time";
constexpr const char* kInvalidDateTime = "'%s' is not a valid date and time";
constexpr const char* kInvalidBoolean = "'%s' is not a valid boolean";
constexpr const char* kInvalidInteger = "'%s' is not a valid integer value";
constexpr const char* kInvalidFloat = "'%s' is not a valid floating point value";
constexpr const char* kDateEncodeError = "Invalid argument to date encode";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Format letters and AM/PM markers are matched in the code page's case table.
char UpperChar(char c) { return static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(c))); }

// An unsigned decimal field of a date or time: digits only (blanks around
// allowed), at most 9 of them.
std::optional<int> ParseField(std::string_view s) {
  s = TrimBlanks(s);
  if (s.empty() || s.size() > 9) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool TryTextToInt64(std::string_view s, int64_t& value) {
  s = TrimBlanks(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t mag = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const auto d = static_cast<uint64_t>(c - '0');
    if (mag > (limit - d) / 10) return false;
    mag = mag * 10 + d;
  }
  value = negative ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
  return true;
}

bool IntegerTextIn(std::string_view text, int64_t lo, int64_t hi) {
  int64_t v;
  return TryTextToInt64(text, v) && v >= lo && v <= hi;
}

AnsiString Padded(int64_t v, size_t width) {
  AnsiString s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

template <typename F>
bool Succeeds(F f) {
  try {
    f();
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

// --- Floats --------------------------------------------------------------

// The general form with 15 significant digits: fixed notation for magnitudes
// from 1e-5 up to below 1e15, else "d.dddE[-]x".
AnsiString FloatToGeneral(double value, char separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exponent = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  const bool negative = mantissa.front() == '-';
  if (negative) mantissa.remove_prefix(1);
  AnsiString digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  AnsiString s = negative ? "-" : "";
  if (exponent >= 15 || exponent < -5) {
    s += digits[0];
    if (digits.size() > 1) {
      s += separator;
      s += digits.substr(1);
    }
    s += 'E';
    s += std::to_string(exponent);
  } else if (exponent < 0) {
    s += '0';
    s += separator;
    s.append(static_cast<size_t>(-exponent - 1), '0');
    s += digits;
  } else {
    const size_t intDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      s += digits;
      s.append(intDigits - digits.size(), '0');
    } else {
      s += digits.substr(0, intDigits);
      s += separator;
      s += digits.substr(intDigits);
    }
  }
  return s;
}

bool TryTextToFloat(std::string_view text, char separator, double& value) {
  std::string_view t = TrimBlanks(text);
  AnsiString s;
  for (char c : t) {
    if (c == separator) c = '.';
    if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E')) return false;
    s += c;
  }
  std::string_view v = s;
  bool negative = false;
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  if (v.empty() || v.front() == '+' || v.front() == '-') return false;
  double d = 0;
  const auto res = std::from_chars(v.data(), v.data() + v.size(), d, std::chars_format::general);
  if (res.ec != std::errc() || res.ptr != v.data() + v.size()) return false;
  value = negative ? -d : d;
  return true;
}

// --- Day-count values --------------------------------------------------------

struct TParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

bool Split(double value, TParts& p) {
  return DecodeDate(value, p.Year, p.Month, p.Day) && DecodeTime(value, p.Hour, p.Minute, p.Second, p.MSec);
}

AnsiString DateText(const TParts& p) {
  return Padded(p.Year, 4) + "-" + Padded(p.Month, 2) + "-" + Padded(p.Day, 2);
}

AnsiString TimeText(bool militaryTime, const TParts& p) {
  int hour = p.Hour;
  bool afternoon = false;
  if (!militaryTime) {
    if (hour > 11) {
      hour -= 12;
      afternoon = true;
    }
    if (hour == 0) hour = 12;
  }
  AnsiString s = Padded(hour, 2) + ":" + Padded(p.Minute, 2);
  if (p.Second != 0) {
    s += ":" + Padded(p.Second, 2);
    if (p.MSec != 0) s += "." + std::to_string(p.MSec);
  }
  if (!militaryTime) s += afternoon ? " PM" : " AM";
  return s;
}

double EncodeTimeOrRaise(int hour, int minute, int second, int msec, std::string_view text) {
  double v;
  if (!TryEncodeTime(hour, minute, second, msec, v)) RaiseConvertError(kInvalidTime, text);
  return v;
}

double EncodeDateOrRaise(int year, int month, int day, std::string_view text) {
  double v;
  if (!TryEncodeDate(year, month, day, v)) RaiseConvertError(kInvalidDate, text);
  return v;
}

// Date pieces in the order given by "DMY"-style letters, at the separator.
double ParseDateParts(std::string_view text, std::string_view order, char separator, const TCenturyWindow& window) {
  if (order.size() != 3 || separator == 0) RaiseConvertError(kInvalidDate, text);
  std::string_view rest = text;
  std::string_view pieces[3];
  for (int i = 0; i < 3; ++i) {
    if (i == 2) {
      pieces[i] = rest;
      break;
    }
    const size_t p = rest.find(separator);
    if (p == std::string_view::npos) RaiseConvertError(kInvalidDate, text);
    pieces[i] = rest.substr(0, p);
    rest.remove_prefix(p + 1);
  }
  std::optional<int> year, month, day;
  bool twoDigitYear = false;
  for (int i = 0; i < 3; ++i) {
    const auto v = ParseField(pieces[i]);
    if (!v) RaiseConvertError(kInvalidDate, text);
    switch (order[static_cast<size_t>(i)]) {
      case 'D': day = v; break;
      case 'M': month = v; break;
      default:
        year = v;
        twoDigitYear = TrimBlanks(pieces[i]).size() <= 2;
        break;
    }
  }
  if (!year || !month || !day) RaiseConvertError(kInvalidDate, text);
  int y = *year;
  if (twoDigitYear) {
    const int current = window.CurrentYear != 0 ? window.CurrentYear : CurrentYear();
    const int threshold = current - window.Window;
    y = threshold / 100 * 100 + y;
    if (window.Window != 0 && y < threshold) y += 100;
  }
  return EncodeDateOrRaise(y, *month, *day, text);
}

// The order of a date format: D, M and Y runs; the first other non-blank
// character is the separator.
void ReadDateFormat(std::string_view format, AnsiString& order, char& separator) {
  order.clear();
  separator = 0;
  char last = 0;
  for (char c : format) {
    const char u = UpperChar(c);
    if (u == 'D' || u == 'M' || u == 'Y') {
      if (u != last && order.size() < 3) order += u;
      last = u;
    } else {
      last = 0;
      if (!IsBlank(c) && separator == 0) separator = c;
    }
  }
}

struct TTimeFormat {
  AnsiString Order;  // of H, M, S, Z
  char Separator = 0;
  bool TwelveHour = false;
};

TTimeFormat ReadTimeFormat(std::string_view format) {
  TTimeFormat f;
  char last = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char u = UpperChar(format[i]);
    if ((u == 'A' || u == 'P') && i + 1 < format.size() && UpperChar(format[i + 1]) == 'M') {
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
      if (!IsBlank(format[i]) && f.Separator == 0) f.Separator = format[i];
    }
  }
  return f;
}

double ParseTimeParts(std::string_view text, const TTimeFormat& f) {
  // Up to four pieces: each ends at the separator, or at a "." when the rest
  // holds no separator; the last piece is the rest.
  std::vector<AnsiString> pieces;
  std::string_view rest = text;
  while (pieces.size() < 3) {
    size_t p = f.Separator != 0 ? rest.find(f.Separator) : std::string_view::npos;
    if (p == std::string_view::npos) p = rest.find('.');
    if (p == std::string_view::npos) break;
    pieces.emplace_back(rest.substr(0, p));
    rest.remove_prefix(p + 1);
  }
  pieces.emplace_back(rest);

  bool afternoon = false;  // else morning, also without a marker
  if (f.TwelveHour) {
    for (auto& piece : pieces) {
      const AnsiString upper = AnsiUpperCase(piece);
      size_t p = upper.find("AM");
      if (p == AnsiString::npos && (p = upper.find("PM")) != AnsiString::npos) afternoon = true;
      if (p != AnsiString::npos) piece = AnsiString(TrimBlanks(std::string_view(piece).substr(0, p))) +
                                        AnsiString(TrimBlanks(std::string_view(piece).substr(p + 2)));
    }
  }
  if (pieces.size() > f.Order.size()) RaiseConvertError(kInvalidTime, text);
  int values[4] = {0, 0, 0, 0};  // H, M, S, Z
  for (size_t i = 0; i < pieces.size(); ++i) {
    const auto v = ParseField(pieces[i]);
    if (!v) RaiseConvertError(kInvalidTime, text);
    const char part = f.Order[i];
    values[part == 'H' ? 0 : part == 'M' ? 1 : part == 'S' ? 2 : 3] = *v;
  }
  int hour = values[0];
  if (f.TwelveHour) {
    if (afternoon) {
      if (hour != 12) hour += 12;
    } else if (hour == 12) {
      hour = 0;  // 12 in the morning, also without a marker
    }
  }
  return EncodeTimeOrRaise(hour, values[1], values[2], values[3], text);
}

// --- The picture formatter -------------------------------------------------

bool StartsWithNoCase(std::string_view s, size_t at, std::string_view what) {
  return SameTextAnsiCase(s.substr(at, what.size()), what);
}

bool HasTwelveHourMarker(std::string_view format, size_t from) {
  for (size_t i = from; i < format.size(); ++i)
    if (StartsWithNoCase(format, i, "AM/PM") || StartsWithNoCase(format, i, "A/P") ||
        StartsWithNoCase(format, i, "AMPM"))
      return true;
  return false;
}

void AppendPicture(AnsiString& out, std::string_view format, const TParts& p, int dayOfWeek,
                   const TLocaleSettings& locale, int depth) {
  if (depth > 2) return;
  char lastLetter = 0;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    char u = UpperChar(c);
    if (c == '\'' || c == '"') {
      const size_t end = format.find(c, i + 1);
      const size_t stop = end == std::string_view::npos ? format.size() : end;
      out.append(format.substr(i + 1, stop - i - 1));
      i = stop == format.size() ? stop : stop + 1;
      continue;
    }
    if (u == 'A') {
      if (StartsWithNoCase(format, i, "AM/PM")) {
        const bool lower = format[i] == 'a';
        out += p.Hour >= 12 ? (lower ? "pm" : "PM") : (lower ? "am" : "AM");
        i += 5;
      } else if (StartsWithNoCase(format, i, "A/P")) {
        const bool lower = format[i] == 'a';
        out += p.Hour >= 12 ? (lower ? 'p' : 'P') : (lower ? 'a' : 'A');
        i += 3;
      } else if (StartsWithNoCase(format, i, "AMPM")) {
        out += p.Hour >= 12 ? locale.TimePMString : locale.TimeAMString;
        i += 4;
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    if (u >= 'A' && u <= 'Z') {
      if (u == 'M' && lastLetter == 'H') u = 'N';
      if (u != 'D' && u != 'M' && u != 'N' && u != 'Y' && u != 'H' && u != 'S' && u != 'Z' && u != 'T' &&
          u != 'C') {
        out += c;
        ++i;
        continue;
      }
      lastLetter = u;
      size_t n = 1;
      while (i + n < format.size() && UpperChar(format[i + n]) == UpperChar(c)) ++n;
      const size_t start = i;
      i += n;
      switch (u) {
        case 'C':
          AppendPicture(out, locale.ShortDateFormat, p, dayOfWeek, locale, depth + 1);
          if (p.Hour != 0 || p.Minute != 0 || p.Second != 0 || p.MSec != 0) {
            out += ' ';
            AppendPicture(out, locale.LongTimeFormat, p, dayOfWeek, locale, depth + 1);
          }
          break;
        case 'D':
          if (n == 1) out += std::to_string(p.Day);
          else if (n == 2) out += Padded(p.Day, 2);
          else if (n == 3) out += locale.ShortDayNames[static_cast<size_t>(dayOfWeek - 1)];
          else if (n == 4) out += locale.LongDayNames[static_cast<size_t>(dayOfWeek - 1)];
          else if (n == 5) AppendPicture(out, locale.ShortDateFormat, p, dayOfWeek, locale, depth + 1);
          else AppendPicture(out, locale.LongDateFormat, p, dayOfWeek, locale, depth + 1);
          break;
        case 'M':
          if (n == 1) out += std::to_string(p.Month);
          else if (n == 2) out += Padded(p.Month, 2);
          else if (n == 3) out += locale.ShortMonthNames[static_cast<size_t>(p.Month - 1)];
          else out += locale.LongMonthNames[static_cast<size_t>(p.Month - 1)];
          break;
        case 'N':
          out += n == 1 ? std::to_string(p.Minute) : Padded(p.Minute, 2);
          break;
        case 'Y':
          out += n <= 2 ? Padded(p.Year % 100, 2) : Padded(p.Year, 4);
          break;
        case 'H': {
          int hour = p.Hour;
          if (HasTwelveHourMarker(format, start)) {
            hour %= 12;
            if (hour == 0) hour = 12;
          }
          out += n == 1 ? std::to_string(hour) : Padded(hour, 2);
          break;
        }
        case 'S':
          out += n == 1 ? std::to_string(p.Second) : Padded(p.Second, 2);
          break;
        case 'Z':
          out += n == 1 ? std::to_string(p.MSec) : Padded(p.MSec, 3);
          break;
        case 'T':
          AppendPicture(out, n == 1 ? locale.ShortTimeFormat : locale.LongTimeFormat, p, dayOfWeek, locale,
                        depth + 1);
          break;
      }
      continue;
    }
    if (c == '/') {
      out += locale.DateSeparator;
    } else if (c == ':') {
      out += locale.TimeSeparator;
    } else {
      out += c;
    }
    ++i;
  }
}

// --- Buffers -----------------------------------------------------------------

AnsiString BufferText(const void* buffer, size_t size) {
  const char* p = static_cast<const char*>(buffer);
  const void* zero = std::memchr(p, 0, size);
  return AnsiString(p, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - p) : size);
}

bool PutText(void* buffer, size_t size, const AnsiString& text) {
  if (text.size() + 1 > size) {
    if (size > 0) static_cast<char*>(buffer)[0] = 0;
    return false;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

template <typename T>
void Put(void* buffer, T value) {
  std::memcpy(buffer, &value, sizeof value);
}

template <typename T>
T Get(const void* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof value);
  return value;
}

size_t DateTimeStorageSize(uint16_t fieldType) { return fieldType == fldTimestamp ? 8 : 4; }

// Stores a day-count value as the field type's storage.
bool StoreDateTime(void* buffer, uint16_t fieldType, double value) {
  TDayAndTime t;
  if (!DayCountToDayAndTime(value, t)) return false;
  if (fieldType == fldDate)
    Put<int32_t>(buffer, t.Date);
  else if (fieldType == fldTime)
    Put<int32_t>(buffer, t.Time);
  else
    Put<double>(buffer, static_cast<double>(t.Date) * kMSecsPerDay + t.Time);
  return true;
}

bool IsDateTimeType(uint16_t t) { return t == fldDate || t == fldTime || t == fldTimestamp; }

template <typename Parse>
bool ParseIntoStorage(void* buffer, size_t size, uint16_t fieldType, Parse parse) {
  if (!IsDateTimeType(fieldType)) return true;
  if (size < DateTimeStorageSize(fieldType)) return false;
  const AnsiString text = BufferText(buffer, size);
  double value = 0;
  const bool ok = Succeeds([&] { value = parse(text); }) && StoreDateTime(buffer, fieldType, value);
  if (!ok) StoreDateTime(buffer, fieldType, 0.0);
  return ok;
}

}  // namespace

// --- Errors and plain numbers --------------------------------------------------

void RaiseConvertError(std::string_view format, std::string_view argument) {
  std::string message;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      message.append(argument);
      ++i;
    } else {
      message += format[i];
    }
  }
  throw EConvertError(message);
}

int CurrentYear() {
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return static_cast<int>(std::chrono::year_month_day(today).year());
}

AnsiString IntToAnsiString(int32_t value) { return std::to_string(value); }
AnsiString Int64ToAnsiString(int64_t value) { return std::to_string(value); }

int32_t AnsiStringToInt(std::string_view text) {
  int64_t v;
  if (!TryTextToInt64(text, v) || v < INT32_MIN || v > INT32_MAX) RaiseConvertError(kInvalidInteger, text);
  return static_cast<int32_t>(v);
}

AnsiString FloatToAnsiString(double value, const TLocaleSettings& locale) {
  return FloatToGeneral(value, locale.DecimalSeparator);
}

// --- Engine formats -------------------------------------------------------------

AnsiString DateToEngineText(double value) {
  TParts p;
  if (!Split(value, p)) throw EConvertError(kDateEncodeError);
  return DateText(p);
}

AnsiString TimeToEngineText(bool militaryTime, double value) {
  TParts p;
  if (!Split(value, p)) throw EConvertError(kDateEncodeError);
  return TimeText(militaryTime, p);
}

AnsiString TimestampToEngineText(bool militaryTime, double value) {
  TParts p;
  if (!Split(value, p)) throw EConvertError(kDateEncodeError);
  return DateText(p) + " " + TimeText(militaryTime, p);
}

double EngineTextToDate(std::string_view text) {
  const size_t a = text.find('-');
  if (a == std::string_view::npos) RaiseConvertError(kInvalidDate, text);
  const size_t b = text.find('-', a + 1);
  if (b == std::string_view::npos) RaiseConvertError(kInvalidDate, text);
  const auto year = ParseField(text.substr(0, a));
  const auto month = ParseField(text.substr(a + 1, b - a - 1));
  const auto day = ParseField(text.substr(b + 1));
  if (!year || !month || !day) RaiseConvertError(kInvalidDate, text);
  return EncodeDateOrRaise(*year, *month, *day, text);
}

double EngineTextToTime(std::string_view text) {
  AnsiString s(text);
  const AnsiString upper = AnsiUpperCase(text);
  bool twelveHour = false, afternoon = false;
  size_t p = upper.find("AM");
  if (p != AnsiString::npos) {
    twelveHour = true;
  } else if ((p = upper.find("PM")) != AnsiString::npos) {
    twelveHour = afternoon = true;
  }
  if (p != AnsiString::npos) s.erase(p, 2);
  std::string_view t = TrimBlanks(s);

  const size_t c1 = t.find(':');
  if (c1 == std::string_view::npos) RaiseConvertError(kInvalidTime, text);
  const auto hour = ParseField(t.substr(0, c1));
  std::string_view rest = t.substr(c1 + 1);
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
      second = ParseField(sec.substr(0, dot));
      msec = ParseField(sec.substr(dot + 1));
    }
  }
  if (!hour || !minute || !second || !msec) RaiseConvertError(kInvalidTime, text);
  int h = *hour;
  if (twelveHour) {
    if (!afternoon && h == 12) h = 0;
    if (afternoon && h != 12) h += 12;
  }
  return EncodeTimeOrRaise(h, *minute, *second, *msec, text);
}

double EngineTextToTimestamp(std::string_view text) {
  // A blank splits the date from the time: the text is taken as it is, so a
  // blank at either end leaves an empty date or time.
  const std::string_view t = text;
  double value = 0;
  const bool ok = Succeeds([&] {
    const size_t blank = t.find(' ');
    if (blank != std::string_view::npos)
      value = CombineDateAndTime(EngineTextToDate(t.substr(0, blank)), EngineTextToTime(t.substr(blank + 1)));
    else if (t.find(':') != std::string_view::npos)
      value = EngineTextToTime(t);
    else
      value = EngineTextToDate(t);
  });
  if (!ok) RaiseConvertError(kInvalidDateTime, text);
  return value;
}

AnsiString BooleanToEngineText(bool value) { return value ? "True" : "False"; }

bool EngineTextToBoolean(std::string_view text) {
  if (SameTextAnsiCase(text, "TRUE")) return true;
  if (SameTextAnsiCase(text, "FALSE")) return false;
  RaiseConvertError(kInvalidBoolean, text);
}

AnsiString FloatToEngineText(double value) { return FloatToGeneral(value, '.'); }
double EngineTextToFloat(std::string_view text) { return TextToFloatWithSeparator(text, '.'); }
AnsiString CurrencyToEngineText(int64_t value) { return CurrencyToText(value, '.'); }
int64_t EngineTextToCurrency(std::string_view text) { return TextToCurrencyWithSeparator(text, '.'); }

// --- Validity tests --------------------------------------------------------------

bool IsValidWordText(std::string_view text) { return IntegerTextIn(text, 0, 65535); }
bool IsValidIntegerText(std::string_view text) { return IntegerTextIn(text, INT32_MIN, INT32_MAX); }
bool IsValidSmallIntText(std::string_view text) { return IntegerTextIn(text, -32768, 32767); }
bool IsValidLargeIntText(std::string_view text) { return IntegerTextIn(text, INT64_MIN, INT64_MAX); }
bool IsValidBooleanText(std::string_view text) { return Succeeds([&] { EngineTextToBoolean(text); }); }
bool IsValidFloatText(std::string_view text) { return Succeeds([&] { EngineTextToFloat(text); }); }
bool IsValidCurrencyText(std::string_view text) { return Succeeds([&] { EngineTextToCurrency(text); }); }
bool IsValidDateText(std::string_view text) { return Succeeds([&] { EngineTextToDate(text); }); }
bool IsValidTimeText(std::string_view text) { return Succeeds([&] { EngineTextToTime(text); }); }
bool IsValidTimestampText(std::string_view text) { return Succeeds([&] { EngineTextToTimestamp(text); }); }

bool IsValidLocalDateText(std::string_view text, const TLocaleSettings& locale, const TCenturyWindow& window) {
  AnsiString order;
  char separator;
  ReadDateFormat(locale.ShortDateFormat, order, separator);
  return Succeeds([&] { ParseDateParts(TrimBlanks(text), order, locale.DateSeparator, window); });
}

bool IsValidLocalTimeText(std::string_view text, const TLocaleSettings& locale) {
  TTimeFormat f = ReadTimeFormat(locale.LongTimeFormat);
  f.Separator = locale.TimeSeparator;
  if (f.Order.size() < 3) f.Order = "HMSZ";  // the seconds may always be given
  return Succeeds([&] { ParseTimeParts(TrimBlanks(text), f); });
}

bool IsValidLocalDateTimeText(std::string_view text, const TLocaleSettings& locale, const TCenturyWindow& window) {
  const std::string_view t = TrimBlanks(text);
  const size_t blank = t.find(' ');
  if (blank == std::string_view::npos) return IsValidLocalDateText(t, locale, window);
  return IsValidLocalDateText(t.substr(0, blank), locale, window) &&
         IsValidLocalTimeText(t.substr(blank + 1), locale);
}

// --- Caller formats ----------------------------------------------------------------

double ParseDateByFormat(std::string_view text, std::string_view format, const TCenturyWindow& window) {
  AnsiString order;
  char separator;
  ReadDateFormat(format, order, separator);
  return ParseDateParts(text, order, separator, window);
}

double ParseTimeByFormat(std::string_view text, std::string_view format) {
  return ParseTimeParts(text, ReadTimeFormat(format));
}

double ParseDateTimeByFormat(std::string_view text, std::string_view dateFormat, std::string_view timeFormat,
                             const TCenturyWindow& window) {
  // Split at the first blank of the text as it is.
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos || dateFormat.empty() || timeFormat.empty())
    RaiseConvertError(kInvalidDateTime, text);
  const std::string_view datePart = text.substr(0, blank), timePart = text.substr(blank + 1);
  if (datePart.empty() || timePart.empty()) RaiseConvertError(kInvalidDateTime, text);
  return CombineDateAndTime(ParseDateByFormat(datePart, dateFormat, window), ParseTimeByFormat(timePart, timeFormat));
}

AnsiString FormatDateTimeText(std::string_view format, double value, const TLocaleSettings& locale) {
  TParts p;
  if (!Split(value, p)) throw EConvertError(kDateEncodeError);
  AnsiString out;
  AppendPicture(out, format, p, DayOfWeek(value), locale, 0);
  return out;
}

double TextToFloatWithSeparator(std::string_view text, char separator) {
  double v = 0;
  if (!TryTextToFloat(text, separator, v)) RaiseConvertError(kInvalidFloat, text);
  return v;
}

int64_t TextToCurrencyWithSeparator(std::string_view text, char separator) {
  int64_t v = 0;
  if (!TryTextToCurrency(text, separator, v)) RaiseConvertError(kInvalidFloat, text);
  return v;
}

AnsiString FloatToTextWithSeparator(char separator, double value) { return FloatToGeneral(value, separator); }
AnsiString CurrencyToTextWithSeparator(char separator, int64_t value) { return CurrencyToText(value, separator); }

// --- Field storage <-> text ------------------------------------------------------

bool ParseNativeDateTime(void* buffer, size_t size, uint16_t fieldType) {
  return ParseIntoStorage(buffer, size, fieldType, [fieldType](const AnsiString& text) {
    return fieldType == fldDate   ? EngineTextToDate(text)
           : fieldType == fldTime ? EngineTextToTime(text)
                                  : EngineTextToTimestamp(text);
  });
}

bool ParseFormattedDateTime(void* buffer, size_t size, uint16_t fieldType, std::string_view dateFormat,
                            std::string_view timeFormat, const TCenturyWindow& window) {
  return ParseIntoStorage(buffer, size, fieldType, [&](const AnsiString& text) {
    return fieldType == fldDate   ? ParseDateByFormat(text, dateFormat, window)
           : fieldType == fldTime ? ParseTimeByFormat(text, timeFormat)
                                  : ParseDateTimeByFormat(text, dateFormat, timeFormat, window);
  });
}

bool FormatNativeDateTime(void* buffer, size_t size, uint16_t fieldType, std::string_view dateFormat,
                          std::string_view timeFormat, const TLocaleSettings& locale) {
  if (!IsDateTimeType(fieldType)) return true;
  if (size < DateTimeStorageSize(fieldType)) {
    PutText(buffer, size, "");
    return false;
  }
  TDayAndTime t;
  t.Date = kDayNumberOfDayCountZero;
  bool ok = true;
  if (fieldType == fldDate) {
    t.Date = Get<int32_t>(buffer);
    ok = t.Date >= 1 && t.Date <= kMaxDayNumber;
  } else if (fieldType == fldTime) {
    // A time stands on day 1 (1 January of year 1) for the format's date parts.
    t.Date = 1;
    t.Time = Get<int32_t>(buffer);
    ok = t.Time >= 0 && t.Time < kMSecsPerDay;
  } else {
    const double ms = std::round(Get<double>(buffer));
    ok = ms >= static_cast<double>(kMSecsPerDay) && ms < (kMaxDayNumber + 1.0) * kMSecsPerDay;
    if (ok) {
      const auto total = static_cast<int64_t>(ms);
      t.Date = static_cast<int32_t>(total / kMSecsPerDay);
      t.Time = static_cast<int32_t>(total % kMSecsPerDay);
    }
  }
  AnsiString text;
  if (ok) {
    const double value = DayAndTimeToDayCount(t);
    ok = Succeeds([&] {
      if (fieldType == fldDate)
        text = FormatDateTimeText(dateFormat, value, locale);
      else if (fieldType == fldTime)
        text = FormatDateTimeText(timeFormat, value, locale);
      else
        text = FormatDateTimeText(dateFormat, value, locale) + " " + FormatDateTimeText(timeFormat, value, locale);
    });
  }
  if (!ok) text.clear();
  return PutText(buffer, size, text) && ok;
}

bool ParseFormattedNumber(void* buffer, size_t size, uint16_t fieldType, int decimals, char separator) {
  if (fieldType != fldFloat && fieldType != fldBcd) return true;
  const size_t needed = fieldType == fldFloat ? sizeof(double) : sizeof(TBcd);
  if (size < needed) return false;
  const AnsiString text = BufferText(buffer, size);
  if (fieldType == fldFloat) {
    double v = 0;
    const bool ok = TryTextToFloat(text, separator, v);
    Put<double>(buffer, ok ? v : 0.0);
    return ok;
  }
  int64_t c = 0;
  const bool ok = TryTextToCurrency(text, separator, c);
  Put<TBcd>(buffer, CurrencyToBcdValue(decimals, ok ? c : 0));
  return ok;
}

bool FormatNativeNumber(void* buffer, size_t size, uint16_t fieldType, char separator) {
  if (fieldType != fldFloat && fieldType != fldBcd) return true;
  const size_t needed = fieldType == fldFloat ? sizeof(double) : sizeof(TBcd);
  if (size < needed) {
    PutText(buffer, size, "");
    return false;
  }
  AnsiString text;
  bool ok = true;
  if (fieldType == fldFloat) {
    const double v = Get<double>(buffer);
    ok = std::isfinite(v);
    if (ok) text = FloatToGeneral(v, separator);
  } else {
    int64_t c = 0;
    ok = TryBcdValueToCurrency(Get<TBcd>(buffer), c);
    if (ok) text = CurrencyToText(c, separator);
  }
  return PutText(buffer, size, text) && ok;
}

}  // namespace kelvor
