// Prepared expressions: each node of the tree becomes a step that knows its
// operands' types, how to read them and which operation to run. Steps write
// their results into their nodes as the tree walk does, so parents and the
// general routines (the binary operators, CAST, the unary operators) read
// their operands from the nodes as usual; columns that only a prepared
// operation reads are taken straight from the record, constants from the
// values read when the program was built. See compiledexpr.h.
//
// Operand types are taken from the nodes once. A node whose type may change
// while it is evaluated (the general walk's functions that copy their
// argument's type, such as NULLIF and the aggregates) is read only by the
// general routines, which look at the type every time.
#include "expressions/compiledexpr.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "expressions/evalcast.h"
#include "expressions/expoperators.h"
#include "expressions/fieldconvert.h"
#include "expressions/textcompare.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/unaligned.h"
#include "foundation/text/calendar.h"
#include "foundation/text/collation.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

bool IsText(uint8_t T) { return T == fldString || T == fldBlob; }
bool IsWholeType(uint8_t T) { return T == fldSmallInt || T == fldInteger || T == fldWord || T == fldLargeInt; }
bool IsNumberType(uint8_t T) { return IsWholeType(T) || T == fldFloat; }
bool IsTwoOperand(const TExpToken& Node) { return Node.TokenType == etBINARY || Node.TokenType == etCOMPARE; }
bool IsNullConstant(const TExpToken& Node) { return Node.TokenType == etCONST && Node.DataType == 0 && Node.IsNull; }

// ---- Operands ------------------------------------------------------------------------

// How a number lies in its bytes.
enum class TNumber : uint8_t { None, Int16, UInt16, Int32, Int64, Double };

TNumber NumberOf(uint8_t Type) {
  switch (Type) {
    case fldSmallInt: return TNumber::Int16;
    case fldWord: return TNumber::UInt16;
    case fldInteger: case fldDate: case fldTime: return TNumber::Int32;
    case fldLargeInt: return TNumber::Int64;
    case fldFloat: case fldTimestamp: return TNumber::Double;
    default: return TNumber::None;
  }
}

// Bytes a fixed-size value of the type takes; 0 for texts, BLOBs, byte strings and BCD.
int32_t FixedWidthOf(uint8_t Type) {
  if (Type == fldBoolean) return 2;
  switch (NumberOf(Type)) {
    case TNumber::Int16: case TNumber::UInt16: return 2;
    case TNumber::Int32: return 4;
    case TNumber::Int64: case TNumber::Double: return 8;
    default: return 0;
  }
}

struct TStep;
struct TRun;
using TStepFn = void (*)(const TStep&, TRun&);

// Where a step finds one operand. A node operand is read from its node after
// its step (if any) has run; a record operand is a column read in place; a
// constant operand holds the values its node had when the program was built;
// a register operand is an integer computation that its step leaves in the
// step's register instead of the node (read only by the numeric kernels).
struct TOperand {
  enum class TSource : uint8_t { Node, Record, Constant, Register };
  TExpToken* Node = nullptr;
  TStep* Step = nullptr;
  TSource Source = TSource::Node;
  TNumber Number = TNumber::None;
  uint8_t Type = 0;
  bool Stable = true;  // the node keeps its type while it is evaluated
  TFieldLocation Location;
  const int32_t* TextLength = nullptr;  // the producing step's text length (-1: unknown)
  // A record text read through this byte map: UPPER or LOWER of a column,
  // read only by an equality with a constant (see TextMatches).
  const std::array<unsigned char, 256>* CaseMap = nullptr;
  bool ConstNull = false;
  uint16_t ConstWord = 0;
  int64_t ConstWhole = 0;
  double ConstDouble = 0;
  std::string_view ConstText;    // up to the terminator anywhere in the buffer
  std::string_view ConstString;  // up to the terminator within the size
};

struct TRun {
  const uint8_t* Record = nullptr;
  TEvaluationContext Context;  // for the general walk and the field source
};

struct TLevel;
using TLevelFn = void (*)(const TLevel&, TRun&);

// A boolean node evaluated for its word alone (see TPredicate).
struct TPredicate;
using TPredicateFn = uint16_t (*)(const TPredicate&, TRun&);

// A comparison of two operands written into a boolean node.
struct TCompare;
using TCompareFn = void (*)(const TCompare&, const TOperand&, const TOperand&, TExpToken&, const TRun&);
using TTestFn = bool (*)(const TCompare&, const TOperand&, const TOperand&, const TRun&);

struct TCompare {
  enum class TDomain : uint8_t {
    Whole,    // integer types, dates with dates, times with times: 64-bit integers
    Float,    // numbers with a float among them: extended floats
    MSecs,    // dates and timestamps: milliseconds as extended floats
    Truth,    // a boolean against a boolean or an integer: both zero or both not (=, <>)
    Text,     // two texts under the locale
    Matches,  // = and <> of a text with a constant under locale 0: its bytes compared in place
    Collated, // = and <> of a record text with a constant under a real locale, compared in place
    IsNull,   // against an untyped NULL constant (IS NULL, IS NOT NULL)
    Generic,  // the general routines on the two nodes
  };
  TDomain Domain = TDomain::Generic;
  TExpOperator Op = eoEQ;
  TCompareFn Fn = nullptr;     // the kernel for the domain, the operator and the operands' sources
  TLevelFn Finish = nullptr;   // the same as a chain level's step
  TTestFn Test = nullptr;      // the kernel's answer alone (none for the generic domain)
  TPredicateFn Leaf = nullptr; // the same as a predicate
  bool StringCompare = false;  // a folded string comparison (partial length, case flag)
  int32_t PartialLength = 0;
  bool CaseInsensitive = false;
  TTextComparison Texts;
  std::string_view Constant;  // Matches: the constant's text
  size_t Prefix = 0;          // Matches: compare this many leading characters (0: the whole texts)
  // Matches, a record text of at least 8 bytes against a constant whose
  // compared bytes (with the terminator, unless a prefix) fit in 8: the
  // text's first 8 bytes under KeyMask equal Key.
  bool WordKey = false;
  uint64_t Key = 0, KeyMask = 0;
};

// One node of a chain of two-operand nodes (see RunChain).
// One level of an integer chain kept in a register (see RunWholeRegister):
// applies the level's operator with its right operand to the value so far.
struct TWholeValue {
  int64_t Value = 0;
  bool Null = false;
};
using TWholeLevelFn = void (*)(const TLevel&, TRun&, TWholeValue&);

struct TLevel {
  TExpToken* Node = nullptr;
  TLevelFn Finish = nullptr;
  TWholeLevelFn Register = nullptr;  // WholeArithmetic: the level in a register
  TNumber Result = TNumber::None;  // how an arithmetic result is stored
  bool WholeArithmetic = false;    // an integer operator on integers (Finish: FinishWholeArithmetic)
  TOperand Left, Right;
  TCompare Compare;
};

struct TStep {
  TStepFn Fn = nullptr;
  TExpToken* Node = nullptr;
  int32_t Depth = 0;  // the nesting at which the tree walk evaluates the node
  std::vector<TOperand> Args;
  std::vector<TLevel> Levels;        // a chain, bottom first
  std::vector<TCompare> Compares;    // IN items, BETWEEN bounds
  std::vector<int32_t> Branches;     // CASE, IF, IFNULL: the Args index of each branch, ELSE last
  std::vector<uint8_t> ByteCopy;     // per Args index: a branch assigned by copying its bytes
  const std::array<unsigned char, 256>* CaseMap = nullptr;
  char Escape = 0;
  mutable int32_t TextLength = -1;   // the text a text step produced last
  std::vector<const TPredicate*> Tests;  // CASE, IF: the conditions' words
  mutable int64_t Register = 0;          // a register operand's value
  mutable bool RegisterNull = false;     // ... and its null flag
};

// A boolean node evaluated for its word alone. Comparisons, AND, OR, NOT
// and BETWEEN whose word only their parent reads (the root, another of
// them, a condition of CASE or IF) hand it straight to the parent instead
// of writing it into their node to be read back. Any other operand is a
// leaf that runs its step and reads its word.
struct TPredicate {
  TPredicateFn Fn = nullptr;
  const TPredicate* Left = nullptr;  // AND, OR, NOT
  const TPredicate* Right = nullptr;
  const TCompare* Compares[2] = {};  // Operands[0] against [1]; BETWEEN also against [2]
  const TOperand* Operands[3] = {};
  const TOperand* Word = nullptr;    // a leaf
  bool Negate = false;               // NOT BETWEEN
  // Reads only columns in place and constants, cannot fail and writes
  // nothing: AND and OR then take such a right operand without branching on
  // the left one, which is cheaper than a jump the processor cannot foresee.
  bool Pure = false;
};

// ---- Reading operands ----------------------------------------------------------------

[[gnu::always_inline]] inline void Run(const TOperand& O, TRun& ARun) {
  if (O.Step != nullptr) O.Step->Fn(*O.Step, ARun);
}

// The source an operand is known to have where a kernel is chosen for it:
// the readers below then take it as given instead of looking.
enum class TKnown : uint8_t { Any, Node, Record, Constant, Register };

template <TKnown K>
[[gnu::always_inline]] inline TOperand::TSource SourceOf(const TOperand& O) {
  if constexpr (K == TKnown::Node) return TOperand::TSource::Node;
  if constexpr (K == TKnown::Record) return TOperand::TSource::Record;
  if constexpr (K == TKnown::Constant) return TOperand::TSource::Constant;
  if constexpr (K == TKnown::Register) return TOperand::TSource::Register;
  return O.Source;
}

TKnown KnownOf(const TOperand& O) {
  switch (O.Source) {
    case TOperand::TSource::Record: return TKnown::Record;
    case TOperand::TSource::Constant: return TKnown::Constant;
    case TOperand::TSource::Register: return TKnown::Register;
    default: return TKnown::Node;
  }
}

// Run for an operand of a known source: a column read in place or a
// constant has no step.
template <TKnown K>
[[gnu::always_inline]] inline void RunKnown(const TOperand& O, TRun& ARun) {
  if constexpr (K != TKnown::Record && K != TKnown::Constant) Run(O, ARun);
}

template <TKnown K = TKnown::Any>
[[gnu::always_inline]] inline bool IsNullOperand(const TOperand& O, const TRun& Run) {
  switch (SourceOf<K>(O)) {
    case TOperand::TSource::Record:
      return O.Location.NullOffset >= 0 && Run.Record[O.Location.NullOffset] == 0;
    case TOperand::TSource::Constant:
      return O.ConstNull;
    case TOperand::TSource::Register:
      return O.Step->RegisterNull;
    default:
      return O.Node->IsNull;
  }
}

[[gnu::always_inline]] inline int64_t WholeAt(const uint8_t* P, TNumber Number) {
  switch (Number) {
    case TNumber::Int16: return LoadUnaligned<int16_t>(P);
    case TNumber::UInt16: return LoadUnaligned<uint16_t>(P);
    case TNumber::Int32: return LoadUnaligned<int32_t>(P);
    default: return LoadUnaligned<int64_t>(P);
  }
}

