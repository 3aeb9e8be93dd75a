// Reading a delimited text file for a table import: the file is read in
// chunks, cut into tokens by TImportParser, and handed line by line to a
// target that turns the values into records. One line is one record (a
// carriage return + line feed or a bare line feed ends it; quoted values may
// span lines); an optional first line names the columns.
//
// The errors are the parser's (its error code, table and database, with the
// line and column): "No fields specified", "Invalid number of fields" (a
// value beyond the last column), the invalid-expression error (a value that
// does not convert, or a line longer than the largest buffer), the expected-
// token error (a carriage return not followed by a line feed, an unclosed
// quote at the end of the file).
#pragma once

#include <cstdint>
#include <vector>

#include "expressions/importparser.h"
#include "foundation/base/codepage.h"

namespace kelvor {

class TJudgedFile;

// What the import does with what it reads.
class TTextImportTarget {
 public:
  // The header line names column Column (from 0); an unknown name raises.
  virtual void NameColumn(int32_t Column, const AnsiString& Name) = 0;
  // The value text of Column for the record being built; false when it does
  // not convert. A skipped column answers true.
  virtual bool PutValue(int32_t Column, const AnsiString& Text) = 0;
  // A line with content is complete: its record is added, and the next one
  // starts from the defaults.
  virtual void AddRecord() = 0;
  // The current line is read again from its start: its values so far go.
  virtual void RestartRecord() = 0;
  virtual void Progress(int64_t BytesRead, int64_t FileSize) = 0;

 protected:
  ~TTextImportTarget() = default;
};

class TTextFileImport {
 public:
  // The first chunk's size; a line longer than that grows the buffer up to
  // kMaxLineBuffer, a longer one is refused.
  static constexpr size_t kChunkSize = 65536;
  static constexpr size_t kMaxLineBuffer = 16 * 1024 * 1024;

  // File is open for reading; Parser carries the delimiter and the error
  // settings. Columns: the caller's column count (0 with ReadHeaders).
  TTextFileImport(TJudgedFile& File, TImportParser& Parser, TTextImportTarget& Target, int32_t Columns,
                  bool ReadHeaders);

  // Reads the whole file; answers the number of records added.
  int32_t Run();

 private:
  // Moves the unread tail (from Keep) to the front and fills the buffer
  // behind it; the parser starts on it at Line.
  void NextChunk(size_t Keep, int32_t Line);

  TJudgedFile& FFile;
  TImportParser& FParser;
  TTextImportTarget& FTarget;
  int32_t FColumns;
  bool FReadHeaders;
  std::vector<char> FBuffer;
  size_t FFilled = 0;
  int64_t FBytesRead = 0;
  int64_t FFileSize = 0;
  bool FLastChunk = false;
};

}  // namespace kelvor
