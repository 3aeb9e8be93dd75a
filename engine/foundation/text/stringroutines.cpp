// Small routines on 8-bit strings, zero-terminated strings, paths and flags.
#include "foundation/text/stringroutines.h"

#include <algorithm>
#include <cstring>

#include "foundation/base/fieldtypes.h"

namespace kelvor {

namespace {

// Cuts, pads, searches, quotes and replaces 8-bit text, takes file names apart, and turns planner
// codes and field types into text. The AnsiString routines return new strings or change their
// argument, while the Str routines write to buffers the caller has made large enough, terminator
// included. Lengths given by callers pass through Clamp in the copy routines, and the extension
// routines share ExtensionDot. The path routines trim blanks with TrimBlanks before they test or
// remove a delimiter at an end.
bool IsDelimiter(char C) { return C == '/' || C == '\\'; }
bool IsFolderDelimiterOrDrive(char C) { return C == '/' || C == '\\' || C == ':'; }

// Brings a requested length into 0..Length. The comparison is made in 64 bits, before the cast to
// size_t could cut off a large N.
size_t Clamp(int64_t N, size_t Length) {
  if (N <= 0) return 0;
  return static_cast<uint64_t>(N) > Length ? Length : static_cast<size_t>(N);
}

// Position of the extension's "." in name, or npos when the name has none.
size_t ExtensionDot(std::string_view Name) {
  const size_t dot = Name.rfind('.');
  if (dot == std::string_view::npos) return dot;
  // A dot before the last delimiter belongs to a folder: "data.v1/orders" has no extension. A
  // leading dot does count, so the extension of ".cfg" is the whole name.
  for (size_t i = dot + 1; i < Name.size(); ++i)
    if (IsDelimiter(Name[i])) return std::string_view::npos;
  return dot;
}

}  // namespace

// Control characters count as blanks too. The cast keeps bytes from 128 up, which are negative
// where char is signed, from being trimmed. The result is a view into Text and lives no longer
// than its bytes.
std::string_view TrimBlanks(std::string_view Text) {
  size_t first = 0, last = Text.size();
  while (first < last && static_cast<unsigned char>(Text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(Text[last - 1]) <= ' ') --last;
  return Text.substr(first, last - first);
}

// --- 8-bit strings ----------------------------------------------------------

void CutDelimitedItem(AnsiString& Text, char Delimiter, AnsiString& Item) {
  // Item and Text must be different strings, since both are written.
  const size_t p = Text.find(Delimiter);
  if (p == AnsiString::npos) {
    Item = std::move(Text);
    // A moved-from string has no defined content, and SplitDelimitedText ends its loop on an empty
    // rest.
    Text.clear();
  } else {
    Item = Text.substr(0, p);
    Text.erase(0, p + 1);
  }
}

void SplitDelimitedText(std::string_view Text, char Delimiter, std::vector<AnsiString>& List) {
  List.clear();
  AnsiString rest(Text), item;
  // An empty item at the front or in the middle is kept, but one after a final delimiter is not:
  // ",a," gives "" and "a". An empty text gives an empty list.
  while (!rest.empty()) {
    CutDelimitedItem(rest, Delimiter, item);
    List.push_back(item);
  }
}

AnsiString CharSetToString(const TCharSet& Set) {
  AnsiString s;
  // Code 0 is left out even when the set contains it, so a set with it does not survive the way
  // through a string and back.
  for (int c = 1; c < 256; ++c)
    if (Set.Contains(static_cast<unsigned char>(c))) s += static_cast<char>(c);
  return s;
}

TCharSet StringToCharSet(std::string_view Text) {
  TCharSet set;
  for (char c : Text) set.Include(static_cast<unsigned char>(c));
  return set;
}

// A text already long enough comes back whole; neither padding routine shortens it.
AnsiString PadLeft(std::string_view Text, size_t Length, char C) {
  if (Text.size() >= Length) return AnsiString(Text);
  return AnsiString(Length - Text.size(), C) + AnsiString(Text);
}

AnsiString PadRight(std::string_view Text, size_t Length, char C) {
  AnsiString s(Text);
  if (s.size() < Length) s.append(Length - s.size(), C);
  return s;
}

AnsiString RepeatString(std::string_view Text, int64_t Count) {
  AnsiString s;
  if (Count <= 0 || Text.empty()) return s;
  s.reserve(Text.size() * static_cast<size_t>(Count));
  for (int64_t i = 0; i < Count; ++i) s.append(Text);
  return s;
}

// A negative N gives an empty string and an N beyond the length gives the whole text.
AnsiString CopyHead(std::string_view Text, int64_t N) { return AnsiString(Text.substr(0, Clamp(N, Text.size()))); }

AnsiString CopyTail(std::string_view Text, int64_t N) {
  const size_t k = Clamp(N, Text.size());
  return AnsiString(Text.substr(Text.size() - k));
}

// Position counts from 1, and a lower one is raised to 1 without shortening Count. For "abcdef",
// position 3 and count 2, start is 2 and the result "cd".
AnsiString CopySubstring(std::string_view Text, int64_t Position, int64_t Count) {
  if (Position < 1) Position = 1;
  if (Count <= 0 || static_cast<uint64_t>(Position) > Text.size()) return AnsiString();
  const size_t start = static_cast<size_t>(Position - 1);
  return AnsiString(Text.substr(start, Clamp(Count, Text.size() - start)));
}

// Positions count from 1 so that 0 can mean not found; an empty Part is never found.
size_t FindSubstring(std::string_view Part, std::string_view Text) {
  if (Part.empty()) return 0;
  const size_t p = Text.find(Part);
  return p == std::string_view::npos ? 0 : p + 1;
}

size_t FindLastSubstring(std::string_view Part, std::string_view Text) {
  if (Part.empty()) return 0;
  const size_t p = Text.rfind(Part);
  return p == std::string_view::npos ? 0 : p + 1;
}

AnsiString RemoveLineBreaks(std::string_view Text) {
  AnsiString s(Text);
  s.erase(std::remove_if(s.begin(), s.end(), [](char C) { return C == '\r' || C == '\n'; }), s.end());
  return s;
}

// A Quote of 0 treats both quote characters as quotes, but a pair must be two of the same kind.
AnsiString UndoubleQuotes(char Quote, std::string_view Text) {
  auto isQuote = [Quote](char C) { return Quote == 0 ? C == '\'' || C == '"' : C == Quote; };
  AnsiString s(Text);
  // Working from the end keeps the positions still to be visited valid after an erase. Three
  // quotes in a row become two: the last pair is reduced and the first quote stands alone.
  for (size_t i = s.size(); i >= 2; --i) {
    if (isQuote(s[i - 1]) && s[i - 2] == s[i - 1]) {
      s.erase(i - 1, 1);
      --i;  // the pair is done; continue before it
    }
  }
  return s;
}

AnsiString QuoteSQLString(std::string_view Text) {
  AnsiString s = "'";
  for (char c : Text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32) {
      // A control character closes the literal, is added as a character code and opens the literal
      // again: a, line feed, b becomes 'a'+#10+'b'.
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

void StrTrimCharLeft(char* Text, char C) {
  size_t b = 0;
  while (Text[b] != 0 && Text[b] == C) ++b;
  // Source and target overlap, hence memmove; the extra byte carries the terminator along.
  if (b > 0) std::memmove(Text, Text + b, std::strlen(Text + b) + 1);
}

void StrTrimCharRight(char* Text, char C) {
  size_t e = std::strlen(Text);
  while (e > 0 && Text[e - 1] == C) --e;
  Text[e] = 0;
}

void StrTrimChar(char* Text, char C) {
  // The right end goes first, so the move to the left has fewer bytes to copy.
  StrTrimCharRight(Text, C);
  StrTrimCharLeft(Text, C);
}

void StrCopyHead(const char* Source, int64_t N, char* Destination) {
  const size_t k = Clamp(N, std::strlen(Source));
  // memmove allows Destination to be Source itself, which shortens the text in place. Destination
  // needs room for k + 1 bytes.
  std::memmove(Destination, Source, k);
  Destination[k] = 0;
}

void StrCopyTail(const char* Source, int64_t N, char* Destination) {
  const size_t length = std::strlen(Source);
  const size_t k = Clamp(N, length);
  std::memmove(Destination, Source + (length - k), k);
  Destination[k] = 0;
}

void StrRepeat(const char* Source, int64_t N, char* Destination) {
  const size_t length = std::strlen(Source);
  // Unlike RepeatString, a count below 1 still writes the text once. Destination needs length * N
  // + 1 bytes and must not overlap Source.
  if (N < 1) N = 1;
  char* p = Destination;
  for (int64_t i = 0; i < N; ++i, p += length) std::memcpy(p, Source, length);
  *p = 0;
}

size_t StrPosition(const char* Part, const char* Text) { return FindSubstring(Part, Text); }

size_t StrCountOccurrences(const char* Part, const char* Text) {
  const size_t k = std::strlen(Part);
  // strstr finds an empty part at every position without advancing, so the loop below would not
  // end.
  if (k == 0) return 0;
  size_t count = 0;
  // The search resumes behind each hit, so hits do not overlap: "aa" occurs once in "aaa".
  for (const char* p = std::strstr(Text, Part); p != nullptr; p = std::strstr(p + k, Part)) ++count;
  return count;
}

size_t StrReplacedLength(const char* OldPart, const char* NewPart, const char* Text) {
  const size_t oldLength = std::strlen(OldPart), newLength = std::strlen(NewPart);
  const size_t count = StrCountOccurrences(OldPart, Text);
  // The terminator is not included. Replacing "a" by "xyz" in "banana" gives 6 - 3 + 9 = 12. Hits
  // do not overlap, so the subtraction cannot fall below zero.
  return std::strlen(Text) - count * oldLength + count * newLength;
}

// Destination needs StrReplacedLength + 1 bytes. Only the plain copy for an empty or unchanged
// part tolerates overlapping buffers; the replacing loop uses memcpy.
void StrReplaceAll(const char* OldPart, const char* NewPart, const char* Text, char* Destination) {
  const size_t oldLength = std::strlen(OldPart), newLength = std::strlen(NewPart);
  if (oldLength == 0 || std::strcmp(OldPart, NewPart) == 0) {
    std::memmove(Destination, Text, std::strlen(Text) + 1);
    return;
  }
  char* out = Destination;
  const char* p = Text;
  for (const char* hit = std::strstr(p, OldPart); hit != nullptr; hit = std::strstr(p, OldPart)) {
    std::memcpy(out, p, static_cast<size_t>(hit - p));
    out += hit - p;
    std::memcpy(out, NewPart, newLength);
    out += newLength;
    // The search goes on in the source text, so a NewPart that contains OldPart is not replaced
    // again.
    p = hit + oldLength;
  }
  const size_t rest = std::strlen(p);
  std::memcpy(out, p, rest);
  out[rest] = 0;
}

// --- File and folder names -------------------------------------------------

AnsiString BackslashPath(std::string_view Path) {
  AnsiString s(Path);
  for (char& c : s)
    if (c == '\\') c = kPathDelimiter;
  return s;
}

AnsiString RemoveFileExtension(std::string_view Name, std::optional<std::string_view> Extension) {
  const size_t dot = ExtensionDot(Name);
  if (dot == std::string_view::npos) return AnsiString(Name);
  // The compared part starts at the dot, so Extension must include it: ".dat" matches, "dat" does
  // not. Without an Extension, whatever extension is there goes.
  if (Extension && !SameTextAnsiCase(Name.substr(dot), *Extension)) return AnsiString(Name);
  return AnsiString(Name.substr(0, dot));
}

AnsiString ExtractBareFileName(std::string_view Name, std::optional<std::string_view> Extension) {
  // A byte loop: a set search looks the set up again for every byte.
  for (size_t p = Name.size(); p > 0; --p) {
    // The colon ends the search too, so "c:orders.dat" yields "orders" when no Extension is given.
    if (IsFolderDelimiterOrDrive(Name[p - 1])) {
      Name = Name.substr(p);
      break;
    }
  }
  return RemoveFileExtension(Name, Extension);
}

AnsiString ForceFileExtension(std::string_view Name, std::string_view Expected, std::string_view NewExtension) {
  Name = TrimBlanks(Name);
  const size_t dot = ExtensionDot(Name);
  if (dot != std::string_view::npos && SameTextAnsiCase(Name.substr(dot), Expected))
    return AnsiString(Name.substr(0, dot)) + AnsiString(NewExtension);
  // An extension other than Expected is kept as part of the name: "orders.v2" with Expected ".dat"
  // and new ".idx" becomes "orders.v2.idx".
  return AnsiString(Name) + AnsiString(NewExtension);
}

AnsiString AppendBackslash(std::string_view Path) {
  Path = TrimBlanks(Path);
  // An empty path stays empty; a delimiter added to it would name the root folder.
  if (Path.empty() || IsDelimiter(Path.back())) return AnsiString(Path);
  return AnsiString(Path) + kPathDelimiter;
}

AnsiString DropTrailingBackslash(std::string_view Path) {
  Path = TrimBlanks(Path);
  // Removes a single delimiter, so "data//" becomes "data/"; StripTrailingBackslashes removes the
  // whole run.
  if (!Path.empty() && IsDelimiter(Path.back())) Path.remove_suffix(1);
  return AnsiString(Path);
}

AnsiString DropLeadingBackslash(std::string_view Path) {
  Path = TrimBlanks(Path);
  if (!Path.empty() && IsDelimiter(Path.front())) Path.remove_prefix(1);
  return AnsiString(Path);
}

namespace {

// Path without blanks and path delimiters at its end, and at its start: views
// into Path, so that a test of a name (IsMemoryDatabaseName, asked for every
// table a statement opens) copies nothing.
std::string_view WithoutTrailingDelimiters(std::string_view Path) {
  Path = TrimBlanks(Path);
  while (!Path.empty() && IsDelimiter(Path.back())) Path.remove_suffix(1);
  return Path;
}

std::string_view WithoutLeadingDelimiters(std::string_view Path) {
  Path = TrimBlanks(Path);
  while (!Path.empty() && IsDelimiter(Path.front())) Path.remove_prefix(1);
  return Path;
}

}  // namespace

AnsiString StripTrailingBackslashes(std::string_view Path) {
  return AnsiString(WithoutTrailingDelimiters(Path));
}

AnsiString StripLeadingBackslashes(std::string_view Path) {
  return AnsiString(WithoutLeadingDelimiters(Path));
}

AnsiString StripBackslashes(std::string_view Path) {
  return AnsiString(WithoutLeadingDelimiters(WithoutTrailingDelimiters(Path)));
}

bool IsPathName(std::string_view DatabaseName) {
  if (std::any_of(DatabaseName.begin(), DatabaseName.end(), IsFolderDelimiterOrDrive)) return true;
  const size_t dot = DatabaseName.find('.');
  return dot != std::string_view::npos && dot + 1 < DatabaseName.size() && IsDelimiter(DatabaseName[dot + 1]);
}

// Delimiters around the name do not matter: "/Memory/" is reduced to "Memory" before the
// comparison.
bool IsMemoryDatabaseName(std::string_view Name) {
  return SameTextAnsiCase(WithoutLeadingDelimiters(WithoutTrailingDelimiters(Name)), "Memory");
}

std::optional<AnsiString> PathInsideFolder(std::string_view Folder, std::string_view Name) {
  // The checks below and the final join both use this converted name, so what is tested is what is
  // returned.
  const AnsiString name = BackslashPath(Name);
  if (name.empty() || name.front() == '/' || name.find(':') != AnsiString::npos) return std::nullopt;
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find('/', start);
    if (end == AnsiString::npos) end = name.size();
    // Only a whole segment ".." is refused: "a/../b" fails at its second segment, while "a..b"
    // passes. The last segment sets start to size + 1, which ends the loop.
    if (name.compare(start, end - start, "..") == 0) return std::nullopt;
    start = end + 1;
  }
  return AppendBackslash(BackslashPath(Folder)) + name;
}

// --- Planner and definition texts -------------------------------------------

AnsiString OptimizeLevelText(int Level) {
  // A level outside the listed ones gives an empty text, as do unlisted codes in the two functions
  // below.
  switch (Level) {
    case 0: return "UN-OPTIMIZED";
    case 1: return "PARTIALLY-OPTIMIZED";
    case 2: return "OPTIMIZED";
    default: return "";
  }
}

AnsiString JoinTypeText(int JoinType) {
  switch (JoinType) {
    case 0: return "CARTESIAN JOIN";
    case 1: return "INNER JOIN";
    case 2: return "LEFT OUTER JOIN";
    default: return "";
  }
}

AnsiString MergeTypeText(int MergeType) {
  switch (MergeType) {
    // Codes begin at 1 here, so 0 gives an empty text, while JoinTypeText has a name for 0.
    case 1: return "UNION";
    case 2: return "UNION ALL";
    case 3: return "INTERSECT";
    case 4: return "INTERSECT ALL";
    case 5: return "EXCEPT";
    case 6: return "EXCEPT ALL";
    default: return "";
  }
}

AnsiString FieldTypeSQLText(uint16_t DataType, uint16_t SubType, uint16_t DataSize, int Decimals) {
  // For the character types DataSize is one more than the declared length: 21 gives "VARCHAR(20)".
  // The test keeps a size of 0 from printing -1. The byte types print DataSize unchanged.
  const AnsiString chars = std::to_string(DataSize > 0 ? DataSize - 1 : 0);
  const AnsiString bytes = std::to_string(DataSize);
  switch (DataType) {
    case fldString:
      if (SubType == fstFixedChar) return "CHAR(" + chars + ")";
      if (SubType == fstWideChar) return "WIDECHAR(" + chars + ")";
      if (SubType == fstGuid) return "GUID";
      return "VARCHAR(" + chars + ")";
    case fldDate: return "DATE";
    case fldBlob:
      if (SubType == fstMemo) return "MEMO";
      if (SubType == fstGraphic) return "GRAPHIC";
      return "BLOB";
    case fldBoolean: return "BOOLEAN";
    case fldSmallInt: return "SMALLINT";
    case fldInteger: return SubType == fstAutoInc ? "AUTOINC" : "INTEGER";
    case fldFloat: return SubType == fstMoney ? "MONEY" : "FLOAT";
    case fldBcd: return "DECIMAL(0," + std::to_string(Decimals) + ")";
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

bool FlagIsSet(uint32_t Flags, int N) { return N >= 0 && N < 32 && ((Flags >> N) & 1u) != 0; }

void SetFlagState(uint32_t& Flags, int N, bool On) {
  if (N < 0 || N >= 32) return;
  if (On)
    Flags |= 1u << N;
  else
    Flags &= ~(1u << N);
}

// Restarts at 1 after the highest value, which avoids signed overflow and passes over 0.
int32_t NextSequenceValue(int32_t V) { return V == INT32_MAX ? 1 : V + 1; }

// Unsigned arithmetic wraps where negating INT32_MIN would overflow; that value comes back
// unchanged.
int32_t NegateValue(int32_t V) { return static_cast<int32_t>(0u - static_cast<uint32_t>(V)); }

int CountEqualPrefix(const uint8_t* A, const uint8_t* B, int N) {
  // The count stops at 254 even for longer equal runs, so the result fits in a byte. An N of 0 or
  // less gives 0.
  const int limit = N < 254 ? N : 254;
  int i = 0;
  while (i < limit && A[i] == B[i]) ++i;
  return i;
}

// P points at the last byte of the run, and up to min(N, 254) bytes ending there must be readable.
// For the bytes 5, 0, 0 with P on the last one and N = 3 the result is 2.
int CountZeroBytesBackward(const uint8_t* P, int N) {
  const int limit = N < 254 ? N : 254;
  int i = 0;
  while (i < limit && *(P - i) == 0) ++i;
  return i;
}

}  // namespace kelvor