[[gnu::always_inline]] inline int64_t WholeOfNode(const TExpToken& Node, TNumber Number) {
  switch (Number) {
    case TNumber::Int16: return Node.ValueAs<int16_t>();
    case TNumber::UInt16: return Node.ValueAs<uint16_t>();
    case TNumber::Int32: return Node.ValueAs<int32_t>();
    default: return Node.ValueAs<int64_t>();
  }
}

// An integer operand (smallint, integer, word, largeint, date, time).
template <TKnown K = TKnown::Any>
[[gnu::always_inline]] inline int64_t Whole(const TOperand& O, const TRun& Run) {
  switch (SourceOf<K>(O)) {
    case TOperand::TSource::Record: return WholeAt(Run.Record + O.Location.DataOffset, O.Number);
    case TOperand::TSource::Constant: return O.ConstWhole;
    case TOperand::TSource::Register: return O.Step->Register;
    default: return WholeOfNode(*O.Node, O.Number);
  }
}

// A number operand in extended precision (an integer or a float).
template <TKnown K = TKnown::Any>
[[gnu::always_inline]] inline long double Number(const TOperand& O, const TRun& Run) {
  if (O.Number != TNumber::Double) return static_cast<long double>(Whole<K>(O, Run));
  switch (SourceOf<K>(O)) {
    case TOperand::TSource::Record: return LoadUnaligned<double>(Run.Record + O.Location.DataOffset);
    case TOperand::TSource::Constant: return O.ConstDouble;
    default: return O.Node->ValueAs<double>();
  }
}

// A date or timestamp operand in milliseconds (a date at its start).
[[gnu::always_inline]] inline long double MSecs(const TOperand& O, const TRun& Run) {
  if (O.Type == fldDate) return static_cast<long double>(Whole(O, Run)) * static_cast<long double>(kMSecsPerDay);
  return Number(O, Run);
}

// The boolean word of an operand: its first two bytes.
[[gnu::always_inline]] inline uint16_t Word(const TOperand& O, const TRun& Run) {
  switch (O.Source) {
    case TOperand::TSource::Record: return LoadUnaligned<uint16_t>(Run.Record + O.Location.DataOffset);
    case TOperand::TSource::Constant: return O.ConstWord;
    default: return O.Node->ValueAs<uint16_t>();
  }
}

[[gnu::always_inline]] inline std::string_view RecordText(const TOperand& O, const TRun& Run) {
  const auto* data = reinterpret_cast<const char*>(Run.Record + O.Location.DataOffset);
  const auto size = static_cast<size_t>(O.Location.Size);
  const void* zero = std::memchr(data, 0, size);
  return {data, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - data) : size};
}

// A text operand as the operators read it: up to its terminator.
inline std::string_view Text(const TOperand& O, const TRun& Run) {
  switch (O.Source) {
    case TOperand::TSource::Record: return RecordText(O, Run);
    case TOperand::TSource::Constant: return O.ConstText;
    default:
      if (O.TextLength != nullptr && *O.TextLength >= 0)
        return {reinterpret_cast<const char*>(std::as_const(*O.Node).Value()), static_cast<size_t>(*O.TextLength)};
      return TextOfValue(*O.Node);
  }
}

// A text operand as the functions read it: up to its terminator within its size.
inline std::string_view StringOf(const TOperand& O, const TRun& Run) {
  switch (O.Source) {
    case TOperand::TSource::Record: return RecordText(O, Run);
    case TOperand::TSource::Constant: return O.ConstString;
    default: return O.Node->StringValue();
  }
}

// ---- Writing results -----------------------------------------------------------------

// A value stored in the node's buffer when it has room, as the operators store it.
template <typename T>
[[gnu::always_inline]] inline void StoreAs(TExpToken& Node, const T& AValue) {
  if (Node.ValueBufferSize() >= static_cast<int32_t>(sizeof(T))) std::memcpy(Node.Value(), &AValue, sizeof(T));
}

[[gnu::always_inline]] inline void StoreBool(TExpToken& Node, bool AValue) {
  if (Node.ValueBufferSize() < 2) return;
  const uint16_t word = AValue ? 1 : 0;
  std::memcpy(Node.Value(), &word, sizeof word);
}

// The evaluator's word store: the buffer is grown to hold it.
[[gnu::always_inline]] inline void PutWord(TExpToken& Node, uint16_t Word) {
  if (Node.ValueBufferSize() < 2) Node.SetDataSize(2);
  std::memcpy(Node.Value(), &Word, sizeof Word);
}

void MakeNullNode(TExpToken& Node) {
  Node.IsNull = true;
  const int32_t count = std::min(Node.DataSize(), Node.ValueBufferSize());
  if (count > 0) std::memset(Node.Value(), 0, static_cast<size_t>(count));
}

// What the tree walk does first on every node it evaluates.
inline TExpToken& Begin(const TStep& Step) {
  Step.Node->InvalidValue = false;
  Step.Node->IsNull = false;
  return *Step.Node;
}

// ---- Comparisons ---------------------------------------------------------------------

// The comparisons' rules for NULL operands; true when they decided `Value`.
inline bool NullRule(TExpOperator Op, bool LeftNull, bool RightNull, bool& Value) {
  if (!LeftNull && !RightNull) return false;
  switch (Op) {
    case eoEQ: Value = LeftNull && RightNull; break;
    case eoNE: Value = !(LeftNull && RightNull); break;
    case eoGT: case eoLT: Value = false; break;
    default: Value = LeftNull && RightNull; break;
  }
  return true;
}

void CompareGeneric(const TCompare& C, const TOperand& L, const TOperand& R, TExpToken& Result, const TRun& Run) {
  if (C.StringCompare && IsText(L.Node->DataType)) {
    EvaluateStringCompare(C.Op, C.PartialLength, C.CaseInsensitive, Run.Context.LocaleID, Result, *R.Node, *L.Node);
  } else {
    EvaluateBinaryOperator(C.Op, *L.Node, *R.Node, Result, Run.Context.LocaleID);
  }
}

// Locale 0 orders texts by their bytes, so a text equals a constant k (no
// zero byte in it) when it has k's bytes and ends where k ends; the first
// `Prefix` characters are equal when the text has that many and they match
// k's. A record text is checked in place without looking for its end first.
inline bool TextMatches(const TCompare& C, const TOperand& L, const TRun& Run) {
  const std::string_view k = C.Constant;
  const size_t m = k.size();
  const bool prefix = C.Prefix != 0 && C.Prefix <= m;
  const size_t n = prefix ? C.Prefix : m;
  if (L.Source == TOperand::TSource::Record) {
    const uint8_t* data = Run.Record + L.Location.DataOffset;
    if (C.WordKey) return (LoadUnaligned<uint64_t>(data) & C.KeyMask) == C.Key;
    const auto size = static_cast<size_t>(L.Location.Size);
    if (n > size || (!prefix && m < size && data[m] != 0)) return false;
    if (L.CaseMap == nullptr) return std::memcmp(data, k.data(), n) == 0;
    const auto& map = *L.CaseMap;
    for (size_t i = 0; i < n; ++i)
      if (map[data[i]] != static_cast<unsigned char>(k[i])) return false;
    return true;
  }
  const std::string_view a = Text(L, Run);
  if (prefix) return a.size() >= n && std::memcmp(a.data(), k.data(), n) == 0;
  return a == k;
}

// Whether `Op` holds between two numbers: the operators' order of values,
// in which a NaN is unordered (only <> holds).
template <TExpOperator Op, typename T>
[[gnu::always_inline]] inline bool Holds(T A, T B) {
  if constexpr (Op == eoEQ) return A == B;
  if constexpr (Op == eoNE) return !(A == B);
  if constexpr (Op == eoGT) return A > B;
  if constexpr (Op == eoLT) return A < B;
  if constexpr (Op == eoGE) return A >= B;
  return A <= B;
}

// The kernels, one per domain and operator, and for numbers per kind of
// operand source; Finish runs the right operand first (a chain level).
template <TCompare::TDomain D, TExpOperator Op, TKnown L, TKnown R>
struct TKernel {
  static void Compare(const TCompare& C, const TOperand& AL, const TOperand& AR, TExpToken& Result, const TRun& Run) {
    StoreBool(Result, Test(C, AL, AR, Run));
  }
  static bool Test(const TCompare& C, const TOperand& AL, const TOperand& AR, const TRun& Run) {
    using TD = TCompare::TDomain;
    const bool leftNull = IsNullOperand<L>(AL, Run);
    bool value = false;
    if constexpr (D == TD::IsNull) {
      value = Op == eoEQ ? leftNull : !leftNull;
    } else if constexpr (D == TD::Text && Op != eoEQ && Op != eoNE) {
      // Texts are ordered whatever their null flags (a NULL text reads as "").
      value = OrderHolds(Op, OrderOfSign(C.Texts.Compare(Text(AL, Run), Text(AR, Run))));
    } else if (!NullRule(Op, leftNull, IsNullOperand<R>(AR, Run), value)) {
      if constexpr (D == TD::Whole) {
        value = Holds<Op>(Whole<L>(AL, Run), Whole<R>(AR, Run));
      } else if constexpr (D == TD::Float) {
        value = Holds<Op>(Number<L>(AL, Run), Number<R>(AR, Run));
      } else if constexpr (D == TD::MSecs) {
        value = Holds<Op>(MSecs(AL, Run), MSecs(AR, Run));
      } else if constexpr (D == TD::Matches) {
        value = TextMatches(C, AL, Run) == (Op == eoEQ);
      } else if constexpr (D == TD::Collated) {
        value = C.Texts.EqualInPlace(Run.Record + AL.Location.DataOffset, static_cast<size_t>(AL.Location.Size)) ==
                (Op == eoEQ);
      } else if constexpr (D == TD::Truth) {
        const bool a = AL.Type == fldBoolean ? Word(AL, Run) != 0 : Whole(AL, Run) != 0;
        const bool b = AR.Type == fldBoolean ? Word(AR, Run) != 0 : Whole(AR, Run) != 0;
        value = (a == b) == (Op == eoEQ);
      } else if constexpr (Op == eoEQ || Op == eoNE) {
        value = C.Texts.Equal(Text(AL, Run), Text(AR, Run)) == (Op == eoEQ);
      } else {
        value = OrderHolds(Op, OrderOfSign(C.Texts.Compare(Text(AL, Run), Text(AR, Run))));
      }
    }
    return value;
  }
  static void Finish(const TLevel& Level, TRun& Run);
  static uint16_t Leaf(const TPredicate& P, TRun& Run);
};


struct TKernels {
  TCompareFn Compare;
  TLevelFn Finish;
  TTestFn Test;
  TPredicateFn Leaf;
};

template <TCompare::TDomain D, TExpOperator Op, TKnown L, TKnown R>
TKernels KernelsAs() {
  using K = TKernel<D, Op, L, R>;
  return {K::Compare, K::Finish, K::Test, K::Leaf};
}

template <TCompare::TDomain D, TExpOperator Op, TKnown L>
TKernels ByRight(TKnown R) {
  switch (R) {
    case TKnown::Node: return KernelsAs<D, Op, L, TKnown::Node>();
    case TKnown::Record: return KernelsAs<D, Op, L, TKnown::Record>();
    case TKnown::Constant: return KernelsAs<D, Op, L, TKnown::Constant>();
    case TKnown::Register: return KernelsAs<D, Op, L, TKnown::Register>();
    default: return KernelsAs<D, Op, L, TKnown::Any>();
  }
}

