// Built-in scalar functions, dispatched by operator.
#include "expressions/builtinfunctions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numbers>
#include <random>
#include <string>

#include "expressions/evalcast.h"
#include "expressions/expoperators.h"
#include "expressions/floaterror.h"
#include "expressions/functioncursor.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/os/os.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"
#include "foundation/text/decimalmath.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"

namespace kelvor {

// Computes the scalar functions of an expression tree. EvaluateScalarFunction picks a function by
// the node's operator; that function evaluates the argument nodes it needs, which can lead back
// here for nested calls, and leaves its result, type and null flag in the node itself. Numeric
// arguments are read through IntegerValueOf and FloatValueOf, and text results mostly leave
// through StoreText, which checks their size. NULL has no common treatment: each function decides
// whether to pass it on, ignore it or turn it into a value. RAND draws on one generator shared by
// the whole process, and text search and the last auto-increment value come from a cursor found
// through the context.
int32_t IntegerValueOf(const TExpToken& Token) {
  switch (Token.DataType) {
    case fldSmallInt: return Token.ValueAs<int16_t>();
    case fldWord: return Token.ValueAs<uint16_t>();
    case fldInteger: return Token.ValueAs<int32_t>();
    // Keeps the low 32 bits only: 4294967301 comes out as 5.
    case fldLargeInt: return static_cast<int32_t>(static_cast<uint32_t>(Token.ValueAs<uint64_t>()));
    // Floats, BCDs and texts give 0 without an error, so callers that use the result as a count or
    // position see 0 for them.
    default: return 0;
  }
}

// Works in long double so that the callers can compute first and check the range when narrowing
// the result. Types that are not numeric give 0, and the null flag is not looked at, so callers
// test it themselves where it matters.
long double FloatValueOf(const TExpToken& Token) {
  switch (Token.DataType) {
    case fldSmallInt: return Token.ValueAs<int16_t>();
    case fldWord: return Token.ValueAs<uint16_t>();
    case fldInteger: return Token.ValueAs<int32_t>();
    case fldLargeInt: return static_cast<long double>(Token.ValueAs<int64_t>());
    case fldFloat: return Token.ValueAs<double>();
    // A BCD goes through the currency form, a whole number of ten-thousandths: 12.5 becomes 125000
    // and then 12.5 again. Decimals beyond the fourth do not survive this.
    case fldBcd: return static_cast<long double>(BcdValueToCurrency(Token.ValueAs<TBcd>())) / 10000.0L;
    default: return 0.0L;
  }
}

namespace {

// For arguments that must be there: a missing one raises an error and never comes back as null.
// Optional arguments are tested with ArgumentAt directly.
TExpToken& Arg(TExpToken& Node, int32_t Index) {
  TExpToken* argument = Node.ArgumentAt(Index);
  if (argument == nullptr) RaiseMalformedExpression(Node, "an argument is missing");
  return *argument;
}

// Evaluates the argument in place and returns its own node, so the value, type and null flag are
// read from the tree and stay there until that node is evaluated again.
TExpToken& Evaluated(TExpToken& Node, int32_t Index, const TEvaluationContext& Context) {
  TExpToken& argument = Arg(Node, Index);
  EvaluateExpression(argument, Context);
  return argument;
}

// Stores a text result (size length + 1); an empty one is NULL when asked.
void StoreText(TExpToken& Node, std::string_view Text, bool EmptyIsNull) {
  // Checked on the 64-bit size before it is narrowed to 32 bits below; the added 1 is the
  // terminator, so 'abc' takes 4 bytes.
  CheckTextResultSize(Node, static_cast<int64_t>(Text.size()) + 1);
  // A node that already has a type keeps it; only an untyped one becomes a string.
  if (Node.DataType == 0) Node.DataType = fldString;
  Node.SetDataSize(static_cast<int32_t>(Text.size()) + 1);
  if (!Text.empty()) std::memmove(Node.Value(), Text.data(), Text.size());
  Node.Value()[Text.size()] = 0;
  if (EmptyIsNull && Text.empty()) Node.IsNull = true;
}

// Besides setting the flag this clears the old value, so nothing that reads the bytes without the
// flag sees a previous result. The smaller of the two sizes is used so that the clearing stays
// inside the buffer.
void MakeNull(TExpToken& Node) {
  Node.IsNull = true;
  const int32_t count = std::min(Node.DataSize(), Node.ValueBufferSize());
  if (Node.Value() != nullptr && count > 0) std::memset(Node.Value(), 0, static_cast<size_t>(count));
}

// A float result: infinities raise the overflow, NaN the invalid operation.
double CheckedFloat(long double Value) {
  if (std::isnan(Value)) RaiseInvalidFloatOperation();
  // Narrowing can itself overflow: a long double of 1e400, where the platform can hold it, is
  // finite before this line and infinite after it. That is why infinity is tested on the double.
  const double result = static_cast<double>(Value);
  if (std::isinf(result)) RaiseFloatOverflow();
  return result;
}

// A whole float as a 64-bit integer; beyond the range it overflows.
int64_t CheckedWhole(long double Value) {
  if (std::isnan(Value)) RaiseInvalidFloatOperation();
  // The bounds are not symmetric: -2^63 fits a 64-bit integer, 2^63 does not. A cast outside this
  // range would be undefined behaviour, so the test has to come first.
  if (Value < -9223372036854775808.0L || Value >= 9223372036854775808.0L) RaiseFloatOverflow();
  return static_cast<int64_t>(Value);
}

// ---- String functions ---------------------------------------------------------

[[gnu::noinline]] void Substring(TExpToken& Node, const TEvaluationContext& Context) {
  const std::string_view text = Evaluated(Node, 0, Context).StringValue();
  // Positions count from 1, and a start below 1 is taken as 1 without shortening the length: a
  // start of 0 and a length of 2 on 'kelvor' give 'ke'.
  const int64_t start = std::max<int64_t>(1, IntegerValueOf(Evaluated(Node, 1, Context)));
  // The most that can be taken from start to the end. For 'kelvor' from 3 it is 6 - 3 + 1 = 4, cut
  // to 2 by a third argument of 2, which gives 'lv'. From 9 it is -2, which is raised to 0 and
  // ends as NULL.
  int64_t length = static_cast<int64_t>(text.size()) - start + 1;
  if (Node.ArgumentAt(2) != nullptr) length = std::min<int64_t>(length, IntegerValueOf(Evaluated(Node, 2, Context)));
  length = std::max<int64_t>(length, 0);
  // The empty case is split off because substr throws when the start lies beyond the end of the
  // text.
  const std::string_view part = length == 0 ? std::string_view() : text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length));
  StoreText(Node, AnsiString(part), true);
}

