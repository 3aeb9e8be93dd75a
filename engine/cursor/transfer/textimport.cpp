// The token loop of a delimited text import (see textimport.h).
#include "cursor/transfer/textimport.h"

#include <algorithm>
#include <cstring>

#include "foundation/files/judgedfile.h"

namespace kelvor {

namespace {
constexpr char CR = 13;
constexpr char LF = 10;
}  // namespace

TTextFileImport::TTextFileImport(TJudgedFile& File, TImportParser& Parser, TTextImportTarget& Target,
                                 int32_t Columns, bool ReadHeaders)
    : FFile(File), FParser(Parser), FTarget(Target), FColumns(Columns), FReadHeaders(ReadHeaders) {}

// Moves the text from offset Keep to the front of the buffer, fills the space behind it from the
// file and restarts the parser there. Line is the number of the line that starts at Keep.
void TTextFileImport::NextChunk(size_t Keep, int32_t Line) {
  const size_t tail = FFilled - Keep;
  // Keep of 0 with a full buffer means that moving the text would free no room. The last byte is
  // never filled from the file, hence the - 1 in these sizes.
  if (Keep == 0 && !FBuffer.empty() && FFilled == FBuffer.size() - 1) {
    // One line fills the whole buffer: a larger one, up to the limit.
    if (FBuffer.size() - 1 >= kMaxLineBuffer) FParser.InvalidExpressionError();
    FBuffer.resize(std::min(kMaxLineBuffer, (FBuffer.size() - 1) * 2) + 1);
  }
  if (FBuffer.empty()) FBuffer.resize(kChunkSize + 1);
  std::memmove(FBuffer.data(), FBuffer.data() + Keep, tail);
  FFilled = tail;
  const auto wanted = static_cast<int32_t>(FBuffer.size() - 1 - FFilled);
  const int32_t got = FFile.Read(FBuffer.data() + FFilled, wanted, true);
  FFilled += static_cast<size_t>(got);
  FBytesRead += got;
  // A short read marks the end of the file. If the file ends exactly where the buffer does, the
  // next read gets 0 bytes and sets the flag then.
  FLastChunk = got < wanted;
  // Ends the text with a zero and wipes what the move left behind the new data.
  std::memset(FBuffer.data() + FFilled, 0, FBuffer.size() - FFilled);
  FParser.SetMoreFollows(!FLastChunk);
  FParser.SetExpression(FBuffer.data());
  FParser.SetCurLine(Line);
  FTarget.Progress(FBytesRead, FFileSize);
}

int32_t TTextFileImport::Run() {
  FFileSize = FFile.GetSize();
  // An empty file holds nothing to import.
  if (FFileSize <= 0) return 0;
  FParser.SetQuotedLineBreaks(true);
  NextChunk(0, 1);
  if (FColumns <= 0 && !FReadHeaders) {
    FParser.NextToken();
    FParser.InvalidError("No fields specified");
  }
  bool header = FReadHeaders;
  int32_t headerColumns = 0;
  int32_t column = 0;
  bool content = false;
  int32_t added = 0;
  for (;;) {
    char token = FParser.NextToken();
    if (token == CR) {
      token = FParser.NextToken();
      // The chunk may end between CR and LF; itMore then passes on to the reread below.
      if (token != LF && token != itMore) FParser.ExpectedTokenError(LF);
    }
    // Nothing of the partial line may survive, as all its tokens come again. The line number and
    // the record count change only at a line's end, so neither counts twice.
    if (token == itMore) {
      // The line goes on in the next chunk: read it again from its start.
      FTarget.RestartRecord();
      headerColumns = 0;
      column = 0;
      content = false;
      NextChunk(static_cast<size_t>(FParser.LinePtr() - FBuffer.data()), FParser.CurLine());
      continue;
    }
    if (token == LF || token == itEnd) {
      if (header) {
        if (!content) {
          if (token == itEnd) return added;
          FParser.InvalidError("No fields specified");
        }
        header = false;
        FColumns = headerColumns;
      } else if (content) {
        FTarget.AddRecord();
        ++added;
      }
      if (token == itEnd) return added;
      FParser.IncLine();
      column = 0;
      content = false;
      continue;
    }
    content = true;
    // Delimiters move the column, not values. With a comma as delimiter, "a,,b" puts values in
    // columns 0 and 2 and makes no PutValue call for column 1.
    if (token == FParser.FieldDelimiter()) {
      ++column;
      continue;
    }
    // A value.
    if (header) {
      FTarget.NameColumn(column, FParser.TokenAsString());
      // Follows the last named column, so a header "a,,b" gives 3 columns.
      headerColumns = column + 1;
      continue;
    }
    if (column >= FColumns) FParser.InvalidError("Invalid number of fields");
    if (!FTarget.PutValue(column, FParser.TokenAsString())) FParser.InvalidExpressionError();
  }
}

}  // namespace kelvor