template <TCompare::TDomain D, TExpOperator Op>
TKernels BySources(TKnown L, TKnown R) {
  switch (L) {
    case TKnown::Node: return ByRight<D, Op, TKnown::Node>(R);
    case TKnown::Record: return ByRight<D, Op, TKnown::Record>(R);
    case TKnown::Constant: return ByRight<D, Op, TKnown::Constant>(R);
    case TKnown::Register: return ByRight<D, Op, TKnown::Register>(R);
    default: return ByRight<D, Op, TKnown::Any>(R);
  }
}

// Numbers get a kernel for their operands' sources; the rest look at them.
template <TCompare::TDomain D, TExpOperator Op>
TKernels ForOperator(TKnown L, TKnown R) {
  if constexpr (D == TCompare::TDomain::Whole || D == TCompare::TDomain::Float) return BySources<D, Op>(L, R);
  return KernelsAs<D, Op, TKnown::Any, TKnown::Any>();
}

template <TCompare::TDomain D>
TKernels ForDomain(TExpOperator Op, TKnown L, TKnown R) {
  switch (Op) {
    case eoEQ: return ForOperator<D, eoEQ>(L, R);
    case eoNE: return ForOperator<D, eoNE>(L, R);
    case eoGT: return ForOperator<D, eoGT>(L, R);
    case eoLT: return ForOperator<D, eoLT>(L, R);
    case eoGE: return ForOperator<D, eoGE>(L, R);
    default: return ForOperator<D, eoLE>(L, R);
  }
}

void FinishCompare(const TLevel& Level, TRun& ARun);

TKernels KernelsOf(TCompare::TDomain Domain, TExpOperator Op, TKnown L, TKnown R) {
  using D = TCompare::TDomain;
  switch (Domain) {
    case D::Whole: return ForDomain<D::Whole>(Op, L, R);
    case D::Float: return ForDomain<D::Float>(Op, L, R);
    case D::MSecs: return ForDomain<D::MSecs>(Op, L, R);
    case D::Truth: return ForDomain<D::Truth>(Op, L, R);
    case D::Text: return ForDomain<D::Text>(Op, L, R);
    case D::Matches: return Op == eoEQ ? KernelsAs<D::Matches, eoEQ, TKnown::Any, TKnown::Constant>()
                                       : KernelsAs<D::Matches, eoNE, TKnown::Any, TKnown::Constant>();
    case D::Collated: return Op == eoEQ ? KernelsAs<D::Collated, eoEQ, TKnown::Record, TKnown::Constant>()
                                        : KernelsAs<D::Collated, eoNE, TKnown::Record, TKnown::Constant>();
    case D::IsNull: return ForDomain<D::IsNull>(Op, L, R);
    default: return {CompareGeneric, FinishCompare, nullptr, nullptr};
  }
}

inline void Compare(const TCompare& C, const TOperand& L, const TOperand& R, TExpToken& Result, const TRun& Run) {
  C.Fn(C, L, R, Result, Run);
}

// ---- Chains of two-operand nodes -----------------------------------------------------

void FinishLogical(const TLevel& Level, TRun& ARun) {
  TExpToken& node = *Level.Node;
  const uint16_t word = Word(Level.Left, ARun);
  const bool isAnd = node.TokenOperator == eoAND;
  if ((isAnd && word == 0) || (!isAnd && word != 0)) {
    PutWord(node, word);  // the deciding word passes on unchanged
    return;
  }
  Run(Level.Right, ARun);
  StoreBool(node, Word(Level.Right, ARun) != 0);
}

void FinishCompare(const TLevel& Level, TRun& ARun) {
  Run(Level.Right, ARun);
  Compare(Level.Compare, Level.Left, Level.Right, *Level.Node, ARun);
}

template <TCompare::TDomain D, TExpOperator Op, TKnown L, TKnown R>
void TKernel<D, Op, L, R>::Finish(const TLevel& Level, TRun& Run) {
  RunKnown<R>(Level.Right, Run);
  TKernel<D, Op, L, R>::Compare(Level.Compare, Level.Left, Level.Right, *Level.Node, Run);
}

// ---- Predicates ------------------------------------------------------------------------

template <TCompare::TDomain D, TExpOperator Op, TKnown L, TKnown R>
uint16_t TKernel<D, Op, L, R>::Leaf(const TPredicate& P, TRun& Run) {
  const TOperand& l = *P.Operands[0];
  const TOperand& r = *P.Operands[1];
  RunKnown<L>(l, Run);
  RunKnown<R>(r, Run);
  return Test(*P.Compares[0], l, r, Run) ? 1 : 0;
}

inline uint16_t Test(const TPredicate& P, TRun& Run) { return P.Fn(P, Run); }

uint16_t TestWord(const TPredicate& P, TRun& ARun) {
  Run(*P.Word, ARun);
  return Word(*P.Word, ARun);
}

// As FinishLogical: the deciding word passes on unchanged.
template <bool IsAnd>
uint16_t TestLogical(const TPredicate& P, TRun& Run) {
  const uint16_t word = Test(*P.Left, Run);
  if (IsAnd ? word == 0 : word != 0) return word;
  return Test(*P.Right, Run) != 0 ? 1 : 0;
}

// The same with a pure right operand, evaluated whatever the left gives.
template <bool IsAnd>
uint16_t TestLogicalPure(const TPredicate& P, TRun& Run) {
  const uint16_t word = Test(*P.Left, Run);
  const auto right = static_cast<uint16_t>(Test(*P.Right, Run) != 0);
  if constexpr (IsAnd) return static_cast<uint16_t>(right & static_cast<uint16_t>(word != 0));
  return static_cast<uint16_t>(word | (right & static_cast<uint16_t>(word == 0)));
}

uint16_t TestNot(const TPredicate& P, TRun& Run) { return Test(*P.Left, Run) == 0 ? 1 : 0; }

// BETWEEN of an integer column read in place with two integer constants
// that are not NULL: what TestBetween gives, without a call per bound (a
// NULL column makes both bounds' comparisons false).
uint16_t TestBetweenConstants(const TPredicate& P, TRun& Run) {
  const TOperand& value = *P.Operands[0];
  bool inside = false;
  if (!IsNullOperand<TKnown::Record>(value, Run)) {
    const int64_t v = Whole<TKnown::Record>(value, Run);
    inside = static_cast<bool>(static_cast<unsigned>(v >= P.Operands[1]->ConstWhole) &
                               static_cast<unsigned>(v <= P.Operands[2]->ConstWhole));
  }
  return inside != P.Negate ? 1 : 0;
}

// As RunBetween: all three operands first, the upper bound only when the
// lower holds (both when they are pure: the answer is the same).
template <bool Pure>
uint16_t TestBetween(const TPredicate& P, TRun& ARun) {
  for (const TOperand* operand : P.Operands) Run(*operand, ARun);
  const TCompare& low = *P.Compares[0];
  const TCompare& high = *P.Compares[1];
  bool inside;
  if constexpr (Pure) {
    inside = static_cast<bool>(static_cast<unsigned>(low.Test(low, *P.Operands[0], *P.Operands[1], ARun)) &
                               static_cast<unsigned>(high.Test(high, *P.Operands[0], *P.Operands[2], ARun)));
  } else {
    inside = low.Test(low, *P.Operands[0], *P.Operands[1], ARun) && high.Test(high, *P.Operands[0], *P.Operands[2], ARun);
  }
  return inside != P.Negate ? 1 : 0;
}

// An integer result, as wrapping bits, in the width of the node's type (a
// float or timestamp takes them as a signed number), as the operators store it.
[[gnu::always_inline]] inline void StoreWhole(TExpToken& Node, uint64_t Bits, TNumber Result) {
  switch (Result) {
    case TNumber::Int16:
    case TNumber::UInt16: StoreAs(Node, static_cast<uint16_t>(Bits)); break;
    case TNumber::Int32: StoreAs(Node, static_cast<uint32_t>(Bits)); break;
    case TNumber::Int64: StoreAs(Node, Bits); break;
    case TNumber::Double: StoreAs(Node, static_cast<double>(static_cast<int64_t>(Bits))); break;
    default: break;
  }
}

// A float result as the operators store it (see StoreFloatResult).
[[gnu::always_inline]] inline void StoreFloat(TExpToken& Node, long double Value, long double A, long double B,
                                              TNumber Result) {
  const auto d = static_cast<double>(Value);
  if (std::isnan(d) || std::isinf(d)) {
    StoreFloatResult(Node, Value, A, B);  // raises where the operators raise
    return;
  }
  if (Result == TNumber::Double) StoreAs(Node, d);
}

// Runs an arithmetic level's right operand; true when an operand is NULL,
// and then the NULL result is stored.
template <TKnown L, TKnown R>
[[gnu::always_inline]] inline bool NullArithmetic(const TLevel& Level, TRun& Run) {
  RunKnown<R>(Level.Right, Run);
  if (!IsNullOperand<L>(Level.Left, Run) && !IsNullOperand<R>(Level.Right, Run)) return false;
  StoreNullResult(*Level.Node);
  return true;
}

template <TExpOperator Op, TKnown L, TKnown R>
void FinishWholeArithmetic(const TLevel& Level, TRun& Run) {
  if (NullArithmetic<L, R>(Level, Run)) return;
  TExpToken& node = *Level.Node;
  const int64_t a = Whole<L>(Level.Left, Run), b = Whole<R>(Level.Right, Run);
  const auto ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  if constexpr (Op == eoADD) {
    StoreWhole(node, ua + ub, Level.Result);
  } else if constexpr (Op == eoSUB) {
    StoreWhole(node, ua - ub, Level.Result);
  } else if constexpr (Op == eoMUL) {
    StoreWhole(node, ua * ub, Level.Result);
  } else if constexpr (Op == eoDIV) {
    if (b == 0) {
      node.IsNull = true;  // the buffer keeps its value
      return;
    }
    StoreFloat(node, static_cast<long double>(a) / b, a, b, Level.Result);
  } else {  // eoMOD; x MOD -1 is 0 for every x
    if (b == 0) {
      node.IsNull = true;
      return;
    }
    StoreWhole(node, b == -1 ? 0 : static_cast<uint64_t>(a % b), Level.Result);
  }
}

template <TExpOperator Op, TKnown L, TKnown R>
void FinishFloatArithmetic(const TLevel& Level, TRun& Run) {
  if (NullArithmetic<L, R>(Level, Run)) return;
  TExpToken& node = *Level.Node;
  const long double a = Number<L>(Level.Left, Run), b = Number<R>(Level.Right, Run);
  long double value;
  if constexpr (Op == eoADD) {
    value = a + b;
  } else if constexpr (Op == eoSUB) {
    value = a - b;
  } else if constexpr (Op == eoMUL) {
    value = a * b;
  } else {  // eoDIV
    if (b == 0) {
      node.IsNull = true;
      return;
    }
    value = a / b;
  }
  StoreFloat(node, value, a, b, Level.Result);
}