[[gnu::noinline]] void LeftRight(TExpToken& Node, const TEvaluationContext& Context, bool Left) {
  const std::string_view text = Evaluated(Node, 0, Context).StringValue();
  const int64_t count = std::max<int64_t>(0, IntegerValueOf(Evaluated(Node, 1, Context)));
  // Limiting the count to the text's size keeps text.size() - n from wrapping around. RIGHT of
  // 'kelvor' with 2 starts at 6 - 2 = 4 and gives 'or'; a count of 9 gives the whole text, and one
  // of 0 or less gives NULL.
  const auto n = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(text.size())));
  StoreText(Node, AnsiString(Left ? text.substr(0, n) : text.substr(text.size() - n)), true);
}

[[gnu::noinline]] void Repeat(TExpToken& Node, const TEvaluationContext& Context) {
  const AnsiString text(Evaluated(Node, 0, Context).StringValue());
  const int64_t count = std::max<int64_t>(0, IntegerValueOf(Evaluated(Node, 1, Context)));
  // The size is worked out and checked before the text is built, so a huge count fails here
  // instead of allocating memory. A 32-bit count times the text's size is computed in 64 bits.
  CheckTextResultSize(Node, count * static_cast<int64_t>(text.size()) + 1);
  StoreText(Node, RepeatString(text, count), true);
}

// An empty result stays an empty string and does not become NULL, unlike the results of SUBSTRING,
// LEFT or REPLACE.
[[gnu::noinline]] void Concat(TExpToken& Node, const TEvaluationContext& Context) {
  const AnsiString first(Evaluated(Node, 0, Context).StringValue());
  const AnsiString second(Evaluated(Node, 1, Context).StringValue());
  CheckTextResultSize(Node, static_cast<int64_t>(first.size()) + static_cast<int64_t>(second.size()) + 1);
  Node.DataDecimals = 0;
  StoreText(Node, first + second, false);  // null flags are not consulted
}

