// Small routines on 8-bit strings, zero-terminated strings, paths and flags.
#include "foundation/text/stringroutines.h"

#include <cstring>

#include "foundation/base/fieldtypes.h"

namespace kelvor {

namespace {

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

size_t Clamp(int64_t n, size_t length) {
  if (n <= 0) return 0;
  return static_cast<uint64_t>(n) > length ? length : static_cast<size_t>(n);
}

// Position of the extension's "." in name, or npos when the name has none.
size_t ExtensionDot(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return dot;
  for (size_t i = dot + 1; i < name.size(); ++i)
    if (IsDelimiter(name[i])) return std::string_view::npos;
  return dot;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

// --- 8-bit strings ----------------------------------------------------------

void CutDelimitedItem(AnsiString& text, char delimiter, AnsiString& item) {
  const size_t p = text.find(delimiter);
  if (p == AnsiString::npos) {
    item = std::move(text);
    text.clear();
  } else {
    item = text.substr(0, p);
    text.erase(0, p + 1);
  }
}

void SplitDelimitedText(std::string_view text, char delimiter, std::vector<AnsiString>& list) {
  list.clear();
  AnsiString rest(text), item;
  while (!rest.empty()) {
    CutDelimitedItem(rest, delimiter, item);
    list.push_back(item);
  }
}

AnsiString CharSetToString(const TCharSet& set) {
  AnsiString s;
  for (int c = 1; c < 256; ++c)
    if (set.Contains(static_cast<unsigned char>(c))) s += static_cast<char>(c);
  return s;
}

TCharSet StringToCharSet(std::string_view text) {
  TCharSet set;
  for (char c : text) set.Include(static_cast<unsigned char>(c));
  return set;
}

AnsiString PadLeft(std::string_view text, size_t length, char c) {
  if (text.size() >= length) return AnsiString(text);
  return AnsiString(length - text.size(), c) + AnsiString(text);
}

AnsiString PadRight(std::string_view text, size_t length, char c) {
  AnsiString s(text);
  if (s.size() < length) s.append(length - s.size(), c);
  return s;
}

AnsiString RepeatString(std::string_view text, int64_t count) {
  AnsiString s;
  if (count <= 0 || text.empty()) return s;
  s.reserve(text.size() * static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) s.append(text);
  return s;
}

AnsiString CopyHead(std::string_view text, int64_t n) { return AnsiString(text.substr(0, Clamp(n, text.size()))); }

AnsiString CopyTail(std::string_view text, int64_t n) {
  const size_t k = Clamp(n, text.size());
  return AnsiString(text.substr(text.size() - k));
}

AnsiString CopySubstring(std::string_view text, int64_t position, int64_t count) {
  if (position < 1) position = 1;
  if (count <= 0 || static_cast<uint64_t>(position) > text.size()) return AnsiString();
  const size_t start = static_cast<size_t>(position - 1);
  return AnsiString(text.substr(start, Clamp(count, text.size() - start)));
}

size_t FindSubstring(std::string_view part, std::string_view text) {
  if (part.empty()) return 0;
  const size_t p = text.find(part);
  return p == std::string_view::npos ? 0 : p + 1;
}

size_t FindLastSubstring(std::string_view part, std::string_view text) {
  if (part.empty()) return 0;
  const size_t p = text.rfind(part);
  return p == std::string_view::npos ? 0 : p + 1;
}

AnsiString RemoveLineBreaks(std::string_view text) {
  AnsiString s;
  for (char c : text)
    if (c != '\r' && c != '\n') s += c;
  return s;
}

AnsiString UndoubleQuotes(char quote, std::string_view text) {
  auto isQuote = [quote](char c) { return quote == 0 ? c == '\'' || c == '"' : c == quote; };
  AnsiString s(text);
  for (size_t i = s.size(); i >= 2; --i) {
    if (isQuote(s[i - 1]) && s[i - 2] == s[i - 1]) {
      s.erase(i - 1, 1);
      --i;  // the pair is done; continue before it
    }
  }
  return s;
}

AnsiString QuoteSQLString(std::string_view text) {
  AnsiString s = "'";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32) {
      s += "'+#" + std::to_string(u) + "+'";
    } else if (c == '\'') {
      s += "''";
    } else {
      s += c;
    }
  }
  s += '\'';
  return s;
}

// --- Zero-terminated strings -------------------------------------------------

void StrTrimCharLeft(char* text, char c) {
  size_t b = 0;
  while (text[b] != 0 && text[b] == c) ++b;
  if (b > 0) std::memmove(text, text + b, std::strlen(text + b) + 1);
}

void StrTrimCharRight(char* text, char c) {
  size_t e = std::strlen(text);
  while (e > 0 && text[e - 1] == c) --e;
  text[e] = 0;
}

void StrTrimChar(char* text, char c) {
  StrTrimCharRight(text, c);
  StrTrimCharLeft(text, c);
}

void StrCopyHead(const char* source, int64_t n, char* destination) {
  const size_t k = Clamp(n, std::strlen(source));
  std::memmove(destination, source, k);
  destination[k] = 0;
}

void StrCopyTail(const char* source, int64_t n, char* destination) {
  const size_t length = std::strlen(source);
  const size_t k = Clamp(n, length);
  std::memmove(destination, source + (length - k), k);
  destination[k] = 0;
}

void StrRepeat(const char* source, int64_t n, char* destination) {
  const size_t length = std::strlen(source);
  if (n < 1) n = 1;
  char* p = destination;
  for (int64_t i = 0; i < n; ++i, p += length) std::memcpy(p, source, length);
  *p = 0;
}

size_t StrPosition(const char* part, const char* text) { return FindSubstring(part, text); }

size_t StrCountOccurrences(const char* part, const char* text) {
  const size_t k = std::strlen(part);
  if (k == 0) return 0;
  size_t count = 0;
  for (const char* p = std::strstr(text, part); p != nullptr; p = std::strstr(p + k, part)) ++count;
  return count;
}

size_t StrReplacedLength(const char* oldPart, const char* newPart, const char* text) {
  const size_t oldLength = std::strlen(oldPart), newLength = std::strlen(newPart);
  const size_t count = StrCountOccurrences(oldPart, text);
  return std::strlen(text) - count * oldLength + count * newLength;
}

void StrReplaceAll(const char* oldPart, const char* newPart, const char* text, char* destination) {
  const size_t oldLength = std::strlen(oldPart), newLength = std::strlen(newPart);
  if (oldLength == 0 || std::strcmp(oldPart, newPart) == 0) {
    std::memmove(destination, text, std::strlen(text) + 1);
    return;
  }
  char* out = destination;
  const char* p = text;
  for (const char* hit = std::strstr(p, oldPart); hit != nullptr; hit = std::strstr(p, oldPart)) {
    std::memcpy(out, p, static_cast<size_t>(hit - p));
    out += hit - p;
    std::memcpy(out, newPart, newLength);
    out += newLength;
    p = hit + oldLength;
  }
  const size_t rest = std::strlen(p);
  std::memcpy(out, p, rest);
  out[rest] = 0;
}

// --- File and folder names -------------------------------------------------

AnsiString BackslashPath(std::string_view path) {
  AnsiString s(path);
  for (char& c : s)
    if (c == '\\') c = kPathDelimiter;
  return s;
}

AnsiString RemoveFileExtension(std::string_view name, std::optional<std::string_view> extension) {
  const size_t dot = ExtensionDot(name);
  if (dot == std::string_view::npos) return AnsiString(name);
  if (extension && !SameTextAnsiCase(name.substr(dot), *extension)) return AnsiString(name);
  return AnsiString(name.substr(0, dot));
}

AnsiString ExtractBareFileName(std::string_view name, std::optional<std::string_view> extension) {
  const size_t p = name.find_last_of("/\\:");
  if (p != std::string_view::npos) name = name.substr(p + 1);
  return RemoveFileExtension(name, extension);
}

AnsiString ForceFileExtension(std::string_view name, std::string_view expected, std::string_view newExtension) {
  name = TrimBlanks(name);
  const size_t dot = ExtensionDot(name);
  if (dot != std::string_view::npos && SameTextAnsiCase(name.substr(dot), expected))
    return AnsiString(name.substr(0, dot)) + AnsiString(newExtension);
  return AnsiString(name) + AnsiString(newExtension);
}

AnsiString AppendBackslash(std::string_view path) {
  path = TrimBlanks(path);
  if (path.empty() || IsDelimiter(path.back())) return AnsiString(path);
  return AnsiString(path) + kPathDelimiter;
}

AnsiString DropTrailingBackslash(std::string_view path) {
  path = TrimBlanks(path);
  if (!path.empty() && IsDelimiter(path.back())) path.remove_suffix(1);
  return AnsiString(path);
}

AnsiString DropLeadingBackslash(std::string_view path) {
  path = TrimBlanks(path);
  if (!path.empty() && IsDelimiter(path.front())) path.remove_prefix(1);
  return AnsiString(path);
}

AnsiString StripTrailingBackslashes(std::string_view path) {
  path = TrimBlanks(path);
  while (!path.empty() && IsDelimiter(path.back())) path.remove_suffix(1);
  return AnsiString(path);
}

AnsiString StripLeadingBackslashes(std::string_view path) {
  path = TrimBlanks(path);
  while (!path.empty() && IsDelimiter(path.front())) path.remove_prefix(1);
  return AnsiString(path);
}

AnsiString StripBackslashes(std::string_view path) { return StripLeadingBackslashes(StripTrailingBackslashes(path)); }

bool IsPathName(std::string_view databaseName) {
  if (databaseName.find_first_of(":/\\") != std::string_view::npos) return true;
  const size_t dot = databaseName.find('.');
  return dot != std::string_view::npos && dot + 1 < databaseName.size() && IsDelimiter(databaseName[dot + 1]);
}

bool IsMemoryDatabaseName(std::string_view name) { return SameTextAnsiCase(StripBackslashes(name), "Memory"); }

std::optional<AnsiString> PathInsideFolder(std::string_view Folder, std::string_view Name) {
  const AnsiString name = BackslashPath(Name);
  if (name.empty() || name.front() == '/' || name.find(':') != AnsiString::npos) return std::nullopt;
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find('/', start);
    if (end == AnsiString::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return std::nullopt;
    start = end + 1;
  }
  return AppendBackslash(BackslashPath(Folder)) + name;
}

// --- Planner and definition texts -------------------------------------------

AnsiString OptimizeLevelText(int level) {
  switch (level) {
    case 0: return "UN-OPTIMIZED";
    case 1: return "PARTIALLY-OPTIMIZED";
    case 2: return "OPTIMIZED";
    default: return "";
  }
}

AnsiString JoinTypeText(int joinType) {
  switch (joinType) {
    case 0: return "CARTESIAN JOIN";
    case 1: return "INNER JOIN";
    case 2: return "LEFT OUTER JOIN";
    default: return "";
  }
}

AnsiString MergeTypeText(int mergeType) {
  switch (mergeType) {
    case 1: return "UNION";
    case 2: return "UNION ALL";
    case 3: return "INTERSECT";
    case 4: return "INTERSECT ALL";
    case 5: return "EXCEPT";
    case 6: return "EXCEPT ALL";
    default: return "";
  }
}

AnsiString FieldTypeSQLText(uint16_t dataType, uint16_t subType, uint16_t dataSize, int decimals) {
  const AnsiString chars = std::to_string(dataSize > 0 ? dataSize - 1 : 0);
  const AnsiString bytes = std::to_string(dataSize);
  switch (dataType) {
    case fldString:
      if (subType == fstFixedChar) return "CHAR(" + chars + ")";
      if (subType == fstWideChar) return "WIDECHAR(" + chars + ")";
      if (subType == fstGuid) return "GUID";
      return "VARCHAR(" + chars + ")";
    case fldDate: return "DATE";
    case fldBlob:
      if (subType == fstMemo) return "MEMO";
      if (subType == fstGraphic) return "GRAPHIC";
      return "BLOB";
    case fldBoolean: return "BOOLEAN";
    case fldSmallInt: return "SMALLINT";
    case fldInteger: return subType == fstAutoInc ? "AUTOINC" : "INTEGER";
    case fldFloat: return subType == fstMoney ? "MONEY" : "FLOAT";
    case fldBcd: return "DECIMAL(0," + std::to_string(decimals) + ")";
    case fldBytes: return "BYTES(" + bytes + ")";
    case fldTime: return "TIME";
    case fldTimestamp: return "TIMESTAMP";
    case fldWord: return "WORD";
    case fldVarBytes: return "VARBYTES(" + bytes + ")";
    case fldLargeInt: return "LARGEINT";
    default: return "";
  }
}

// --- Flags, counters and buffers --------------------------------------------

bool FlagIsSet(uint32_t flags, int n) { return n >= 0 && n < 32 && ((flags >> n) & 1u) != 0; }

void SetFlagState(uint32_t& flags, int n, bool on) {
  if (n < 0 || n >= 32) return;
  if (on)
    flags |= 1u << n;
  else
    flags &= ~(1u << n);
}

int32_t NextSequenceValue(int32_t v) { return v == INT32_MAX ? 1 : v + 1; }

int32_t NegateValue(int32_t v) { return static_cast<int32_t>(0u - static_cast<uint32_t>(v)); }

int CountEqualPrefix(const uint8_t* a, const uint8_t* b, int n) {
  const int limit = n < 254 ? n : 254;
  int i = 0;
  while (i < limit && a[i] == b[i]) ++i;
  return i;
}

int CountZeroBytesBackward(const uint8_t* p, int n) {
  const int limit = n < 254 ? n : 254;
  int i = 0;
  while (i < limit && *(p - i) == 0) ++i;
  return i;
}

}  // namespace kelvor
