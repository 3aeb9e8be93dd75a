// The delimited-text tokenizer of the table import.
#include <gtest/gtest.h>

#include <vector>

#include "expressions/importparser.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"

namespace kelvor {
namespace importparser_test {
namespace {

// One expected or scanned token. A delimiter or line break has its own character code as its kind
// (',' or 13 and 10), while values have small numbers: 1 plain, 3 in single quotes, 4 in double
// quotes, and 2 for itMore. The defaulted equality compares all three members, so a wrong column
// fails a case just as a wrong text does.
struct ITok {
  int kind;
  AnsiString value;
  int column;
  bool operator==(const ITok&) const = default;
};

// Lets a failed EXPECT_EQ print tokens readably, such as {1 'abc' @1}.
std::ostream& operator<<(std::ostream& Os, const ITok& T) {
  return Os << "{" << T.kind << " '" << T.value << "' @" << T.column << "}";
}

class ImportParserTest : public ::testing::Test {
 protected:
  // The error code and context set here come back in the exceptions and messages that the Errors
  // test checks.
  ImportParserTest() {
    P.SetErrorCode(KELVOR_IMPORTERROR);
    P.SetErrorContext("import data");
  }
  // Collects tokens up to itEnd, which is left out of the result. The delimiter is set on each
  // call, so one from an earlier case does not carry over.
  std::vector<ITok> Scan(const AnsiString& Line, char Delimiter = ',') {
    Text = Line;
    P.SetFieldDelimiter(Delimiter);
    P.SetExpression(Text.c_str());
    std::vector<ITok> out;
    while (P.NextToken() != itEnd) out.push_back({P.Token(), P.TokenAsString(), P.CurColumn()});
    return out;
  }
  TEngineInstanceUser Engine;
  TImportParser P;
  // Holds the scanned characters beyond the call to Scan, so the pointer given to SetExpression
  // stays valid until the next assignment.
  AnsiString Text;
};

TEST_F(ImportParserTest, LinesOfValuesQuotesAndDelimiters) {
  struct Case {
    AnsiString line;
    char delimiter;
    std::vector<ITok> tokens;
  };
  // Blanks before a value and around a quoted one are skipped, but those after a plain value
  // belong to it: "trail  " keeps both. A doubled quote gives one character yet counts as two
  // columns, so in it''s;x the delimiter is at 6. An empty field gives no token of its own, as
  // ",," shows, whereas "" in quotes gives an empty value.
  const std::vector<Case> cases = {
      {"abc, 'x,y' ,\"say \"\"hi\"\"\"\r", ',',
       {{1, "abc", 1}, {',', ",", 4}, {3, "x,y", 6}, {',', ",", 12}, {4, "say \"hi\"", 13}, {13, "\r", 25}}},
      {"  lead,trail  ,", ',', {{1, "lead", 3}, {',', ",", 7}, {1, "trail  ", 8}, {',', ",", 15}}},
      {",,", ',', {{',', ",", 1}, {',', ",", 2}}},
      {"it''s;x", ';', {{1, "it's", 1}, {';', ";", 6}, {1, "x", 7}}},
      {"a\"\"b\tc|'d''e'|\"\"\n", '|', {{1, "a\"b\tc", 1}, {'|', "|", 7}, {3, "d'e", 8}, {'|', "|", 14},
                                      {4, "", 15}, {10, "\n", 17}}},
      {"1,2\r\n", ',', {{1, "1", 1}, {',', ",", 2}, {1, "2", 3}, {13, "\r", 4}, {10, "\n", 5}}},
      {"", ',', {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.line, c.delimiter), c.tokens) << c.line;
}

// A chunk of a longer text ends in itMore wherever a token runs into its
// end; quoted values may span lines when asked.
TEST_F(ImportParserTest, ChunksAndQuotedLineBreaks) {
  struct Case {
    AnsiString line;
    bool more;
    bool breaks;
    std::vector<ITok> tokens;
  };
  // With more text to follow, even a plain "b" at the end is itMore, since the next chunk could
  // continue it. In the fourth case the column runs on through the line break inside the quotes,
  // putting the comma at 10.
  const std::vector<Case> cases = {
      {"a,b", true, false, {{1, "a", 1}, {',', ",", 2}, {2, "b", 3}}},
      {"a\r\n", true, false, {{1, "a", 1}, {13, "\r", 2}, {10, "\n", 3}, {2, "", 4}}},
      {"x,'ab", true, false, {{1, "x", 1}, {',', ",", 2}, {2, "'ab", 3}}},
      {"'a\r\nb''c',d", false, true, {{3, "a\r\nb'c", 1}, {',', ",", 10}, {1, "d", 11}}},
      {"\"a\nb", true, true, {{2, "\"a\nb", 1}}},
  };
  for (const Case& c : cases) {
    // Both settings are given anew for each case because the cases share one parser.
    P.SetMoreFollows(c.more);
    P.SetQuotedLineBreaks(c.breaks);
    Text = c.line;
    P.SetExpression(Text.c_str());
    std::vector<ITok> out;
    for (;;) {
      const char kind = P.NextToken();
      if (kind == itEnd) break;
      // An itMore token is compared by its literal text, which still has the opening quote: 'ab
      // and not ab.
      out.push_back({kind, kind == itMore ? P.TokenLiteralString() : P.TokenAsString(), P.CurColumn()});
      if (kind == itMore) break;
    }
    EXPECT_EQ(out, c.tokens) << c.line;
  }
}

TEST_F(ImportParserTest, LinesCountFromIncLine) {
  Text = "a\nb";
  P.SetExpression(Text.c_str());
  EXPECT_EQ(P.CurLine(), 1);
  EXPECT_EQ(P.NextToken(), itValue);
  EXPECT_EQ(P.NextToken(), 10);
  P.IncLine();
  EXPECT_EQ(P.NextToken(), itValue);
  EXPECT_EQ(P.CurLine(), 2);
  EXPECT_EQ(P.CurColumn(), 1);
  EXPECT_EQ(P.TokenLiteralString(), "b");
  EXPECT_EQ(P.NextToken(), itEnd);
  EXPECT_EQ(P.NextToken(), itEnd);
}

// A symbol check matches only the unquoted Null and a string check only the quoted one, both
// whatever the case.
TEST_F(ImportParserTest, SymbolAndStringChecksIgnoreCase) {
  Scan("");
  Text = "Null,'null'";
  P.SetExpression(Text.c_str());
  P.NextToken();
  EXPECT_TRUE(P.CheckTokenSymbol("NULL"));
  EXPECT_FALSE(P.CheckTokenString("NULL"));
  P.NextToken();
  P.NextToken();
  EXPECT_FALSE(P.CheckTokenSymbol("NULL"));
  EXPECT_TRUE(P.CheckTokenString("NULL"));
}

TEST_F(ImportParserTest, Errors) {
  // Runs one failing action on a fresh text and folds message, line and column into one string. It
  // returns "none" if nothing was thrown, which matches no expected text.
  auto error = [&](const AnsiString& Line, auto&& Raise) -> AnsiString {
    Text = Line;
    P.SetExpression(Text.c_str());
    try {
      Raise();
    } catch (const EKELVOREngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KELVOR_IMPORTERROR);
      return e.ErrorMessage() + " @" + std::to_string(e.ErrorLine()) + ":" + std::to_string(e.ErrorColumn());
    }
    return "none";
  };
  auto scanAll = [&] {
    while (P.NextToken() != itEnd) {
    }
  };
  // The value breaks off at the line feed, so the message quotes only 'cut, and the position is
  // that of the opening quote, column 4.
  EXPECT_EQ(error("a, 'cut\nnext", scanAll), "Expected ' but instead found 'cut in import data @1:4");
  EXPECT_EQ(error("\"open", scanAll), "Expected \" but instead found \"open in import data @1:1");
  EXPECT_EQ(error("a,b", [&] { P.NextToken(); P.ExpectedTokenError(','); }),
            "Expected , but instead found a in import data @1:1");
  // With the text used up there is no found token to name, so the message changes to "Missing",
  // one column past the a. A carriage return as the current token, in the next check, counts the
  // same way.
  EXPECT_EQ(error("a", [&] { P.NextToken(); P.NextToken(); P.ExpectedTokenError(','); }),
            "Missing , in import data @1:2");
  EXPECT_EQ(error("a\r", [&] { P.NextToken(); P.NextToken(); P.ExpectedExpressionError("value"); }),
            "Missing value in import data @1:2");
  EXPECT_EQ(error("xyz", [&] { P.NextToken(); P.InvalidExpressionError(); }),
            "Invalid expression xyz found  in import data @1:1");
  EXPECT_EQ(error("xyz", [&] { P.NextToken(); P.InvalidError("Too many values"); }),
            "Too many values in import data @1:1");
}

}  // namespace
}  // namespace importparser_test
}  // namespace kelvor
