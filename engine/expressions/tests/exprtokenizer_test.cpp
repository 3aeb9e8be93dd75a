// The expression tokenizer: token kinds, values, positions, marks and the
// tokenizer's own errors.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "expressions/exprparser.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/text/textlib.h"

namespace kelvor {
namespace exprtokenizer_test {
namespace {

// One token as the tests compare it: Scan fills it from the parser's accessors while that token is
// current. Line and column give the token's start, and raw keeps the delimiters that value drops,
// so 'It''s' has the value It's.
struct Tok {
  int kind;
  AnsiString raw;
  AnsiString value;
  int line;
  int column;
  bool operator==(const Tok&) const = default;
};

// Found by GoogleTest through argument-dependent lookup, so a mismatch between two token lists
// prints readable tokens. It has to stay in the namespace of Tok for that.
std::ostream& operator<<(std::ostream& Os, const Tok& T) {
  return Os << "{" << T.kind << " '" << T.raw << "' '" << T.value << "' " << T.line << ":" << T.column << "}";
}

// GoogleTest builds a new fixture for each test, so error settings and marks don't leak from one
// test to another. Within a test P is shared, and SetExpression starts it on a new text.
class TokenizerTest : public ::testing::Test {
 protected:
  // Set once, before the first text. Both settings must outlast later SetExpression calls:
  // ScanError checks the code, and the expected messages end in this context.
  TokenizerTest() {
    P.SetErrorCode(KELVOR_INVALIDFILTER);
    P.SetErrorContext("filter expression");
  }
  // Reads until tkEnd and leaves P there, so a test can go on to question the parser about the
  // same text. The end token itself is not in the result. Tokenizer errors pass through to the
  // caller.
  std::vector<Tok> Scan(std::string_view Text, int Line = 1, int Column = 1) {
    P.SetExpression(Text, Line, Column);
    std::vector<Tok> out;
    while (P.NextToken() != tkEnd) {
      out.push_back({P.Token(), P.TokenLiteralString(), P.TokenAsString(), P.CurLine(), P.CurColumn()});
    }
    return out;
  }
  // The message, line and column of the error the scan raises.
  std::tuple<AnsiString, int, int> ScanError(std::string_view Text) {
    try {
      Scan(Text);
    } catch (const EKELVOREngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KELVOR_INVALIDFILTER);
      return {e.ErrorMessage(), e.ErrorLine(), e.ErrorColumn()};
    }
    // Reached only when the scan raised nothing. ADD_FAILURE does not leave the function, so an
    // empty tuple is returned and the caller's comparison fails too.
    ADD_FAILURE() << "no error for " << Text;
    return {};
  }
  // Declared before P, so the engine instance is built first and destroyed last.
  TEngineInstanceUser Engine;
  TExpressionParser P;
};

// Columns count bytes from one, so a high byte takes one column. The least obvious splits: the
// first ] closes a bracketed name even when another follows; 12abc is a number and then a name;
// 1.2.3 is one token, while .5.6 is two, because a number that starts with a point ends at the
// next one; a sign joins a number only straight after its exponent letter, as in 1e-5+2.
TEST_F(TokenizerTest, EveryTokenKindWithValueAndPosition) {
  struct Case {
    const char* text;
    std::vector<Tok> tokens;
  };
  // Kinds: 1 plain name, 2 bracketed name, 3 single-quoted string, 4 double-quoted name, 5 # with
  // or without digits, 6 whole number, 7 number with a point or exponent. Other tokens are single
  // characters whose kind is the character's value; the cast for byte FF gives it the sign that
  // char has on the platform.
  const std::vector<Case> cases = {
      {"abc _x a$b c!d@ \xC4q", {{1, "abc", "abc", 1, 1}, {1, "_x", "_x", 1, 5}, {1, "a$b", "a$b", 1, 8},
                                  {1, "c!d@", "c!d@", 1, 12}, {1, "\xC4q", "\xC4q", 1, 17}}},
      {"[My Field]]", {{2, "[My Field]", "My Field", 1, 1}, {']', "]", "]", 1, 11}}},
      {"'It''s' \"a\"\"b\"", {{3, "'It''s'", "It's", 1, 1}, {4, "\"a\"\"b\"", "a\"b", 1, 9}}},
      {"#65 # x", {{5, "#65", "#65", 1, 1}, {5, "#", "#", 1, 5}, {1, "x", "x", 1, 7}}},
      {"12 12abc 12-3", {{6, "12", "12", 1, 1}, {6, "12", "12", 1, 4}, {1, "abc", "abc", 1, 6},
                         {6, "12", "12", 1, 10}, {'-', "-", "-", 1, 12}, {6, "3", "3", 1, 13}}},
      {"1e5 1E+5 2.5 .5 1.2.3", {{7, "1e5", "1e5", 1, 1}, {7, "1E+5", "1E+5", 1, 5}, {7, "2.5", "2.5", 1, 10},
                                 {7, ".5", ".5", 1, 14}, {7, "1.2.3", "1.2.3", 1, 17}}},
      {".5.6 .x", {{7, ".5", ".5", 1, 1}, {7, ".6", ".6", 1, 3}, {'.', ".", ".", 1, 6}, {1, "x", "x", 1, 7}}},
      {"1e-5+2", {{7, "1e-5", "1e-5", 1, 1}, {'+', "+", "+", 1, 5}, {6, "2", "2", 1, 6}}},
      {"a<=b", {{1, "a", "a", 1, 1}, {'<', "<", "<", 1, 2}, {'=', "=", "=", 1, 3}, {1, "b", "b", 1, 4}}},
      {"a > < b", {{1, "a", "a", 1, 1}, {'>', ">", ">", 1, 3}, {'<', "<", "<", 1, 5}, {1, "b", "b", 1, 7}}},
      {"(*)+,/?|\xFF", {{'(', "(", "(", 1, 1}, {'*', "*", "*", 1, 2}, {')', ")", ")", 1, 3}, {'+', "+", "+", 1, 4},
                        {',', ",", ",", 1, 5}, {'/', "/", "/", 1, 6}, {'?', "?", "?", 1, 7}, {'|', "|", "|", 1, 8},
                        {static_cast<char>(0xFF), "\xFF", "\xFF", 1, 9}}},
      {"!x", {{'!', "!", "!", 1, 1}, {1, "x", "x", 1, 2}}},
      // Comments and line breaks: LF, CR LF and a lone CR each count once.
      {"a -- note\nb", {{1, "a", "a", 1, 1}, {1, "b", "b", 2, 1}}},
      {"a\r\n  b\rc\n\nd", {{1, "a", "a", 1, 1}, {1, "b", "b", 2, 3}, {1, "c", "c", 3, 1}, {1, "d", "d", 5, 1}}},
      {"a /* x\r\ny */ b /**/c", {{1, "a", "a", 1, 1}, {1, "b", "b", 2, 6}, {1, "c", "c", 2, 12}}},
      {"/* a /* b */ c", {{1, "c", "c", 1, 14}}},  // block comments do not nest
      {"a - - b", {{1, "a", "a", 1, 1}, {'-', "-", "-", 1, 3}, {'-', "-", "-", 1, 5}, {1, "b", "b", 1, 7}}},
      {"a --", {{1, "a", "a", 1, 1}}},
      {"''", {{3, "''", "", 1, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text), c.tokens) << c.text;
}

TEST_F(TokenizerTest, FirstLineColumnsCountFromTheOffsetLaterLinesFromOne) {
  // x takes the given start 7:20 and y is two bytes on, at column 22. After the break the line
  // goes on from 7 to 8, but the column offset is dropped, so z is at column 2.
  EXPECT_EQ(Scan("x y\n z", 7, 20),
            (std::vector<Tok>{{1, "x", "x", 7, 20}, {1, "y", "y", 7, 22}, {1, "z", "z", 8, 2}}));
}

TEST_F(TokenizerTest, TextEndsAtItsFirstZeroByte) {
  // The explicit length 3 takes the zero byte and the b into the view; built from the bare
  // literal, the view would end before them and the test would prove nothing.
  EXPECT_EQ(Scan(std::string_view("a\0b", 3)), (std::vector<Tok>{{1, "a", "a", 1, 1}}));
  EXPECT_EQ(P.Expression(), "a");
  EXPECT_EQ(P.NextToken(), tkEnd);  // the scan position stays on the terminator
}

TEST_F(TokenizerTest, KeywordTestsIgnoreCaseButNeverMatchDelimitedNames) {
  // One word in four spellings. The bracketed and double-quoted ones still count as symbols but
  // match no keyword, so a field may bear a keyword's name; the single-quoted one is a string,
  // which CheckTokenString compares without regard to case.
  P.SetExpression("select [select] \"SELECT\" 'select'");
  P.NextToken();
  EXPECT_TRUE(P.CheckTokenSymbol("SELECT"));
  EXPECT_TRUE(P.TokenIsSymbol());
  P.NextToken();
  EXPECT_FALSE(P.CheckTokenSymbol("select"));
  EXPECT_TRUE(P.TokenIsSymbol());
  P.NextToken();
  EXPECT_FALSE(P.CheckTokenSymbol("select"));
  EXPECT_TRUE(P.TokenIsSymbol());
  P.NextToken();
  EXPECT_FALSE(P.CheckTokenSymbol("select"));
  EXPECT_TRUE(P.CheckTokenString("SeLeCt"));
  EXPECT_TRUE(P.TokenIsString());
  EXPECT_FALSE(P.TokenIsSymbol());
}

// Keyword checks answer as the engine's name comparison does, for plain
// identifiers (letters, digits, underscore) and for the others alike, and
// again after a look at the next token.
TEST_F(TokenizerTest, KeywordTestsAgreeWithTheNameComparison) {
  struct Case {
    const char* token;
    const char* word;
    int expected;  // 1 equal, 0 different, -1 as the name comparison says
  };
  // The rows with 0 or 1 use plain identifiers on both sides or differ in length, so their answer
  // is fixed here. The -1 rows hold other characters, and for them only agreement with
  // SameTextAnsi is required.
  const Case cases[] = {
      {"not", "NOT", 1},
      {"Notiz", "NOT", 0},
      {"NO", "NOT", 0},
      {"NOT_", "NOT", 0},
      {"x1", "X1", 1},
      {"_a", "_A", 1},
      {"a_", "A", 0},
      {"a1", "A_", 0},
      {"ab", "ab", 1},
      {"aB", "Ab", 1},
      {"a", "ab$", 0},
      {"ab", "a", 0},
      {"a$b", "A$B", -1},
      {"c!d@", "C!D@", -1},
      {"ab", "ab\xE9", -1},
      {"\xC4q", "\xE4Q", -1},
      {"\xE9t\xE9", "\xC9T\xC9", -1},
      {"abc\xE9", "ABC\xC9", -1},
      {"abc", "ABC\xC9", -1},
      {"s", "\xDF", -1},
  };
  for (const Case& c : cases) {
    // The second word gives NextTokenIsDataType a data type to find behind the token under test.
    const AnsiString text = AnsiString(c.token) + " VARCHAR";
    P.SetExpression(text);
    P.NextToken();
    const bool same = SameTextAnsi(c.token, c.word);
    // Pins the name comparison itself, so that the parser and SameTextAnsi can't pass by being
    // wrong in the same way.
    if (c.expected >= 0) {
      EXPECT_EQ(same, c.expected == 1) << c.token << " " << c.word;
    }
    EXPECT_EQ(P.CheckTokenSymbol(c.word), same) << c.token << " " << c.word;
    EXPECT_TRUE(P.NextTokenIsDataType());
    // Asked again because the look ahead must leave the tested token current, with its text and
    // its keyword answer unchanged.
    EXPECT_EQ(P.CheckTokenSymbol(c.word), same) << c.token << " " << c.word;
    EXPECT_EQ(P.TokenLiteralString(), c.token);
  }
}

TEST_F(TokenizerTest, MarksCoverConsumedTokens) {
  // SELECT is current when the statement is marked and a when the expression and save token are,
  // so each mark starts at the token that is current at the call.
  P.SetExpression("SELECT a\r\n  + b FROM t", 1, 1);
  P.NextToken();
  P.MarkStatement();
  P.NextToken();
  P.MarkExpression();
  P.MarkSaveToken();
  P.NextToken();  // +
  // The saved text runs through the current token, here the +. The expression and statement texts
  // below stop before the current token, which is why FROM is missing from them.
  EXPECT_EQ(P.SaveTokenLiteralString(), "a\r\n  +");
  EXPECT_EQ(P.CurSaveTokenLine(), 1);
  EXPECT_EQ(P.CurSaveTokenColumn(), 8);
  P.NextToken();  // b
  P.NextToken();  // FROM: b is the last consumed token
  // The expression text loses the CR LF but keeps the two spaces after it; the statement text
  // keeps the line break as written.
  EXPECT_EQ(P.ExpressionAsString(), "a  + b");
  EXPECT_EQ(P.StatementAsString(), "SELECT a\r\n  + b");
  EXPECT_EQ(P.CurLine(), 2);
  EXPECT_EQ(P.CurColumn(), 7);
}

TEST_F(TokenizerTest, SkipAndErrorHelpers) {
  P.SetExpression("( x");
  P.NextToken();
  // A failed skip returns false and stays on the parenthesis, so the next call can still take it;
  // a successful one moves on to x.
  EXPECT_FALSE(P.SkipToken(')'));
  EXPECT_TRUE(P.SkipToken('('));
  EXPECT_TRUE(P.CheckToken(tkIdentifier));
  P.ErrorIfNotSymbol("X");
  // The throw leaves x current, as does the passing ErrorIfNotSymbol before it, so the next line
  // can still skip the identifier and reach the end.
  EXPECT_THROW(P.ErrorIfNotSkipToken(')'), EKELVOREngineError);
  P.ErrorIfNotSkipToken(tkIdentifier);
  EXPECT_TRUE(P.CheckToken(tkEnd));
}

TEST_F(TokenizerTest, ErrorMessagesCarryTokenAndPosition) {
  using R = std::tuple<AnsiString, int, int>;
  EXPECT_EQ(ScanError("x = 'abc"), R("Expected ' but instead found 'ab in filter expression", 1, 5));
  // A line break ends the search for the closing quote, so the quote on the second line doesn't
  // count and the result equals that of the text without it. The position is that of the opening
  // quote.
  EXPECT_EQ(ScanError("x = 'abc\ny'"), R("Expected ' but instead found 'ab in filter expression", 1, 5));
  EXPECT_EQ(ScanError("\n  \"ab"), R("Expected \" but instead found \"a in filter expression", 2, 3));
  EXPECT_EQ(ScanError("[ab"), R("Expected ] but instead found [a in filter expression", 1, 1));
  // An open comment is reported from the token before it, so the quoted text starts at a; with no
  // token before it, as in the next case, it starts at the comment.
  EXPECT_EQ(ScanError("a /* open"), R("Expected / but instead found a /* open in filter expression", 1, 1));
  EXPECT_EQ(ScanError("/* open"), R("Expected / but instead found /* open in filter expression", 1, 1));
  // A comment over several lines still reports at the token before it.
  EXPECT_EQ(ScanError("x\r\n  a /* open\n\n"), R("Expected / but instead found a /* open\n\n in filter expression", 2, 3));

  P.SetExpression("a b");
  P.NextToken();
  P.NextToken();
  // Flattens message and position into one string. A helper that fails to throw gives "none",
  // which matches no expected text.
  auto message = [&](auto&& Raise) -> AnsiString {
    try {
      Raise();
    } catch (const EKELVOREngineError& e) {
      return e.ErrorMessage() + " @" + std::to_string(e.ErrorLine()) + ":" + std::to_string(e.ErrorColumn());
    }
    return "none";
  };
  EXPECT_EQ(message([&] { P.ExpectedTokenError(')'); }), "Expected ) but instead found b in filter expression @1:3");
  EXPECT_EQ(message([&] { P.ExpectedExpressionError("AND"); }),
            "Expected AND but instead found b in filter expression @1:3");
  EXPECT_EQ(message([&] { P.InvalidExpressionError(); }), "Invalid expression b found  in filter expression @1:3");
  // Moves past b to the end. With no token left to quote, the same helpers now say Missing, at
  // column 4, just behind the last character.
  P.NextToken();
  EXPECT_EQ(message([&] { P.ExpectedTokenError(')'); }), "Missing ) in filter expression @1:4");
  EXPECT_EQ(message([&] { P.ExpectedExpressionError("expression"); }), "Missing expression in filter expression @1:4");
}

// A string literal holds at most the longest a literal may be (a doubled
// quote counts once); a longer one is refused where it passes that length,
// before the rest is read: with megabytes more and no closing quote it is
// refused as too long, not as missing its quote at the end.
TEST_F(TokenizerTest, AStringLiteralIsRefusedWhereItPassesTheLongest) {
  constexpr auto kLongest = static_cast<size_t>(TExpressionParser::kMaxStringLiteralLength);
  const std::string longest(kLongest, 'a');
  // Both literals decode to exactly the limit. The second is one byte longer in the source, since
  // its doubled quote adds a single character to the value.
  for (const std::string& literal : {longest, std::string(kLongest - 1, 'a') + "''"}) {
    const std::vector<Tok> tokens = Scan("x = '" + literal + "'");
    // Must stop the test on failure, because the next line indexes the third token.
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[2].value.size(), kLongest);
  }
  using R = std::tuple<AnsiString, int, int>;
  // The number is written out in the expected text, so a change to kMaxStringLiteralLength has to
  // be made here as well.
  const R tooLong("String constant longer than 65534 characters in filter expression", 1, 5);
  EXPECT_EQ(ScanError("x = '" + longest + "a'"), tooLong);
  // The two quotes are one doubled quote, the character that passes the limit, so this literal
  // also has no closing quote and is still refused for its length.
  EXPECT_EQ(ScanError("x = '" + longest + "''"), tooLong);
  EXPECT_EQ(ScanError("x = '" + longest + std::string(size_t{8} << 20, 'a')), tooLong);
}

// Random bytes: every outcome is a token stream or an engine error.
TEST_F(TokenizerTest, RandomBytesNeverCrash) {
  // The fixed seed yields the same texts on each run, so a failure can be repeated.
  std::mt19937 random(1212);
  const char alphabet[] = "aZ_9.eE+-'\"[]#/*\r\n \x80\xFF!$@(),";
  for (int round = 0; round < 3000; ++round) {
    AnsiString text;
    const int length = static_cast<int>(random() % 40);
    // The minus one leaves out the array's terminator; a zero byte would cut the text short.
    // Lengths run from 0 to 39, so empty texts occur too.
    for (int i = 0; i < length; ++i) text += alphabet[random() % (sizeof alphabet - 1)];
    try {
      for (const Tok& t : Scan(text)) {
        ASSERT_GE(t.column, 1) << text;
        // A token without text would mean the scan had consumed nothing and might not advance.
        ASSERT_FALSE(t.raw.empty()) << text;
      }
    } catch (const EKELVOREngineError& e) {
      ASSERT_GE(e.ErrorColumn(), 1) << text;
      ASSERT_GE(e.ErrorLine(), 1) << text;
    }
  }
}

TEST_F(TokenizerTest, ErrorsCarryTableAndDatabaseNames) {
  // The names are set before Scan calls SetExpression, so this also requires that a new text
  // leaves them in place.
  P.SetErrorTableName("Bookings");
  P.SetErrorDBName("Planner");
  try {
    Scan("'x");
    // Returns from the test, so a scan that raises nothing can't pass with the checks in the
    // handler skipped.
    FAIL();
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(e.ErrorTableName(), "Bookings");
    EXPECT_EQ(e.ErrorDatabaseName(), "Planner");
  }
}

}  // namespace
}  // namespace exprtokenizer_test
}  // namespace kelvor