// The arguments are stored as search text, replacement and then the text to work on, and are
// evaluated from the last to the first.
[[gnu::noinline]] void Replace(TExpToken& Node, const TEvaluationContext& Context) {
  const AnsiString text(Evaluated(Node, 2, Context).StringValue());
  const AnsiString replacement(Evaluated(Node, 1, Context).StringValue());
  const AnsiString search(Evaluated(Node, 0, Context).StringValue());
  // Nothing would change in either case, so the text is passed on as it is; an empty text still
  // becomes NULL.
  if (search.empty() || search == replacement) {
    StoreText(Node, text, true);
    return;
  }
  // Two passes: the first only measures, so the size limit is checked before the result is
  // allocated. Replacing 'a' with 'bb' in 'banana' measures 6 + 3 = 9.
  const size_t length = StrReplacedLength(search.c_str(), replacement.c_str(), text.c_str());
  CheckTextResultSize(Node, static_cast<int64_t>(length) + 1);
  // The buffer is one byte longer than the measured text, and the resize after the replacement
  // cuts that byte off again so that it does not count as part of the result.
  AnsiString result(length + 1, '\0');
  StrReplaceAll(search.c_str(), replacement.c_str(), text.c_str(), result.data());
  result.resize(length);
  StoreText(Node, result, true);
}

// A NULL text gives 0 and not NULL. The search argument's null flag is not tested; its text is
// used as it stands.
[[gnu::noinline]] void PosOccurs(TExpToken& Node, const TEvaluationContext& Context, bool Occurs) {
  const AnsiString search(Evaluated(Node, 0, Context).StringValue());
  const TExpToken& textToken = Evaluated(Node, 1, Context);
  int64_t result = 0;
  if (!textToken.IsNull) {
    const AnsiString text(textToken.StringValue());
    result = static_cast<int64_t>(Occurs ? StrCountOccurrences(search.c_str(), text.c_str())
                                         : StrPosition(search.c_str(), text.c_str()));
  }
  Node.SetIntegerValue(static_cast<int32_t>(std::min<int64_t>(result, std::numeric_limits<int32_t>::max())));
}

// The text argument's value, flag, type, size and decimals are copied into
// the node and the characters removed from that copy: the node keeps the
// argument's size, the bytes after the trimmed text's terminator are zeros.
[[gnu::noinline]] void Trim(TExpToken& Node, const TEvaluationContext& Context) {
  const std::string_view trim = Evaluated(Node, 0, Context).StringValue();
  const TExpToken& textToken = Evaluated(Node, 1, Context);
  Node.CopyValue(textToken);
  const std::string_view text = Node.StringValue();
  size_t first = 0, end = text.size();
  if (!trim.empty()) {
    // Only the first character of the trim text counts: trimming with 'xy' removes x and leaves y
    // alone. An empty trim text removes nothing.
    const char c = trim.front();
    if (Node.TokenOperator != eoTRIMTRAILING)
      while (first < end && text[first] == c) ++first;
    if (Node.TokenOperator != eoTRIMLEADING)
      while (end > first && text[end - 1] == c) --end;
  }
  // Trimming blanks on both sides of a text of two blanks, 'ab' and one blank gives first = 2, end
  // = 4 and a length of 2.
  const size_t length = end - first;
  if (Node.DataSize() > 0) {
    uint8_t* value = Node.Value();
    // Source and target overlap inside the same buffer, which memcpy does not allow.
    if (length > 0) std::memmove(value, value + first, length);
    std::memset(value + length, 0, static_cast<size_t>(Node.DataSize()) - length);
  }
  if (length == 0) Node.IsNull = true;
}

// The argument is copied into the node and its case changed there in place, so the argument's own
// value stays untouched and the length in bytes stays the same.
[[gnu::noinline]] void UpperLower(TExpToken& Node, const TEvaluationContext& Context, bool Upper) {
  const TExpToken& argument = Evaluated(Node, 0, Context);
  Node.CopyValue(argument);
  const size_t length = Node.StringValue().size();
  auto* text = reinterpret_cast<char*>(Node.Value());
  if (text == nullptr || length == 0) return;
  if (Upper)
    LocaleUpperCase(Context.LocaleID, text, length);
  else
    LocaleLowerCase(Context.LocaleID, text, length);
}

