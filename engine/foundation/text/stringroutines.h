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
void CutDelimitedItem(AnsiString& Text, char Delimiter, AnsiString& Item);
// Clears the list and adds the items of CutDelimitedItem until the text is
// empty: a trailing delimiter adds no empty item, two in a row add one.
void SplitDelimitedText(std::string_view Text, char Delimiter, std::vector<AnsiString>& List);
AnsiString CharSetToString(const TCharSet& Set);  // codes 1..255 ascending
TCharSet StringToCharSet(std::string_view Text);
AnsiString PadLeft(std::string_view Text, size_t Length, char C);
AnsiString PadRight(std::string_view Text, size_t Length, char C);
AnsiString RepeatString(std::string_view Text, int64_t Count);  // empty for count <= 0
// The first / last n characters; n is clamped to 0..length.
AnsiString CopyHead(std::string_view Text, int64_t N);
AnsiString CopyTail(std::string_view Text, int64_t N);
// count characters from the 1-based position; a position below 1 counts from
// the start, one past the end and a negative count give the empty text.
AnsiString CopySubstring(std::string_view Text, int64_t Position, int64_t Count);
size_t FindSubstring(std::string_view Part, std::string_view Text);      // 0 when absent or part empty
size_t FindLastSubstring(std::string_view Part, std::string_view Text);  // 0 when absent or part empty
// Blanks and control characters (codes up to 32) off both ends, as the engine
// trims names of tables, fields, indexes and folders.
std::string_view TrimBlanks(std::string_view Text);
AnsiString RemoveLineBreaks(std::string_view Text);
// From the end, every pair of equal quote characters becomes one: only the
// given quote, or both ' and " when quote is 0.
AnsiString UndoubleQuotes(char Quote, std::string_view Text);
// An SQL string literal: quotes doubled, codes below 32 written as '+#n+'.
AnsiString QuoteSQLString(std::string_view Text);

// --- Zero-terminated strings (the expression functions) ----------------------
// Destinations are supplied by the caller and must hold the result and its
// terminator; the sizes needed are given with each routine.

void StrTrimChar(char* Text, char C);
void StrTrimCharLeft(char* Text, char C);
void StrTrimCharRight(char* Text, char C);
// The first / last n characters, n clamped to 0..strlen(source); destination
// needs min(n, length) + 1 bytes.
void StrCopyHead(const char* Source, int64_t N, char* Destination);
void StrCopyTail(const char* Source, int64_t N, char* Destination);
// The source n times, at least once; destination needs length * max(n, 1) + 1.
void StrRepeat(const char* Source, int64_t N, char* Destination);
size_t StrPosition(const char* Part, const char* Text);          // 0 when absent or part empty
size_t StrCountOccurrences(const char* Part, const char* Text);  // non-overlapping, from the left
// Length after StrReplaceAll; destination of StrReplaceAll needs this + 1.
size_t StrReplacedLength(const char* OldPart, const char* NewPart, const char* Text);
// Every non-overlapping occurrence of oldPart replaced, left to right; an
// empty oldPart or equal parts give a plain copy.
void StrReplaceAll(const char* OldPart, const char* NewPart, const char* Text, char* Destination);

// --- File and folder names -------------------------------------------------

// Every "\" becomes the engine's delimiter "/".
AnsiString BackslashPath(std::string_view Path);
// Drops the text from the last "." on when that "." follows the last delimiter;
// with an extension (".dat") only when the name's extension equals it, case ignored.
AnsiString RemoveFileExtension(std::string_view Name, std::optional<std::string_view> Extension = std::nullopt);
// The part after the last delimiter or ":", without its extension as above.
AnsiString ExtractBareFileName(std::string_view Name, std::optional<std::string_view> Extension = std::nullopt);
// Trimmed; the expected extension (case ignored) replaced by the new one, any
// other name gains the new one.
AnsiString ForceFileExtension(std::string_view Name, std::string_view Expected, std::string_view NewExtension);
AnsiString AppendBackslash(std::string_view Path);  // trimmed, ends with "/" (the empty path stays empty)
AnsiString DropTrailingBackslash(std::string_view Path);
AnsiString DropLeadingBackslash(std::string_view Path);
AnsiString StripTrailingBackslashes(std::string_view Path);
AnsiString StripLeadingBackslashes(std::string_view Path);
AnsiString StripBackslashes(std::string_view Path);
// A database given as a folder path rather than a database name.
bool IsPathName(std::string_view DatabaseName);
// The in-memory database "Memory", delimiters around it and case ignored.
bool IsMemoryDatabaseName(std::string_view Name);
// A file name a client gives, taken inside Folder (a server's database
// folder): "\" counts as "/"; a relative name none of whose parts is ".." is
// joined to Folder. An empty name, an absolute one (a leading delimiter or a
// drive ":") and one with a ".." part could name a file outside Folder:
// nullopt.
std::optional<AnsiString> PathInsideFolder(std::string_view Folder, std::string_view Name);

// --- Planner and definition texts -------------------------------------------

AnsiString OptimizeLevelText(int Level);
AnsiString JoinTypeText(int JoinType);
AnsiString MergeTypeText(int MergeType);
// The SQL type name of a field; dataSize is the stored size (strings count
// their terminator).
AnsiString FieldTypeSQLText(uint16_t DataType, uint16_t SubType, uint16_t DataSize, int Decimals);

// --- Flags, counters and buffers --------------------------------------------

bool FlagIsSet(uint32_t Flags, int N);  // false for n outside 0..31
void SetFlagState(uint32_t& Flags, int N, bool On);
int32_t NextSequenceValue(int32_t V);  // v + 1, and 1 after 2147483647
int32_t NegateValue(int32_t V);        // -v (INT32_MIN stays itself)
// Equal leading bytes, at most n and at most 254.
int CountEqualPrefix(const uint8_t* A, const uint8_t* B, int N);
// Zero bytes at p, p - 1, ..., at most n and at most 254.
int CountZeroBytesBackward(const uint8_t* P, int N);

inline int32_t IntegerMax(int32_t A, int32_t B) { return A > B ? A : B; }
inline int32_t IntegerMin(int32_t A, int32_t B) { return A < B ? A : B; }
inline int64_t LargeIntMax(int64_t A, int64_t B) { return A > B ? A : B; }
inline int64_t LargeIntMin(int64_t A, int64_t B) { return A < B ? A : B; }
inline uint16_t WordMax(uint16_t A, uint16_t B) { return A > B ? A : B; }
inline uint16_t WordMin(uint16_t A, uint16_t B) { return A < B ? A : B; }
inline int16_t SmallIntMax(int16_t A, int16_t B) { return A > B ? A : B; }
inline int16_t SmallIntMin(int16_t A, int16_t B) { return A < B ? A : B; }
inline uint8_t ByteMax(uint8_t A, uint8_t B) { return A > B ? A : B; }
inline uint8_t ByteMin(uint8_t A, uint8_t B) { return A < B ? A : B; }
inline int64_t CurrencyMax(int64_t A, int64_t B) { return A > B ? A : B; }
inline int64_t CurrencyMin(int64_t A, int64_t B) { return A < B ? A : B; }
inline double FloatMax(double A, double B) { return A > B ? A : B; }
inline double FloatMin(double A, double B) { return A < B ? A : B; }

}  // namespace kelvor
