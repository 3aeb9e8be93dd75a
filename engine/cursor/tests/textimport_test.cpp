// The token loop of the text import over real files: line ends (CR LF and a
// bare LF), header lines, empty lines and files, values and quoted line
// breaks across chunk boundaries, long lines, and the errors with their line.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cursor/transfer/textimport.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/files/judgedfile.h"
#include "foundation/tests/tempfolder.h"

namespace kelvor {
namespace textimport_test {
namespace {

using TRows = std::vector<std::vector<std::string>>;

// Collects the records; the column named "Bad" refuses the text "x".
class TFakeTarget : public TTextImportTarget {
 public:
  void NameColumn(int32_t Column, const AnsiString& Name) override { Names[Column] = Name; }
  bool PutValue(int32_t Column, const AnsiString& Text) override {
    if (Text == "x" && Names.count(Column) != 0 && Names[Column] == "Bad") return false;
    if (Current.size() <= static_cast<size_t>(Column)) Current.resize(static_cast<size_t>(Column) + 1);
    Current[static_cast<size_t>(Column)] = Text;
    return true;
  }
  void AddRecord() override {
    Rows.push_back(Current);
    Current.clear();
  }
  void RestartRecord() override {
    Current.clear();
    ++Restarts;
  }
  void Progress(int64_t Read, int64_t Size) override { LastProgress = Size > 0 ? Read * 100 / Size : -1; }

  std::map<int32_t, std::string> Names;
  std::vector<std::string> Current;
  TRows Rows;
  int Restarts = 0;
  int64_t LastProgress = -1;
};

class TextImportTest : public TTempFolderTest {
 protected:
  // Imports Content with Columns columns (0: a header line names them).
  int32_t Import(const std::string& Content, int32_t Columns, char Delimiter = ',') {
    const std::string name = Path("import.txt");
    std::ofstream(name, std::ios::binary) << Content;
    TJudgedFile file(FEngine.Engine(), name);
    EXPECT_TRUE(file.Open(false, [](const AnsiString&) { return true; }));
    TImportParser parser;
    parser.SetErrorCode(KELVOR_IMPORTERROR);
    parser.SetErrorTableName("Liste");
    parser.SetErrorContext("import data");
    parser.SetFieldDelimiter(Delimiter);
    Target = TFakeTarget{};
    return TTextFileImport(file, parser, Target, Columns, Columns == 0).Run();
  }
  // The error message with its line and column, "none" without one.
  std::string ImportError(const std::string& Content, int32_t Columns) {
    try {
      Import(Content, Columns);
    } catch (const EKELVOREngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KELVOR_IMPORTERROR);
      return e.ErrorMessage() + " @" + std::to_string(e.ErrorLine()) + ":" + std::to_string(e.ErrorColumn());
    }
    return "none";
  }

  TEngineInstanceUser FEngine;
  TFakeTarget Target;
};

TEST_F(TextImportTest, LinesValuesAndHeaders) {
  struct TCase {
    const char* Content;
    int32_t Columns;
    TRows Rows;
  } cases[] = {
      {"a,b\r\nc,d\r\n", 2, {{"a", "b"}, {"c", "d"}}},
      // A bare line feed ends a line as CR LF does; the last line needs no end.
      {"a,b\nc,d\r\ne,f", 2, {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
      // Empty and blank lines are no records; a line of delimiters is one.
      {"\r\n  \r\na\r\n,\r\n\r\n", 2, {{"a"}, {}}},
      {"\"say \"\"hi\"\"\",'it''s'\r\n", 2, {{"say \"hi\"", "it's"}}},
      {"\"two\r\nlines\",\"and\nthree\r\n\"\r\nnext,x\r\n", 2, {{"two\r\nlines", "and\nthree\r\n"}, {"next", "x"}}},
      {"", 2, {}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Import(c.Content, c.Columns), static_cast<int32_t>(c.Rows.size())) << c.Content;
    EXPECT_EQ(Target.Rows, c.Rows) << c.Content;
  }
  EXPECT_EQ(Import("B,A\r\n1,2\r\n", 0), 1);
  EXPECT_EQ(Target.Names, (std::map<int32_t, std::string>{{0, "B"}, {1, "A"}}));
  EXPECT_EQ(Target.Rows, (TRows{{"1", "2"}}));
  // A header alone, or an empty file with headers expected, imports nothing.
  EXPECT_EQ(Import("B,A", 0), 0);
  EXPECT_EQ(Import("", 0), 0);
}

TEST_F(TextImportTest, ErrorsNameTheirLine) {
  EXPECT_EQ(ImportError("a,b\r\nc,d,e\r\n", 2), "Invalid number of fields in import data @2:5");
  EXPECT_EQ(ImportError("a\rb\r\n", 2), "Expected \n but instead found b in import data @1:3");
  EXPECT_EQ(ImportError("Bad\r\nok\r\nx\r\n", 0), "Invalid expression x found  in import data @3:1");
  // An empty first line where the header belongs.
  EXPECT_EQ(ImportError("\r\nA\r\n", 0), "No fields specified in import data @1:2");
  EXPECT_EQ(ImportError("a\r\n", 0 * 0 - 1), "No fields specified in import data @1:1");
  EXPECT_EQ(ImportError("a,\"open\r\nb\r\n", 2), "Expected \" but instead found \"open\r\nb\r\n in import data @1:3");
}

// Values, quoted line breaks and CR LF pairs cut by the end of a chunk are
// read whole from the next one; a line longer than a chunk grows the buffer.
TEST_F(TextImportTest, ChunkBoundaries) {
  for (size_t shift = 0; shift < 6; ++shift) {
    std::string content;
    TRows expected;
    int line = 0;
    while (content.size() < 2 * TTextFileImport::kChunkSize + 100) {
      const std::string value = "v" + std::to_string(line) + std::string(shift + static_cast<size_t>(line % 7), 'z');
      const std::string quoted = "q\r\n" + std::to_string(line) + "\n";
      content += value + ",\"" + quoted + "\"\"\"\r\n";
      expected.push_back({value, quoted + "\""});
      ++line;
    }
    ASSERT_EQ(Import(content, 2), static_cast<int32_t>(expected.size())) << shift;
    EXPECT_EQ(Target.Rows, expected) << shift;
    EXPECT_GT(Target.Restarts, 0);
    EXPECT_EQ(Target.LastProgress, 100);
  }
  const std::string longValue(3 * TTextFileImport::kChunkSize, 'L');
  EXPECT_EQ(Import("a,b\r\n\"" + longValue + "\",c\r\nd,e\r\n", 2), 3);
  EXPECT_EQ(Target.Rows, (TRows{{"a", "b"}, {longValue, "c"}, {"d", "e"}}));
}

}  // namespace
}  // namespace textimport_test
}  // namespace kelvor