// ---- Conditional functions -------------------------------------------------------

void AssignBranch(TExpToken& Node, TExpToken& Branch, const TEvaluationContext& Context) {
  // The branch is evaluated only now, after it has been chosen, so a branch not taken can neither
  // raise an error nor cost time. The cast then brings the value to the type of the result node.
  EvaluateExpression(Branch, Context);
  EvaluateCast(Node, Branch);
}

// Argument 0 holds the list of conditions and argument 1 the list of results, which has one entry
// more for the ELSE. With 2 conditions the results are 0 and 1, and index 2 is the ELSE. The first
// true condition wins and later ones are not evaluated.
[[gnu::noinline]] void Case(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& options = Arg(Node, 0);
  TExpToken& results = Arg(Node, 1);
  // Checked up front, so a malformed tree fails every time and not just when the missing result
  // happens to be chosen.
  if (results.ArgumentCount() < options.ArgumentCount() + 1)
    RaiseMalformedExpression(Node, "a CASE result is missing");
  for (int32_t i = 0; i < options.ArgumentCount(); ++i) {
    if (Evaluated(options, i, Context).ValueAs<uint16_t>() != 0) {
      AssignBranch(Node, Arg(results, i), Context);
      return;
    }
  }
  AssignBranch(Node, Arg(results, options.ArgumentCount()), Context);
}

// Gives NULL when both arguments compare equal and the first argument otherwise: 5 and 5 give
// NULL, 5 and 3 give 5. The comparison uses the context's locale.
[[gnu::noinline]] void NullIf(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& value = Evaluated(Node, 0, Context);
  TExpToken& other = Evaluated(Node, 1, Context);
  TExpToken scratch;
  // The type checker adds a boolean node for the comparison; a tree without
  // one (or with an unsized one) compares into a scratch node.
  TExpToken* compare = Node.ArgumentAt(2);
  if (compare == nullptr || compare->DataType != fldBoolean || compare->DataSize() < 2) compare = &scratch;
  compare->DataType = fldBoolean;
  compare->SetDataSize(2);
  // The comparison node can belong to the tree and still hold the result of the previous
  // evaluation, so its value and flag are cleared before it is used again.
  std::memset(compare->Value(), 0, 2);
  compare->IsNull = false;
  EvaluateBinaryOperator(eoEQ, value, other, *compare, Context.LocaleID);
  if (compare->ValueAs<uint16_t>() != 0) {
    MakeNull(Node);
  } else {
    Node.IsNull = false;
    Node.CopyValue(value);
  }
}

// ---- Numeric functions -----------------------------------------------------------