template <bool Whole, TExpOperator Op, TKnown L>
TLevelFn ArithmeticByRight(TKnown R) {
  switch (R) {
    case TKnown::Node: return Whole ? FinishWholeArithmetic<Op, L, TKnown::Node> : FinishFloatArithmetic<Op, L, TKnown::Node>;
    case TKnown::Record: return Whole ? FinishWholeArithmetic<Op, L, TKnown::Record> : FinishFloatArithmetic<Op, L, TKnown::Record>;
    case TKnown::Register: return Whole ? FinishWholeArithmetic<Op, L, TKnown::Register> : FinishFloatArithmetic<Op, L, TKnown::Register>;
    default: return Whole ? FinishWholeArithmetic<Op, L, TKnown::Constant> : FinishFloatArithmetic<Op, L, TKnown::Constant>;
  }
}

template <bool Whole, TExpOperator Op>
TLevelFn ArithmeticBySources(TKnown L, TKnown R) {
  switch (L) {
    case TKnown::Node: return ArithmeticByRight<Whole, Op, TKnown::Node>(R);
    case TKnown::Record: return ArithmeticByRight<Whole, Op, TKnown::Record>(R);
    case TKnown::Register: return ArithmeticByRight<Whole, Op, TKnown::Register>(R);
    default: return ArithmeticByRight<Whole, Op, TKnown::Constant>(R);
  }
}

// The kernel of an arithmetic level: integers (every operator) or numbers
// with a float among them (no MOD).
TLevelFn ArithmeticKernel(bool Whole, TExpOperator Op, TKnown L, TKnown R) {
  switch (Op) {
    case eoADD: return Whole ? ArithmeticBySources<true, eoADD>(L, R) : ArithmeticBySources<false, eoADD>(L, R);
    case eoSUB: return Whole ? ArithmeticBySources<true, eoSUB>(L, R) : ArithmeticBySources<false, eoSUB>(L, R);
    case eoMUL: return Whole ? ArithmeticBySources<true, eoMUL>(L, R) : ArithmeticBySources<false, eoMUL>(L, R);
    case eoDIV: return Whole ? ArithmeticBySources<true, eoDIV>(L, R) : ArithmeticBySources<false, eoDIV>(L, R);
    default: return ArithmeticBySources<true, eoMOD>(L, R);
  }
}

// Any other two-operand node: the general routines on the two nodes, a
// concatenation sized by this record's operands first.
void FinishGeneric(const TLevel& Level, TRun& ARun) {
  Run(Level.Right, ARun);
  TExpToken& node = *Level.Node;
  TExpToken& left = *Level.Left.Node;
  TExpToken& right = *Level.Right.Node;
  if (node.TokenType == etCOMPARE) {
    if (IsText(left.DataType)) {
      EvaluateStringCompare(node.TokenOperator, node.PartialLength, node.CaseInsensitive, ARun.Context.LocaleID, node,
                            right, left);
    } else {
      EvaluateBinaryOperator(node.TokenOperator, left, right, node, ARun.Context.LocaleID);
    }
    return;
  }
  if (node.TokenOperator == eoADD && IsText(left.DataType) && IsText(right.DataType)) {
    const int64_t size = static_cast<int64_t>(left.DataSize()) + right.DataSize() - 1;
    CheckTextResultSize(node, size);
    node.SetDataSize(static_cast<int32_t>(std::max<int64_t>(size, 1)));
    node.DataDecimals = 0;
  }
  EvaluateBinaryOperator(node.TokenOperator, left, right, node, ARun.Context.LocaleID);
}

// A two-operand node and the two-operand nodes down its left operands, run
// bottom-up as the tree walk does: the bottom's left operand, then each
// node's right operand and the node itself.
void RunChain(const TStep& Step, TRun& ARun) {
  Step.Node->InvalidValue = false;
  Run(Step.Levels.front().Left, ARun);
  for (const TLevel& level : Step.Levels) {
    level.Node->InvalidValue = false;
    level.Node->IsNull = false;
    level.Finish(level, ARun);
  }
}

// The same for a single two-operand node.
void RunSingle(const TStep& Step, TRun& ARun) {
  const TLevel& level = Step.Levels.front();
  Run(level.Left, ARun);
  level.Node->InvalidValue = false;
  level.Node->IsNull = false;
  level.Finish(level, ARun);
}

// An integer result as the node would hold it: wrapped to the width of its type.
[[gnu::always_inline]] inline int64_t Wrapped(uint64_t Bits, TNumber Result) {
  switch (Result) {
    case TNumber::Int16: return static_cast<int16_t>(static_cast<uint16_t>(Bits));
    case TNumber::UInt16: return static_cast<uint16_t>(Bits);
    case TNumber::Int32: return static_cast<int32_t>(static_cast<uint32_t>(Bits));
    default: return static_cast<int64_t>(Bits);
  }
}

// A level of a chain of integer operators in a register, as
// FinishWholeArithmetic would leave it in the node: NULL when an operand is
// NULL or MOD divides by 0. The right operand is run even after a NULL.
template <TExpOperator Op, TKnown R, TNumber Result>
void WholeLevel(const TLevel& Level, TRun& Run, TWholeValue& V) {
  const TOperand& right = Level.Right;
  RunKnown<R>(right, Run);
  if (V.Null || IsNullOperand<R>(right, Run)) {
    V.Null = true;
    return;
  }
  const int64_t b = Whole<R>(right, Run);
  const auto ua = static_cast<uint64_t>(V.Value), ub = static_cast<uint64_t>(b);
  if constexpr (Op == eoADD) {
    V.Value = Wrapped(ua + ub, Result);
  } else if constexpr (Op == eoSUB) {
    V.Value = Wrapped(ua - ub, Result);
  } else if constexpr (Op == eoMUL) {
    V.Value = Wrapped(ua * ub, Result);
  } else {  // eoMOD; x MOD -1 is 0 for every x
    if (b == 0) {
      V.Null = true;
      return;
    }
    V.Value = b == -1 ? 0 : Wrapped(static_cast<uint64_t>(V.Value % b), Result);
  }
}

template <TExpOperator Op, TKnown R>
TWholeLevelFn WholeLevelByResult(TNumber Result) {
  switch (Result) {
    case TNumber::Int16: return WholeLevel<Op, R, TNumber::Int16>;
    case TNumber::UInt16: return WholeLevel<Op, R, TNumber::UInt16>;
    case TNumber::Int32: return WholeLevel<Op, R, TNumber::Int32>;
    default: return WholeLevel<Op, R, TNumber::Int64>;
  }
}

template <TExpOperator Op>
TWholeLevelFn WholeLevelBySource(TKnown R, TNumber Result) {
  switch (R) {
    case TKnown::Record: return WholeLevelByResult<Op, TKnown::Record>(Result);
    case TKnown::Constant: return WholeLevelByResult<Op, TKnown::Constant>(Result);
    case TKnown::Register: return WholeLevelByResult<Op, TKnown::Register>(Result);
    default: return WholeLevelByResult<Op, TKnown::Node>(Result);
  }
}

// The register form of a level of integer arithmetic (not DIV).
TWholeLevelFn WholeLevelKernel(TExpOperator Op, TKnown R, TNumber Result) {
  switch (Op) {
    case eoADD: return WholeLevelBySource<eoADD>(R, Result);
    case eoSUB: return WholeLevelBySource<eoSUB>(R, Result);
    case eoMUL: return WholeLevelBySource<eoMUL>(R, Result);
    default: return WholeLevelBySource<eoMOD>(R, Result);
  }
}

// A chain of integer operators on integers into the step's register, in the
// tree walk's order (see RunChain), giving what FinishWholeArithmetic would
// leave in the nodes; F: the source of the bottom level's left operand.
template <TKnown F>
void RunWholeRegister(const TStep& Step, TRun& Run) {
  const TOperand& first = Step.Levels.front().Left;
  RunKnown<F>(first, Run);
  TWholeValue v;
  v.Null = IsNullOperand<F>(first, Run);
  if (!v.Null) v.Value = Whole<F>(first, Run);
  for (const TLevel& level : Step.Levels) level.Register(level, Run, v);
  Step.RegisterNull = v.Null;
  Step.Register = v.Value;
}

TStepFn WholeRegisterKernel(TKnown First) {
  switch (First) {
    case TKnown::Record: return RunWholeRegister<TKnown::Record>;
    case TKnown::Constant: return RunWholeRegister<TKnown::Constant>;
    case TKnown::Register: return RunWholeRegister<TKnown::Register>;
    default: return RunWholeRegister<TKnown::Node>;
  }
}

// ---- Columns, constants, unary operators, predicates ---------------------------------

void RunColumn(const TStep& Step, TRun& Run) {
  TExpToken& node = Begin(Step);
  const TOperand& where = Step.Args.front();
  if (where.Source == TOperand::TSource::Record) {
    const TFieldLocation& l = where.Location;
    LoadFieldValue(node, {Run.Record + l.DataOffset, l.Size, l.NullOffset >= 0 && Run.Record[l.NullOffset] == 0});
  } else {
    LoadFieldValue(node, Run.Context.FieldSource->FieldValue(Run.Context.Data, node));
  }
}

void RunConstant(const TStep& Step, TRun&) { Step.Node->InvalidValue = false; }

void RunNot(const TStep& Step, TRun& ARun) {
  TExpToken& node = Begin(Step);
  const TOperand& operand = Step.Args.front();
  Run(operand, ARun);
  PutWord(node, Word(operand, ARun) == 0 ? 1 : 0);
}

void RunSign(const TStep& Step, TRun& ARun) {
  TExpToken& node = Begin(Step);
  const TOperand& operand = Step.Args.front();
  Run(operand, ARun);
  EvaluateUnaryOperator(node.TokenOperator, *operand.Node, node);
}

void RunLike(const TStep& Step, TRun& ARun) {
  TExpToken& node = Begin(Step);
  const TOperand& value = Step.Args[0];
  const TOperand& pattern = Step.Args[1];
  Run(value, ARun);
  Run(pattern, ARun);
  bool match = false;
  if (!IsNullOperand(value, ARun) && !IsNullOperand(pattern, ARun))
    match = MatchLikePattern(ARun.Context.LocaleID, StringOf(value, ARun), StringOf(pattern, ARun), Step.Escape);
  if (node.TokenOperator == eoNOTLIKE) match = !match;
  PutWord(node, match ? 1 : 0);
}

void RunIn(const TStep& Step, TRun& ARun) {
  TExpToken& node = Begin(Step);
  const TOperand& value = Step.Args[0];
  Run(value, ARun);
  PutWord(node, 0);
  for (size_t i = 1; i < Step.Args.size(); ++i) {
    Run(Step.Args[i], ARun);
    Compare(Step.Compares[i - 1], value, Step.Args[i], node, ARun);
    if (node.ValueAs<uint16_t>() != 0) break;
  }
  if (node.TokenOperator == eoNOTIN) PutWord(node, node.ValueAs<uint16_t>() == 0 ? 1 : 0);
  NormalizeBooleanWord(node);
}

void RunBetween(const TStep& Step, TRun& ARun) {
  TExpToken& node = Begin(Step);
  for (const TOperand& argument : Step.Args) Run(argument, ARun);
  PutWord(node, 0);  // as the tree walk: nothing carried over where the bounds cannot be ordered
  Compare(Step.Compares[0], Step.Args[0], Step.Args[1], node, ARun);
  if (node.ValueAs<uint16_t>() != 0) Compare(Step.Compares[1], Step.Args[0], Step.Args[2], node, ARun);
  if (node.TokenOperator == eoNOTBETWEEN) PutWord(node, node.ValueAs<uint16_t>() == 0 ? 1 : 0);
  NormalizeBooleanWord(node);
}

