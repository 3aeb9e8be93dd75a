// CAST (also as the assignment of IF, IFNULL, COALESCE and CASE branches),
// EXTRACT of every part, and custom functions through the engine's hook with
// the parameter record the host receives.
#include "expressions/evalcast.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "faketable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/hooks.h"
#include "foundation/text/calendar.h"

namespace kelvor {
namespace evalcast_test {
namespace {

using testtable::TFakeTable;

// Turns a token into one comparable string. The null flag is tested first, so a value left behind
// under a NULL is not printed. Texts carry their data size, which lets a test tell 'DDD' with its
// closing zero (size 4) from 'DDD' without one (size 3).
std::string Render(const TExpToken& T) {
  if (T.IsNull) return "NULL";
  char buffer[64];
  switch (T.DataType) {
    // Only 1 and 0 count as booleans here, so a raw 7 copied from the record would show up as "bad
    // boolean" instead of passing as TRUE.
    case fldBoolean: return T.ValueAs<uint16_t>() == 1 ? "TRUE" : T.ValueAs<uint16_t>() == 0 ? "FALSE" : "bad boolean";
    case fldInteger: return std::to_string(T.ValueAs<int32_t>());
    case fldSmallInt: return std::to_string(T.ValueAs<int16_t>());
    case fldLargeInt: return std::to_string(T.ValueAs<int64_t>());
    case fldDate: return "day " + std::to_string(T.ValueAs<int32_t>());
    case fldFloat:
    case fldTimestamp:
      // Fifteen significant digits print a whole number such as 5000000000 without exponent or
      // decimals.
      std::snprintf(buffer, sizeof buffer, "%.15g", T.ValueAs<double>());
      return buffer;
    case fldString:
    case fldBlob:
      return "'" + std::string(T.StringValue()) + "' size " + std::to_string(T.DataSize());
    default: return "type " + std::to_string(T.DataType);
  }
}

// Supplies a one-row table with fields of various types. The expected values in the tests are
// worked out from the contents set here, and GoogleTest builds a fresh fixture for each test, so a
// test may overwrite fields freely.
class CastAndExtract : public ::testing::Test {
 protected:
  CastAndExtract() {
    FTable.Add("i", fldInteger);
    FTable.Add("ni", fldInteger);
    FTable.Add("big", fldLargeInt);
    FTable.Add("s", fldString, 0, 20);
    FTable.Add("b", fldBoolean);
    FTable.Add("d", fldDate);
    FTable.Add("nd", fldDate);
    FTable.Add("tm", fldTime);
    FTable.Add("ts", fldTimestamp);
    FTable.Add("memo", fldBlob, fstMemo);
    FTable.Set<int32_t>("i", 5);
    FTable.SetNull("ni");
    FTable.Set<int64_t>("big", int64_t{5000000000});
    FTable.SetText("s", "12");
    FTable.Set<uint16_t>("b", 7);  // true, not normalised in the record
    EXPECT_TRUE(TryEncodeDayNumber(2024, 3, 10, FSunday));
    FTable.Set<int32_t>("d", FSunday);
    FTable.SetNull("nd");
    // Milliseconds since midnight: 13:45:30.250 is 49530 seconds, stored as 49530250.
    FTable.Set<int32_t>("tm", ((13 * 60 + 45) * 60 + 30) * 1000 + 250);
    // 23:59:59.9996 rounds to midnight of the next day.
    FTable.Set<double>("ts", static_cast<double>(FSunday) * 86400000.0 + 86399999.6);
    FTable.SetText("memo", "memo text");
  }

  // Parses afresh on each call and reads the result from the root token, where evaluation leaves
  // it. The tree has to live until Render has copied the value out.
  std::string Run(std::string_view Text) {
    TExpTokenPtr tree = FTable.Parse(Text);
    EvaluateExpression(*tree, FTable.Context());
    return Render(*tree);
  }

