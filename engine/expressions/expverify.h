// TExpressionVerifier: the type checker of the expression language. It walks a
// freshly parsed tree once, binds its column nodes to field definitions, checks
// every operand against the data types its operator or function accepts and
// writes each node's result type, subtype, size and decimals, so that the
// evaluator and the filter optimiser work on typed nodes. It also rewrites in
// place: string literals compared with date and time values become typed
// constants, a bare boolean or integer standing as a condition becomes a
// comparison with TRUE, and IF, IFNULL, COALESCE, NULLIF and CASE get one
// common result type.
//
// Errors are raised through the engine with the verifier's error code, the
// position of the offending node and a message ending in the error context
// ("filter expression", "SQL statement"). A failed verification leaves the
// tree partly typed; its owner discards it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "expressions/experrors.h"
#include "expressions/exptoken.h"
#include "foundation/base/codepage.h"
#include "foundation/tables/fielddefs.h"

namespace kelvor {

// A set of byte codes (data types, subtypes, token kinds): bit n of byte n / 8.
class TByteCodeSet {
 public:
  constexpr TByteCodeSet() = default;
  constexpr TByteCodeSet(std::initializer_list<uint8_t> Members) {
    for (uint8_t m : Members) Include(m);
  }
  constexpr void Include(uint8_t Code) { FBits[Code / 8] = static_cast<uint8_t>(FBits[Code / 8] | (1u << (Code % 8))); }
  constexpr bool Contains(uint8_t Code) const { return (FBits[Code / 8] >> (Code % 8)) & 1u; }
  constexpr TByteCodeSet operator+(const TByteCodeSet& Other) const {
    TByteCodeSet result = *this;
    for (int i = 0; i < 32; ++i) result.FBits[i] = static_cast<uint8_t>(result.FBits[i] | Other.FBits[i]);
    return result;
  }
  constexpr TByteCodeSet operator-(const TByteCodeSet& Other) const {
    TByteCodeSet result = *this;
    for (int i = 0; i < 32; ++i) result.FBits[i] = static_cast<uint8_t>(result.FBits[i] & ~Other.FBits[i]);
    return result;
  }

 private:
  uint8_t FBits[32] = {};
};
using TDataTypeSet = TByteCodeSet;
using TSubTypeSet = TByteCodeSet;
using TExpTokenTypeSet = TByteCodeSet;

// Binds a column node: on success the callback has set the node's field
// number, data type, subtype, data size and decimals (and its data source).
using pVerifyFieldCallback = bool (*)(void* ClientData, TExpToken& FieldToken);

// The fields of one table as the type checker sees them. The cursor
// implements it; the standard field callback BindFieldFromSource uses it.
class TExpressionFieldSource {
 public:
  virtual ~TExpressionFieldSource() = default;
  // The definition of the field of that name (case ignored); nullptr when none.
  virtual const TFieldDefinition* FindFieldByName(std::string_view Name) const = 0;
  // The definition of field number `Number` (1-based); nullptr when none.
  virtual const TFieldDefinition* FindFieldByNumber(uint16_t Number) const = 0;
  // The object the evaluator reads a bound column's value from.
  virtual void* FieldDataSource() = 0;
};

// The standard field callback: ClientData is a TExpressionFieldSource. Looks
// the node's field name up and copies number, type, subtype, size and
// decimals of the definition into the node.
bool BindFieldFromSource(void* ClientData, TExpToken& FieldToken);

class TExpressionVerifier : public TExpressionErrorSettings {
 public:
  // Owner: the cursor or statement that created the verifier (not owned).
  explicit TExpressionVerifier(void* Owner = nullptr) : FOwner(Owner) {}
  virtual ~TExpressionVerifier() = default;
  TExpressionVerifier(const TExpressionVerifier&) = delete;
  TExpressionVerifier& operator=(const TExpressionVerifier&) = delete;

  void* Owner() const { return FOwner; }

  // A nullptr routine leaves columns unbound (they keep the types they have).
  void SetFieldCallback(void* ClientData, pVerifyFieldCallback FieldCallback) {
    FFieldClientData = ClientData;
    FFieldCallback = FieldCallback;
  }
  void* FieldClientData() const { return FFieldClientData; }

  // Verifies and types the whole tree in place. TransformBooleans turns on the
  // condition rewrite (a bare boolean or integer becomes "= TRUE");
  // AllowUnknownTypes lets operands of undetermined type (data type 0: NULL,
  // a ? parameter, an unbound value) pass every type check. Nesting follows
  // the evaluator's limit (MaxEvaluationDepth; chains of binary nodes down
  // their left operands do not count): deeper trees are refused.
  void VerifyExpression(TExpToken& Expression, bool TransformBooleans, bool AllowUnknownTypes);

  // Node (a ? marker) has taken a value of its own type after its tree was
  // verified: the nodes above it whose type follows their operands' (the
  // arithmetic operators, the signs, functions typed by their arguments) are
  // typed again, up to the first node whose type is fixed whatever its
  // operands are (a condition, a CAST, any other function). A value its
  // operator does not take raises the types error at the marker.
  void RetypeAbove(TExpToken& Node);