// ---- Functions -------------------------------------------------------------------------

// UPPER and LOWER: the argument's value with its text mapped through the
// locale's table. A column read in place is copied and mapped in one pass.
void RunCaseMap(const TStep& Step, TRun& ARun) {
  TExpToken& node = Begin(Step);
  const TOperand& argument = Step.Args.front();
  Run(argument, ARun);
  const auto& map = *Step.CaseMap;
  if (argument.Source == TOperand::TSource::Record) {
    const std::string_view text = RecordText(argument, ARun);
    const TExpToken& column = *argument.Node;
    node.IsNull = IsNullOperand(argument, ARun);
    node.DataType = column.DataType;
    node.SubType = column.SubType;
    node.DataDecimals = column.DataDecimals;
    node.SetDataSize(static_cast<int32_t>(text.size()) + 1);
    uint8_t* out = node.Value();
    for (size_t i = 0; i < text.size(); ++i) out[i] = map[static_cast<unsigned char>(text[i])];
    out[text.size()] = 0;
    Step.TextLength = static_cast<int32_t>(text.size());
    return;
  }
  node.CopyValue(*argument.Node);
  const size_t length = node.StringValue().size();
  uint8_t* text = node.Value();
  for (size_t i = 0; i < length; ++i) text[i] = map[text[i]];
  const bool terminated = static_cast<int64_t>(length) < node.ValueBufferSize() && text[length] == 0;
  Step.TextLength = terminated ? static_cast<int32_t>(length) : -1;
}

void RunLength(const TStep& Step, TRun& ARun) {
  TExpToken& node = Begin(Step);
  const TOperand& argument = Step.Args.front();
  Run(argument, ARun);
  const size_t length = StringOf(argument, ARun).size();
  node.SetIntegerValue(static_cast<int32_t>(std::min<size_t>(length, std::numeric_limits<int32_t>::max())));
}

// Puts the branch step.Args[index] into the node: by the CAST assignment, or
// by copying its bytes where it has the node's fixed-size type and size
// (which is all the assignment does then).
void Assign(const TStep& Step, size_t Index, TRun& ARun) {
  const TOperand& branch = Step.Args[Index];
  Run(branch, ARun);
  TExpToken& node = *Step.Node;
  if (!Step.ByteCopy[Index]) {
    EvaluateCast(node, *branch.Node);
    return;
  }
  if (IsNullOperand(branch, ARun)) {
    MakeNullNode(node);
    return;
  }
  const int32_t size = node.DataSize();
  uint8_t* out = node.Value();
  if (branch.Source == TOperand::TSource::Record) {
    std::memcpy(out, ARun.Record + branch.Location.DataOffset, static_cast<size_t>(size));
  } else {
    const TExpToken& source = *branch.Node;
    const int32_t count = std::max(0, std::min({size, source.DataSize(), source.ValueBufferSize()}));
    if (count > 0) std::memcpy(out, std::as_const(source).Value(), static_cast<size_t>(count));
    if (count < size) std::memset(out + count, 0, static_cast<size_t>(size - count));
  }
  if (node.DataType == fldBoolean) NormalizeBooleanWord(node);
}

// CASE, IF, IFNULL: the conditions come first in step.Args, each leading to
// the branch step.Branches names; the last branch is taken when none holds.
// Gives the Args index of the chosen branch.
inline size_t ChosenBranch(const TStep& Step, TRun& ARun) {
  const size_t conditions = Step.Branches.size() - 1;
  for (size_t i = 0; i < conditions; ++i) {
    bool holds;
    if (Step.Tests.empty()) {  // IFNULL
      const TOperand& condition = Step.Args[i];
      Run(condition, ARun);
      holds = IsNullOperand(condition, ARun);
    } else {
      holds = Test(*Step.Tests[i], ARun) != 0;
    }
    if (holds) return static_cast<size_t>(Step.Branches[i]);
  }
  return static_cast<size_t>(Step.Branches.back());
}

void RunChoice(const TStep& Step, TRun& Run) {
  Begin(Step);
  Assign(Step, ChosenBranch(Step, Run), Run);
}

// The same into the step's register, where every branch has the node's
// integer type and size (each is then copied as it is, see Assign): the
// chosen branch's value and null flag, the node untouched.
void RunChoiceRegister(const TStep& Step, TRun& ARun) {
  size_t chosen;
  if (Step.Branches.size() == 2 && !Step.Tests.empty()) {
    // One condition (IF, CASE with one WHEN): the branch is picked by
    // arithmetic rather than a jump, which the processor cannot foresee
    // where the condition goes either way from record to record.
    const auto holds = static_cast<size_t>(Test(*Step.Tests.front(), ARun) != 0);
    const auto first = static_cast<size_t>(Step.Branches[0]), other = static_cast<size_t>(Step.Branches[1]);
    chosen = other ^ ((first ^ other) & (0 - holds));
  } else {
    chosen = ChosenBranch(Step, ARun);
  }
  const TOperand& branch = Step.Args[chosen];
  Run(branch, ARun);
  Step.RegisterNull = IsNullOperand(branch, ARun);
  Step.Register = Step.RegisterNull ? 0 : Whole(branch, ARun);
}

void RunCoalesce(const TStep& Step, TRun& ARun) {
  TExpToken& node = Begin(Step);
  for (const TOperand& argument : Step.Args) {
    Run(argument, ARun);
    if (!argument.Node->IsNull) {
      EvaluateCast(node, *argument.Node);
      return;
    }
  }
  MakeNullNode(node);
}

void RunCast(const TStep& Step, TRun& ARun) {
  TExpToken& node = Begin(Step);
  Run(Step.Args.front(), ARun);
  EvaluateCast(node, *Step.Args.front().Node);
}

// The general tree walk for the node and its subtree, at the nesting the
// walk would have reached it.
void RunGeneral(const TStep& Step, TRun& Run) {
  Run.Context.Depth = Step.Depth - 1;
  EvaluateExpression(*Step.Node, Run.Context);
}

}  // namespace

// ---- Building the program --------------------------------------------------------------

struct TCompiledExpression::TProgram {
  TEvaluationContext Context;
  TRun State;  // the record under evaluation
  std::vector<std::unique_ptr<TStep>> Steps;
  std::vector<std::unique_ptr<TPredicate>> Predicates;
  TOperand Root;
  const TPredicate* RootTest = nullptr;  // the root's word through predicates
  int32_t GeneralCount = 0;
  // The locale's case tables: made when an UPPER or LOWER first asks (most
  // programs have none), see CaseMap.
  std::array<unsigned char, 256> Upper{}, Lower{};
  bool CaseMapsMade = false;
  uintptr_t LastRecord = 0;  // the address of the record evaluated last

  // Records mostly come at a steady stride (a block's records one after
  // another): the record that many strides ahead is asked into the cache
  // now, so that reading it later does not wait for memory. An address that
  // is not the next record's costs a wasted request, nothing more (a
  // prefetch never faults).
  static constexpr intptr_t kPrefetchStrides = 16;
  static constexpr intptr_t kLargestStride = 4096;
  [[gnu::always_inline]] void Expect(const void* Data) {
    const auto at = reinterpret_cast<uintptr_t>(Data);
    const auto stride = static_cast<intptr_t>(at - LastRecord);
    LastRecord = at;
    if (stride != 0 && stride > -kLargestStride && stride < kLargestStride)
      __builtin_prefetch(reinterpret_cast<const void*>(at + static_cast<uintptr_t>(stride * kPrefetchStrides)));
  }

  // What the program took of one constant node when it was built. A number
  // is read only through the constant operands (RefreshInPlace reads it
  // again there); any other value may have shaped the program (a text's
  // prepared comparison, a LIKE escape), so its bytes and buffer count too.
  struct TConstantShape {
    const TExpToken* Node = nullptr;
    uint8_t Type = 0, SubType = 0, Decimals = 0;
    bool Null = false;
    int32_t Size = 0;
    const uint8_t* Buffer = nullptr;
    std::vector<uint8_t> Bytes;  // not for numbers
  };
  std::vector<TConstantShape> Constants;

  static TConstantShape ShapeOf(const TExpToken& ANode) {
    TConstantShape shape{&ANode, ANode.DataType, ANode.SubType, ANode.DataDecimals, ANode.IsNull, ANode.DataSize(),
                         nullptr, {}};
    if (NumberOf(ANode.DataType) == TNumber::None) {
      shape.Buffer = ANode.Value();
      if (shape.Buffer != nullptr) shape.Bytes.assign(shape.Buffer, shape.Buffer + ANode.ValueBufferSize());
    }
    return shape;
  }

  // The tree's constants as they are now.
  void RecordConstants(const TExpToken& Tree) {
    std::vector<const TExpToken*> pending{&Tree};
    while (!pending.empty()) {
      const TExpToken& node = *pending.back();
      pending.pop_back();
      if (node.TokenType == etCONST) Constants.push_back(ShapeOf(node));
      if (node.LeftExpToken() != nullptr) pending.push_back(node.LeftExpToken());
      if (node.RightExpToken() != nullptr) pending.push_back(node.RightExpToken());
      for (int32_t i = 0; i < node.ArgumentCount(); ++i)
        if (node.ArgumentAt(i) != nullptr) pending.push_back(node.ArgumentAt(i));
    }
  }

  // A run again with new values of the same shapes (a statement's next
  // parameters) needs no new program: when every constant keeps its type,
  // size and null flag and only numbers changed, the constant operands take
  // the new numbers and the program stands. False when it must be built
  // again.
  bool RefreshInPlace() {
    for (const TConstantShape& shape : Constants) {
      const TExpToken& node = *shape.Node;
      if (node.TokenType != etCONST || node.DataType != shape.Type || node.SubType != shape.SubType ||
          node.DataDecimals != shape.Decimals || node.IsNull != shape.Null || node.DataSize() != shape.Size)
        return false;
      if (NumberOf(shape.Type) != TNumber::None) continue;
      const uint8_t* buffer = node.Value();
      if (buffer != shape.Buffer || static_cast<size_t>(node.ValueBufferSize()) != shape.Bytes.size() ||
          (buffer != nullptr && std::memcmp(buffer, shape.Bytes.data(), shape.Bytes.size()) != 0))
        return false;
    }
    const auto forEachOperand = [this](auto&& Visit) {
      Visit(Root);
      for (const auto& step : Steps) {
        for (TOperand& o : step->Args) Visit(o);
        for (TLevel& level : step->Levels) {
          Visit(level.Left);
          Visit(level.Right);
        }
      }
    };
    // Every constant operand's node among the shapes checked above.
    bool same = true;
    forEachOperand([&same](const TOperand& O) {
      if (O.Source == TOperand::TSource::Constant &&
          (O.Node->DataType != O.Type || O.Node->IsNull != O.ConstNull))
        same = false;
    });
    if (!same) return false;
    forEachOperand([](TOperand& O) {
      if (O.Source == TOperand::TSource::Constant) ReadConstantValue(O);
    });
    return true;
  }

