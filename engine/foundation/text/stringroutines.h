// Small routines on 8-bit strings, zero-terminated strings, file and folder
// names, bit flags and the fixed texts of the query planner. Positions are
// 1-based. Paths use "/" as the delimiter; a "\" arriving in a path counts as
// "/" wherever a routine looks for a delimiter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/base/charset.h"
#include "foundation/base/codepage.h"

namespace kelvor {

constexpr char kPathDelimiter = '/';

// --- 8-bit strings ----------------------------------------------------------

// item := text before the first delimiter, text := the rest after it; without a
// delimiter item := text and text := empty.
void CutDelimitedItem(AnsiString& text, char delimiter, AnsiString& item);
// Clears the list and adds the items of CutDelimitedItem until the text is
// empty: a trailing delimiter adds no empty item, two in a row add one.
void SplitDelimitedText(std::string_view text, char delimiter, std::vector<AnsiString>& list);
AnsiString CharSetToString(const TCharSet& set);  // codes 1..255 ascending
TCharSet StringToCharSet(std::string_view text);
AnsiString PadLeft(std::string_view text, size_t length, char c);
AnsiString PadRight(std::string_view text, size_t length, char c);
AnsiString RepeatString(std::string_view text, int64_t count);  // empty for count <= 0
// The first / last n characters; n is clamped to 0..length.
AnsiString CopyHead(std::string_view text, int64_t n);
AnsiString CopyTail(std::string_view text, int64_t n);
// count characters from the 1-based position; a position below 1 counts from
// the start, one past the end and a negative count give the empty text.
AnsiString CopySubstring(std::string_view text, int64_t position, int64_t count);
size_t FindSubstring(std::string_view part, std::string_view text);      // 0 when absent or part empty
size_t FindLastSubstring(std::string_view part, std::string_view text);  // 0 when absent or part empty
// Blanks and control characters (codes up to 32) off both ends, as the engine
// trims names of tables, fields, indexes and folders.
std::string_view TrimBlanks(std::string_view text);
AnsiString RemoveLineBreaks(std::string_view text);
// From the end, every pair of equal quote characters becomes one: only the
// given quote, or both ' and " when quote is 0.
AnsiString UndoubleQuotes(char quote, std::string_view text);
// An SQL string literal: quotes doubled, codes below 32 written as '+#n+'.
AnsiString QuoteSQLString(std::string_view text);

// --- Zero-terminated strings (the expression functions) ----------------------
// Destinations are supplied by the caller and must hold the result and its
// terminator; the sizes needed are given with each routine.

void StrTrimChar(char* text, char c);
void StrTrimCharLeft(char* text, char c);
void StrTrimCharRight(char* text, char c);
// The first / last n characters, n clamped to 0..strlen(source); destination
// needs min(n, length) + 1 bytes.
void StrCopyHead(const char* source, int64_t n, char* destination);
void StrCopyTail(const char* source, int64_t n, char* destination);
// The source n times, at least once; destination needs length * max(n, 1) + 1.
void StrRepeat(const char* source, int64_t n, char* destination);
size_t StrPosition(const char* part, const char* text);          // 0 when absent or part empty
size_t StrCountOccurrences(const char* part, const char* text);  // non-overlapping, from the left
// Length after StrReplaceAll; destination of StrReplaceAll needs this + 1.
size_t StrReplacedLength(const char* oldPart, const char* newPart, const char* text);
// Every non-overlapping occurrence of oldPart replaced, left to right; an
// empty oldPart or equal parts give a plain copy.
void StrReplaceAll(const char* oldPart, const char* newPart, const char* text, char* destination);

// --- File and folder names -------------------------------------------------

// Every "\" becomes the engine's delimiter "/".
AnsiString BackslashPath(std::string_view path);
// Drops the text from the last "." on when that "." follows the last delimiter;
// with an extension (".dat") only when the name's extension equals it, case ignored.
AnsiString RemoveFileExtension(std::string_view name, std::optional<std::string_view> extension = std::nullopt);
// The part after the last delimiter or ":", without its extension as above.
AnsiString ExtractBareFileName(std::string_view name, std::optional<std::string_view> extension = std::nullopt);
// Trimmed; the expected extension (case ignored) replaced by the new one, any
// other name gains the new one.
AnsiString ForceFileExtension(std::string_view name, std::string_view expected, std::string_view newExtension);
AnsiString AppendBackslash(std::string_view path);  // trimmed, ends with "/" (the empty path stays empty)
AnsiString DropTrailingBackslash(std::string_view path);
AnsiString DropLeadingBackslash(std::string_view path);
AnsiString StripTrailingBackslashes(std::string_view path);
AnsiString StripLeadingBackslashes(std::string_view path);
AnsiString StripBackslashes(std::string_view path);
// A database given as a folder path rather than a database name.
bool IsPathName(std::string_view databaseName);
// The in-memory database "Memory", delimiters around it and case ignored.
bool IsMemoryDatabaseName(std::string_view name);
// A file name a client gives, taken inside Folder (a server's database
// folder): "\" counts as "/"; a relative name none of whose parts is ".." is
// joined to Folder. An empty name, an absolute one (a leading delimiter or a
// drive ":") and one with a ".." part could name a file outside Folder:
// nullopt.
std::optional<AnsiString> PathInsideFolder(std::string_view Folder, std::string_view Name);

// --- Planner and definition texts -------------------------------------------

AnsiString OptimizeLevelText(int level);
AnsiString JoinTypeText(int joinType);
AnsiString MergeTypeText(int mergeType);
// The SQL type name of a field; dataSize is the stored size (strings count
// their terminator).
AnsiString FieldTypeSQLText(uint16_t dataType, uint16_t subType, uint16_t dataSize, int decimals);

// --- Flags, counters and buffers --------------------------------------------

bool FlagIsSet(uint32_t flags, int n);  // false for n outside 0..31
void SetFlagState(uint32_t& flags, int n, bool on);
int32_t NextSequenceValue(int32_t v);  // v + 1, and 1 after 2147483647
int32_t NegateValue(int32_t v);        // -v (INT32_MIN stays itself)
// Equal leading bytes, at most n and at most 254.
int CountEqualPrefix(const uint8_t* a, const uint8_t* b, int n);
// Zero bytes at p, p - 1, ..., at most n and at most 254.
int CountZeroBytesBackward(const uint8_t* p, int n);

inline int32_t IntegerMax(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t IntegerMin(int32_t a, int32_t b) { return a < b ? a : b; }
inline int64_t LargeIntMax(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t LargeIntMin(int64_t a, int64_t b) { return a < b ? a : b; }
inline uint16_t WordMax(uint16_t a, uint16_t b) { return a > b ? a : b; }
inline uint16_t WordMin(uint16_t a, uint16_t b) { return a < b ? a : b; }
inline int16_t SmallIntMax(int16_t a, int16_t b) { return a > b ? a : b; }
inline int16_t SmallIntMin(int16_t a, int16_t b) { return a < b ? a : b; }
inline uint8_t ByteMax(uint8_t a, uint8_t b) { return a > b ? a : b; }
inline uint8_t ByteMin(uint8_t a, uint8_t b) { return a < b ? a : b; }
inline int64_t CurrencyMax(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t CurrencyMin(int64_t a, int64_t b) { return a < b ? a : b; }
inline double FloatMax(double a, double b) { return a > b ? a : b; }
inline double FloatMin(double a, double b) { return a < b ? a : b; }

}  // namespace kelvor