  // ---- Type checks (raise ExpectedTypesError) ---------------------------------
  // Passes when AllowUnknownTypes and the type is 0, or when type and subtype
  // are in the sets.
  void CheckTypes(const TExpToken& ExpToken, const TDataTypeSet& ValidDataTypes, const TSubTypeSet& ValidSubTypes,
                  bool AllowUnknownTypes);
  void CheckStringTypes(const TExpToken& ExpToken, bool AllowUnknownTypes);
  void CheckBlobTypes(const TExpToken& ExpToken, bool AllowUnknownTypes);
  void CheckStringNumericDateTimeTypes(const TExpToken& ExpToken, bool AllowUnknownTypes);
  void CheckBooleanTypes(const TExpToken& ExpToken, bool AllowUnknownTypes);
  void CheckNumericTypes(const TExpToken& ExpToken, bool AllowUnknownTypes);
  void CheckNumericDateTimeTypes(const TExpToken& ExpToken, bool AllowUnknownTypes);
  void CheckIntegerTypes(const TExpToken& ExpToken, bool AllowUnknownTypes);
  void CheckDateTimeTypes(const TExpToken& ExpToken, bool AllowUnknownTypes);

  void CheckUnaryTypes(TExpOperator Operator, const TExpToken& LeftExpToken, bool AllowUnknownTypes);
  void CheckBinaryTypes(TExpOperator Operator, const TExpToken& LeftExpToken, const TExpToken& RightExpToken,
                        bool AllowUnknownTypes);
  // Two values that must take one type (custom-function parameters, the
  // results of IF, IFNULL, COALESCE, NULLIF and CASE).
  void CheckArgumentTypes(const TExpToken& LeftExpToken, const TExpToken& RightExpToken, bool AllowUnknownTypes);
  void CheckCastTypes(const TExpToken& SourceToken, const TExpToken& DestToken, bool AllowUnknownTypes);

  // The node must be a column, a constant, or either (ExpectedTokenTypesError).
  void CheckFieldTokenType(const TExpToken& ExpToken);
  void CheckConstantTokenType(const TExpToken& ExpToken);
  void CheckFieldConstantTokenType(const TExpToken& ExpToken);

  // Sizes a data type node (CAST target, SQL column definition): argument 1
  // is the length or precision, argument 2 the scale, argument 0 the cast
  // source when present.
  void VerifyDataTypeToken(TExpToken& ExpToken);

  // When Left is a date, time or timestamp and Right a string constant, parses
  // Right's text in place into Left's type (engine fixed formats).
  void VerifyDateTimeLiteral(const TExpToken& LeftToken, TExpToken& RightToken);

  // ---- Tree predicates --------------------------------------------------------
  static bool IsUpperLowerFunction(const TExpToken& ExpToken);
  static bool IsUpperLowerOfField(const TExpToken& ExpToken);
  static bool IsTextSearchFunction(const TExpToken& ExpToken);

  // ---- Errors -------------------------------------------------------------------
  [[noreturn]] void ExpectedTypesError(const TExpToken& ExpToken, const TDataTypeSet& ExpectedDataTypes,
                                       const TSubTypeSet& ExpectedSubTypes);
  [[noreturn]] void ExpectedExpressionError(const TExpToken& ExpToken, std::string_view ExpectedExpression);
  [[noreturn]] void ExpectedTokenTypesError(const TExpToken& ExpToken, const TExpTokenTypeSet& ExpectedTokenTypes);
  [[noreturn]] void GeneralError(int32_t Line, int32_t Column, std::string_view ErrorMessage);
  // At the operand of the node that stands latest in the text.
  [[noreturn]] void GeneralError(TExpToken& ExpToken, std::string_view ErrorMessage);

  // The texts of the messages: "NULL, Date, Time, or Timestamp expression"
  // and "column name, or constant value".
  static AnsiString DataTypesText(const TDataTypeSet& DataTypes, const TSubTypeSet& SubTypes);
  static AnsiString TokenTypesText(const TExpTokenTypeSet& TokenTypes);

 protected:
  // LASTAUTOINC and IDENT_CURRENT name a table by a constant: the SQL engine
  // overrides this to give such a node its source table. Nothing by default.
  virtual void BindTableFunctionSource(TExpToken& ExpToken) { (void)ExpToken; }

 private:
  void VerifyToken(TExpToken& ExpToken, TExpToken* UpperExpToken);
  void VerifyUnary(TExpToken& ExpToken);
  // Checks a unary node's verified operand and sets its result.
  void TypeUnary(TExpToken& ExpToken);
  void VerifyBinary(TExpToken& ExpToken);
  void TypeBinary(TExpToken& ExpToken);
  void VerifyExtBinary(TExpToken& ExpToken);
  void VerifyField(TExpToken& ExpToken);
  void VerifyFunction(TExpToken& ExpToken);
  // Checks a function's arguments, verified already, and sets its result.
  void TypeFunction(TExpToken& ExpToken);
  void VerifyExtract(TExpToken& ExpToken);
  void VerifyCustomFunction(TExpToken& ExpToken);
  // The common type of arguments [FirstArgument, EndArgument) (IF, IFNULL,
  // COALESCE, NULLIF, CASE results); the caller then applies TransformBoolean.
  void ApplyResultRule(TExpToken& ExpToken, int32_t FirstArgument, int32_t EndArgument, std::string_view Name);
  void TransformBoolean(TExpToken& ExpToken);
  // A text result's size, computed in 64 bits by the caller: beyond
  // kMaxTextResultSize the expression is refused (GeneralError at `At`).
  int32_t TextResultSize(TExpToken& At, std::string_view What, int64_t Size);
  [[noreturn]] void RaiseAt(int32_t Line, int32_t Column, const AnsiString& Message);

  void* FOwner;
  void* FFieldClientData = nullptr;
  pVerifyFieldCallback FFieldCallback = nullptr;
  bool FTransformBooleans = false;
  bool FAllowUnknownTypes = false;
  int32_t FDepth = 0;  // nesting of the walk under way
};

}  // namespace kelvor