  // Previous: the program this one replaces under the same context; its
  // case tables (which depend on the locale alone) are taken over.
  TProgram(TExpToken& Tree, const TEvaluationContext& NewContext, const TProgram* Previous) : Context(NewContext) {
    State.Context = NewContext;
    if (Previous != nullptr && Previous->CaseMapsMade) {
      assert(Previous->Context.LocaleID == NewContext.LocaleID);
      Upper = Previous->Upper;
      Lower = Previous->Lower;
      CaseMapsMade = true;
    }
    Root = Node(Tree, 1);
    RootTest = Direct(Root);
    RecordConstants(Tree);
  }

  // The case table of eoUPPER or eoLOWER under the context's locale.
  const std::array<unsigned char, 256>& CaseMap(TExpOperator Op) {
    if (!CaseMapsMade) {
      const uint32_t locale = Context.LocaleID;
      for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        Upper[byte] = locale == 0 ? AnsiUpperChar(byte) : LocaleUpperChar(locale, byte);
        Lower[byte] = locale == 0 ? AnsiLowerChar(byte) : LocaleLowerChar(locale, byte);
      }
      CaseMapsMade = true;
    }
    return Op == eoUPPER ? Upper : Lower;
  }

  TStep& NewStep(TStepFn AFn, TExpToken& ANode, int32_t ADepth) {
    Steps.push_back(std::make_unique<TStep>());
    TStep& step = *Steps.back();
    step.Fn = AFn;
    step.Node = &ANode;
    step.Depth = ADepth;
    return step;
  }

  static TOperand Computed(TExpToken& ANode, TStep& AStep) {
    TOperand o;
    o.Node = &ANode;
    o.Step = &AStep;
    o.Type = ANode.DataType;
    o.Number = NumberOf(ANode.DataType);
    o.Stable = AStep.Fn != RunGeneral;
    return o;
  }

  TOperand General(TExpToken& ANode, int32_t Depth) {
    ++GeneralCount;
    return Computed(ANode, NewStep(RunGeneral, ANode, Depth));
  }

  // ---- Operands

  // A node operand: the node holds the value once its step has run.
  TOperand Node(TExpToken& ANode, int32_t Depth) {
    if (Depth > MaxEvaluationDepth) return General(ANode, Depth);  // the walk refuses it there
    switch (ANode.TokenType) {
      case etCONST:
      case etTUPLE:
      case etNULL:
        return Computed(ANode, NewStep(RunConstant, ANode, Depth));
      case etFIELD: {
        if (Context.FieldSource == nullptr) return General(ANode, Depth);
        TStep& step = NewStep(RunColumn, ANode, Depth);
        TOperand where;
        if (Context.FieldSource->FieldLocation(ANode, where.Location) && where.Location.Size >= 0 &&
            where.Location.DataOffset >= 0)
          where.Source = TOperand::TSource::Record;
        step.Args.push_back(where);
        return Computed(ANode, step);
      }
      case etUNARY: return Unary(ANode, Depth);
      case etBINARY:
      case etCOMPARE: return Chain(ANode, Depth);
      case etEXTBINARY: return ExtBinary(ANode, Depth);
      case etFUNC: return Function(ANode, Depth);
    }
    return General(ANode, Depth);  // an unknown kind: the walk refuses it
  }

  // A constant as its node holds it now.
  static TOperand Constant(TExpToken& ANode) {
    TOperand o;
    o.Node = &ANode;
    o.Source = TOperand::TSource::Constant;
    o.Type = ANode.DataType;
    o.Number = NumberOf(ANode.DataType);
    ReadConstantValue(o);
    return o;
  }

  // A constant operand's value as its node holds it now (its number kind is
  // the node's type's).
  static void ReadConstantValue(TOperand& O) {
    const TExpToken& node = *O.Node;
    O.ConstNull = node.IsNull;
    O.ConstWord = node.ValueAs<uint16_t>();
    if (O.Number == TNumber::Double)
      O.ConstDouble = node.ValueAs<double>();
    else if (O.Number != TNumber::None)
      O.ConstWhole = WholeOfNode(node, O.Number);
    O.ConstText = TextOfValue(node);
    O.ConstString = node.StringValue();
  }

  // An operand a prepared operation reads itself: a constant's values, a
  // column in place where it lies in the record in the node's own type (a
  // text up to its terminator, a fixed-size value of its full width), any
  // other node through its step.
  TOperand Value(TExpToken& ANode, int32_t Depth) {
    if (Depth > MaxEvaluationDepth) return Node(ANode, Depth);
    if (ANode.TokenType == etCONST) return Constant(ANode);
    TFieldLocation location;
    if (ANode.TokenType == etFIELD && Context.FieldSource != nullptr &&
        Context.FieldSource->FieldLocation(ANode, location) && location.Size > 0 && location.DataOffset >= 0) {
      const int32_t width = FixedWidthOf(ANode.DataType);
      if (ANode.DataType == fldString || (width > 0 && ANode.DataSize() == location.Size && location.Size >= width)) {
        TOperand o;
        o.Node = &ANode;
        o.Source = TOperand::TSource::Record;
        o.Location = location;
        o.Type = ANode.DataType;
        o.Number = NumberOf(ANode.DataType);
        return o;
      }
    }
    return Node(ANode, Depth);
  }

  // An operand only the numeric kernels read: as Value gives it, but a
  // chain of integer operators on integers (in an integer type) computes
  // into its step's register instead of its nodes.
  TOperand NumberValue(TExpToken& ANode, int32_t Depth) {
    TOperand o = Value(ANode, Depth);
    TStep* step = o.Step;
    if (step == nullptr || !IsWholeType(ANode.DataType)) return o;
    if (step->Fn == RunChoice) {
      for (const int32_t i : step->Branches)
        if (!step->ByteCopy[static_cast<size_t>(i)]) return o;
      step->Fn = RunChoiceRegister;
      o.Source = TOperand::TSource::Register;
      return o;
    }
    if (step->Fn != RunSingle && step->Fn != RunChain) return o;
    for (const TLevel& level : step->Levels)
      if (!level.WholeArithmetic || level.Result == TNumber::Double || level.Result == TNumber::None) return o;
    step->Fn = WholeRegisterKernel(KnownOf(step->Levels.front().Left));
    o.Source = TOperand::TSource::Register;
    return o;
  }

  // UPPER or LOWER of a text column that lies in the record: read through
  // the locale's case table where it is compared (the node is not written);
  // anything else as Value gives it.
  TOperand MappedColumn(TExpToken& ANode, int32_t Depth) {
    if (ANode.TokenType == etFUNC && (ANode.TokenOperator == eoUPPER || ANode.TokenOperator == eoLOWER) &&
        ANode.ArgumentCount() == 1 && ANode.ArgumentAt(0) != nullptr && ANode.ArgumentAt(0)->TokenType == etFIELD &&
        ANode.ArgumentAt(0)->DataType == fldString && Depth + 1 <= MaxEvaluationDepth) {
      TOperand column = Value(*ANode.ArgumentAt(0), Depth + 1);
      const auto& map = CaseMap(ANode.TokenOperator);
      if (column.Source == TOperand::TSource::Record && MapKeepsEnds(map)) {
        column.Node = &ANode;
        column.Type = ANode.DataType;
        column.CaseMap = &map;
        return column;
      }
    }
    return Value(ANode, Depth);
  }

  // No byte but the terminator maps to the terminator.
  static bool MapKeepsEnds(const std::array<unsigned char, 256>& Map) {
    for (int c = 1; c < 256; ++c)
      if (Map[static_cast<size_t>(c)] == 0) return false;
    return true;
  }

  // An operand read as a boolean word: in place only when two bytes of it lie there.
  TOperand WordOperand(TExpToken& ANode, int32_t Depth) {
    TOperand o = Value(ANode, Depth);
    if (o.Source == TOperand::TSource::Record && (o.Type == fldString || o.Location.Size < 2)) o = Node(ANode, Depth);
    return o;
  }

  // ---- Comparisons

  // How `Op` compares the two nodes, from their types (see TCompare).
  static TCompare::TDomain DomainOf(TExpOperator Op, const TExpToken& Left, const TExpToken& Right,
                                    bool StringCompare) {
    using D = TCompare::TDomain;
    const uint8_t a = Left.DataType, b = Right.DataType;
    const bool equality = Op == eoEQ || Op == eoNE;
    // A folded string comparison: texts with the partial length and case
    // flag. With any other left operand it compares as the plain operator
    // does (a Locate on numbers, dates, ...), and takes its domain.
    if (StringCompare && IsText(a)) {
      if (!equality) return D::Generic;
      if (IsNullConstant(Right)) return D::IsNull;
      return IsText(b) ? D::Text : D::Generic;
    }
    if (equality && IsNullConstant(Right)) return D::IsNull;
    if (a == 0 || b == 0) return D::Generic;
    if (IsWholeType(a) && IsWholeType(b)) return D::Whole;
    if (IsNumberType(a) && IsNumberType(b)) return D::Float;
    if ((a == fldDate && b == fldDate) || (a == fldTime && b == fldTime)) return D::Whole;
    if ((a == fldDate || a == fldTimestamp) && (b == fldDate || b == fldTimestamp)) return D::MSecs;
    if (equality && ((a == fldBoolean && (b == fldBoolean || IsWholeType(b))) || (IsWholeType(a) && b == fldBoolean)))
      return D::Truth;
    if (IsText(a) && IsText(b)) return D::Text;
    return D::Generic;
  }

  // Prepares the comparison `AOp` of `Left` with `Right` and their operands
  // (`L` already prepared when `LeftReady`); the generic domain reads both
  // from their nodes, and so do operands whose type may change.
  TCompare Comparison(TExpOperator AOp, const TExpToken& Shape, TExpToken& Left, TExpToken& Right, int32_t Depth,
                      TOperand& L, TOperand& R, bool LeftReady, int32_t LeftDepth) {
    TCompare c;
    c.Op = AOp;
    c.StringCompare = Shape.TokenType == etCOMPARE;
    c.PartialLength = Shape.PartialLength;
    c.CaseInsensitive = Shape.CaseInsensitive;
    c.Domain = DomainOf(AOp, Left, Right, c.StringCompare);
    const bool generic = c.Domain == TCompare::TDomain::Generic;
    const bool caseInsensitive = c.StringCompare && c.CaseInsensitive;
    const bool withConstant = c.Domain == TCompare::TDomain::Text && (AOp == eoEQ || AOp == eoNE) &&
                              Right.TokenType == etCONST;
    const bool matches = withConstant && Context.LocaleID == 0 && !caseInsensitive;
    const bool collated = withConstant && Context.LocaleID != 0;
    using D = TCompare::TDomain;
    const bool numeric = c.Domain == D::Whole || c.Domain == D::Float || c.Domain == D::Truth;
    if (!LeftReady)
      L = generic   ? Node(Left, LeftDepth)
          : matches || collated ? MappedColumn(Left, LeftDepth)
          : numeric ? NumberValue(Left, LeftDepth)
                    : Value(Left, LeftDepth);
    R = generic ? Node(Right, Depth) : numeric ? NumberValue(Right, Depth) : Value(Right, Depth);
    if (!generic && (!L.Stable || !R.Stable)) {
      c.Domain = TCompare::TDomain::Generic;
      if (!LeftReady && L.Source != TOperand::TSource::Node) L = Node(Left, LeftDepth);
      if (R.Source != TOperand::TSource::Node) R = Node(Right, Depth);
    }
    if (c.Domain == TCompare::TDomain::Text) {
      const size_t partial = c.StringCompare ? static_cast<size_t>(std::max(c.PartialLength, 0)) : 0;
      if (matches && R.Source == TOperand::TSource::Constant && L.Stable) {
        c.Domain = TCompare::TDomain::Matches;
        c.Constant = R.ConstText;
        c.Prefix = partial;
        PrepareWordKey(c, L);
      } else if (collated && R.Source == TOperand::TSource::Constant && L.Source == TOperand::TSource::Record &&
                 L.Type == fldString) {
        c.Domain = TCompare::TDomain::Collated;
        c.Texts = TTextComparison(Context.LocaleID, partial, caseInsensitive);
        c.Texts.PrepareRight(R.ConstText);
        c.Texts.PrepareInPlace(static_cast<size_t>(L.Location.Size), L.CaseMap);
      } else {
        if (L.CaseMap != nullptr) L = Value(Left, LeftDepth);  // a mapped column serves only the above
        c.Texts = TTextComparison(Context.LocaleID, partial, caseInsensitive);
        if (R.Source == TOperand::TSource::Constant) c.Texts.PrepareRight(R.ConstText);
      }
    }
    const TKernels kernels = KernelsOf(c.Domain, c.Op, KnownOf(L), KnownOf(R));
    c.Fn = kernels.Compare;
    c.Test = kernels.Test;
    c.Leaf = kernels.Leaf;
    c.Finish = kernels.Finish;
    return c;
  }

  // The word key of a Matches comparison where the text lies in the record
  // with 8 bytes to read and the compared bytes fit (see TextMatches).
  static void PrepareWordKey(TCompare& C, const TOperand& L) {
    const size_t m = C.Constant.size();
    const bool prefix = C.Prefix != 0 && C.Prefix <= m;
    const size_t compared = prefix ? C.Prefix : m + 1;  // a whole text: its bytes and the terminator
    if (L.Source != TOperand::TSource::Record || L.CaseMap != nullptr || L.Location.Size < 8 || compared > 8) return;
    std::array<uint8_t, 8> key{}, mask{};
    std::memcpy(key.data(), C.Constant.data(), std::min(m, compared));
    std::fill_n(mask.begin(), compared, uint8_t{0xFF});
    std::memcpy(&C.Key, key.data(), sizeof C.Key);
    std::memcpy(&C.KeyMask, mask.data(), sizeof C.KeyMask);
    C.WordKey = true;
  }

  // ---- Nodes

  TOperand Unary(TExpToken& ANode, int32_t Depth) {
    TExpToken* operand = ANode.LeftExpToken();
    if (operand == nullptr) return General(ANode, Depth);
    if (ANode.TokenOperator == eoNOT) {
      TStep& step = NewStep(RunNot, ANode, Depth);
      step.Args.push_back(WordOperand(*operand, Depth + 1));
      return Computed(ANode, step);
    }
    TStep& step = NewStep(RunSign, ANode, Depth);
    step.Args.push_back(Node(*operand, Depth + 1));
    return Computed(ANode, step);
  }

  TOperand Chain(TExpToken& Top, int32_t Depth) {
    // The chain the walk follows: down left operands that are two-operand
    // nodes and point back to their parent; each needs both its operands.
    if (Top.LeftExpToken() == nullptr || Top.RightExpToken() == nullptr) return General(Top, Depth);
    std::vector<TExpToken*> spine{&Top};
    for (TExpToken* left = Top.LeftExpToken();
         IsTwoOperand(*left) && left->UpperExpToken == spine.back() && !ComparesRegister(*spine.back());
         left = left->LeftExpToken()) {
      if (left->LeftExpToken() == nullptr || left->RightExpToken() == nullptr) return General(Top, Depth);
      spine.push_back(left);
    }
    TStep& step = NewStep(RunChain, Top, Depth);
    step.Levels.resize(spine.size());
    for (size_t k = spine.size(); k-- > 0;) {
      TLevel& level = step.Levels[spine.size() - 1 - k];
      TExpToken& node = *spine[k];
      TExpToken& left = *node.LeftExpToken();
      const bool bottom = k + 1 == spine.size();
      level.Node = &node;
      if (!bottom) {  // the level below, written by the time this one runs
        level.Left.Node = &left;
        level.Left.Type = left.DataType;
        level.Left.Number = NumberOf(left.DataType);
      }
      // A comparison of integer operators below it reads them from a
      // register: they are a chain of their own, at the nesting they had in
      // this one.
      PrepareLevel(level, node, left, Depth + 1, !bottom, bottom && ComparesRegister(node) ? Depth : Depth + 1);
    }
    if (spine.size() == 1) step.Fn = RunSingle;
    return Computed(Top, step);
  }

  // A numeric comparison whose left operand is an integer operator: that
  // operator and the integer operators below it compute into a register
  // (see NumberValue) instead of passing their results up through the nodes.
  static bool ComparesRegister(const TExpToken& ANode) {
    const TExpToken* left = ANode.LeftExpToken();
    const TExpToken* right = ANode.RightExpToken();
    if (left == nullptr || right == nullptr || !IsComparisonOperator(ANode.TokenOperator) ||
        (ANode.TokenType != etBINARY && ANode.TokenOperator != eoEQ && ANode.TokenOperator != eoNE))
      return false;
    const TExpOperator op = left->TokenOperator;
    if (left->TokenType != etBINARY || !IsWholeType(left->DataType) ||
        (op != eoADD && op != eoSUB && op != eoMUL && op != eoMOD))
      return false;
    const TCompare::TDomain domain = DomainOf(ANode.TokenOperator, *left, *right, ANode.TokenType == etCOMPARE);
    return domain == TCompare::TDomain::Whole || domain == TCompare::TDomain::Float;
  }

  // `LeftDepth`: the nesting of the left operand where it is not ready.
  void PrepareLevel(TLevel& Level, TExpToken& ANode, TExpToken& ALeft, int32_t Depth, bool LeftReady,
                    int32_t LeftDepth) {
    TExpToken& right = *ANode.RightExpToken();
    const TExpOperator op = ANode.TokenOperator;
    if (ANode.TokenType == etBINARY && (op == eoAND || op == eoOR)) {
      if (!LeftReady) Level.Left = WordOperand(ALeft, LeftDepth);
      Level.Right = WordOperand(right, Depth);
      Level.Finish = FinishLogical;
      return;
    }
    if (IsComparisonOperator(op) && (ANode.TokenType == etBINARY || op == eoEQ || op == eoNE)) {
      Level.Compare = Comparison(op, ANode, ALeft, right, Depth, Level.Left, Level.Right, LeftReady, LeftDepth);
      Level.Finish = Level.Compare.Finish;
      return;
    }
    const bool arithmetic = op == eoADD || op == eoSUB || op == eoMUL || op == eoDIV || op == eoMOD;
    if (ANode.TokenType == etBINARY && arithmetic && ANode.DataType != fldBoolean) {
      const uint8_t a = ALeft.DataType, b = right.DataType;
      const bool whole = IsWholeType(a) && IsWholeType(b);
      if (whole || (IsNumberType(a) && IsNumberType(b) && op != eoMOD)) {
        TOperand l = LeftReady ? Level.Left : NumberValue(ALeft, LeftDepth);
        TOperand r = NumberValue(right, Depth);
        if (l.Stable && r.Stable) {
          Level.Left = l;
          Level.Right = r;
          Level.Result = NumberOf(ANode.DataType);
          Level.WholeArithmetic = whole && op != eoDIV;
          Level.Finish = ArithmeticKernel(whole, op, KnownOf(l), KnownOf(r));
          if (Level.WholeArithmetic) Level.Register = WholeLevelKernel(op, KnownOf(r), Level.Result);
          return;
        }
      }
    }
    if (!LeftReady) Level.Left = Node(ALeft, LeftDepth);
    Level.Right = Node(right, Depth);
    Level.Finish = FinishGeneric;
  }

  TOperand ExtBinary(TExpToken& ANode, int32_t Depth) {
    const int32_t count = ANode.ArgumentCount();
    for (int32_t i = 0; i < count; ++i)
      if (ANode.ArgumentAt(i) == nullptr) return General(ANode, Depth);  // the walk refuses it
    switch (ANode.TokenOperator) {
      case eoLIKE:
      case eoNOTLIKE: {
        const TExpToken* escape = ANode.ArgumentAt(2);
        if (count < 2 || (escape != nullptr && escape->TokenType != etCONST)) return General(ANode, Depth);
        TStep& step = NewStep(RunLike, ANode, Depth);
        step.Args.push_back(Value(*ANode.ArgumentAt(0), Depth + 1));
        step.Args.push_back(Value(*ANode.ArgumentAt(1), Depth + 1));
        if (escape != nullptr) {
          const std::string_view text = escape->StringValue();
          step.Escape = text.empty() ? 0 : text.front();
        }
        return Computed(ANode, step);
      }
      case eoIN:
      case eoNOTIN:
      case eoBETWEEN:
      case eoNOTBETWEEN: {
        const bool in = ANode.TokenOperator == eoIN || ANode.TokenOperator == eoNOTIN;
        if (count < (in ? 2 : 3)) return General(ANode, Depth);
        TExpToken& value = *ANode.ArgumentAt(0);
        const int32_t compared = in ? count : 3;  // BETWEEN reads its first three arguments
        auto opOf = [in](int32_t I) { return in ? eoEQ : (I == 1 ? eoGE : eoLE); };
        // The tested value is read from its node when any comparison is a general one.
        bool generic = false;
        for (int32_t i = 1; i < compared; ++i)
          generic = generic || DomainOf(opOf(i), value, *ANode.ArgumentAt(i), false) == TCompare::TDomain::Generic;
        TStep& step = NewStep(in ? RunIn : RunBetween, ANode, Depth);
        step.Args.resize(static_cast<size_t>(compared));
        step.Args[0] = generic ? Node(value, Depth + 1) : Value(value, Depth + 1);
        for (int32_t i = 1; i < compared; ++i) {
          step.Compares.push_back(Comparison(opOf(i), ANode, value, *ANode.ArgumentAt(i), Depth + 1, step.Args[0],
                                             step.Args[static_cast<size_t>(i)], true, Depth + 1));
          generic = generic || step.Compares.back().Domain == TCompare::TDomain::Generic;
        }
        if (generic || !step.Args[0].Stable) {
          // Then every comparison is a general one, on nodes.
          if (step.Args[0].Source != TOperand::TSource::Node) step.Args[0] = Node(value, Depth + 1);
          for (TCompare& c : step.Compares) {
            c.Domain = TCompare::TDomain::Generic;
            c.Fn = CompareGeneric;
            c.Test = nullptr;
            c.Leaf = nullptr;
          }
          for (int32_t i = 1; i < compared; ++i) {
            TOperand& item = step.Args[static_cast<size_t>(i)];
            if (item.Source != TOperand::TSource::Node) item = Node(*ANode.ArgumentAt(i), Depth + 1);
          }
        }
        return Computed(ANode, step);
      }
      default:  // sub-selects and unknown operators
        return General(ANode, Depth);
    }
  }

  TOperand Function(TExpToken& ANode, int32_t Depth) {
    const int32_t count = ANode.ArgumentCount();
    auto allPresent = [&](int32_t Needed) {
      if (count < Needed) return false;
      for (int32_t i = 0; i < count; ++i)
        if (ANode.ArgumentAt(i) == nullptr) return false;
      return true;
    };
    switch (ANode.TokenOperator) {
      case eoUPPER:
      case eoLOWER: {
        if (!allPresent(1)) return General(ANode, Depth);
        TExpToken& text = *ANode.ArgumentAt(0);
        TOperand argument = text.TokenType == etCONST ? Node(text, Depth + 1) : Value(text, Depth + 1);
        if (argument.Source == TOperand::TSource::Record && argument.Type != fldString) argument = Node(text, Depth + 1);
        if (!argument.Stable) return General(ANode, Depth);  // its type is copied into the node
        TStep& step = NewStep(RunCaseMap, ANode, Depth);
        step.Args.push_back(argument);
        step.CaseMap = &CaseMap(ANode.TokenOperator);
        TOperand result = Computed(ANode, step);
        result.TextLength = &step.TextLength;
        return result;
      }
      case eoLENGTH: {
        if (!allPresent(1)) return General(ANode, Depth);
        TStep& step = NewStep(RunLength, ANode, Depth);
        TExpToken& text = *ANode.ArgumentAt(0);
        step.Args.push_back(text.TokenType == etCONST ? Node(text, Depth + 1) : Value(text, Depth + 1));
        return Computed(ANode, step);
      }
      case eoCAST: {
        if (!allPresent(1)) return General(ANode, Depth);
        TStep& step = NewStep(RunCast, ANode, Depth);
        step.Args.push_back(Node(*ANode.ArgumentAt(0), Depth + 1));
        return Computed(ANode, step);
      }
      case eoCOALESCE: {
        if (!allPresent(1)) return General(ANode, Depth);
        TStep& step = NewStep(RunCoalesce, ANode, Depth);
        for (int32_t i = 0; i < count; ++i) step.Args.push_back(Node(*ANode.ArgumentAt(i), Depth + 1));
        return Computed(ANode, step);
      }
      case eoIF:
      case eoIFNULL: {
        if (!allPresent(3)) return General(ANode, Depth);
        TStep& step = NewStep(RunChoice, ANode, Depth);
        step.Args.push_back(ANode.TokenOperator == eoIF ? WordOperand(*ANode.ArgumentAt(0), Depth + 1)
                                                       : Value(*ANode.ArgumentAt(0), Depth + 1));
        step.Branches = {AddBranch(step, *ANode.ArgumentAt(1), Depth + 1),
                         AddBranch(step, *ANode.ArgumentAt(2), Depth + 1)};
        if (ANode.TokenOperator == eoIF) step.Tests.push_back(Test(step.Args.front()));
        return Computed(ANode, step);
      }
      case eoCASE: {
        if (!allPresent(2)) return General(ANode, Depth);
        TExpToken& options = *ANode.ArgumentAt(0);
        TExpToken& results = *ANode.ArgumentAt(1);
        const int32_t conditions = options.ArgumentCount();
        if (results.ArgumentCount() < conditions + 1) return General(ANode, Depth);  // the walk refuses it
        for (int32_t i = 0; i < conditions; ++i)
          if (options.ArgumentAt(i) == nullptr) return General(ANode, Depth);
        for (int32_t i = 0; i <= conditions; ++i)
          if (results.ArgumentAt(i) == nullptr) return General(ANode, Depth);
        TStep& step = NewStep(RunChoice, ANode, Depth);
        // The conditions and results are evaluated as CASE's own arguments.
        for (int32_t i = 0; i < conditions; ++i) step.Args.push_back(WordOperand(*options.ArgumentAt(i), Depth + 1));
        for (int32_t i = 0; i <= conditions; ++i) step.Branches.push_back(AddBranch(step, *results.ArgumentAt(i), Depth + 1));
        for (int32_t i = 0; i < conditions; ++i) step.Tests.push_back(Test(step.Args[static_cast<size_t>(i)]));
        return Computed(ANode, step);
      }
      default:
        return General(ANode, Depth);
    }
  }

  // ---- Predicates (once every step is built: they point into the steps)

  TPredicate& NewPredicate(TPredicateFn AFn) {
    Predicates.push_back(std::make_unique<TPredicate>());
    Predicates.back()->Fn = AFn;
    return *Predicates.back();
  }

  // The predicate of an operand read as a word: its step's own, or a leaf.
  const TPredicate* Test(const TOperand& O) {
    if (const TPredicate* p = Direct(O)) return p;
    TPredicate& leaf = NewPredicate(TestWord);
    leaf.Word = &O;
    return &leaf;
  }

  // The predicate that gives the word of the operand's step, if it has one.
  // Only where the node's buffer holds a word: the step writes none otherwise.
  const TPredicate* Direct(const TOperand& O) {
    const TStep* step = O.Step;
    if (step == nullptr || !O.Stable || step->Node->ValueBufferSize() < 2) return nullptr;
    if (step->Fn == RunSingle || step->Fn == RunChain) return ChainTest(*step, step->Levels.size() - 1);
    if (step->Fn == RunNot) {
      TPredicate& p = NewPredicate(TestNot);
      p.Left = Test(step->Args.front());
      p.Pure = p.Left->Pure;
      return &p;
    }
    if (step->Fn == RunBetween && step->Compares.size() == 2 && step->Compares[0].Test != nullptr &&
        step->Compares[1].Test != nullptr) {
      const bool pure = IsPure(step->Compares[0], step->Args[0], step->Args[1]) &&
                        IsPure(step->Compares[1], step->Args[0], step->Args[2]);
      auto constant = [](const TOperand& AO) { return AO.Source == TOperand::TSource::Constant && !AO.ConstNull; };
      const bool constants = pure && step->Compares[0].Domain == TCompare::TDomain::Whole &&
                             step->Compares[1].Domain == TCompare::TDomain::Whole &&
                             step->Args[0].Source == TOperand::TSource::Record && constant(step->Args[1]) &&
                             constant(step->Args[2]);
      TPredicate& p = NewPredicate(constants ? TestBetweenConstants : pure ? TestBetween<true> : TestBetween<false>);
      for (size_t i = 0; i < 3; ++i) p.Operands[i] = &step->Args[i];
      p.Compares[0] = &step->Compares[0];
      p.Compares[1] = &step->Compares[1];
      p.Negate = step->Node->TokenOperator == eoNOTBETWEEN;
      p.Pure = pure;
      return &p;
    }
    return nullptr;
  }

  // Level k of a chain and the levels below it: AND and OR levels over a
  // comparison at the bottom or any word operands.
  const TPredicate* ChainTest(const TStep& Step, size_t K) {
    const TLevel& level = Step.Levels[K];
    if (level.Node->ValueBufferSize() < 2) return nullptr;
    if (level.Finish == FinishLogical) {
      const TPredicate* left = K == 0 ? Test(level.Left) : ChainTest(Step, K - 1);
      if (left == nullptr) return nullptr;
      const TPredicate* right = Test(level.Right);
      const bool isAnd = level.Node->TokenOperator == eoAND;
      TPredicate& p = NewPredicate(right->Pure ? (isAnd ? TestLogicalPure<true> : TestLogicalPure<false>)
                                               : (isAnd ? TestLogical<true> : TestLogical<false>));
      p.Left = left;
      p.Right = right;
      p.Pure = left->Pure && right->Pure;
      return &p;
    }
    if (K == 0 && level.Compare.Leaf != nullptr && level.Finish == level.Compare.Finish) {
      TPredicate& p = NewPredicate(level.Compare.Leaf);
      p.Compares[0] = &level.Compare;
      p.Operands[0] = &level.Left;
      p.Operands[1] = &level.Right;
      p.Pure = IsPure(level.Compare, level.Left, level.Right);
      return &p;
    }
    return nullptr;
  }

  // A comparison that reads only columns in place and constants and cannot
  // fail (texts under a real locale are left out: they cost more than a jump).
  static bool IsPure(const TCompare& C, const TOperand& L, const TOperand& R) {
    using D = TCompare::TDomain;
    const bool domain = C.Domain == D::Whole || C.Domain == D::Float || C.Domain == D::MSecs ||
                        C.Domain == D::Truth || C.Domain == D::IsNull || C.Domain == D::Matches;
    return domain && L.Step == nullptr && R.Step == nullptr;
  }

  // Adds a branch of IF, IFNULL or CASE and gives its index in step.Args.
  int32_t AddBranch(TStep& Step, TExpToken& Branch, int32_t Depth) {
    const TExpToken& node = *Step.Node;
    const int32_t width = FixedWidthOf(node.DataType);
    const bool sameShape = (width > 0 || node.DataType == fldBcd) && Branch.DataType == node.DataType &&
                           Branch.DataSize() == node.DataSize() && node.DataSize() > 0;
    TOperand o = sameShape && Branch.TokenType == etFIELD ? Value(Branch, Depth) : Node(Branch, Depth);
    const bool byteCopy = sameShape && o.Stable &&
                          (o.Source != TOperand::TSource::Record || o.Location.Size == node.DataSize());
    Step.ByteCopy.resize(Step.Args.size(), 0);
    Step.Args.push_back(o);
    Step.ByteCopy.push_back(byteCopy ? 1 : 0);
    return static_cast<int32_t>(Step.Args.size()) - 1;
  }
};