  // Declared before the table, so it is constructed first and destroyed last. It is also alive
  // during the constructor and destructor bodies of the derived fixture, which call
  // GetDataEngine().
  TEngineInstanceUser FEngine;
  TFakeTable FTable;
  int32_t FSunday = 0;
};

TEST_F(CastAndExtract, CastBetweenTypes) {
  int32_t day = 0;
  EXPECT_TRUE(TryEncodeDayNumber(2024, 1, 31, day));
  // A CHAR(n) result has size n + 1 whatever the text's length: 5 as CHAR(10) gives size 11.
  // Conditional branches take the widest branch: 'five' beside 'other' gives 5 + 1 = 6, and 'de'
  // beside 'abc' gives 4. A NULL condition in IFNULL picks the THEN branch.
  const struct {
    const char* Text;
    std::string Expected;
  } cases[] = {
      {"CAST('12' AS INTEGER)", "12"},
      {"CAST(s AS INTEGER)", "12"},
      {"CAST('x' AS INTEGER)", "NULL"},
      {"CAST(NULL AS INTEGER)", "NULL"},
      {"CAST(ni AS INTEGER)", "NULL"},
      {"CAST(1.9 AS INTEGER)", "1"},
      {"CAST(big AS LARGEINT)", "5000000000"},
      {"CAST(big AS FLOAT)", "5000000000"},
      {"CAST('abcdef' AS CHAR(3))", "'abc' size 4"},
      {"CAST(i AS CHAR(10))", "'5' size 11"},
      {"CAST(b AS BOOLEAN)", "TRUE"},
      {"CAST('2024-01-31 10:00' AS TIMESTAMP)", std::to_string(day * 86400000.0 + 36000000.0).substr(0, 14)},
      {"CAST(CAST('2024-01-31 10:00' AS TIMESTAMP) AS DATE)", "day " + std::to_string(day)},
      {"CAST(memo AS CHAR(4))", "'memo' size 5"},
      // Into a BLOB a text gives its characters, without the closing zero
      // its value carries; a memo keeps one after them.
      {"CAST('DDD' AS BLOB)", "'DDD' size 3"},
      {"CAST(memo AS BLOB)", "'memo text' size 9"},
      {"CAST(CAST('DDD' AS BLOB) AS MEMO)", "'DDD' size 4"},
      {"CAST('DDD' AS MEMO)", "'DDD' size 4"},
      // Branches of the conditionals take the node's common type.
      {"IF(b THEN 1 ELSE 2.5)", "1"},
      {"IF(i > 9 THEN 'abc' ELSE 'de')", "'de' size 4"},
      {"IFNULL(ni THEN 1 ELSE 2)", "1"},
      {"COALESCE(ni, 7)", "7"},
      {"CASE WHEN i = 5 THEN 'five' ELSE 'other' END", "'five' size 6"},
      {"IF(i = 5 THEN memo ELSE 'x')", "'memo text' size 10"},
      {"IF(i = 5 THEN nd ELSE d)", "NULL"},
  };
  for (const auto& c : cases) {
    std::string result = Run(c.Text);
    // The expected text comes from std::to_string, which adds six decimals, while Render prints
    // none. Both are cut to 14 characters so that only the leading digits are compared.
    if (std::string(c.Text).starts_with("CAST('2024-01-31 10:00' AS TIMESTAMP)")) result = result.substr(0, 14);
    EXPECT_EQ(result, c.Expected) << c.Text;
  }
}

TEST_F(CastAndExtract, LongTextsPassBranchesWhole) {
  // A branch longer than the 512-character conversion area keeps every character.
  const std::string text = Run("IF(i = 5 THEN REPEAT('x' FOR 600) ELSE 'y')");
  // Size 601 is the 600 characters and the closing zero, so both truncation and a missing
  // terminator would fail.
  EXPECT_EQ(text, "'" + std::string(600, 'x') + "' size 601");
}

TEST_F(CastAndExtract, CastIntoTargetDirectly) {
  // A string target shorter than its source is cut and terminated; a NULL
  // source zeroes the target; a boolean target is normalised.
  TExpToken source;
  source.SetStringValue("abcdef");
  TExpToken target;
  target.DataType = fldString;
  // The size includes the terminator, which leaves room for two characters: "abcdef" becomes 'a',
  // 'b' and zero.
  target.SetDataSize(3);
  // The filler reaches beyond the declared size, so an overrun by the cast would change the 'z' at
  // index 3.
  std::memset(target.Value(), 'z', 8);
  EvaluateCast(target, source);
  EXPECT_EQ(target.StringValue(), "ab");
  EXPECT_EQ(target.Value()[3], 'z') << "nothing written past the target's size";

  source.SetIntegerValue(9);
  // The source keeps 9 beneath its null flag and the target starts at 77. A result of 0 therefore
  // shows that the cast cleared the target, neither copying the source nor leaving the old value.
  source.IsNull = true;
  target.DataType = fldInteger;
  target.SetDataSize(4);
  target.SetIntegerValue(77);
  EvaluateCast(target, source);
  EXPECT_TRUE(target.IsNull);
  EXPECT_EQ(target.ValueAs<int32_t>(), 0);

  // 0x100 has a zero low byte, so a conversion that looked at one byte alone could take it for
  // false. The expected result is exactly 1.
  source.SetWordValue(0x100);
  TExpToken flag;
  flag.DataType = fldBoolean;
  flag.SetDataSize(2);
  EvaluateCast(flag, source);
  EXPECT_EQ(flag.ValueAs<uint16_t>(), 1);
}

TEST_F(CastAndExtract, ExtractEveryPart) {
  // Parts a type lacks give 0: a date has no hour, a time no year. Days of the week run from
  // Monday = 1 to Sunday = 7, so 10 March closes week 10 and the 11th opens week 11. Day of the
  // year is 31 + 29 + 10 = 70 in this leap year. The timestamp must be rounded before it is split,
  // or its date parts would still be those of Sunday.
  const struct {
    const char* Part;
    const char* FromDate;       // Sunday 2024-03-10
    const char* FromTime;       // 13:45:30.250
    const char* FromTimestamp;  // rounds to Monday 2024-03-11 00:00:00.000
  } parts[] = {
      {"YEAR", "2024", "0", "2024"},     {"MONTH", "3", "0", "3"},      {"DAY", "10", "0", "11"},
      {"WEEK", "10", "0", "11"},         {"DAYOFWEEK", "7", "0", "1"},  {"DAYOFYEAR", "70", "0", "71"},
      {"HOUR", "0", "13", "0"},          {"MINUTE", "0", "45", "0"},    {"SECOND", "0", "30", "0"},
      {"MSECOND", "0", "250", "0"},
  };
  for (const auto& p : parts) {
    const std::string part = p.Part;
    EXPECT_EQ(Run("EXTRACT(" + part + " FROM d)"), p.FromDate) << part;
    EXPECT_EQ(Run("EXTRACT(" + part + " FROM tm)"), p.FromTime) << part;
    EXPECT_EQ(Run("EXTRACT(" + part + " FROM ts)"), p.FromTimestamp) << part;
    // A NULL date gives NULL for each part, not the 0 used for a part the type lacks.
    EXPECT_EQ(Run("EXTRACT(" + part + " FROM nd)"), "NULL") << part;
  }
  // ISO weeks at the turn of a year: 1 January 2021 is in week 53 of 2020.
  int32_t day = 0;
  EXPECT_TRUE(TryEncodeDayNumber(2021, 1, 1, day));
  FTable.Set<int32_t>("d", day);
  EXPECT_EQ(Run("EXTRACT(WEEK FROM d)"), "53");
  // 1 January 2021 was a Friday, hence 5.
  EXPECT_EQ(Run("EXTRACT(DAYOFWEEK FROM d)"), "5");
}

// ---- Custom functions ------------------------------------------------------------

// What the hook saw, and what it answers.
struct THookLog {
  // Selects how RunFunction ends. A test sets it before evaluating, and it stays in force until
  // changed.
  enum class TAnswer { Integer, NoBuffer, Raise } Answer = TAnswer::Integer;
  AnsiString Name;
  int32_t Count = 0;
  int32_t MaxParams = 0;
  uint8_t ResultType = 0;
  struct TParam {
    AnsiString Name;
    uint16_t Num;
    uint8_t Type, SubType;
    uint16_t Size, Offset;
    // The byte in front of the slot: 1 when the parameter has a value, 0 when it is NULL.
    uint8_t NullByte;
    std::string Text;  // the slot's text, or the referenced text of a BLOB slot
    // Stays -1 for a string slot; only a BLOB slot carries a length.
    int32_t Length = -1;
  };
  std::vector<TParam> Params;
};
// Global because the hooks are plain functions registered with a null context pointer. It outlives
// a single test, so the CustomFunctions constructor resets it.
THookLog gLog;

void GetFunctions(void*, uint16_t& Count, TFunctionDefinition* Definitions, int32_t) {
  // Clears the whole definition first, so the members not assigned below are zero.
  std::memset(&Definitions[0], 0, sizeof(TFunctionDefinition));
  // Three spellings meet in these tests: defined as MyFunc, called as myfunc, and received by the
  // hook as MYFUNC. The lookup therefore must not depend on case.
  Definitions[0].SetName("MyFunc");
  Definitions[0].ResultType = fldInteger;
  Definitions[0].ParamCount = 2;
  Definitions[0].ParamDefinitions[0] = {fldString, 0};
  Definitions[0].ParamDefinitions[1] = {fldString, 0};
  Count = 1;
}

// Stands in for the host's function. It copies names, sizes and texts out of the definitions and
// the record during the call, so the later checks need neither of them, and then answers as
// gLog.Answer tells it.
void RunFunction(void*, const AnsiString& AName, int32_t ACount, TFieldDefinition* const* Definitions,
                 int32_t AMaxParams, uint8_t* Record, uint8_t AResultType, uint8_t, int32_t& ResultSize,
                 void*& Result) {
  gLog.Name = AName;
  gLog.Count = ACount;
  gLog.MaxParams = AMaxParams;
  gLog.ResultType = AResultType;
  gLog.Params.clear();
  for (int32_t i = 0; i < ACount; ++i) {
    const TFieldDefinition& d = *Definitions[i];
    THookLog::TParam p{d.FieldName.Get(), d.FieldNum, d.DataType, d.SubType, d.DataSize, d.Offset,
                       Record[d.Offset], {}};
    // Each parameter starts with its null byte at Offset; the data follows one byte later.
    const uint8_t* slot = Record + d.Offset + 1;
    if (d.DataType == fldBlob) {
      uint64_t address = 0;
      // A BLOB slot holds a 4-byte length and then an 8-byte address of the text. The fields may
      // be unaligned (with Offset 0 the address begins at byte 5), so they are copied with memcpy
      // and not read through a cast pointer.
      std::memcpy(&p.Length, slot, 4);
      std::memcpy(&address, slot + 4, 8);
      p.Text.assign(reinterpret_cast<const char*>(static_cast<uintptr_t>(address)), static_cast<size_t>(p.Length));
    } else {
      // Reads up to the first zero, so it relies on the slot being terminated.
      p.Text = reinterpret_cast<const char*>(slot);
    }
    gLog.Params.push_back(p);
  }
  switch (gLog.Answer) {
    case THookLog::TAnswer::Integer:
      ResultSize = 4;
      // The buffer is handed over through Result and is not freed in the hook.
      Result = std::malloc(4);
      *static_cast<int32_t*>(Result) = 42;
      break;
    case THookLog::TAnswer::NoBuffer:
      Result = nullptr;
      break;
    case THookLog::TAnswer::Raise:
      // Thrown after the parameters are logged; the evaluation is expected to turn it into NULL.
      throw std::runtime_error("host failure");
  }
}

class CustomFunctions : public CastAndExtract {
 protected:
  CustomFunctions() {
    gLog = {};
    // The definitions callback has to be in place before LoadFunctionDefinitions, which needs it
    // to learn about MyFunc.
    GetDataEngine().Hooks().SetGetCustomFunctionsCallback(nullptr, GetFunctions);
    GetDataEngine().Hooks().LoadFunctionDefinitions();
    GetDataEngine().Hooks().SetCustomFunctionCallback(nullptr, RunFunction);
    // Wide enough for the 600-character text that must travel as a memo.
    FTable.Add("a", fldString, 0, 700);
  }
  // Runs before the base fixture's members are destroyed, so the engine user still exists while
  // the callbacks are removed and the definitions freed.
  ~CustomFunctions() override {
    GetDataEngine().Hooks().SetCustomFunctionCallback(nullptr, nullptr);
    GetDataEngine().Hooks().SetGetCustomFunctionsCallback(nullptr, nullptr);
    GetDataEngine().Hooks().FreeFunctionDefinitions();
  }