// Process-wide generator of RAND, seeded once per process.
double RandomUnit() {
  static std::mutex lock;  // guards the generator
  // Initialised on first use; the language guarantees that this happens once even when several
  // threads arrive together.
  static std::mt19937_64 generator{std::random_device{}()};
  std::lock_guard<std::mutex> guard(lock);
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

// Range must be at least 1, which Rand ensures. A draw of 0.73 with a range of 10 gives 7.3 and is
// cut to 7; the limit of Range - 1 catches a product that rounds up to Range itself.
double RandomBelow(int32_t Range) {
  const auto value = static_cast<int64_t>(RandomUnit() * Range);
  return static_cast<double>(std::min<int64_t>(value, Range - 1));
}

// The result keeps the argument's type. The caller has already dealt with NULL, because the flag
// is not tested here, and a type without a case leaves the node as it was.
[[gnu::noinline]] void Abs(TExpToken& Node, const TExpToken& Argument) {
  switch (Argument.DataType) {
    case fldSmallInt: {
      const int16_t v = Argument.ValueAs<int16_t>();
      // The lowest value of a signed type has no positive counterpart, so -32768 is returned
      // unchanged; the wider integers below follow the same rule.
      Node.SetSmallIntValue(v == std::numeric_limits<int16_t>::min() ? v : static_cast<int16_t>(v < 0 ? -v : v));
      break;
    }
    case fldInteger: {
      const int32_t v = Argument.ValueAs<int32_t>();
      Node.SetIntegerValue(v == std::numeric_limits<int32_t>::min() ? v : (v < 0 ? -v : v));
      break;
    }
    case fldLargeInt: {
      const int64_t v = Argument.ValueAs<int64_t>();
      Node.SetLargeIntValue(v == std::numeric_limits<int64_t>::min() ? v : (v < 0 ? -v : v));
      break;
    }
    case fldFloat:
      Node.SetFloatValue(std::fabs(Argument.ValueAs<double>()));
      break;
    case fldBcd: {
      // Clearing the sign bit keeps every digit, also beyond the currency range.
      Node.CopyValue(Argument);
      TBcd bcd = Argument.ValueAs<TBcd>();
      bcd.SignSpecialPlaces = static_cast<uint8_t>(bcd.SignSpecialPlaces & 0x7F);
      std::memcpy(Node.Value(), &bcd, sizeof bcd);
      break;
    }
    case fldWord:
      Node.CopyValue(Argument);
      break;
    default:
      break;
  }
}

[[gnu::noinline]] void RoundTruncate(TExpToken& Node, const TEvaluationContext& Context, bool Round) {
  TExpToken& value = Evaluated(Node, 0, Context);
  uint8_t decimals = 0;
  // The number of decimals is optional and is 0 when the argument is absent.
  if (Node.ArgumentAt(1) != nullptr) decimals = static_cast<uint8_t>(IntegerValueOf(Evaluated(Node, 1, Context)));
  if (value.IsNull) {
    Node.IsNull = true;
    return;
  }
  switch (value.DataType) {
    case fldSmallInt:
    case fldWord:
    case fldInteger:
    case fldLargeInt:
      // Integers have no fraction, so rounding and truncating both return them unchanged.
      Node.CopyValue(value);
      break;
    case fldFloat: {
      const int n = std::min<int>(decimals, 20);
      const double x = value.ValueAs<double>();
      Node.SetFloatValue(Round ? RoundFloat(n, x) : TruncateFloat(n, x));
      break;
    }
    case fldBcd: {
      // The currency form carries four decimals, so asking for more cannot change anything: 2.347
      // is held as 23470.
      const int n = std::min<int>(decimals, 4);
      const int64_t c = BcdValueToCurrency(value.ValueAs<TBcd>());
      // ROUND gives the decimals set on the result node, TRUNCATE keeps those of its argument.
      const uint8_t resultDecimals = Round ? Node.DataDecimals : value.DataDecimals;
      const TBcd bcd = CurrencyToBcdValue(resultDecimals, Round ? RoundCurrency(n, c) : TruncateCurrency(n, c));
      Node.DataType = fldBcd;
      Node.DataDecimals = resultDecimals;
      Node.SetDataSize(sizeof(TBcd));
      std::memcpy(Node.Value(), &bcd, sizeof bcd);
      break;
    }
    default:
      break;
  }
}

// The functions of one float argument; `caught` ones give NULL instead of raising.
[[gnu::noinline]] void FloatFunction(TExpToken& Node, const TEvaluationContext& Context) {
  const TExpToken& argument = Evaluated(Node, 0, Context);
  if (argument.IsNull) {
    Node.IsNull = true;
    return;
  }
  const long double x = FloatValueOf(argument);
  long double y = 0;
  bool caught = false;
  switch (Node.TokenOperator) {
    case eoACOS: y = std::acos(x); caught = true; break;
    case eoASIN: y = std::asin(x); caught = true; break;
    // COT of 0 divides by zero, which gives an infinity in floating point and so ends as NULL
    // below.
    case eoCOT: y = std::cos(x) / std::sin(x); caught = true; break;
    case eoEXP: y = std::exp(x); caught = true; break;
    case eoLOG: y = std::log(x); caught = true; break;
    case eoLOG10: y = std::log10(x); caught = true; break;
    case eoATAN: y = std::atan(x); break;
    case eoCOS: y = std::cos(x); break;
    case eoSIN: y = std::sin(x); break;
    case eoTAN: y = std::tan(x); break;
    case eoDEGREES: y = x * 180.0L / std::numbers::pi_v<long double>; break;
    case eoRADIANS: y = x * std::numbers::pi_v<long double> / 180.0L; break;
    case eoSQRT: y = std::sqrt(x); break;
    default: return;
  }
  // Tested on the value as a double, so a result that only long double can hold counts as failed
  // too: EXP of 1000 gives NULL, as do ACOS of 2 and LOG of 0. The functions not marked caught go
  // on to CheckedFloat, where SQRT of -1 raises the invalid operation.
  if (caught && !std::isfinite(static_cast<double>(y))) {
    Node.IsNull = true;
    return;
  }
  Node.SetFloatValue(CheckedFloat(y));
}

// Errors are raised here and never turned into NULL: 0 to the power of -1 is infinite and raises
// the overflow, -8 to the power of 0.5 is not a number and raises the invalid operation. For ATAN2
// the first argument is the ordinate.
[[gnu::noinline]] void TwoFloatFunction(TExpToken& Node, const TEvaluationContext& Context) {
  const TExpToken& a = Evaluated(Node, 0, Context);
  const TExpToken& b = Evaluated(Node, 1, Context);
  if (a.IsNull || b.IsNull) {
    Node.IsNull = true;
    return;
  }
  const long double x = FloatValueOf(a), y = FloatValueOf(b);
  Node.SetFloatValue(CheckedFloat(Node.TokenOperator == eoPOWER ? std::pow(x, y) : std::atan2(x, y)));
}

[[gnu::noinline]] void CeilingFloor(TExpToken& Node, const TEvaluationContext& Context) {
  const TExpToken& argument = Evaluated(Node, 0, Context);
  if (argument.IsNull) {
    Node.IsNull = true;
    return;
  }
  const long double x = FloatValueOf(argument);
  // The result is a 64-bit integer for every argument type. -2.5 gives -2 as the ceiling and -3 as
  // the floor.
  Node.SetLargeIntValue(CheckedWhole(Node.TokenOperator == eoCEILING ? std::ceil(x) : std::floor(x)));
}

[[gnu::noinline]] void MSecsPart(TExpToken& Node, const TEvaluationContext& Context) {
  const TExpToken& argument = Evaluated(Node, 0, Context);
  if (argument.IsNull) {
    Node.IsNull = true;
    return;
  }
  // A fraction of a millisecond is dropped toward zero before the split: 1500.9 counts as 1500 and
  // -1500.9 as -1500.
  const int64_t msecs = CheckedWhole(std::trunc(FloatValueOf(argument)));
  int64_t result = 0;
  switch (Node.TokenOperator) {
    case eoMSECSYEARS: result = SplitMSecsYears(msecs); break;
    case eoMSECSDAYS: result = SplitMSecsDays(msecs); break;
    case eoMSECSHOURS: result = SplitMSecsHours(msecs); break;
    case eoMSECSMINS: result = SplitMSecsMinutes(msecs); break;
    case eoMSECSSECS: result = SplitMSecsSeconds(msecs); break;
    // Reached for eoMSECSMSECS, the one operator the dispatcher sends here that has no case above.
    default: result = SplitMSecsRemainder(msecs); break;
  }
  Node.SetIntegerValue(static_cast<int32_t>(result));
}

// ---- Cursor-backed functions -------------------------------------------------------

TFunctionCursor* CursorOf(const TEvaluationContext& Context, void* DataSource) {
  // The cast gives null both for a context without a field source and for one whose source has no
  // cursors, so callers handle a missing cursor in one place.
  auto* source = dynamic_cast<TFunctionCursorSource*>(Context.FieldSource);
  return source != nullptr ? source->CursorOfDataSource(DataSource) : nullptr;
}

[[gnu::noinline]] void TextSearch(TExpToken& Node, const TEvaluationContext& Context) {
  const AnsiString search(Evaluated(Node, 0, Context).StringValue());
  TExpToken& column = Evaluated(Node, 1, Context);
  // Only a plain field has a cursor to search with. Any other expression, or a field without a
  // cursor, gives false for the search and 0 for the occurrences.
  TFunctionCursor* cursor = column.TokenType == etFIELD ? CursorOf(Context, column.DataSource) : nullptr;
  const std::string_view value = column.StringValue();
  if (Node.TokenOperator == eoTEXTSEARCH) {
    Node.SetBooleanValue(cursor != nullptr &&
                         cursor->TextSearch(column.FieldNumber, column.FieldName, search, value));
  } else {
    Node.SetIntegerValue(cursor != nullptr ? cursor->TextOccurs(column.FieldNumber, column.FieldName, search, value)
                                           : 0);
  }
}

[[gnu::noinline]] void CurrentValue(TExpToken& Node) {
  if (Node.TokenOperator == eoCURGUID) {
    StoreText(Node, NewGUIDText(), false);
    return;
  }
  TDayAndTime now;
  // A clock value that cannot be split leaves an all-zero date and time and does not raise an
  // error.
  if (!DayCountToDayAndTime(LocalNow(), now)) now = {};
  switch (Node.TokenOperator) {
    case eoCURDATE: Node.SetDateValue(now.Date); break;
    case eoCURTIME: Node.SetTimeValue(now.Time); break;
    // A timestamp is a count of milliseconds: day 2 at 01:00 is 2 * 86400000 + 3600000 =
    // 176400000. The date is made a double before the multiplication so that the product is not
    // computed in integers.
    default: Node.SetTimestampValue(static_cast<double>(now.Date) * kMSecsPerDay + now.Time); break;
  }
}

// ---- Small functions kept out of the dispatcher --------------------------------------
// Arguments are evaluated through calls back into the evaluator, so the
// dispatcher's frame stands on the stack once per nesting level: it stays
// small, and each function's locals live in the function's own frame.

[[gnu::noinline]] void Length(TExpToken& Node, const TEvaluationContext& Context) {
  const size_t length = Evaluated(Node, 0, Context).StringValue().size();
  // Limited before the cast, so a length beyond 32 bits cannot turn negative.
  Node.SetIntegerValue(static_cast<int32_t>(std::min<size_t>(length, std::numeric_limits<int32_t>::max())));
}

// Stops at the first argument that is not NULL and casts it to the node's type; the arguments
// after it are not evaluated. With no such argument the result is NULL with its value bytes
// cleared.
[[gnu::noinline]] void Coalesce(TExpToken& Node, const TEvaluationContext& Context) {
  for (int32_t i = 0; i < Node.ArgumentCount(); ++i) {
    TExpToken& argument = Evaluated(Node, i, Context);
    if (!argument.IsNull) {
      EvaluateCast(Node, argument);
      return;
    }
  }
  MakeNull(Node);
}

[[gnu::noinline]] void Sign(TExpToken& Node, const TEvaluationContext& Context) {
  const TExpToken& argument = Evaluated(Node, 0, Context);
  if (argument.IsNull) {
    Node.IsNull = true;
  } else {
    const long double x = FloatValueOf(argument);
    Node.SetIntegerValue(x < 0 ? -1 : (x > 0 ? 1 : 0));
  }
}

// Without a range, or with a NULL one, the result is a fraction from 0 up to 1. With a range n it
// is a whole number from 0 to n - 1, still stored as a float, and a range of 0 or less gives 0.
[[gnu::noinline]] void Rand(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken* range = Node.ArgumentAt(0);
  if (range != nullptr) EvaluateExpression(*range, Context);
  if (range == nullptr || range->IsNull) {
    Node.SetFloatValue(RandomUnit());
  } else {
    const int32_t n = IntegerValueOf(*range);
    Node.SetFloatValue(n <= 0 ? 0.0 : RandomBelow(n));
  }
}

}  // namespace