TCompiledExpression::TCompiledExpression(TExpToken& Tree, const TEvaluationContext& Context)
    : FTree(Tree), FContext(Context) {
  FContext.Data = nullptr;
  FContext.Depth = 0;
  RefreshConstants();
}

TCompiledExpression::~TCompiledExpression() = default;

void TCompiledExpression::RefreshConstants() {
  if (FProgram != nullptr && FProgram->RefreshInPlace()) return;
  FProgram = std::make_unique<TProgram>(FTree, FContext, FProgram.get());
}

namespace {

// Evaluates the program for a record; gives the root's word where the root
// is a predicate (the word is also written into the root), else gives -1
// and the root holds the result.
[[gnu::always_inline]] inline int32_t RunProgram(TCompiledExpression::TProgram& Program, TExpToken& ARoot,
                                                 const void* AData) {
  Program.Expect(AData);
  TRun& run = Program.State;
  run.Record = static_cast<const uint8_t*>(AData);
  run.Context.Data = AData;
  if (const TPredicate* test = Program.RootTest) {
    const uint16_t word = Test(*test, run);
    ARoot.InvalidValue = false;
    ARoot.IsNull = false;
    if (ARoot.ValueBufferSize() < 2) return -1;  // no room for it: the root reads as 0
    std::memcpy(ARoot.Value(), &word, sizeof word);
    return word;
  }
  Run(Program.Root, run);
  return -1;
}

}  // namespace

void TCompiledExpression::Evaluate(const void* Data) { RunProgram(*FProgram, FTree, Data); }

bool TCompiledExpression::Matches(const void* Data) {
  const int32_t word = RunProgram(*FProgram, FTree, Data);
  if (word >= 0) return word != 0;
  return FTree.ValueAs<uint16_t>() != 0;
}

int32_t TCompiledExpression::GeneralNodeCount() const { return FProgram->GeneralCount; }

}  // namespace kelvor
