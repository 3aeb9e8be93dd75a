// The expression type checker: binding, operand rules, result types and sizes,
// and the in-place rewrites (see expverify.h).
#include "expressions/expverify.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "expressions/builtinfunctions.h"
#include "expressions/evaluate.h"
#include "expressions/exptree.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/hooks.h"
#include "foundation/text/valuetext.h"

namespace kelvor {

namespace {

// ---- Type groups ------------------------------------------------------------------

constexpr TDataTypeSet kAllTypes{fldString, fldDate,   fldBlob, fldBoolean, fldSmallInt, fldInteger,  fldFloat,
                                 fldBcd,    fldBytes,  fldTime, fldTimestamp, fldWord,   fldVarBytes, fldLargeInt};
// A DataType alone does not tell a value's kind: subtype 0 is the plain form, and fstMoney on
// fldFloat, fstAutoInc on fldInteger or fstMemo on fldBlob narrow it. The checks below therefore
// pass a set of types together with a set of subtypes.
constexpr TSubTypeSet kAllSubTypes{0, fstMoney, fstMemo, fstGraphic, fstAutoInc, fstFixedChar, fstGuid};
constexpr TDataTypeSet kIntegerTypes{fldSmallInt, fldInteger, fldWord, fldLargeInt};
constexpr TDataTypeSet kNumericTypes = kIntegerTypes + TDataTypeSet{fldFloat, fldBcd};
constexpr TDataTypeSet kDateTimeTypes{fldDate, fldTime, fldTimestamp};
constexpr TDataTypeSet kDateOrTimestamp{fldDate, fldTimestamp};
constexpr TDataTypeSet kByteTypes{fldBytes, fldVarBytes};
// Passing this for both sets makes CheckTypes refuse a typed operand outright; what still gets
// through is type 0 when unknown types are allowed.
constexpr TDataTypeSet kNone{};

constexpr TSubTypeSet kPlain{0};
constexpr TSubTypeSet kIntegerSubTypes{0, fstAutoInc};
constexpr TSubTypeSet kNumericSubTypes{0, fstMoney, fstAutoInc};
constexpr TSubTypeSet kStringSubTypes{0, fstFixedChar, fstGuid};
constexpr TSubTypeSet kTextSubTypes{0, fstMemo, fstFixedChar, fstGuid};
constexpr TSubTypeSet kBlobSubTypes{0, fstMemo, fstGraphic};

// The integer types whose arithmetic results are widened to fldInteger. fldLargeInt is left out
// because an operation that involves it must stay 64 bits wide.
bool IsSmallIntegerType(uint8_t T) { return T == fldSmallInt || T == fldInteger || T == fldWord; }
bool IsInteger(uint8_t T) { return kIntegerTypes.Contains(T); }
bool IsNumeric(uint8_t T) { return kNumericTypes.Contains(T); }
bool IsDateTime(uint8_t T) { return kDateTimeTypes.Contains(T); }
bool IsTextToken(const TExpToken& T) { return T.DataType == fldString || T.DataType == fldBlob; }
// An explicit NULL in the text, as opposed to a column that may turn out NULL at run time.
bool IsNullConstant(const TExpToken& T) { return T.TokenType == etCONST && T.IsNull; }
// Functions whose result type or size follows their arguments' (the others'
// results are fixed by the function; a CAST's by its target). The parts of a
// CASE pass their arguments' types on to the CASE itself.
bool IsTypedByArguments(TExpOperator Op) {
  // RetypeAbove uses this list to decide whether a changed argument type has to be carried further
  // up. A function added here also needs a case in TypeFunction that derives its type from its
  // arguments.
  switch (Op) {
    case eoUPPER:
    case eoLOWER:
    case eoSUBSTRING:
    case eoREPLACE:
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
    case eoLEFT:
    case eoRIGHT:
    case eoREPEAT:
    case eoCONCAT:
    case eoABS:
    case eoROUND:
    case eoTRUNCATE:
    case eoMOD:
    case eoIF:
    case eoIFNULL:
    case eoCOALESCE:
    case eoNULLIF:
    case eoCASE:
    case eoCASEOPTION:
    case eoCASERESULT: return true;
    default: return false;
  }
}

// Takes the size of a value. A size of 0 or less (undetermined values) would free
// the node's value buffer, which the evaluator writes into: the node then
// keeps its size and buffer.
void TakeSize(TExpToken& Dest, int32_t Size) {
  // SetTyping, by contrast, sets the size unconditionally, so it suits results whose size is fixed
  // by their type.
  if (Size > 0) Dest.SetDataSize(Size);
}

// Result type of a two-operand node for one ordering of the operands; 0 when
// no rule applies.
uint8_t PairResultType(TExpOperator Op, uint8_t L, uint8_t R) {
  // The result is boolean whatever the operands are. Whether they may be combined at all is
  // decided earlier by CheckBinaryTypes, so this function does no checking of its own.
  if (IsComparisonOperator(Op) || Op == eoAND || Op == eoOR) return fldBoolean;
  const bool arithmetic = Op == eoADD || Op == eoSUB || Op == eoMUL;
  if (Op == eoADD) {
    if (L == fldString && R == fldString) return fldString;
    if (L == fldString && R == fldBlob) return fldBlob;
    if (L == fldBlob && (R == fldString || R == fldBlob)) return fldBlob;
    // Adding a number to a date, time or timestamp keeps the type of the date/time side, in either
    // order of the operands.
    if (IsDateTime(L) && IsInteger(R)) return L;
    if (IsInteger(L) && IsDateTime(R)) return R;
  }
  if (arithmetic) {
    // The rules go from narrow to wide: two small integers give fldInteger, fldLargeInt widens
    // that, and fldBcd and fldFloat win over integers. fldFloat also wins over fldBcd.
    if (IsSmallIntegerType(L) && IsSmallIntegerType(R)) return fldInteger;
    if (IsInteger(L) && R == fldLargeInt) return fldLargeInt;
    if (IsInteger(L) && R == fldFloat) return fldFloat;
    if (IsInteger(L) && R == fldBcd) return fldBcd;
    if (L == fldFloat && IsNumeric(R)) return fldFloat;
    if (L == fldBcd && (IsInteger(R) || R == fldBcd)) return fldBcd;
    if (L == fldBcd && R == fldFloat) return fldFloat;
  }
  if (Op == eoSUB) {
    // The difference of two dates or two times is an integer, while subtracting an integer keeps
    // the left operand's type.
    if (L == fldDate && R == fldDate) return fldInteger;
    if (L == fldDate && IsInteger(R)) return fldDate;
    if (L == fldTime && R == fldTime) return fldInteger;
    if (L == fldTime && IsInteger(R)) return fldTime;
    // A timestamp minus a date, time or timestamp gives fldFloat, not the fldInteger that two
    // dates or two times give.
    if (L == fldTimestamp && IsDateTime(R)) return fldFloat;
    if (L == fldTimestamp && IsInteger(R)) return fldTimestamp;
  }
  if (Op == eoDIV) {
    // Division of two integers yields fldFloat and not an integer type, so 7 / 2 is typed as a
    // fraction.
    if (IsInteger(L) && (IsInteger(R) || R == fldFloat)) return fldFloat;
    if (IsInteger(L) && R == fldBcd) return fldBcd;
    if (L == fldFloat && IsNumeric(R)) return fldFloat;
    if (L == fldBcd && (IsInteger(R) || R == fldBcd)) return fldBcd;
    if (L == fldBcd && R == fldFloat) return fldFloat;
  }
  if (Op == eoMOD) {
    if (IsSmallIntegerType(L) && IsSmallIntegerType(R)) return fldInteger;
    if (IsInteger(L) && R == fldLargeInt) return fldLargeInt;
  }
  return 0;
}

// The rules are mostly written for one operand order, and the swapped order is tried when the
// first finds nothing. For LargeInt * SmallInt the first call returns 0 and the second, seen as
// SmallInt * LargeInt, returns fldLargeInt. The swap also ignores that subtraction is not
// symmetric, so CheckBinaryTypes must refuse Integer - Date beforehand.
uint8_t BinaryResultType(TExpOperator Op, uint8_t L, uint8_t R) {
  const uint8_t result = PairResultType(Op, L, R);
  return result != 0 ? result : PairResultType(Op, R, L);
}

uint8_t BinaryResultSubType(TExpOperator Op, const TExpToken& L, const TExpToken& R) {
  // Text added to a BLOB is a Memo, so the result can again be used where CheckStringTypes is
  // applied.
  if (Op == eoADD && (L.DataType == fldBlob || R.DataType == fldBlob)) return fstMemo;
  // Currency carries through the four basic operations: Money * Integer stays Money. Comparisons
  // and eoMOD fall through to subtype 0.
  if ((Op == eoADD || Op == eoSUB || Op == eoMUL || Op == eoDIV) &&
      (L.SubType == fstMoney || R.SubType == fstMoney) && IsNumeric(R.DataType)) {
    return fstMoney;
  }
  return 0;
}

// Copies what the checks and the evaluator need to know about a value, not the value itself. The
// size goes through TakeSize, so a source of undetermined size leaves the old size of Dest
// standing.
void CopyTyping(TExpToken& Dest, const TExpToken& Source) {
  Dest.DataType = Source.DataType;
  Dest.SubType = Source.SubType;
  TakeSize(Dest, Source.DataSize());
  Dest.DataDecimals = Source.DataDecimals;
}

// For results fixed by the function or operator. Decimals are reset to 0, so that nothing is left
// over from an earlier typing of the same node.
void SetTyping(TExpToken& Dest, uint8_t Type, int32_t Size, uint8_t NewSubType = 0) {
  Dest.DataType = Type;
  Dest.SubType = NewSubType;
  Dest.SetDataSize(Size);
  Dest.DataDecimals = 0;
}

// UPPER, SUBSTRING, TRIM...: the text argument's type and size, a BLOB as Memo.
void SetTextResult(TExpToken& Dest, const TExpToken& Source) {
  Dest.DataType = Source.DataType;
  Dest.SubType = Source.DataType == fldBlob ? static_cast<uint8_t>(fstMemo) : Source.SubType;
  TakeSize(Dest, Source.DataSize());
  Dest.DataDecimals = 0;
}

// SUM, RUNSUM, AVG.
void SetSumResult(TExpToken& Dest, const TExpToken& Argument) {
  switch (Argument.DataType) {
    // An argument of unknown type has nothing to copy, so the result gets a concrete numeric type
    // instead.
    case 0: SetTyping(Dest, fldFloat, 8); break;
    // A total outgrows the type of its items, so the result is one step wider: SmallInt and Word
    // add up in an fldInteger, Integer in an fldLargeInt. The other types are kept as they are,
    // including the dates and times that AVG accepts.
    case fldSmallInt: case fldWord: SetTyping(Dest, fldInteger, 4); break;
    case fldInteger: SetTyping(Dest, fldLargeInt, 8); break;
    default: CopyTyping(Dest, Argument); break;
  }
}

// The integer value of a constant of an integer type.
int64_t IntegerConstant(const TExpToken& T) {
  // The buffer has to be read with the width and sign of its own type. Other types give 0, which
  // is why callers run CheckIntegerTypes first.
  switch (T.DataType) {
    case fldSmallInt: return T.ValueAs<int16_t>();
    case fldWord: return T.ValueAs<uint16_t>();
    case fldInteger: return T.ValueAs<int32_t>();
    case fldLargeInt: return T.ValueAs<int64_t>();
    default: return 0;
  }
}

// Parses the text of a string constant in place into the storage of `Type`.
bool ParseDateTimeConstant(TExpToken& Constant, uint8_t Type) {
  // The native value overwrites the text in the same buffer, so the parser is given the buffer's
  // capacity and not the length of the text. The caller must set the new DataType itself.
  return ParseNativeDateTime(Constant.Value(), static_cast<size_t>(Constant.ValueBufferSize()), Type);
}

}  // namespace

// ---- Field binding ---------------------------------------------------------------------

bool BindFieldFromSource(void* ClientData, TExpToken& FieldToken) {
  // ClientData must point to a TExpressionFieldSource, since the cast cannot check it. A false
  // return makes VerifyField raise its "column name" error at the token.
  auto* source = static_cast<TExpressionFieldSource*>(ClientData);
  if (source == nullptr) return false;
  const TFieldDefinition* field = source->FindFieldByName(FieldToken.FieldName);
  if (field == nullptr) return false;
  // From here on the node carries the column's own type, which the checks of the nodes above it
  // depend on. A field size of 0 or less leaves the node's size alone.
  FieldToken.FieldNumber = field->FieldNum;
  FieldToken.DataType = field->DataType;
  FieldToken.SubType = field->SubType;
  TakeSize(FieldToken, field->DataSize);
  FieldToken.DataDecimals = field->DataDecimals;
  FieldToken.DataSource = source->FieldDataSource();
  return true;
}

// ---- Errors ------------------------------------------------------------------------------

AnsiString TExpressionVerifier::DataTypesText(const TDataTypeSet& DataTypes, const TSubTypeSet& SubTypes) {
  struct TEntry {
    const char* Name;
    uint8_t Type;
    int16_t SubType;  // -1: any subtype
  };
  // The order of the entries is the order of the names in the message. Types with several kinds
  // have one entry per subtype, so {fldInteger} with {0, fstAutoInc} gives both "AutoInc" and
  // "Integer".
  static constexpr TEntry kEntries[] = {
      {"FixedChar", fldString, fstFixedChar}, {"GUID", fldString, fstGuid}, {"String", fldString, 0},
      {"Bytes", fldBytes, -1},                {"VarBytes", fldVarBytes, -1}, {"Boolean", fldBoolean, -1},
      {"SmallInt", fldSmallInt, -1},          {"Word", fldWord, -1},         {"AutoInc", fldInteger, fstAutoInc},
      {"Integer", fldInteger, 0},             {"LargeInt", fldLargeInt, -1}, {"Currency", fldFloat, fstMoney},
      {"Float", fldFloat, 0},                 {"BCD", fldBcd, -1},           {"Date", fldDate, -1},
      {"Time", fldTime, -1},                  {"Timestamp", fldTimestamp, -1}, {"Memo", fldBlob, fstMemo},
      {"Graphic", fldBlob, fstGraphic},       {"BLOB", fldBlob, 0},
  };
  // The list opens with NULL, so one allowed type reads "NULL, Boolean expression" and an empty
  // set reads "NULL expression".
  AnsiString text = "NULL";
  int appended = 0;
  for (const TEntry& e : kEntries) {
    if (!DataTypes.Contains(e.Type)) continue;
    if (e.SubType >= 0 && !SubTypes.Contains(static_cast<uint8_t>(e.SubType))) continue;
    text += ", ";
    text += e.Name;
    ++appended;
  }
  // The names contain no blanks, so the last blank stands just before the last name. The integer
  // types become "NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression"; the comma
  // before "or" stays.
  if (appended >= 2) {
    const size_t blank = text.rfind(' ');
    text = text.substr(0, blank) + " or " + text.substr(blank + 1);
  }
  return text + " expression";
}

AnsiString TExpressionVerifier::TokenTypesText(const TExpTokenTypeSet& TokenTypes) {
  static constexpr struct {
    TExpTokenType Type;
    const char* Name;
  } kKinds[] = {{etUNARY, "unary operator"},        {etBINARY, "binary operator"},
                {etCOMPARE, "compare operator"},    {etEXTBINARY, "extended binary operator"},
                {etFIELD, "column name"},           {etCONST, "constant value"},
                {etFUNC, "function name"}};
  AnsiString text;
  int count = 0;
  for (const auto& k : kKinds) {
    if (!TokenTypes.Contains(k.Type)) continue;
    if (count > 0) text += ", ";
    text += k.Name;
    ++count;
  }
  // These names do contain blanks, so the split is made at the last comma and not at the last
  // blank: {etFIELD, etCONST} gives "column name, or constant value".
  if (count >= 2) {
    const size_t comma = text.rfind(',');
    text = text.substr(0, comma + 1) + " or" + text.substr(comma + 1);
  }
  return text;
}

// Every error of the checker ends here and has the context text appended. Callers count on this
// not returning: VerifyUnary, for example, dereferences its operand straight after raising for a
// nullptr.
void TExpressionVerifier::RaiseAt(int32_t Line, int32_t Column, const AnsiString& Message) {
  RaiseExpressionError(Message + " in " + FErrorContext, Line, Column);
}

void TExpressionVerifier::ExpectedTypesError(const TExpToken& ExpToken, const TDataTypeSet& ExpectedDataTypes,
                                             const TSubTypeSet& ExpectedSubTypes) {
  RaiseAt(ExpToken.Line, ExpToken.Column,
          "Expected " + DataTypesText(ExpectedDataTypes, ExpectedSubTypes) + " but instead found " +
              ExpToken.TokenLiteral);
}

void TExpressionVerifier::ExpectedExpressionError(const TExpToken& ExpToken, std::string_view ExpectedExpression) {
  RaiseAt(ExpToken.Line, ExpToken.Column,
          "Expected " + AnsiString(ExpectedExpression) + " but instead found " + ExpToken.TokenLiteral);
}

void TExpressionVerifier::ExpectedTokenTypesError(const TExpToken& ExpToken,
                                                  const TExpTokenTypeSet& ExpectedTokenTypes) {
  RaiseAt(ExpToken.Line, ExpToken.Column,
          "Expected " + TokenTypesText(ExpectedTokenTypes) + " but instead found " + ExpToken.TokenLiteral);
}

void TExpressionVerifier::GeneralError(int32_t Line, int32_t Column, std::string_view ErrorMessage) {
  RaiseAt(Line, Column, AnsiString(ErrorMessage));
}

// This overload places the error at the node standing latest in the text, so a complaint about a +
// b points at b. Errors about missing operands pass a line and column instead, because the subtree
// is incomplete there.
void TExpressionVerifier::GeneralError(TExpToken& ExpToken, std::string_view ErrorMessage) {
  const TExpToken* at = LaterPositionToken(ExpToken);
  RaiseAt(at->Line, at->Column, AnsiString(ErrorMessage));
}

// ---- Type checks -------------------------------------------------------------------------

void TExpressionVerifier::CheckTypes(const TExpToken& ExpToken, const TDataTypeSet& ValidDataTypes,
                                     const TSubTypeSet& ValidSubTypes, bool AllowUnknownTypes) {
  // DataType 0 means the type is not known. With AllowUnknownTypes false it fails like a wrong
  // type, because it is in none of the sets.
  if (AllowUnknownTypes && ExpToken.DataType == 0) return;
  // Type and subtype are tested separately, not as a pair: with {fldString, fldBlob} and {0,
  // fstMemo} a BLOB of subtype 0 would pass. A check that needs particular pairs must make
  // separate calls, as CheckStringTypes does.
  if (ValidDataTypes.Contains(ExpToken.DataType) && ValidSubTypes.Contains(ExpToken.SubType)) return;
  ExpectedTypesError(ExpToken, ValidDataTypes, ValidSubTypes);
}

void TExpressionVerifier::CheckStringTypes(const TExpToken& ExpToken, bool AllowUnknownTypes) {
  // Split in two so that a BLOB counts as text only when it is a Memo. One call with the merged
  // sets would also let through a BLOB of subtype 0.
  if (ExpToken.DataType == fldString) {
    CheckTypes(ExpToken, {fldString}, kStringSubTypes, AllowUnknownTypes);
  } else {
    CheckTypes(ExpToken, {fldBlob}, {fstMemo}, AllowUnknownTypes);
  }
}

void TExpressionVerifier::CheckBlobTypes(const TExpToken& ExpToken, bool AllowUnknownTypes) {
  CheckTypes(ExpToken, {fldBlob}, kBlobSubTypes, AllowUnknownTypes);
}

void TExpressionVerifier::CheckStringNumericDateTimeTypes(const TExpToken& ExpToken, bool AllowUnknownTypes) {
  CheckTypes(ExpToken, kNumericTypes + kDateTimeTypes + TDataTypeSet{fldString},
             {0, fstMoney, fstAutoInc, fstFixedChar, fstGuid}, AllowUnknownTypes);
}

// Integers count as conditions here, which lets IF and CASE take an integer column as their test.
void TExpressionVerifier::CheckBooleanTypes(const TExpToken& ExpToken, bool AllowUnknownTypes) {
  CheckTypes(ExpToken, kIntegerTypes + TDataTypeSet{fldBoolean}, kIntegerSubTypes, AllowUnknownTypes);
}

void TExpressionVerifier::CheckNumericTypes(const TExpToken& ExpToken, bool AllowUnknownTypes) {
  CheckTypes(ExpToken, kNumericTypes, kNumericSubTypes, AllowUnknownTypes);
}

void TExpressionVerifier::CheckNumericDateTimeTypes(const TExpToken& ExpToken, bool AllowUnknownTypes) {
  CheckTypes(ExpToken, kNumericTypes + kDateTimeTypes, kNumericSubTypes, AllowUnknownTypes);
}

void TExpressionVerifier::CheckIntegerTypes(const TExpToken& ExpToken, bool AllowUnknownTypes) {
  CheckTypes(ExpToken, kIntegerTypes, kIntegerSubTypes, AllowUnknownTypes);
}

void TExpressionVerifier::CheckDateTimeTypes(const TExpToken& ExpToken, bool AllowUnknownTypes) {
  CheckTypes(ExpToken, kDateTimeTypes, kPlain, AllowUnknownTypes);
}

void TExpressionVerifier::CheckUnaryTypes(TExpOperator Operator, const TExpToken& LeftExpToken,
                                          bool AllowUnknownTypes) {
  // NOT accepts strictly booleans. An integer operand can still work when boolean rewriting is on,
  // because the walk has by then turned it into "operand = TRUE". The other unary operators need a
  // number.
  if (Operator == eoNOT) {
    CheckTypes(LeftExpToken, {fldBoolean}, kPlain, AllowUnknownTypes);
  } else {
    CheckNumericTypes(LeftExpToken, AllowUnknownTypes);
  }
}

void TExpressionVerifier::CheckBinaryTypes(TExpOperator Operator, const TExpToken& LeftExpToken,
                                           const TExpToken& RightExpToken, bool AllowUnknownTypes) {
  const TExpToken& l = LeftExpToken;
  const TExpToken& r = RightExpToken;
  const bool u = AllowUnknownTypes;
  // The left operand is checked against the operator, then its type decides what the right one may
  // be. When the left type is unknown no branch applies and the right operand goes unchecked.
  const uint8_t lt = l.DataType;
  // The right operand of a string or Memo left operand (=, <>, <, >, +).
  auto checkTextRight = [&] {
    if (r.DataType == fldString) {
      CheckTypes(r, {fldString}, kStringSubTypes, u);
    } else {
      CheckTypes(r, {fldString, fldBlob}, kTextSubTypes, u);
    }
  };
  switch (Operator) {
    case eoEQ:
    case eoNE:
      CheckTypes(l, kAllTypes, kAllSubTypes, u);
      if (kDateOrTimestamp.Contains(lt)) {
        // Dates and timestamps may be compared with each other, while a time compares with nothing
        // but a time.
        CheckTypes(r, kDateOrTimestamp, kPlain, u);
      } else if (lt == fldBlob && l.SubType != fstMemo) {
        // A BLOB that is not a Memo cannot be compared with a typed value. A right operand of
        // unknown type remains possible when the caller allows it.
        CheckTypes(r, kNone, kNone, u);
      } else if (lt == fldString || lt == fldBlob) {
        checkTextRight();
      } else if (lt == fldBoolean) {
        // Booleans and integers may be compared in both directions; the integer branch below
        // accepts fldBoolean for the same reason. Float and BCD do not mix with booleans.
        CheckTypes(r, kIntegerTypes + TDataTypeSet{fldBoolean}, kIntegerSubTypes, u);
      } else if (IsInteger(lt)) {
        CheckTypes(r, kNumericTypes + TDataTypeSet{fldBoolean}, kNumericSubTypes, u);
      } else if (lt == fldFloat || lt == fldBcd) {
        CheckNumericTypes(r, u);
      } else if (kByteTypes.Contains(lt)) {
        CheckTypes(r, kByteTypes, kPlain, u);
      } else if (lt == fldTime) {
        CheckTypes(r, {fldTime}, kPlain, u);
      }
      break;
    case eoLT:
    case eoGT:
    case eoLE:
    case eoGE:
      // Booleans have no order, so the ordering operators refuse them here, and the integer branch
      // below drops the fldBoolean that equality accepts.
      CheckTypes(l, kAllTypes - TDataTypeSet{fldBoolean}, kAllSubTypes - TSubTypeSet{fstGraphic}, u);
      if (kDateOrTimestamp.Contains(lt)) {
        CheckTypes(r, kDateOrTimestamp, kPlain, u);
      } else if (lt == fldBlob && l.SubType != fstMemo) {
        CheckTypes(r, kNone, kNone, u);
      } else if (lt == fldString || lt == fldBlob) {
        checkTextRight();
      } else if (IsNumeric(lt)) {
        CheckNumericTypes(r, u);
      } else if (lt == fldTime) {
        CheckTypes(r, {fldTime}, kPlain, u);
      }
      break;
    case eoAND:
    case eoOR:
      // Integers are not accepted as they stand. A bare integer column under AND passes because
      // TransformBoolean has already made it "column = TRUE", provided that rewriting was
      // requested.
      CheckTypes(l, {fldBoolean}, kPlain, u);
      if (lt == fldBoolean) CheckTypes(r, {fldBoolean}, kPlain, u);
      break;
    case eoADD:
      CheckTypes(l, kAllTypes - TDataTypeSet{fldBoolean, fldBytes, fldVarBytes},
                 kAllSubTypes - TSubTypeSet{fstGraphic}, u);
      if (IsDateTime(lt)) {
        // Two date/time values cannot be added; what may be added to one is an integer.
        CheckIntegerTypes(r, u);
      } else if (lt == fldBlob && l.SubType != fstMemo) {
        CheckTypes(r, kNone, kNone, u);
      } else if (lt == fldString || lt == fldBlob) {
        checkTextRight();
      } else if (IsInteger(lt)) {
        // The mirror of the date/time branch: 7 + OrderDate is as valid as OrderDate + 7. Float
        // and BCD on the left do not get this.
        CheckTypes(r, kNumericTypes + kDateTimeTypes, kNumericSubTypes, u);
      } else if (lt == fldFloat || lt == fldBcd) {
        CheckNumericTypes(r, u);
      }
      break;
    case eoSUB:
      CheckTypes(l, kNumericTypes + kDateTimeTypes, kNumericSubTypes, u);
      if (lt == fldDate) {
        CheckTypes(r, kIntegerTypes + TDataTypeSet{fldDate}, kIntegerSubTypes, u);
      } else if (IsNumeric(lt)) {
        // This is what refuses Integer - Date. BinaryResultType would otherwise find a rule by
        // swapping the operands and type the node as fldDate.
        CheckNumericTypes(r, u);
      } else if (lt == fldTime) {
        CheckTypes(r, kIntegerTypes + TDataTypeSet{fldTime}, kIntegerSubTypes, u);
      } else if (lt == fldTimestamp) {
        // A timestamp accepts the widest range of right operands: an integer keeps it a timestamp,
        // and a date, time or timestamp gives a difference.
        CheckTypes(r, kIntegerTypes + kDateTimeTypes, kIntegerSubTypes, u);
      }
      break;
    case eoMUL:
    case eoDIV:
      CheckNumericTypes(l, u);
      if (IsNumeric(lt)) CheckNumericTypes(r, u);
      break;
    case eoMOD:
      CheckIntegerTypes(l, u);
      if (IsInteger(lt)) CheckIntegerTypes(r, u);
      break;
    default:
      break;
  }
}

void TExpressionVerifier::CheckArgumentTypes(const TExpToken& LeftExpToken, const TExpToken& RightExpToken,
                                             bool AllowUnknownTypes) {
  const TExpToken& l = LeftExpToken;
  const TExpToken& r = RightExpToken;
  const bool u = AllowUnknownTypes;
  // Checks whether two values may stand in for one another, as the branches of an IF or a
  // parameter and its argument do. No operator is involved, so graphic BLOBs and bytes are
  // acceptable beside their own kind.
  CheckTypes(l, kAllTypes, kAllSubTypes, u);
  switch (l.DataType) {
    case fldString:
      if (r.DataType == fldString) {
        CheckTypes(r, {fldString}, kStringSubTypes, u);
      } else {
        CheckTypes(r, {fldString, fldBlob}, kTextSubTypes, u);
      }
      break;
    case fldDate:
    case fldTimestamp:
      CheckTypes(r, kDateOrTimestamp, kPlain, u);
      break;
    case fldBlob:
      if (l.SubType != fstMemo) {
        // Unlike in a comparison, a BLOB that is not a Memo is accepted beside other BLOBs,
        // because the value is handed on and not compared.
        CheckBlobTypes(r, u);
      } else if (r.DataType == fldString) {
        CheckTypes(r, {fldString}, kStringSubTypes, u);
      } else {
        CheckTypes(r, {fldBlob}, {fstMemo}, u);
      }
      break;
    case fldBoolean:
      CheckTypes(r, kIntegerTypes + TDataTypeSet{fldBoolean}, kIntegerSubTypes, u);
      break;
    case fldSmallInt:
    case fldInteger:
    case fldWord:
    case fldLargeInt:
      CheckTypes(r, kNumericTypes + TDataTypeSet{fldBoolean}, kNumericSubTypes, u);
      break;
    case fldFloat:
    case fldBcd:
      CheckNumericTypes(r, u);
      break;
    case fldBytes:
    case fldVarBytes:
      CheckTypes(r, kByteTypes, kPlain, u);
      break;
    case fldTime:
      CheckTypes(r, {fldTime}, kPlain, u);
      break;
    // An unknown left type puts no restriction on the right one.
    default:
      break;
  }
}

void TExpressionVerifier::CheckCastTypes(const TExpToken& SourceToken, const TExpToken& DestToken,
                                         bool AllowUnknownTypes) {
  // DestToken is the CAST node itself, whose DataType and SubType already hold the target when
  // this is called.
  CheckTypes(DestToken, kAllTypes, kAllSubTypes, AllowUnknownTypes);
  // GUID strings and Memos are therefore refused as sources for date, time and timestamp targets.
  constexpr TSubTypeSet kCastSubTypes{0, fstFixedChar};
  switch (DestToken.DataType) {
    case fldDate:
      // A time has no date part, so it is not a source for fldDate; below, a date is likewise no
      // source for fldTime. A timestamp can be made from either.
      CheckTypes(SourceToken, {fldString, fldDate, fldBytes, fldTimestamp, fldVarBytes}, kCastSubTypes,
                 AllowUnknownTypes);
      break;
    case fldBoolean:
    case fldSmallInt:
    case fldInteger:
    case fldFloat:
    case fldBcd:
    case fldWord:
    case fldLargeInt:
      CheckTypes(SourceToken, kNumericTypes + TDataTypeSet{fldString, fldBoolean, fldBytes, fldVarBytes},
                 {0, fstMoney, fstAutoInc, fstFixedChar}, AllowUnknownTypes);
      break;
    case fldTime:
      CheckTypes(SourceToken, {fldString, fldBytes, fldTime, fldTimestamp, fldVarBytes}, kCastSubTypes,
                 AllowUnknownTypes);
      break;
    case fldTimestamp:
      CheckTypes(SourceToken, {fldString, fldDate, fldBytes, fldTime, fldTimestamp, fldVarBytes}, kCastSubTypes,
                 AllowUnknownTypes);
      break;
    // String, BLOB and byte targets accept a source of whatever type.
    default:
      break;
  }
}

void TExpressionVerifier::CheckFieldTokenType(const TExpToken& ExpToken) {
  if (ExpToken.TokenType != etFIELD) ExpectedTokenTypesError(ExpToken, {etFIELD});
}

void TExpressionVerifier::CheckConstantTokenType(const TExpToken& ExpToken) {
  if (ExpToken.TokenType != etCONST) ExpectedTokenTypesError(ExpToken, {etCONST});
}

void TExpressionVerifier::CheckFieldConstantTokenType(const TExpToken& ExpToken) {
  if (ExpToken.TokenType != etFIELD && ExpToken.TokenType != etCONST) {
    ExpectedTokenTypesError(ExpToken, {etFIELD, etCONST});
  }
}

// ---- Predicates ----------------------------------------------------------------------------

bool TExpressionVerifier::IsUpperLowerFunction(const TExpToken& ExpToken) {
  return ExpToken.TokenType == etFUNC && (ExpToken.TokenOperator == eoUPPER || ExpToken.TokenOperator == eoLOWER);
}

bool TExpressionVerifier::IsUpperLowerOfField(const TExpToken& ExpToken) {
  // Requires the function directly on a column: UPPER(Name) matches, while UPPER(Name + 'x') does
  // not.
  return IsUpperLowerFunction(ExpToken) && ExpToken.ArgumentCount() == 1 && ExpToken.ArgumentAt(0) != nullptr &&
         ExpToken.ArgumentAt(0)->TokenType == etFIELD;
}

bool TExpressionVerifier::IsTextSearchFunction(const TExpToken& ExpToken) {
  return ExpToken.TokenType == etFUNC && ExpToken.TokenOperator == eoTEXTSEARCH;
}

// ---- Rewrites ------------------------------------------------------------------------------

void TExpressionVerifier::VerifyDateTimeLiteral(const TExpToken& LeftToken, TExpToken& RightToken) {
  // Gives a string constant the type of the date/time value beside it. It must run before the type
  // checks, which would refuse OrderDate = '2024-01-31' as a date against a string. Callers invoke
  // it in both directions because the literal may stand on either side; the call that does not fit
  // returns here without effect.
  if (!IsDateTime(LeftToken.DataType)) return;
  // A string column is left alone, since its text is known only at run time; the type check that
  // follows then refuses it.
  if (RightToken.TokenType != etCONST || RightToken.DataType != fldString) return;
  // The empty string is NULL: it takes the type without a text to parse.
  if (!RightToken.IsNull && !ParseDateTimeConstant(RightToken, LeftToken.DataType)) {
    ExpectedTypesError(RightToken, kDateTimeTypes, kPlain);
  }
  // Set only after parsing, because until then the buffer holds text. From this point it holds the
  // native value or the constant is NULL.
  RightToken.DataType = LeftToken.DataType;
  RightToken.SubType = 0;
  TakeSize(RightToken, LeftToken.DataSize());
  RightToken.DataDecimals = LeftToken.DataDecimals;
}

void TExpressionVerifier::TransformBoolean(TExpToken& ExpToken) {
  // Turns a bare boolean or integer standing as a condition into a comparison: Active AND Price >
  // 5 becomes Active = TRUE AND Price > 5. This changes the node in place, so callers must do it
  // last, once the node's own type is known.
  if (!FTransformBooleans) return;
  if (ExpToken.DataType != fldBoolean && !IsInteger(ExpToken.DataType)) return;
  // A value stands as a condition at the root or directly below NOT, AND or OR. Elsewhere, as in
  // Active = FALSE, it stays as it is. The parent link must be current, which VerifyToken ensures
  // before it dispatches.
  const TExpToken* parent = ExpToken.UpperExpToken;
  if (parent != nullptr && parent->TokenOperator != eoNOT && parent->TokenOperator != eoAND &&
      parent->TokenOperator != eoOR) {
    return;
  }
  // The operand: a copy of the node that takes over its children.
  auto operand = std::make_unique<TExpToken>();
  operand->Copy(ExpToken);
  // The position is set by hand so that later errors about the operand still point at its source
  // text.
  operand->Line = ExpToken.Line;
  operand->Column = ExpToken.Column;
  operand->ParamExpToken = ExpToken.ParamExpToken;
  operand->FunctionDefinition = ExpToken.FunctionDefinition;
  // The children are moved and not copied, so the subtrees keep their identity and pointers to
  // them stay valid.
  operand->SetLeftExpToken(ExpToken.TakeLeftExpToken());
  operand->SetRightExpToken(ExpToken.TakeRightExpToken());
  const int32_t count = ExpToken.ArgumentCount();
  operand->SetArgumentCount(count);
  for (int32_t i = 0; i < count; ++i) operand->SetArgumentAt(i, ExpToken.TakeArgumentAt(i));
  // Taking the arguments leaves empty slots behind; they are dropped because the node is about to
  // become a two-operand comparison.
  ExpToken.SetArgumentCount(0);

  // The constant exists nowhere in the source text, so it borrows the position and source object
  // of the node it belongs to.
  auto truth = TExpToken::Make(etCONST, eoNOTDEFINED, "TRUE");
  truth->SetBooleanValue(true);
  truth->Line = ExpToken.Line;
  truth->Column = ExpToken.Column;
  truth->SourceObject = ExpToken.SourceObject;

  // The node itself becomes "operand = TRUE", so its parent's link stays valid.
  ExpToken.TokenType = etBINARY;
  // The comparison is an etBINARY node with eoEQ, the form that TypeBinary and RetypeAbove handle.
  ExpToken.TokenOperator = eoEQ;
  ExpToken.TokenLiteral = "=";
  // The column, parameter and function details now belong to the operand. Left here, they would
  // make the comparison look like a bound column or parameter as well.
  ExpToken.FieldName.clear();
  ExpToken.FieldNumber = 0;
  ExpToken.SourceAlias.clear();
  ExpToken.DataSource = nullptr;
  ExpToken.IsNull = false;
  ExpToken.InvalidValue = false;
  ExpToken.ParamExpToken = nullptr;
  ExpToken.FunctionDefinition = nullptr;
  // Typed directly, because the walk has already reached this node and will not run TypeBinary on
  // it.
  SetTyping(ExpToken, fldBoolean, 2);
  ExpToken.SetLeftExpToken(std::move(operand));
  ExpToken.SetRightExpToken(std::move(truth));
}

void TExpressionVerifier::ApplyResultRule(TExpToken& ExpToken, int32_t FirstArgument, int32_t EndArgument,
                                          std::string_view Name) {
  // The range is half open: IF passes 1 and 3 to cover arguments 1 and 2. Clamping keeps the range
  // inside the argument list.
  const int32_t count = std::min(ExpToken.ArgumentCount(), EndArgument);
  bool hasValue = false;
  // Empty slots and NULL constants do not count as values, so COALESCE(NULL, NULL) is refused:
  // nothing in it could give the result a type. A column counts even if its content may be NULL.
  for (int32_t i = FirstArgument; i < count && !hasValue; ++i) {
    const TExpToken* argument = ExpToken.ArgumentAt(i);
    hasValue = argument != nullptr && !IsNullConstant(*argument);
  }
  if (!hasValue) {
    const AnsiString message =
        "At least one of the " + AnsiString(Name) + " expression arguments must be a non-NULL value";
    // The first argument is preferred as the place of the error, with the function node as the
    // fallback.
    TExpToken* first = ExpToken.ArgumentAt(FirstArgument);
    if (first != nullptr) GeneralError(*first, message);
    GeneralError(ExpToken, message);
  }
  // Neighbours are compared pairwise, after literals have been converted in both directions, so
  // IF(x, OrderDate, '2024-01-31') ends up with two dates.
  for (int32_t i = FirstArgument; i + 1 < count; ++i) {
    TExpToken* earlier = ExpToken.ArgumentAt(i);
    TExpToken* later = ExpToken.ArgumentAt(i + 1);
    if (earlier == nullptr || later == nullptr) continue;
    VerifyDateTimeLiteral(*earlier, *later);
    VerifyDateTimeLiteral(*later, *earlier);
    // Unknown types are allowed here regardless of the caller's setting, because a NULL among the
    // values is legitimate once one real value has been found.
    CheckArgumentTypes(*earlier, *later, true);
  }
  bool first = true;
  for (int32_t i = FirstArgument; i < count; ++i) {
    const TExpToken* argument = ExpToken.ArgumentAt(i);
    if (argument == nullptr) continue;
    // The first argument present sets the typing, and a later one replaces it completely, type
    // included, when it is larger or has more decimals. Strings of size 11 and 21 give 21 in
    // either order; an Integer of 4 bytes followed by a Float of 8 gives Float.
    if (first || argument->DataSize() > ExpToken.DataSize() || argument->DataDecimals > ExpToken.DataDecimals) {
      CopyTyping(ExpToken, *argument);
    }
    first = false;
  }
}

// Size arrives as 64 bits so that a sum of two 32-bit sizes cannot wrap before it is compared with
// the limit. The narrowing cast is reached after that test. At is the node the error points to.
int32_t TExpressionVerifier::TextResultSize(TExpToken& At, std::string_view What, int64_t Size) {
  if (Size > kMaxTextResultSize) GeneralError(At, AnsiString(What) + " result is too large");
  return static_cast<int32_t>(Size);
}

// ---- Data type nodes -------------------------------------------------------------------------

void TExpressionVerifier::VerifyDataTypeToken(TExpToken& ExpToken) {
  // Works on a CAST node: argument 0 is the value, 1 the length and 2 the scale, and a nullptr
  // length or scale means it was not given. The target type must already be set; this function
  // settles its size and decimals.
  TExpToken* source = ExpToken.ArgumentAt(0);
  TExpToken* length = ExpToken.ArgumentAt(1);
  TExpToken* scale = ExpToken.ArgumentAt(2);
  // A size argument: an integer constant.
  auto sizeArgument = [this](TExpToken& Argument) {
    // Unknown types are refused here, because IntegerConstant would silently read them as 0. The
    // value must be a constant since the size has to be known before evaluation.
    CheckIntegerTypes(Argument, false);
    CheckConstantTokenType(Argument);
    return IntegerConstant(Argument);
  };
  auto checkLength = [this](TExpToken& Argument, int64_t Value, int64_t Limit) {
    // Both ends are inclusive: with a limit of 512, the lengths 1 and 512 pass and 0 and 513 fail.
    if (Value < 1 || Value > Limit) {
      GeneralError(Argument, "Length argument must be greater than 0 and less than or equal to " +
                                 std::to_string(Limit));
    }
  };
  ExpToken.DataDecimals = 0;
  switch (ExpToken.DataType) {
    case fldString:
      if (ExpToken.SubType == fstGuid) {
        // A GUID has a fixed size, so a length argument is neither checked nor used.
        ExpToken.SetDataSize(39);
      } else if (length != nullptr) {
        const int64_t value = sizeArgument(*length);
        checkLength(*length, value, ExpToken.SubType == fstWideChar ? 256 : 512);
        // String sizes count one more than the number of characters: a length of 20 gives 21. The
        // "- 1" in the concatenation sizes follows from this.
        ExpToken.SetDataSize(static_cast<int32_t>(value) + 1);
      } else {
        // Without a length the string is as large as the source's size, or 10 when that is
        // undetermined.
        TakeSize(ExpToken, source != nullptr && source->DataSize() > 0 ? source->DataSize() : 10);
      }
      break;
    case fldBlob:
      if (source != nullptr) TakeSize(ExpToken, source->DataSize());
      break;
    case fldBytes:
    case fldVarBytes: {
      // The size comes from the length argument, else the source, else 10, and the error points at
      // whichever node supplied it. Unlike a string, a byte value gets no extra byte, and a source
      // whose size is 0 or above 512 is refused.
      TExpToken& at = length != nullptr ? *length : source != nullptr ? *source : ExpToken;
      const int64_t value =
          length != nullptr ? sizeArgument(*length) : source != nullptr ? source->DataSize() : 10;
      checkLength(at, value, 512);
      ExpToken.SetDataSize(static_cast<int32_t>(value));
      break;
    }
    case fldBcd:
      ExpToken.SetDataSize(34);
      // The scale is considered only when a length was given too; otherwise the decimals stay at
      // 0. The storage size is the same for every precision.
      if (length != nullptr && scale != nullptr) {
        CheckIntegerTypes(*scale, false);
        CheckConstantTokenType(*scale);
        const int64_t value = IntegerConstant(*scale);
        if (value < 0 || value > 4) {
          GeneralError(*scale, "Scale argument must be an integer less than or equal to 4 but greater than or "
                               "equal to 0");
        }
        ExpToken.DataDecimals = static_cast<uint8_t>(value);
      }
      break;
    default:
      // Types without a fixed size keep the size they had.
      if (FixedTypeSize(ExpToken.DataType) != 0) ExpToken.SetDataSize(FixedTypeSize(ExpToken.DataType));
      break;
  }
}

// ---- The walk --------------------------------------------------------------------------------

void TExpressionVerifier::VerifyExpression(TExpToken& Expression, bool TransformBooleans, bool AllowUnknownTypes) {
  // These settings are members so that they need not be passed down the recursion. They are set
  // anew on each run, because RetypeAbove changes the first two and leaves them changed.
  FTransformBooleans = TransformBooleans;
  FAllowUnknownTypes = AllowUnknownTypes;
  FDepth = 0;
  // The existing parent is passed on, so a subtree can be verified in its place: a column below an
  // AND is still recognised as a condition.
  VerifyToken(Expression, Expression.UpperExpToken);
}

void TExpressionVerifier::VerifyToken(TExpToken& ExpToken, TExpToken* UpperExpToken) {
  // Trees built outside the parser may be deeper than it allows: the walk
  // follows the evaluator's rule (chains of binary nodes down their left
  // operands do not count, other nesting is capped), so every tree the
  // evaluator accepts can be checked and none can exhaust the stack.
  struct TDepthGuard {
    // The guard holds a reference to FDepth, which ++FDepth yields after incrementing. Its
    // destructor restores the count on an exception as well as on a normal return.
    int32_t& Depth;
    ~TDepthGuard() { --Depth; }
  } guard{++FDepth};
  if (FDepth > MaxEvaluationDepth) GeneralError(ExpToken.Line, ExpToken.Column, "Expression nested too deeply");
  // Set before the dispatch, because TransformBoolean reads the parent and RetypeAbove later
  // climbs by these links.
  ExpToken.UpperExpToken = UpperExpToken;
  switch (ExpToken.TokenType) {
    case etUNARY: VerifyUnary(ExpToken); break;
    case etBINARY: VerifyBinary(ExpToken); break;
    case etEXTBINARY: VerifyExtBinary(ExpToken); break;
    case etFIELD: VerifyField(ExpToken); break;
    // A constant already has its type, so all that can be left to do is the rewrite of a bare TRUE
    // or 1 standing as a condition.
    case etCONST: TransformBoolean(ExpToken); break;
    case etFUNC: VerifyFunction(ExpToken); break;
    // Nodes of other kinds, etCOMPARE among them, are left as they are and their operands are not
    // visited.
    default: break;
  }
}

void TExpressionVerifier::VerifyUnary(TExpToken& ExpToken) {
  TExpToken* operand = ExpToken.LeftExpToken();
  if (operand == nullptr) GeneralError(ExpToken.Line, ExpToken.Column, "Missing operand");
  // The operand is verified first because the result type is taken from it.
  VerifyToken(*operand, &ExpToken);
  TypeUnary(ExpToken);
}

// Separate from the walk so that RetypeAbove can run it again without visiting the operand. It
// requires a present operand that is already typed.
void TExpressionVerifier::TypeUnary(TExpToken& ExpToken) {
  const TExpToken* operand = ExpToken.LeftExpToken();
  CheckUnaryTypes(ExpToken.TokenOperator, *operand, FAllowUnknownTypes);
  if (ExpToken.TokenOperator == eoNOT) {
    ExpToken.DataType = fldBoolean;
    ExpToken.SubType = 0;
  } else {
    ExpToken.DataType = operand->DataType;
    ExpToken.SubType = operand->SubType;
  }
  TakeSize(ExpToken, operand->DataSize());
  ExpToken.DataDecimals = operand->DataDecimals;
}

// Carries a changed type upwards: starting at the parent of Node, each ancestor is typed again
// from its operands. Node itself must already have its new type. The climb ends at the root or at
// the first node whose type does not depend on its operands.
void TExpressionVerifier::RetypeAbove(TExpToken& Node) {
  // Rewriting must be off: several cases of TypeFunction end in TransformBoolean, which would move
  // the node's contents into a new child while this loop is climbing through it.
  FTransformBooleans = false;
  FAllowUnknownTypes = true;
  for (TExpToken* node = Node.UpperExpToken; node != nullptr; node = node->UpperExpToken) {
    const TExpOperator op = node->TokenOperator;
    switch (node->TokenType) {
      case etUNARY:
        if (op == eoNOT) return;
        TypeUnary(*node);
        break;
      case etBINARY:
        // These nodes stay boolean, so nothing above them can be affected.
        if (op == eoAND || op == eoOR || IsComparisonOperator(op)) return;
        TypeBinary(*node);
        break;
      case etFUNC:
        // Functions with a fixed result stop the climb here. The eoCASEOPTION and eoCASERESULT
        // nodes have no case in TypeFunction, but letting them pass brings the climb to the
        // eoCASE, which derives the types of its results again.
        if (!IsTypedByArguments(op)) return;
        TypeFunction(*node);
        break;
      default: return;  // a condition: boolean whatever its operands are
    }
  }
}

// A binary node and the binary nodes down its left operands ("a OR b OR c
// ...") are walked as one chain without recursion, in the order the
// recursive walk would take: the bottom's left operand, then each node's
// right operand and the node itself on the way back up.
void TExpressionVerifier::VerifyBinary(TExpToken& ExpToken) {
  auto requireOperands = [this](const TExpToken& Node) {
    if (Node.LeftExpToken() == nullptr || Node.RightExpToken() == nullptr) {
      GeneralError(Node.Line, Node.Column, "Missing operand");
    }
  };
  requireOperands(ExpToken);
  TExpToken* bottom = &ExpToken;
  // Goes down to the lowest binary node of the left chain. For a OR b OR c, parsed as (a OR b) OR
  // c, bottom becomes the node of a OR b.
  while (bottom->LeftExpToken()->TokenType == etBINARY) {
    TExpToken* left = bottom->LeftExpToken();
    // The chain's inner nodes do not pass through VerifyToken, so their parent links are set here.
    // The loop below climbs back by those links.
    left->UpperExpToken = bottom;
    requireOperands(*left);
    bottom = left;
  }
  // This operand is not an etBINARY node, so the chain adds no further recursion on the left
  // however long it is.
  VerifyToken(*bottom->LeftExpToken(), bottom);
  // For (a OR b) OR c, with a already verified, this verifies b, types a OR b, verifies c and
  // types the whole. A node is typed after both its operands, as TypeBinary requires.
  for (TExpToken* node = bottom;; node = node->UpperExpToken) {
    VerifyToken(*node->RightExpToken(), node);
    TypeBinary(*node);
    // The walk must end at the node it was given, since the nodes above belong to the caller.
    if (node == &ExpToken) break;
  }
}

// Checks a binary node's verified operands and sets its result.
void TExpressionVerifier::TypeBinary(TExpToken& ExpToken) {
  TExpToken* left = ExpToken.LeftExpToken();
  TExpToken* right = ExpToken.RightExpToken();
  // Literals are converted before the operand check and the result type, both of which read the
  // operands' DataType.
  VerifyDateTimeLiteral(*left, *right);
  VerifyDateTimeLiteral(*right, *left);
  const TExpOperator op = ExpToken.TokenOperator;
  CheckBinaryTypes(op, *left, *right, FAllowUnknownTypes);
  // The type is 0 when no rule fits, for instance with an operand of unknown type. The nodes above
  // then see an unknown type too.
  const uint8_t type = BinaryResultType(op, left->DataType, right->DataType);
  ExpToken.DataType = type;
  ExpToken.SubType = BinaryResultSubType(op, *left, *right);
  ExpToken.DataDecimals = 0;
  if (op == eoADD && IsTextToken(*left) && IsTextToken(*right)) {
    // Both sizes include the extra byte that the result needs once, hence the - 1: sizes 11 and 21
    // give 31, room for 10 + 20 characters.
    TakeSize(ExpToken, TextResultSize(ExpToken, "Concatenation", int64_t{left->DataSize()} + right->DataSize() - 1));
  } else if (type == fldBcd) {
    ExpToken.SetDataSize(34);
    // The larger number of decimals is kept: operands with 2 and 4 decimals give 4.
    ExpToken.DataDecimals = std::max(left->DataDecimals, right->DataDecimals);
  } else if (FixedTypeSize(type) != 0) {
    ExpToken.SetDataSize(FixedTypeSize(type));
  }
}

void TExpressionVerifier::VerifyExtBinary(TExpToken& ExpToken) {
  const int32_t count = ExpToken.ArgumentCount();
  for (int32_t i = 0; i < count; ++i) {
    // Missing operands are reported before any argument is verified, so the loops and references
    // below need no nullptr tests.
    if (ExpToken.ArgumentAt(i) == nullptr) GeneralError(ExpToken.Line, ExpToken.Column, "Missing operand");
  }
  if (count < 2) GeneralError(ExpToken.Line, ExpToken.Column, "Missing operand");
  for (int32_t i = 0; i < count; ++i) VerifyToken(*ExpToken.ArgumentAt(i), &ExpToken);
  // Taken after the walk, which may have rewritten the argument; rewrites happen in place, so the
  // reference stays valid.
  TExpToken& tested = *ExpToken.ArgumentAt(0);
  switch (ExpToken.TokenOperator) {
    case eoLIKE:
    case eoNOTLIKE:
      // Covers every argument, so one that follows the pattern must be text too.
      for (int32_t i = 0; i < count; ++i) CheckStringTypes(*ExpToken.ArgumentAt(i), FAllowUnknownTypes);
      break;
    default:  // IN, NOT IN, BETWEEN, NOT BETWEEN and the sub-select forms
      for (int32_t i = 1; i < count; ++i) {
        TExpToken& argument = *ExpToken.ArgumentAt(i);
        // The tested value may be the literal: in '2024-01-31' BETWEEN StartDate AND EndDate the
        // first pass turns it into a date, and EndDate is then compared with that date.
        VerifyDateTimeLiteral(tested, argument);
        VerifyDateTimeLiteral(argument, tested);
        // Each argument is judged as if it were written "tested = argument", so these forms accept
        // the same type pairs as equality.
        CheckBinaryTypes(eoEQ, tested, argument, FAllowUnknownTypes);
      }
      break;
  }
  SetTyping(ExpToken, fldBoolean, 2);
}

void TExpressionVerifier::VerifyField(TExpToken& ExpToken) {
  // The "*" of COUNT(*) names no column and is not bound. Without a callback the typing already on
  // the node is used.
  if (ExpToken.FieldName != "*" && FFieldCallback != nullptr) {
    if (!FFieldCallback(FFieldClientData, ExpToken)) ExpectedTokenTypesError(ExpToken, {etFIELD});
  }
  // Must follow the binding, because it looks at the DataType that the callback has just set.
  TransformBoolean(ExpToken);
}

void TExpressionVerifier::VerifyExtract(TExpToken& ExpToken) {
  TExpToken& operand = *ExpToken.ArgumentAt(0);
  // The argument has no neighbour to take a type from, so a literal's own text decides:
  // EXTRACT(YEAR FROM '2024-01-31') recognises a date. Date is tried first, then time, then
  // timestamp.
  if (operand.TokenType == etCONST && operand.DataType == fldString && !operand.IsNull) {
    const AnsiString text(operand.StringValue());
    const uint8_t type = IsValidDateText(text)   ? fldDate
                         : IsValidTimeText(text) ? fldTime
                         : IsValidTimestampText(text) ? fldTimestamp
                                                      : 0;
    if (type == 0 || !ParseDateTimeConstant(operand, type)) ExpectedTypesError(operand, kDateTimeTypes, kPlain);
    SetTyping(operand, type, FixedTypeSize(type));
  }
  // String columns end here, since only literals were converted above.
  CheckDateTimeTypes(operand, FAllowUnknownTypes);
  SetTyping(ExpToken, fldInteger, 4);
}

void TExpressionVerifier::VerifyCustomFunction(TExpToken& ExpToken) {
  const TFunctionDefinition* definition = GetDataEngine().Hooks().GetFunctionDefinitionByName(ExpToken.TokenLiteral);
  // Without a definition the arguments go unchecked and the result type already on the node
  // stands.
  if (definition != nullptr) {
    // Limited to the shorter of the two lists, so surplus arguments are not type-checked.
    const int32_t count = std::min<int32_t>(ExpToken.ArgumentCount(), definition->ParamCount);
    for (int32_t i = 0; i < count; ++i) {
      const TExpToken* argument = ExpToken.ArgumentAt(i);
      if (argument == nullptr) continue;
      // CheckArgumentTypes compares two nodes, so the declared parameter is dressed up as a
      // temporary constant. It borrows the argument's literal and position, which lets an error on
      // either side point at the argument.
      TExpToken parameter;
      parameter.TokenType = etCONST;
      parameter.TokenLiteral = argument->TokenLiteral;
      parameter.Line = argument->Line;
      parameter.Column = argument->Column;
      parameter.DataType = definition->ParamDefinitions[i].DataType;
      parameter.SubType = definition->ParamDefinitions[i].SubType;
      CheckArgumentTypes(parameter, *argument, FAllowUnknownTypes);
    }
  }
  TransformBoolean(ExpToken);
}

void TExpressionVerifier::VerifyFunction(TExpToken& ExpToken) {
  const int32_t count = ExpToken.ArgumentCount();
  for (int32_t i = 0; i < count; ++i) {
    // Empty slots are legal at this stage, for example an optional length. TypeFunction reports
    // the ones that a function cannot do without.
    if (TExpToken* argument = ExpToken.ArgumentAt(i)) VerifyToken(*argument, &ExpToken);
  }
  TypeFunction(ExpToken);
}

// Kept out of the recursion of the walk: its frame is large, and trees may be
// thousands of levels deep.
[[gnu::noinline]] void TExpressionVerifier::TypeFunction(TExpToken& ExpToken) {
  const int32_t count = ExpToken.ArgumentCount();
  const bool u = FAllowUnknownTypes;
  // Argument i, which the function's form requires.
  auto arg = [&](int32_t I) -> TExpToken& {
    TExpToken* argument = ExpToken.ArgumentAt(I);
    // Because this raises, a bare call such as arg(2); is used below just to demand that the
    // argument is present.
    if (argument == nullptr) GeneralError(ExpToken.Line, ExpToken.Column, "Missing argument");
    return *argument;
  };
  auto optionalArg = [&](int32_t I) { return ExpToken.ArgumentAt(I); };
  auto checkAllText = [&] {
    for (int32_t i = 0; i < count; ++i) CheckStringTypes(arg(i), u);
  };
  switch (ExpToken.TokenOperator) {
    case eoSUM:
    case eoRUNSUM:
      CheckNumericTypes(arg(0), u);
      // Must follow the check, since the result is derived from the argument's type.
      SetSumResult(ExpToken, arg(0));
      break;
    case eoAVG:
      // AVG also accepts dates and times, which SUM refuses; SetSumResult then keeps their type.
      CheckNumericDateTimeTypes(arg(0), u);
      SetSumResult(ExpToken, arg(0));
      break;
    case eoCOUNT:
      // The argument's type does not matter, so COUNT takes whatever it is given.
      SetTyping(ExpToken, fldInteger, 4);
      break;
    case eoMIN:
    case eoMAX:
      CheckStringNumericDateTimeTypes(arg(0), u);
      if (arg(0).DataType == 0) {
        SetTyping(ExpToken, fldFloat, 8);
      } else {
        CopyTyping(ExpToken, arg(0));
        // The smallest or largest value of an auto-increment column is an ordinary integer.
        if (ExpToken.SubType == fstAutoInc) ExpToken.SubType = 0;
      }
      break;
    case eoSTDDEV:
      CheckNumericTypes(arg(0), u);
      SetTyping(ExpToken, fldFloat, 8);
      break;
    case eoLIST:
      checkAllText();
      SetTyping(ExpToken, fldBlob, 8, fstMemo);
      break;
    case eoUPPER:
    case eoLOWER:
      CheckStringTypes(arg(0), u);
      SetTextResult(ExpToken, arg(0));
      break;
    case eoSUBSTRING:
      CheckStringTypes(arg(0), u);
      CheckIntegerTypes(arg(1), u);
      if (TExpToken* length = optionalArg(2)) CheckIntegerTypes(*length, u);
      // The size of the whole text is kept as an upper bound, since a part cannot be longer. LEFT,
      // RIGHT and TRIM rely on the same bound.
      SetTextResult(ExpToken, arg(0));
      break;
    case eoREPLACE:
      CheckStringTypes(arg(0), u);
      CheckStringTypes(arg(1), u);
      CheckStringTypes(arg(2), u);
      // The type and size follow argument 2 here, not argument 0.
      SetTextResult(ExpToken, arg(2));
      break;
    case eoPOS:
    case eoOCCURS:
    case eoLENGTH:
      checkAllText();
      SetTyping(ExpToken, fldInteger, 4);
      break;
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
      CheckStringTypes(arg(0), u);
      CheckStringTypes(arg(1), u);
      // Argument 0 holds the characters to remove and argument 1 the text, so the result follows
      // argument 1.
      SetTextResult(ExpToken, arg(1));
      break;
    case eoLEFT:
    case eoRIGHT:
      CheckStringTypes(arg(0), u);
      CheckIntegerTypes(arg(1), u);
      SetTextResult(ExpToken, arg(0));
      break;
    case eoREPEAT: {
      TExpToken& text = arg(0);
      TExpToken& times = arg(1);
      CheckStringTypes(text, u);
      CheckIntegerTypes(times, u);
      SetTextResult(ExpToken, text);
      // With a count that is not constant, the size stays that of a single copy of the text.
      if (times.TokenType == etCONST && !times.IsNull && text.DataSize() > 0) {
        // The count as the evaluator reads it; the size is only recorded, so
        // typing allocates nothing however large the result would be.
        const int64_t count = std::max<int64_t>(IntegerValueOf(times), 0);
        // The extra byte is taken off before multiplying and added back once: size 11 repeated 3
        // times gives 10 * 3 + 1 = 31. A negative count was raised to 0 above and gives size 1.
        ExpToken.SetDataSize(TextResultSize(times, "REPEAT", (text.DataSize() - int64_t{1}) * count + 1));
      }
      break;
    }
    case eoCONCAT: {
      TExpToken& left = arg(0);
      TExpToken& right = arg(1);
      CheckStringTypes(left, u);
      CheckStringTypes(right, u);
      // Typed like the + operator on text, so a string joined to a Memo gives a Memo.
      ExpToken.DataType = BinaryResultType(eoADD, left.DataType, right.DataType);
      ExpToken.SubType = BinaryResultSubType(eoADD, left, right);
      TakeSize(ExpToken, TextResultSize(right, "CONCAT", int64_t{left.DataSize()} + right.DataSize() - 1));
      ExpToken.DataDecimals = 0;
      break;
    }
    case eoCAST:
      // A NULL constant may be cast to any target, so the source check is skipped for it.
      if (!IsNullConstant(arg(0))) CheckCastTypes(arg(0), ExpToken, u);
      VerifyDataTypeToken(ExpToken);
      // Comes last, because a CAST to boolean or integer standing as a condition stops being a
      // CAST node here and becomes "CAST(...) = TRUE".
      TransformBoolean(ExpToken);
      break;
    case eoEXTRACTYEAR:
    case eoEXTRACTMONTH:
    case eoEXTRACTWEEK:
    case eoEXTRACTDAY:
    case eoEXTRACTDAYOFWEEK:
    case eoEXTRACTDAYOFYEAR:
    case eoEXTRACTHOUR:
    case eoEXTRACTMINUTE:
    case eoEXTRACTSECOND:
    case eoEXTRACTMSECOND:
      // Only demands the argument, which VerifyExtract dereferences without testing.
      arg(0);
      VerifyExtract(ExpToken);
      break;
    case eoMSECSYEARS:
    case eoMSECSDAYS:
    case eoMSECSHOURS:
    case eoMSECSMINS:
    case eoMSECSSECS:
    case eoMSECSMSECS:
    case eoSIGN:
      CheckNumericTypes(arg(0), u);
      SetTyping(ExpToken, fldInteger, 4);
      break;
    case eoABS:
      CheckNumericTypes(arg(0), u);
      CopyTyping(ExpToken, arg(0));
      break;
    case eoROUND:
    case eoTRUNCATE:
      CheckNumericTypes(arg(0), u);
      if (TExpToken* digits = optionalArg(1)) CheckIntegerTypes(*digits, u);
      CopyTyping(ExpToken, arg(0));
      break;
    case eoMOD: {
      CheckIntegerTypes(arg(0), u);
      CheckIntegerTypes(arg(1), u);
      // Uses the same rule as the % form of the operator, so both give the same type. It is 0 when
      // an argument's type is unknown, and the size is then left alone.
      const uint8_t type = BinaryResultType(eoMOD, arg(0).DataType, arg(1).DataType);
      ExpToken.DataType = type;
      ExpToken.SubType = 0;
      ExpToken.DataDecimals = 0;
      if (type != 0) ExpToken.SetDataSize(FixedTypeSize(type));
      break;
    }
    case eoACOS: case eoASIN: case eoATAN: case eoCOS: case eoCOT: case eoDEGREES: case eoEXP:
    case eoLOG: case eoLOG10: case eoRADIANS: case eoSIN: case eoSQRT: case eoTAN:
      CheckNumericTypes(arg(0), u);
      SetTyping(ExpToken, fldFloat, 8);
      break;
    case eoATAN2:
    case eoPOWER:
      CheckNumericTypes(arg(0), u);
      CheckNumericTypes(arg(1), u);
      SetTyping(ExpToken, fldFloat, 8);
      break;
    case eoCEILING:
    case eoFLOOR:
      CheckNumericTypes(arg(0), u);
      // A whole number, but fldLargeInt is used whatever the argument's type, so a large Float
      // argument gets the widest integer type.
      SetTyping(ExpToken, fldLargeInt, 8);
      break;
    case eoPI:
      SetTyping(ExpToken, fldFloat, 8);
      break;
    case eoRAND:
      if (TExpToken* range = optionalArg(0)) CheckIntegerTypes(*range, u);
      SetTyping(ExpToken, fldFloat, 8);
      break;
    case eoTEXTSEARCH:
    case eoTEXTOCCURS:
      CheckStringTypes(arg(0), u);
      CheckStringTypes(arg(1), u);
      // The search works on a column, so an expression such as UPPER(Notes) is refused as the
      // second argument.
      CheckFieldTokenType(arg(1));
      if (ExpToken.TokenOperator == eoTEXTSEARCH) {
        SetTyping(ExpToken, fldBoolean, 2);
        TransformBoolean(ExpToken);
      } else {
        SetTyping(ExpToken, fldInteger, 4);
      }
      break;
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
      CheckStringTypes(arg(0), u);
      CheckConstantTokenType(arg(0));
      SetTyping(ExpToken, fldInteger, 4);
      // A source that is already bound is kept, so typing the node again does not bind it a second
      // time.
      if (ExpToken.DataSource == nullptr) BindTableFunctionSource(ExpToken);
      break;
    case eoIF:
      CheckBooleanTypes(arg(0), u);
      // Demanded explicitly, because ApplyResultRule skips empty slots without complaint. The
      // condition in argument 0 takes no part in the result type.
      arg(2);
      ApplyResultRule(ExpToken, 1, 3, "IF");
      TransformBoolean(ExpToken);
      break;
    case eoIFNULL:
      // Argument 0 is tested for NULL, so its type is not restricted; the result comes from
      // arguments 1 and 2.
      arg(2);
      ApplyResultRule(ExpToken, 1, 3, "IFNULL");
      TransformBoolean(ExpToken);
      break;
    case eoCOALESCE:
      arg(0);
      ApplyResultRule(ExpToken, 0, ExpToken.ArgumentCount(), "COALESCE");
      TransformBoolean(ExpToken);
      break;
    case eoNULLIF:
      arg(1);
      ApplyResultRule(ExpToken, 0, 2, "NULLIF");
      // The count guards against a second run: once the node has been added there are three
      // arguments and no other is appended. The rule above stops before index 2, so the extra node
      // does not influence the result type.
      if (ExpToken.ArgumentCount() == 2) {
        // Holds the evaluator's comparison of the two values.
        auto compare = std::make_unique<TExpToken>();
        SetTyping(*compare, fldBoolean, 2);
        compare->Line = ExpToken.Line;
        compare->Column = ExpToken.Column;
        ExpToken.AddArgument(std::move(compare));
      }
      TransformBoolean(ExpToken);
      break;
    case eoCASE: {
      // Argument 0 gathers the conditions and argument 1 the results, each as arguments of its own
      // node.
      TExpToken& options = arg(0);
      TExpToken& results = arg(1);
      for (int32_t i = 0; i < options.ArgumentCount(); ++i) {
        if (TExpToken* option = options.ArgumentAt(i)) CheckBooleanTypes(*option, u);
      }
      // Tested first so that an empty list is reported as a missing argument and not as a lack of
      // non-NULL values.
      if (results.ArgumentCount() == 0) GeneralError(ExpToken.Line, ExpToken.Column, "Missing argument");
      // The rule types the node that holds the results; the CASE takes its typing over from that
      // node afterwards.
      ApplyResultRule(results, 0, results.ArgumentCount(), "CASE..THEN");
      TransformBoolean(results);
      CopyTyping(ExpToken, results);
      break;
    }
    case eoCUSTOMFUNC:
      VerifyCustomFunction(ExpToken);
      break;
    default:
      break;  // CURRENT_DATE, CURRENT_TIME, ...: the parser's types stand
  }
}

}  // namespace kelvor