  // myfunc(<first>, <second>), the arguments parsed and typed over the table.
  TExpTokenPtr Call(std::string_view First, std::string_view Second) {
    // The node is built by hand, so its type and size are set here too. They match the fldInteger
    // result in GetFunctions and the 4 bytes RunFunction returns.
    TExpTokenPtr node = TExpToken::Make(etFUNC, eoCUSTOMFUNC, "myfunc");
    node->DataType = fldInteger;
    node->SetDataSize(4);
    node->AddArgument(FTable.Parse(First));
    node->AddArgument(FTable.Parse(Second));
    return node;
  }
  // Takes an existing node, so a test can evaluate the same tree again after changing the table or
  // the hook's answer.
  std::string Evaluate(TExpToken& Node) {
    EvaluateExpression(Node, FTable.Context());
    return Render(Node);
  }
};

TEST_F(CustomFunctions, ParametersReachTheHookAsARecord) {
  FTable.SetText("a", "ab  ");
  TExpTokenPtr call = Call("a", "'x'");
  EXPECT_EQ(Evaluate(*call), "42");
  EXPECT_EQ(gLog.Name, "MYFUNC");
  EXPECT_EQ(gLog.Count, 2);
  EXPECT_EQ(gLog.MaxParams, 1023);
  EXPECT_EQ(gLog.ResultType, fldInteger);
  ASSERT_EQ(gLog.Params.size(), 2u);
  const THookLog::TParam& a = gLog.Params[0];
  // A field argument is named after its field and its position counted from 1; a literal gets
  // Param_ and the position.
  EXPECT_EQ(a.Name, "T_a_1");
  EXPECT_EQ(a.Num, 1);
  EXPECT_EQ(a.Type, fldString);
  EXPECT_EQ(a.Size, 5) << "the value's size: \"ab  \" and its terminator";
  EXPECT_EQ(a.Offset, 0);
  EXPECT_EQ(a.NullByte, 1);
  EXPECT_EQ(a.Text, "ab") << "trailing blanks are removed";
  const THookLog::TParam& x = gLog.Params[1];
  EXPECT_EQ(x.Name, "Param_2");
  // The first parameter takes its null byte and 5 data bytes, so the second starts at 0 + 1 + 5 =
  // 6. The slot keeps the untrimmed size although its text is only "ab".
  EXPECT_EQ(x.Offset, 6);
  EXPECT_EQ(x.Size, 2);
  EXPECT_EQ(x.NullByte, 1);
  EXPECT_EQ(x.Text, "x");
}

TEST_F(CustomFunctions, BlankAndEmptyStringsAreNull) {
  FTable.SetText("a", "   ");
  TExpTokenPtr call = Call("a", "''");
  Evaluate(*call);
  ASSERT_EQ(gLog.Params.size(), 2u);
  EXPECT_EQ(gLog.Params[0].NullByte, 0);
  EXPECT_EQ(gLog.Params[1].NullByte, 0);
  // A real NULL reaches the hook with the same null byte as the blank text before it.
  FTable.SetNull("a");
  Evaluate(*call);
  EXPECT_EQ(gLog.Params[0].NullByte, 0);
}

TEST_F(CustomFunctions, LongStringsGoAsMemos) {
  const std::string text(600, 'q');
  FTable.SetText("a", text);
  TExpTokenPtr call = Call("a", "memo");
  EXPECT_EQ(Evaluate(*call), "42");
  ASSERT_EQ(gLog.Params.size(), 2u);
  const THookLog::TParam& a = gLog.Params[0];
  EXPECT_EQ(a.Type, fldBlob);
  EXPECT_EQ(a.SubType, fstMemo);
  EXPECT_EQ(a.Size, kBlobParamSlotSize);
  // The length counts characters without the terminator: 600 here and 9 for "memo text".
  EXPECT_EQ(a.Length, 600);
  EXPECT_EQ(a.Text, text);
  EXPECT_EQ(a.NullByte, 1);
  const THookLog::TParam& m = gLog.Params[1];
  EXPECT_EQ(m.Name, "T_memo_2");
  // The offset counts the slot of the first parameter and its null byte; the 600 characters
  // themselves lie outside the record.
  EXPECT_EQ(m.Offset, kBlobParamSlotSize + 1);
  EXPECT_EQ(m.Length, 9);
  EXPECT_EQ(m.Text, "memo text");
}

TEST_F(CustomFunctions, FailuresGiveNull) {
  TExpTokenPtr call = Call("'a'", "'b'");
  gLog.Answer = THookLog::TAnswer::NoBuffer;
  EXPECT_EQ(Evaluate(*call), "NULL");
  gLog.Answer = THookLog::TAnswer::Raise;
  EXPECT_EQ(Evaluate(*call), "NULL");
  // The same node gives 42 again, so a failed call leaves no lasting NULL behind.
  gLog.Answer = THookLog::TAnswer::Integer;
  EXPECT_EQ(Evaluate(*call), "42");

  // No hook installed, and a name without a definition.
  GetDataEngine().Hooks().SetCustomFunctionCallback(nullptr, nullptr);
  EXPECT_EQ(Evaluate(*call), "NULL");
  TExpTokenPtr unknown = Call("'a'", "'b'");
  unknown->TokenLiteral = "NoSuchFunction";
  EXPECT_EQ(Evaluate(*unknown), "NULL");
}

}  // namespace
}  // namespace evalcast_test
}  // namespace kelvor