// False means that the operator has no case here; the node and its arguments are then untouched.
// An operator added to one of the shared functions needs a case here as well, or it never reaches
// that function.
bool EvaluateScalarFunction(TExpToken& Node, const TEvaluationContext& Context) {
  switch (Node.TokenOperator) {
    case eoUPPER: UpperLower(Node, Context, true); break;
    case eoLOWER: UpperLower(Node, Context, false); break;
    case eoSUBSTRING: Substring(Node, Context); break;
    case eoLEFT: LeftRight(Node, Context, true); break;
    case eoRIGHT: LeftRight(Node, Context, false); break;
    case eoREPEAT: Repeat(Node, Context); break;
    case eoCONCAT: Concat(Node, Context); break;
    case eoREPLACE: Replace(Node, Context); break;
    case eoPOS: PosOccurs(Node, Context, false); break;
    case eoOCCURS: PosOccurs(Node, Context, true); break;
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH: Trim(Node, Context); break;
    case eoLENGTH: Length(Node, Context); break;
    case eoIF:
      // Argument 0 is the condition, 1 the value when it is true and 2 the value when it is not.
      // Only the chosen one is evaluated.
      AssignBranch(Node, Arg(Node, Evaluated(Node, 0, Context).ValueAs<uint16_t>() != 0 ? 1 : 2), Context);
      break;
    case eoIFNULL:
      // Takes three arguments as IF does: the tested value, the result when it is NULL and the
      // result when it is not.
      AssignBranch(Node, Arg(Node, Evaluated(Node, 0, Context).IsNull ? 1 : 2), Context);
      break;
    case eoCOALESCE: Coalesce(Node, Context); break;
    case eoNULLIF: NullIf(Node, Context); break;
    case eoCASE: Case(Node, Context); break;
    case eoCASEOPTION:
    case eoCASERESULT:
      // Case reads these two lists without evaluating the list nodes themselves, so this runs only
      // when such a node is evaluated directly. It then evaluates every entry and sets no value of
      // its own.
      for (int32_t i = 0; i < Node.ArgumentCount(); ++i) Evaluated(Node, i, Context);
      break;
    case eoABS: {
      const TExpToken& argument = Evaluated(Node, 0, Context);
      // Tested here because Abs reads the value without looking at the flag.
      if (argument.IsNull)
        Node.IsNull = true;
      else
        Abs(Node, argument);
      break;
    }
    case eoROUND: RoundTruncate(Node, Context, true); break;
    case eoTRUNCATE: RoundTruncate(Node, Context, false); break;
    case eoMOD: {
      const TExpToken& a = Evaluated(Node, 0, Context);
      const TExpToken& b = Evaluated(Node, 1, Context);
      EvaluateBinaryOperator(eoMOD, a, b, Node, Context.LocaleID);
      break;
    }
    case eoSIGN: Sign(Node, Context); break;
    case eoCEILING:
    case eoFLOOR: CeilingFloor(Node, Context); break;
    case eoPI: Node.SetFloatValue(std::numbers::pi); break;
    case eoRAND: Rand(Node, Context); break;
    case eoPOWER:
    case eoATAN2: TwoFloatFunction(Node, Context); break;
    case eoACOS: case eoASIN: case eoATAN: case eoCOS: case eoCOT: case eoSIN: case eoTAN:
    case eoDEGREES: case eoRADIANS: case eoEXP: case eoLOG: case eoLOG10: case eoSQRT:
      FloatFunction(Node, Context);
      break;
    case eoMSECSYEARS: case eoMSECSDAYS: case eoMSECSHOURS: case eoMSECSMINS: case eoMSECSSECS:
    case eoMSECSMSECS:
      MSecsPart(Node, Context);
      break;
    case eoTEXTSEARCH:
    case eoTEXTOCCURS: TextSearch(Node, Context); break;
    case eoLASTAUTOINC:
    case eoIDENTCURRENT: {
      TFunctionCursor* cursor = Node.DataSource != nullptr ? CursorOf(Context, Node.DataSource) : nullptr;
      // A node without a data source, or without a cursor for it, gives 0 and not NULL.
      Node.SetIntegerValue(cursor != nullptr ? cursor->LastAutoIncID() : 0);
      break;
    }
    case eoCURDATE:
    case eoCURTIME:
    case eoCURTIMESTAMP:
    case eoCURGUID: CurrentValue(Node); break;
    case eoCAST: EvaluateCast(Node, Evaluated(Node, 0, Context)); break;
    case eoEXTRACTYEAR: case eoEXTRACTMONTH: case eoEXTRACTWEEK: case eoEXTRACTDAY: case eoEXTRACTDAYOFWEEK:
    case eoEXTRACTDAYOFYEAR: case eoEXTRACTHOUR: case eoEXTRACTMINUTE: case eoEXTRACTSECOND:
    case eoEXTRACTMSECOND:
      // The source comes first and the target second, the reverse of EvaluateCast above.
      EvaluateExtract(Evaluated(Node, 0, Context), Node);
      break;
    case eoCUSTOMFUNC: EvaluateCustomFunction(Node, Context); break;
    default: return false;
  }
  return true;
}

}  // namespace kelvor
