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
#include "foundation/text/calendar.h"
#include "foundation/text/collation.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

bool IsText(uint8_t t) { return t == fldString || t == fldBlob; }
bool IsWholeType(uint8_t t) { return t == fldSmallInt || t == fldInteger || t == fldWord || t == fldLargeInt; }
bool IsNumberType(uint8_t t) { return IsWholeType(t) || t == fldFloat; }
bool IsComparison(TExpOperator op) { return op >= eoEQ && op <= eoLE; }
bool IsTwoOperand(const TExpToken& node) { return node.TokenType == etBINARY || node.TokenType == etCOMPARE; }
bool IsNullConstant(const TExpToken& node) { return node.TokenType == etCONST && node.DataType == 0 && node.IsNull; }

// ---- Operands ------------------------------------------------------------------------

// How a number lies in its bytes.
enum class TNumber : uint8_t { None, Int16, UInt16, Int32, Int64, Double };

TNumber NumberOf(uint8_t type) {
  switch (type) {
    case fldSmallInt: return TNumber::Int16;
    case fldWord: return TNumber::UInt16;
    case fldInteger: case fldDate: case fldTime: return TNumber::Int32;
    case fldLargeInt: return TNumber::Int64;
    case fldFloat: case fldTimestamp: return TNumber::Double;
    default: return TNumber::None;
  }
}

// Bytes a fixed-size value of the type takes; 0 for texts, BLOBs, byte strings and BCD.
int32_t FixedWidthOf(uint8_t type) {
  if (type == fldBoolean) return 2;
  switch (NumberOf(type)) {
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

[[gnu::always_inline]] inline void Run(const TOperand& o, TRun& run) {
  if (o.Step != nullptr) o.Step->Fn(*o.Step, run);
}

// The source an operand is known to have where a kernel is chosen for it:
// the readers below then take it as given instead of looking.
enum class TKnown : uint8_t { Any, Node, Record, Constant, Register };

template <TKnown K>
[[gnu::always_inline]] inline TOperand::TSource SourceOf(const TOperand& o) {
  if constexpr (K == TKnown::Node) return TOperand::TSource::Node;
  if constexpr (K == TKnown::Record) return TOperand::TSource::Record;
  if constexpr (K == TKnown::Constant) return TOperand::TSource::Constant;
  if constexpr (K == TKnown::Register) return TOperand::TSource::Register;
  return o.Source;
}

TKnown KnownOf(const TOperand& o) {
  switch (o.Source) {
    case TOperand::TSource::Record: return TKnown::Record;
    case TOperand::TSource::Constant: return TKnown::Constant;
    case TOperand::TSource::Register: return TKnown::Register;
    default: return TKnown::Node;
  }
}

// Run for an operand of a known source: a column read in place or a
// constant has no step.
template <TKnown K>
[[gnu::always_inline]] inline void RunKnown(const TOperand& o, TRun& run) {
  if constexpr (K != TKnown::Record && K != TKnown::Constant) Run(o, run);
}

template <TKnown K = TKnown::Any>
[[gnu::always_inline]] inline bool IsNullOperand(const TOperand& o, const TRun& run) {
  switch (SourceOf<K>(o)) {
    case TOperand::TSource::Record:
      return o.Location.NullOffset >= 0 && run.Record[o.Location.NullOffset] == 0;
    case TOperand::TSource::Constant:
      return o.ConstNull;
    case TOperand::TSource::Register:
      return o.Step->RegisterNull;
    default:
      return o.Node->IsNull;
  }
}

template <typename T>
[[gnu::always_inline]] inline T Load(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

[[gnu::always_inline]] inline int64_t WholeAt(const uint8_t* p, TNumber number) {
  switch (number) {
    case TNumber::Int16: return Load<int16_t>(p);
    case TNumber::UInt16: return Load<uint16_t>(p);
    case TNumber::Int32: return Load<int32_t>(p);
    default: return Load<int64_t>(p);
  }
}

[[gnu::always_inline]] inline int64_t WholeOfNode(const TExpToken& node, TNumber number) {
  switch (number) {
    case TNumber::Int16: return node.ValueAs<int16_t>();
    case TNumber::UInt16: return node.ValueAs<uint16_t>();
    case TNumber::Int32: return node.ValueAs<int32_t>();
    default: return node.ValueAs<int64_t>();
  }
}

// An integer operand (smallint, integer, word, largeint, date, time).
template <TKnown K = TKnown::Any>
[[gnu::always_inline]] inline int64_t Whole(const TOperand& o, const TRun& run) {
  switch (SourceOf<K>(o)) {
    case TOperand::TSource::Record: return WholeAt(run.Record + o.Location.DataOffset, o.Number);
    case TOperand::TSource::Constant: return o.ConstWhole;
    case TOperand::TSource::Register: return o.Step->Register;
    default: return WholeOfNode(*o.Node, o.Number);
  }
}

// A number operand in extended precision (an integer or a float).
template <TKnown K = TKnown::Any>
[[gnu::always_inline]] inline long double Number(const TOperand& o, const TRun& run) {
  if (o.Number != TNumber::Double) return static_cast<long double>(Whole<K>(o, run));
  switch (SourceOf<K>(o)) {
    case TOperand::TSource::Record: return Load<double>(run.Record + o.Location.DataOffset);
    case TOperand::TSource::Constant: return o.ConstDouble;
    default: return o.Node->ValueAs<double>();
  }
}

// A date or timestamp operand in milliseconds (a date at its start).
[[gnu::always_inline]] inline long double MSecs(const TOperand& o, const TRun& run) {
  if (o.Type == fldDate) return static_cast<long double>(Whole(o, run)) * static_cast<long double>(kMSecsPerDay);
  return Number(o, run);
}

// The boolean word of an operand: its first two bytes.
[[gnu::always_inline]] inline uint16_t Word(const TOperand& o, const TRun& run) {
  switch (o.Source) {
    case TOperand::TSource::Record: return Load<uint16_t>(run.Record + o.Location.DataOffset);
    case TOperand::TSource::Constant: return o.ConstWord;
    default: return o.Node->ValueAs<uint16_t>();
  }
}

[[gnu::always_inline]] inline std::string_view RecordText(const TOperand& o, const TRun& run) {
  const auto* data = reinterpret_cast<const char*>(run.Record + o.Location.DataOffset);
  const auto size = static_cast<size_t>(o.Location.Size);
  const void* zero = std::memchr(data, 0, size);
  return {data, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - data) : size};
}

// A text operand as the operators read it: up to its terminator.
inline std::string_view Text(const TOperand& o, const TRun& run) {
  switch (o.Source) {
    case TOperand::TSource::Record: return RecordText(o, run);
    case TOperand::TSource::Constant: return o.ConstText;
    default:
      if (o.TextLength != nullptr && *o.TextLength >= 0)
        return {reinterpret_cast<const char*>(std::as_const(*o.Node).Value()), static_cast<size_t>(*o.TextLength)};
      return TextOfValue(*o.Node);
  }
}

// A text operand as the functions read it: up to its terminator within its size.
inline std::string_view StringOf(const TOperand& o, const TRun& run) {
  switch (o.Source) {
    case TOperand::TSource::Record: return RecordText(o, run);
    case TOperand::TSource::Constant: return o.ConstString;
    default: return o.Node->StringValue();
  }
}

// ---- Writing results -----------------------------------------------------------------

// A value stored in the node's buffer when it has room, as the operators store it.
template <typename T>
[[gnu::always_inline]] inline void StoreAs(TExpToken& node, const T& value) {
  if (node.ValueBufferSize() >= static_cast<int32_t>(sizeof(T))) std::memcpy(node.Value(), &value, sizeof(T));
}

[[gnu::always_inline]] inline void StoreBool(TExpToken& node, bool value) {
  if (node.ValueBufferSize() < 2) return;
  const uint16_t word = value ? 1 : 0;
  std::memcpy(node.Value(), &word, sizeof word);
}

// The evaluator's word store: the buffer is grown to hold it.
[[gnu::always_inline]] inline void PutWord(TExpToken& node, uint16_t word) {
  if (node.ValueBufferSize() < 2) node.SetDataSize(2);
  std::memcpy(node.Value(), &word, sizeof word);
}

void MakeNullNode(TExpToken& node) {
  node.IsNull = true;
  const int32_t count = std::min(node.DataSize(), node.ValueBufferSize());
  if (count > 0) std::memset(node.Value(), 0, static_cast<size_t>(count));
}

// What the tree walk does first on every node it evaluates.
inline TExpToken& Begin(const TStep& step) {
  step.Node->InvalidValue = false;
  step.Node->IsNull = false;
  return *step.Node;
}

// ---- Comparisons ---------------------------------------------------------------------

// The comparisons' rules for NULL operands; true when they decided `value`.
inline bool NullRule(TExpOperator op, bool leftNull, bool rightNull, bool& value) {
  if (!leftNull && !rightNull) return false;
  switch (op) {
    case eoEQ: value = leftNull && rightNull; break;
    case eoNE: value = !(leftNull && rightNull); break;
    case eoGT: case eoLT: value = false; break;
    default: value = leftNull && rightNull; break;
  }
  return true;
}

void CompareGeneric(const TCompare& c, const TOperand& l, const TOperand& r, TExpToken& result, const TRun& run) {
  if (c.StringCompare && IsText(l.Node->DataType)) {
    EvaluateStringCompare(c.Op, c.PartialLength, c.CaseInsensitive, run.Context.LocaleID, result, *r.Node, *l.Node);
  } else {
    EvaluateBinaryOperator(c.Op, *l.Node, *r.Node, result, run.Context.LocaleID);
  }
}

// Locale 0 orders texts by their bytes, so a text equals a constant k (no
// zero byte in it) when it has k's bytes and ends where k ends; the first
// `Prefix` characters are equal when the text has that many and they match
// k's. A record text is checked in place without looking for its end first.
inline bool TextMatches(const TCompare& c, const TOperand& l, const TRun& run) {
  const std::string_view k = c.Constant;
  const size_t m = k.size();
  const bool prefix = c.Prefix != 0 && c.Prefix <= m;
  const size_t n = prefix ? c.Prefix : m;
  if (l.Source == TOperand::TSource::Record) {
    const uint8_t* data = run.Record + l.Location.DataOffset;
    if (c.WordKey) return (Load<uint64_t>(data) & c.KeyMask) == c.Key;
    const auto size = static_cast<size_t>(l.Location.Size);
    if (n > size || (!prefix && m < size && data[m] != 0)) return false;
    if (l.CaseMap == nullptr) return std::memcmp(data, k.data(), n) == 0;
    const auto& map = *l.CaseMap;
    for (size_t i = 0; i < n; ++i)
      if (map[data[i]] != static_cast<unsigned char>(k[i])) return false;
    return true;
  }
  const std::string_view a = Text(l, run);
  if (prefix) return a.size() >= n && std::memcmp(a.data(), k.data(), n) == 0;
  return a == k;
}

// Whether `Op` holds between two numbers: the operators' order of values,
// in which a NaN is unordered (only <> holds).
template <TExpOperator Op, typename T>
[[gnu::always_inline]] inline bool Holds(T a, T b) {
  if constexpr (Op == eoEQ) return a == b;
  if constexpr (Op == eoNE) return !(a == b);
  if constexpr (Op == eoGT) return a > b;
  if constexpr (Op == eoLT) return a < b;
  if constexpr (Op == eoGE) return a >= b;
  return a <= b;
}

// The kernels, one per domain and operator, and for numbers per kind of
// operand source; Finish runs the right operand first (a chain level).
template <TCompare::TDomain D, TExpOperator Op, TKnown L, TKnown R>
struct TKernel {
  static void Compare(const TCompare& c, const TOperand& l, const TOperand& r, TExpToken& result, const TRun& run) {
    StoreBool(result, Test(c, l, r, run));
  }
  static bool Test(const TCompare& c, const TOperand& l, const TOperand& r, const TRun& run) {
    using TD = TCompare::TDomain;
    const bool leftNull = IsNullOperand<L>(l, run);
    bool value = false;
    if constexpr (D == TD::IsNull) {
      value = Op == eoEQ ? leftNull : !leftNull;
    } else if constexpr (D == TD::Text && Op != eoEQ && Op != eoNE) {
      // Texts are ordered whatever their null flags (a NULL text reads as "").
      value = OrderHolds(Op, OrderOfSign(c.Texts.Compare(Text(l, run), Text(r, run))));
    } else if (!NullRule(Op, leftNull, IsNullOperand<R>(r, run), value)) {
      if constexpr (D == TD::Whole) {
        value = Holds<Op>(Whole<L>(l, run), Whole<R>(r, run));
      } else if constexpr (D == TD::Float) {
        value = Holds<Op>(Number<L>(l, run), Number<R>(r, run));
      } else if constexpr (D == TD::MSecs) {
        value = Holds<Op>(MSecs(l, run), MSecs(r, run));
      } else if constexpr (D == TD::Matches) {
        value = TextMatches(c, l, run) == (Op == eoEQ);
      } else if constexpr (D == TD::Collated) {
        value = c.Texts.EqualInPlace(run.Record + l.Location.DataOffset, static_cast<size_t>(l.Location.Size)) ==
                (Op == eoEQ);
      } else if constexpr (D == TD::Truth) {
        const bool a = l.Type == fldBoolean ? Word(l, run) != 0 : Whole(l, run) != 0;
        const bool b = r.Type == fldBoolean ? Word(r, run) != 0 : Whole(r, run) != 0;
        value = (a == b) == (Op == eoEQ);
      } else if constexpr (Op == eoEQ || Op == eoNE) {
        value = c.Texts.Equal(Text(l, run), Text(r, run)) == (Op == eoEQ);
      } else {
        value = OrderHolds(Op, OrderOfSign(c.Texts.Compare(Text(l, run), Text(r, run))));
      }
    }
    return value;
  }
  static void Finish(const TLevel& level, TRun& run);
  static uint16_t Leaf(const TPredicate& p, TRun& run);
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
TKernels ByRight(TKnown r) {
  switch (r) {
    case TKnown::Node: return KernelsAs<D, Op, L, TKnown::Node>();
    case TKnown::Record: return KernelsAs<D, Op, L, TKnown::Record>();
    case TKnown::Constant: return KernelsAs<D, Op, L, TKnown::Constant>();
    case TKnown::Register: return KernelsAs<D, Op, L, TKnown::Register>();
    default: return KernelsAs<D, Op, L, TKnown::Any>();
  }
}

template <TCompare::TDomain D, TExpOperator Op>
TKernels BySources(TKnown l, TKnown r) {
  switch (l) {
    case TKnown::Node: return ByRight<D, Op, TKnown::Node>(r);
    case TKnown::Record: return ByRight<D, Op, TKnown::Record>(r);
    case TKnown::Constant: return ByRight<D, Op, TKnown::Constant>(r);
    case TKnown::Register: return ByRight<D, Op, TKnown::Register>(r);
    default: return ByRight<D, Op, TKnown::Any>(r);
  }
}

// Numbers get a kernel for their operands' sources; the rest look at them.
template <TCompare::TDomain D, TExpOperator Op>
TKernels ForOperator(TKnown l, TKnown r) {
  if constexpr (D == TCompare::TDomain::Whole || D == TCompare::TDomain::Float) return BySources<D, Op>(l, r);
  return KernelsAs<D, Op, TKnown::Any, TKnown::Any>();
}

template <TCompare::TDomain D>
TKernels ForDomain(TExpOperator op, TKnown l, TKnown r) {
  switch (op) {
    case eoEQ: return ForOperator<D, eoEQ>(l, r);
    case eoNE: return ForOperator<D, eoNE>(l, r);
    case eoGT: return ForOperator<D, eoGT>(l, r);
    case eoLT: return ForOperator<D, eoLT>(l, r);
    case eoGE: return ForOperator<D, eoGE>(l, r);
    default: return ForOperator<D, eoLE>(l, r);
  }
}

void FinishCompare(const TLevel& level, TRun& run);

TKernels KernelsOf(TCompare::TDomain domain, TExpOperator op, TKnown l, TKnown r) {
  using D = TCompare::TDomain;
  switch (domain) {
    case D::Whole: return ForDomain<D::Whole>(op, l, r);
    case D::Float: return ForDomain<D::Float>(op, l, r);
    case D::MSecs: return ForDomain<D::MSecs>(op, l, r);
    case D::Truth: return ForDomain<D::Truth>(op, l, r);
    case D::Text: return ForDomain<D::Text>(op, l, r);
    case D::Matches: return op == eoEQ ? KernelsAs<D::Matches, eoEQ, TKnown::Any, TKnown::Constant>()
                                       : KernelsAs<D::Matches, eoNE, TKnown::Any, TKnown::Constant>();
    case D::Collated: return op == eoEQ ? KernelsAs<D::Collated, eoEQ, TKnown::Record, TKnown::Constant>()
                                        : KernelsAs<D::Collated, eoNE, TKnown::Record, TKnown::Constant>();
    case D::IsNull: return ForDomain<D::IsNull>(op, l, r);
    default: return {CompareGeneric, FinishCompare, nullptr, nullptr};
  }
}

inline void Compare(const TCompare& c, const TOperand& l, const TOperand& r, TExpToken& result, const TRun& run) {
  c.Fn(c, l, r, result, run);
}

// ---- Chains of two-operand nodes -----------------------------------------------------

void FinishLogical(const TLevel& level, TRun& run) {
  TExpToken& node = *level.Node;
  const uint16_t word = Word(level.Left, run);
  const bool isAnd = node.TokenOperator == eoAND;
  if ((isAnd && word == 0) || (!isAnd && word != 0)) {
    PutWord(node, word);  // the deciding word passes on unchanged
    return;
  }
  Run(level.Right, run);
  StoreBool(node, Word(level.Right, run) != 0);
}

void FinishCompare(const TLevel& level, TRun& run) {
  Run(level.Right, run);
  Compare(level.Compare, level.Left, level.Right, *level.Node, run);
}

template <TCompare::TDomain D, TExpOperator Op, TKnown L, TKnown R>
void TKernel<D, Op, L, R>::Finish(const TLevel& level, TRun& run) {
  RunKnown<R>(level.Right, run);
  TKernel<D, Op, L, R>::Compare(level.Compare, level.Left, level.Right, *level.Node, run);
}

// ---- Predicates ------------------------------------------------------------------------

template <TCompare::TDomain D, TExpOperator Op, TKnown L, TKnown R>
uint16_t TKernel<D, Op, L, R>::Leaf(const TPredicate& p, TRun& run) {
  const TOperand& l = *p.Operands[0];
  const TOperand& r = *p.Operands[1];
  RunKnown<L>(l, run);
  RunKnown<R>(r, run);
  return Test(*p.Compares[0], l, r, run) ? 1 : 0;
}

inline uint16_t Test(const TPredicate& p, TRun& run) { return p.Fn(p, run); }

uint16_t TestWord(const TPredicate& p, TRun& run) {
  Run(*p.Word, run);
  return Word(*p.Word, run);
}

// As FinishLogical: the deciding word passes on unchanged.
template <bool IsAnd>
uint16_t TestLogical(const TPredicate& p, TRun& run) {
  const uint16_t word = Test(*p.Left, run);
  if (IsAnd ? word == 0 : word != 0) return word;
  return Test(*p.Right, run) != 0 ? 1 : 0;
}

// The same with a pure right operand, evaluated whatever the left gives.
template <bool IsAnd>
uint16_t TestLogicalPure(const TPredicate& p, TRun& run) {
  const uint16_t word = Test(*p.Left, run);
  const auto right = static_cast<uint16_t>(Test(*p.Right, run) != 0);
  if constexpr (IsAnd) return static_cast<uint16_t>(right & static_cast<uint16_t>(word != 0));
  return static_cast<uint16_t>(word | (right & static_cast<uint16_t>(word == 0)));
}

uint16_t TestNot(const TPredicate& p, TRun& run) { return Test(*p.Left, run) == 0 ? 1 : 0; }

// BETWEEN of an integer column read in place with two integer constants
// that are not NULL: what TestBetween gives, without a call per bound (a
// NULL column makes both bounds' comparisons false).
uint16_t TestBetweenConstants(const TPredicate& p, TRun& run) {
  const TOperand& value = *p.Operands[0];
  bool inside = false;
  if (!IsNullOperand<TKnown::Record>(value, run)) {
    const int64_t v = Whole<TKnown::Record>(value, run);
    inside = static_cast<bool>(static_cast<unsigned>(v >= p.Operands[1]->ConstWhole) &
                               static_cast<unsigned>(v <= p.Operands[2]->ConstWhole));
  }
  return inside != p.Negate ? 1 : 0;
}

// As RunBetween: all three operands first, the upper bound only when the
// lower holds (both when they are pure: the answer is the same).
template <bool Pure>
uint16_t TestBetween(const TPredicate& p, TRun& run) {
  for (const TOperand* operand : p.Operands) Run(*operand, run);
  const TCompare& low = *p.Compares[0];
  const TCompare& high = *p.Compares[1];
  bool inside;
  if constexpr (Pure) {
    inside = static_cast<bool>(static_cast<unsigned>(low.Test(low, *p.Operands[0], *p.Operands[1], run)) &
                               static_cast<unsigned>(high.Test(high, *p.Operands[0], *p.Operands[2], run)));
  } else {
    inside = low.Test(low, *p.Operands[0], *p.Operands[1], run) && high.Test(high, *p.Operands[0], *p.Operands[2], run);
  }
  return inside != p.Negate ? 1 : 0;
}

// An integer result, as wrapping bits, in the width of the node's type (a
// float or timestamp takes them as a signed number), as the operators store it.
[[gnu::always_inline]] inline void StoreWhole(TExpToken& node, uint64_t bits, TNumber result) {
  switch (result) {
    case TNumber::Int16:
    case TNumber::UInt16: StoreAs(node, static_cast<uint16_t>(bits)); break;
    case TNumber::Int32: StoreAs(node, static_cast<uint32_t>(bits)); break;
    case TNumber::Int64: StoreAs(node, bits); break;
    case TNumber::Double: StoreAs(node, static_cast<double>(static_cast<int64_t>(bits))); break;
    default: break;
  }
}

// A float result as the operators store it (see StoreFloatResult).
[[gnu::always_inline]] inline void StoreFloat(TExpToken& node, long double value, long double a, long double b,
                                              TNumber result) {
  const auto d = static_cast<double>(value);
  if (std::isnan(d) || std::isinf(d)) {
    StoreFloatResult(node, value, a, b);  // raises where the operators raise
    return;
  }
  if (result == TNumber::Double) StoreAs(node, d);
}

// Runs an arithmetic level's right operand; true when an operand is NULL,
// and then the NULL result is stored.
template <TKnown L, TKnown R>
[[gnu::always_inline]] inline bool NullArithmetic(const TLevel& level, TRun& run) {
  RunKnown<R>(level.Right, run);
  if (!IsNullOperand<L>(level.Left, run) && !IsNullOperand<R>(level.Right, run)) return false;
  StoreNullResult(*level.Node);
  return true;
}

template <TExpOperator Op, TKnown L, TKnown R>
void FinishWholeArithmetic(const TLevel& level, TRun& run) {
  if (NullArithmetic<L, R>(level, run)) return;
  TExpToken& node = *level.Node;
  const int64_t a = Whole<L>(level.Left, run), b = Whole<R>(level.Right, run);
  const auto ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  if constexpr (Op == eoADD) {
    StoreWhole(node, ua + ub, level.Result);
  } else if constexpr (Op == eoSUB) {
    StoreWhole(node, ua - ub, level.Result);
  } else if constexpr (Op == eoMUL) {
    StoreWhole(node, ua * ub, level.Result);
  } else if constexpr (Op == eoDIV) {
    if (b == 0) {
      node.IsNull = true;  // the buffer keeps its value
      return;
    }
    StoreFloat(node, static_cast<long double>(a) / b, a, b, level.Result);
  } else {  // eoMOD; x MOD -1 is 0 for every x
    if (b == 0) {
      node.IsNull = true;
      return;
    }
    StoreWhole(node, b == -1 ? 0 : static_cast<uint64_t>(a % b), level.Result);
  }
}

template <TExpOperator Op, TKnown L, TKnown R>
void FinishFloatArithmetic(const TLevel& level, TRun& run) {
  if (NullArithmetic<L, R>(level, run)) return;
  TExpToken& node = *level.Node;
  const long double a = Number<L>(level.Left, run), b = Number<R>(level.Right, run);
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
  StoreFloat(node, value, a, b, level.Result);
}

template <bool Whole, TExpOperator Op, TKnown L>
TLevelFn ArithmeticByRight(TKnown r) {
  switch (r) {
    case TKnown::Node: return Whole ? FinishWholeArithmetic<Op, L, TKnown::Node> : FinishFloatArithmetic<Op, L, TKnown::Node>;
    case TKnown::Record: return Whole ? FinishWholeArithmetic<Op, L, TKnown::Record> : FinishFloatArithmetic<Op, L, TKnown::Record>;
    case TKnown::Register: return Whole ? FinishWholeArithmetic<Op, L, TKnown::Register> : FinishFloatArithmetic<Op, L, TKnown::Register>;
    default: return Whole ? FinishWholeArithmetic<Op, L, TKnown::Constant> : FinishFloatArithmetic<Op, L, TKnown::Constant>;
  }
}

template <bool Whole, TExpOperator Op>
TLevelFn ArithmeticBySources(TKnown l, TKnown r) {
  switch (l) {
    case TKnown::Node: return ArithmeticByRight<Whole, Op, TKnown::Node>(r);
    case TKnown::Record: return ArithmeticByRight<Whole, Op, TKnown::Record>(r);
    case TKnown::Register: return ArithmeticByRight<Whole, Op, TKnown::Register>(r);
    default: return ArithmeticByRight<Whole, Op, TKnown::Constant>(r);
  }
}

// The kernel of an arithmetic level: integers (every operator) or numbers
// with a float among them (no MOD).
TLevelFn ArithmeticKernel(bool whole, TExpOperator op, TKnown l, TKnown r) {
  switch (op) {
    case eoADD: return whole ? ArithmeticBySources<true, eoADD>(l, r) : ArithmeticBySources<false, eoADD>(l, r);
    case eoSUB: return whole ? ArithmeticBySources<true, eoSUB>(l, r) : ArithmeticBySources<false, eoSUB>(l, r);
    case eoMUL: return whole ? ArithmeticBySources<true, eoMUL>(l, r) : ArithmeticBySources<false, eoMUL>(l, r);
    case eoDIV: return whole ? ArithmeticBySources<true, eoDIV>(l, r) : ArithmeticBySources<false, eoDIV>(l, r);
    default: return ArithmeticBySources<true, eoMOD>(l, r);
  }
}

// Any other two-operand node: the general routines on the two nodes, a
// concatenation sized by this record's operands first.
void FinishGeneric(const TLevel& level, TRun& run) {
  Run(level.Right, run);
  TExpToken& node = *level.Node;
  TExpToken& left = *level.Left.Node;
  TExpToken& right = *level.Right.Node;
  if (node.TokenType == etCOMPARE) {
    if (IsText(left.DataType)) {
      EvaluateStringCompare(node.TokenOperator, node.PartialLength, node.CaseInsensitive, run.Context.LocaleID, node,
                            right, left);
    } else {
      EvaluateBinaryOperator(node.TokenOperator, left, right, node, run.Context.LocaleID);
    }
    return;
  }
  if (node.TokenOperator == eoADD && IsText(left.DataType) && IsText(right.DataType)) {
    const int64_t size = static_cast<int64_t>(left.DataSize()) + right.DataSize() - 1;
    CheckTextResultSize(node, size);
    node.SetDataSize(static_cast<int32_t>(std::max<int64_t>(size, 1)));
    node.DataDecimals = 0;
  }
  EvaluateBinaryOperator(node.TokenOperator, left, right, node, run.Context.LocaleID);
}

// A two-operand node and the two-operand nodes down its left operands, run
// bottom-up as the tree walk does: the bottom's left operand, then each
// node's right operand and the node itself.
void RunChain(const TStep& step, TRun& run) {
  step.Node->InvalidValue = false;
  Run(step.Levels.front().Left, run);
  for (const TLevel& level : step.Levels) {
    level.Node->InvalidValue = false;
    level.Node->IsNull = false;
    level.Finish(level, run);
  }
}

// The same for a single two-operand node.
void RunSingle(const TStep& step, TRun& run) {
  const TLevel& level = step.Levels.front();
  Run(level.Left, run);
  level.Node->InvalidValue = false;
  level.Node->IsNull = false;
  level.Finish(level, run);
}

// An integer result as the node would hold it: wrapped to the width of its type.
[[gnu::always_inline]] inline int64_t Wrapped(uint64_t bits, TNumber result) {
  switch (result) {
    case TNumber::Int16: return static_cast<int16_t>(static_cast<uint16_t>(bits));
    case TNumber::UInt16: return static_cast<uint16_t>(bits);
    case TNumber::Int32: return static_cast<int32_t>(static_cast<uint32_t>(bits));
    default: return static_cast<int64_t>(bits);
  }
}

// A level of a chain of integer operators in a register, as
// FinishWholeArithmetic would leave it in the node: NULL when an operand is
// NULL or MOD divides by 0. The right operand is run even after a NULL.
template <TExpOperator Op, TKnown R, TNumber Result>
void WholeLevel(const TLevel& level, TRun& run, TWholeValue& v) {
  const TOperand& right = level.Right;
  RunKnown<R>(right, run);
  if (v.Null || IsNullOperand<R>(right, run)) {
    v.Null = true;
    return;
  }
  const int64_t b = Whole<R>(right, run);
  const auto ua = static_cast<uint64_t>(v.Value), ub = static_cast<uint64_t>(b);
  if constexpr (Op == eoADD) {
    v.Value = Wrapped(ua + ub, Result);
  } else if constexpr (Op == eoSUB) {
    v.Value = Wrapped(ua - ub, Result);
  } else if constexpr (Op == eoMUL) {
    v.Value = Wrapped(ua * ub, Result);
  } else {  // eoMOD; x MOD -1 is 0 for every x
    if (b == 0) {
      v.Null = true;
      return;
    }
    v.Value = b == -1 ? 0 : Wrapped(static_cast<uint64_t>(v.Value % b), Result);
  }
}

template <TExpOperator Op, TKnown R>
TWholeLevelFn WholeLevelByResult(TNumber result) {
  switch (result) {
    case TNumber::Int16: return WholeLevel<Op, R, TNumber::Int16>;
    case TNumber::UInt16: return WholeLevel<Op, R, TNumber::UInt16>;
    case TNumber::Int32: return WholeLevel<Op, R, TNumber::Int32>;
    default: return WholeLevel<Op, R, TNumber::Int64>;
  }
}

template <TExpOperator Op>
TWholeLevelFn WholeLevelBySource(TKnown r, TNumber result) {
  switch (r) {
    case TKnown::Record: return WholeLevelByResult<Op, TKnown::Record>(result);
    case TKnown::Constant: return WholeLevelByResult<Op, TKnown::Constant>(result);
    case TKnown::Register: return WholeLevelByResult<Op, TKnown::Register>(result);
    default: return WholeLevelByResult<Op, TKnown::Node>(result);
  }
}

// The register form of a level of integer arithmetic (not DIV).
TWholeLevelFn WholeLevelKernel(TExpOperator op, TKnown r, TNumber result) {
  switch (op) {
    case eoADD: return WholeLevelBySource<eoADD>(r, result);
    case eoSUB: return WholeLevelBySource<eoSUB>(r, result);
    case eoMUL: return WholeLevelBySource<eoMUL>(r, result);
    default: return WholeLevelBySource<eoMOD>(r, result);
  }
}

// A chain of integer operators on integers into the step's register, in the
// tree walk's order (see RunChain), giving what FinishWholeArithmetic would
// leave in the nodes; F: the source of the bottom level's left operand.
template <TKnown F>
void RunWholeRegister(const TStep& step, TRun& run) {
  const TOperand& first = step.Levels.front().Left;
  RunKnown<F>(first, run);
  TWholeValue v;
  v.Null = IsNullOperand<F>(first, run);
  if (!v.Null) v.Value = Whole<F>(first, run);
  for (const TLevel& level : step.Levels) level.Register(level, run, v);
  step.RegisterNull = v.Null;
  step.Register = v.Value;
}

TStepFn WholeRegisterKernel(TKnown first) {
  switch (first) {
    case TKnown::Record: return RunWholeRegister<TKnown::Record>;
    case TKnown::Constant: return RunWholeRegister<TKnown::Constant>;
    case TKnown::Register: return RunWholeRegister<TKnown::Register>;
    default: return RunWholeRegister<TKnown::Node>;
  }
}

// ---- Columns, constants, unary operators, predicates ---------------------------------

void RunColumn(const TStep& step, TRun& run) {
  TExpToken& node = Begin(step);
  const TOperand& where = step.Args.front();
  if (where.Source == TOperand::TSource::Record) {
    const TFieldLocation& l = where.Location;
    LoadFieldValue(node, {run.Record + l.DataOffset, l.Size, l.NullOffset >= 0 && run.Record[l.NullOffset] == 0});
  } else {
    LoadFieldValue(node, run.Context.FieldSource->FieldValue(run.Context.Data, node));
  }
}

void RunConstant(const TStep& step, TRun&) { step.Node->InvalidValue = false; }

void RunNot(const TStep& step, TRun& run) {
  TExpToken& node = Begin(step);
  const TOperand& operand = step.Args.front();
  Run(operand, run);
  PutWord(node, Word(operand, run) == 0 ? 1 : 0);
}

void RunSign(const TStep& step, TRun& run) {
  TExpToken& node = Begin(step);
  const TOperand& operand = step.Args.front();
  Run(operand, run);
  EvaluateUnaryOperator(node.TokenOperator, *operand.Node, node);
}

void RunLike(const TStep& step, TRun& run) {
  TExpToken& node = Begin(step);
  const TOperand& value = step.Args[0];
  const TOperand& pattern = step.Args[1];
  Run(value, run);
  Run(pattern, run);
  bool match = false;
  if (!IsNullOperand(value, run) && !IsNullOperand(pattern, run))
    match = MatchLikePattern(run.Context.LocaleID, StringOf(value, run), StringOf(pattern, run), step.Escape);
  if (node.TokenOperator == eoNOTLIKE) match = !match;
  PutWord(node, match ? 1 : 0);
}

void RunIn(const TStep& step, TRun& run) {
  TExpToken& node = Begin(step);
  const TOperand& value = step.Args[0];
  Run(value, run);
  PutWord(node, 0);
  for (size_t i = 1; i < step.Args.size(); ++i) {
    Run(step.Args[i], run);
    Compare(step.Compares[i - 1], value, step.Args[i], node, run);
    if (node.ValueAs<uint16_t>() != 0) break;
  }
  if (node.TokenOperator == eoNOTIN) PutWord(node, node.ValueAs<uint16_t>() == 0 ? 1 : 0);
  NormalizeBooleanWord(node);
}

void RunBetween(const TStep& step, TRun& run) {
  TExpToken& node = Begin(step);
  for (const TOperand& argument : step.Args) Run(argument, run);
  PutWord(node, 0);  // as the tree walk: nothing carried over where the bounds cannot be ordered
  Compare(step.Compares[0], step.Args[0], step.Args[1], node, run);
  if (node.ValueAs<uint16_t>() != 0) Compare(step.Compares[1], step.Args[0], step.Args[2], node, run);
  if (node.TokenOperator == eoNOTBETWEEN) PutWord(node, node.ValueAs<uint16_t>() == 0 ? 1 : 0);
  NormalizeBooleanWord(node);
}

// ---- Functions -------------------------------------------------------------------------

// UPPER and LOWER: the argument's value with its text mapped through the
// locale's table. A column read in place is copied and mapped in one pass.
void RunCaseMap(const TStep& step, TRun& run) {
  TExpToken& node = Begin(step);
  const TOperand& argument = step.Args.front();
  Run(argument, run);
  const auto& map = *step.CaseMap;
  if (argument.Source == TOperand::TSource::Record) {
    const std::string_view text = RecordText(argument, run);
    const TExpToken& column = *argument.Node;
    node.IsNull = IsNullOperand(argument, run);
    node.DataType = column.DataType;
    node.SubType = column.SubType;
    node.DataDecimals = column.DataDecimals;
    node.SetDataSize(static_cast<int32_t>(text.size()) + 1);
    uint8_t* out = node.Value();
    for (size_t i = 0; i < text.size(); ++i) out[i] = map[static_cast<unsigned char>(text[i])];
    out[text.size()] = 0;
    step.TextLength = static_cast<int32_t>(text.size());
    return;
  }
  node.CopyValue(*argument.Node);
  const size_t length = node.StringValue().size();
  uint8_t* text = node.Value();
  for (size_t i = 0; i < length; ++i) text[i] = map[text[i]];
  const bool terminated = static_cast<int64_t>(length) < node.ValueBufferSize() && text[length] == 0;
  step.TextLength = terminated ? static_cast<int32_t>(length) : -1;
}

void RunLength(const TStep& step, TRun& run) {
  TExpToken& node = Begin(step);
  const TOperand& argument = step.Args.front();
  Run(argument, run);
  const size_t length = StringOf(argument, run).size();
  node.SetIntegerValue(static_cast<int32_t>(std::min<size_t>(length, std::numeric_limits<int32_t>::max())));
}

// Puts the branch step.Args[index] into the node: by the CAST assignment, or
// by copying its bytes where it has the node's fixed-size type and size
// (which is all the assignment does then).
void Assign(const TStep& step, size_t index, TRun& run) {
  const TOperand& branch = step.Args[index];
  Run(branch, run);
  TExpToken& node = *step.Node;
  if (!step.ByteCopy[index]) {
    EvaluateCast(node, *branch.Node);
    return;
  }
  if (IsNullOperand(branch, run)) {
    MakeNullNode(node);
    return;
  }
  const int32_t size = node.DataSize();
  uint8_t* out = node.Value();
  if (branch.Source == TOperand::TSource::Record) {
    std::memcpy(out, run.Record + branch.Location.DataOffset, static_cast<size_t>(size));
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
inline size_t ChosenBranch(const TStep& step, TRun& run) {
  const size_t conditions = step.Branches.size() - 1;
  for (size_t i = 0; i < conditions; ++i) {
    bool holds;
    if (step.Tests.empty()) {  // IFNULL
      const TOperand& condition = step.Args[i];
      Run(condition, run);
      holds = IsNullOperand(condition, run);
    } else {
      holds = Test(*step.Tests[i], run) != 0;
    }
    if (holds) return static_cast<size_t>(step.Branches[i]);
  }
  return static_cast<size_t>(step.Branches.back());
}

void RunChoice(const TStep& step, TRun& run) {
  Begin(step);
  Assign(step, ChosenBranch(step, run), run);
}

// The same into the step's register, where every branch has the node's
// integer type and size (each is then copied as it is, see Assign): the
// chosen branch's value and null flag, the node untouched.
void RunChoiceRegister(const TStep& step, TRun& run) {
  size_t chosen;
  if (step.Branches.size() == 2 && !step.Tests.empty()) {
    // One condition (IF, CASE with one WHEN): the branch is picked by
    // arithmetic rather than a jump, which the processor cannot foresee
    // where the condition goes either way from record to record.
    const auto holds = static_cast<size_t>(Test(*step.Tests.front(), run) != 0);
    const auto first = static_cast<size_t>(step.Branches[0]), other = static_cast<size_t>(step.Branches[1]);
    chosen = other ^ ((first ^ other) & (0 - holds));
  } else {
    chosen = ChosenBranch(step, run);
  }
  const TOperand& branch = step.Args[chosen];
  Run(branch, run);
  step.RegisterNull = IsNullOperand(branch, run);
  step.Register = step.RegisterNull ? 0 : Whole(branch, run);
}

void RunCoalesce(const TStep& step, TRun& run) {
  TExpToken& node = Begin(step);
  for (const TOperand& argument : step.Args) {
    Run(argument, run);
    if (!argument.Node->IsNull) {
      EvaluateCast(node, *argument.Node);
      return;
    }
  }
  MakeNullNode(node);
}

void RunCast(const TStep& step, TRun& run) {
  TExpToken& node = Begin(step);
  Run(step.Args.front(), run);
  EvaluateCast(node, *step.Args.front().Node);
}

// The general tree walk for the node and its subtree, at the nesting the
// walk would have reached it.
void RunGeneral(const TStep& step, TRun& run) {
  run.Context.Depth = step.Depth - 1;
  EvaluateExpression(*step.Node, run.Context);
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
  std::array<unsigned char, 256> Upper{}, Lower{};
  uintptr_t LastRecord = 0;  // the address of the record evaluated last

  // Records mostly come at a steady stride (a block's records one after
  // another): the record that many strides ahead is asked into the cache
  // now, so that reading it later does not wait for memory. An address that
  // is not the next record's costs a wasted request, nothing more (a
  // prefetch never faults).
  static constexpr intptr_t kPrefetchStrides = 16;
  static constexpr intptr_t kLargestStride = 4096;
  [[gnu::always_inline]] void Expect(const void* data) {
    const auto at = reinterpret_cast<uintptr_t>(data);
    const auto stride = static_cast<intptr_t>(at - LastRecord);
    LastRecord = at;
    if (stride != 0 && stride > -kLargestStride && stride < kLargestStride)
      __builtin_prefetch(reinterpret_cast<const void*>(at + static_cast<uintptr_t>(stride * kPrefetchStrides)));
  }

  TProgram(TExpToken& tree, const TEvaluationContext& context) : Context(context) {
    State.Context = context;
    for (int c = 0; c < 256; ++c) {
      const auto byte = static_cast<unsigned char>(c);
      Upper[byte] = context.LocaleID == 0 ? AnsiUpperChar(byte) : LocaleUpperChar(context.LocaleID, byte);
      Lower[byte] = context.LocaleID == 0 ? AnsiLowerChar(byte) : LocaleLowerChar(context.LocaleID, byte);
    }
    Root = Node(tree, 1);
    RootTest = Direct(Root);
  }

  TStep& NewStep(TStepFn fn, TExpToken& node, int32_t depth) {
    Steps.push_back(std::make_unique<TStep>());
    TStep& step = *Steps.back();
    step.Fn = fn;
    step.Node = &node;
    step.Depth = depth;
    return step;
  }

  static TOperand Computed(TExpToken& node, TStep& step) {
    TOperand o;
    o.Node = &node;
    o.Step = &step;
    o.Type = node.DataType;
    o.Number = NumberOf(node.DataType);
    o.Stable = step.Fn != RunGeneral;
    return o;
  }

  TOperand General(TExpToken& node, int32_t depth) {
    ++GeneralCount;
    return Computed(node, NewStep(RunGeneral, node, depth));
  }

  // ---- Operands

  // A node operand: the node holds the value once its step has run.
  TOperand Node(TExpToken& node, int32_t depth) {
    if (depth > MaxEvaluationDepth) return General(node, depth);  // the walk refuses it there
    switch (node.TokenType) {
      case etCONST:
      case etTUPLE:
      case etNULL:
        return Computed(node, NewStep(RunConstant, node, depth));
      case etFIELD: {
        if (Context.FieldSource == nullptr) return General(node, depth);
        TStep& step = NewStep(RunColumn, node, depth);
        TOperand where;
        if (Context.FieldSource->FieldLocation(node, where.Location) && where.Location.Size >= 0 &&
            where.Location.DataOffset >= 0)
          where.Source = TOperand::TSource::Record;
        step.Args.push_back(where);
        return Computed(node, step);
      }
      case etUNARY: return Unary(node, depth);
      case etBINARY:
      case etCOMPARE: return Chain(node, depth);
      case etEXTBINARY: return ExtBinary(node, depth);
      case etFUNC: return Function(node, depth);
    }
    return General(node, depth);  // an unknown kind: the walk refuses it
  }

  // A constant as its node holds it now.
  static TOperand Constant(TExpToken& node) {
    TOperand o;
    o.Node = &node;
    o.Source = TOperand::TSource::Constant;
    o.Type = node.DataType;
    o.Number = NumberOf(node.DataType);
    o.ConstNull = node.IsNull;
    o.ConstWord = node.ValueAs<uint16_t>();
    if (o.Number == TNumber::Double)
      o.ConstDouble = node.ValueAs<double>();
    else if (o.Number != TNumber::None)
      o.ConstWhole = WholeOfNode(node, o.Number);
    o.ConstText = TextOfValue(node);
    o.ConstString = node.StringValue();
    return o;
  }

  // An operand a prepared operation reads itself: a constant's values, a
  // column in place where it lies in the record in the node's own type (a
  // text up to its terminator, a fixed-size value of its full width), any
  // other node through its step.
  TOperand Value(TExpToken& node, int32_t depth) {
    if (depth > MaxEvaluationDepth) return Node(node, depth);
    if (node.TokenType == etCONST) return Constant(node);
    TFieldLocation location;
    if (node.TokenType == etFIELD && Context.FieldSource != nullptr &&
        Context.FieldSource->FieldLocation(node, location) && location.Size > 0 && location.DataOffset >= 0) {
      const int32_t width = FixedWidthOf(node.DataType);
      if (node.DataType == fldString || (width > 0 && node.DataSize() == location.Size && location.Size >= width)) {
        TOperand o;
        o.Node = &node;
        o.Source = TOperand::TSource::Record;
        o.Location = location;
        o.Type = node.DataType;
        o.Number = NumberOf(node.DataType);
        return o;
      }
    }
    return Node(node, depth);
  }

  // An operand only the numeric kernels read: as Value gives it, but a
  // chain of integer operators on integers (in an integer type) computes
  // into its step's register instead of its nodes.
  TOperand NumberValue(TExpToken& node, int32_t depth) {
    TOperand o = Value(node, depth);
    TStep* step = o.Step;
    if (step == nullptr || !IsWholeType(node.DataType)) return o;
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
  TOperand MappedColumn(TExpToken& node, int32_t depth) {
    if (node.TokenType == etFUNC && (node.TokenOperator == eoUPPER || node.TokenOperator == eoLOWER) &&
        node.ArgumentCount() == 1 && node.ArgumentAt(0) != nullptr && node.ArgumentAt(0)->TokenType == etFIELD &&
        node.ArgumentAt(0)->DataType == fldString && depth + 1 <= MaxEvaluationDepth) {
      TOperand column = Value(*node.ArgumentAt(0), depth + 1);
      const auto& map = node.TokenOperator == eoUPPER ? Upper : Lower;
      if (column.Source == TOperand::TSource::Record && MapKeepsEnds(map)) {
        column.Node = &node;
        column.Type = node.DataType;
        column.CaseMap = &map;
        return column;
      }
    }
    return Value(node, depth);
  }

  // No byte but the terminator maps to the terminator.
  static bool MapKeepsEnds(const std::array<unsigned char, 256>& map) {
    for (int c = 1; c < 256; ++c)
      if (map[static_cast<size_t>(c)] == 0) return false;
    return true;
  }

  // An operand read as a boolean word: in place only when two bytes of it lie there.
  TOperand WordOperand(TExpToken& node, int32_t depth) {
    TOperand o = Value(node, depth);
    if (o.Source == TOperand::TSource::Record && (o.Type == fldString || o.Location.Size < 2)) o = Node(node, depth);
    return o;
  }

  // ---- Comparisons

  // How `op` compares the two nodes, from their types (see TCompare).
  static TCompare::TDomain DomainOf(TExpOperator op, const TExpToken& left, const TExpToken& right,
                                    bool stringCompare) {
    using D = TCompare::TDomain;
    const uint8_t a = left.DataType, b = right.DataType;
    const bool equality = op == eoEQ || op == eoNE;
    if (stringCompare) {
      // A folded string comparison: texts with the partial length and case flag.
      if (!equality || !IsText(a)) return D::Generic;
      if (IsNullConstant(right)) return D::IsNull;
      return IsText(b) ? D::Text : D::Generic;
    }
    if (equality && IsNullConstant(right)) return D::IsNull;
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

  // Prepares the comparison `op` of `left` with `right` and their operands
  // (`l` already prepared when `leftReady`); the generic domain reads both
  // from their nodes, and so do operands whose type may change.
  TCompare Comparison(TExpOperator op, const TExpToken& shape, TExpToken& left, TExpToken& right, int32_t depth,
                      TOperand& l, TOperand& r, bool leftReady, int32_t leftDepth) {
    TCompare c;
    c.Op = op;
    c.StringCompare = shape.TokenType == etCOMPARE;
    c.PartialLength = shape.PartialLength;
    c.CaseInsensitive = shape.CaseInsensitive;
    c.Domain = DomainOf(op, left, right, c.StringCompare);
    const bool generic = c.Domain == TCompare::TDomain::Generic;
    const bool caseInsensitive = c.StringCompare && c.CaseInsensitive;
    const bool withConstant = c.Domain == TCompare::TDomain::Text && (op == eoEQ || op == eoNE) &&
                              right.TokenType == etCONST;
    const bool matches = withConstant && Context.LocaleID == 0 && !caseInsensitive;
    const bool collated = withConstant && Context.LocaleID != 0;
    using D = TCompare::TDomain;
    const bool numeric = c.Domain == D::Whole || c.Domain == D::Float || c.Domain == D::Truth;
    if (!leftReady)
      l = generic   ? Node(left, leftDepth)
          : matches || collated ? MappedColumn(left, leftDepth)
          : numeric ? NumberValue(left, leftDepth)
                    : Value(left, leftDepth);
    r = generic ? Node(right, depth) : numeric ? NumberValue(right, depth) : Value(right, depth);
    if (!generic && (!l.Stable || !r.Stable)) {
      c.Domain = TCompare::TDomain::Generic;
      if (!leftReady && l.Source != TOperand::TSource::Node) l = Node(left, leftDepth);
      if (r.Source != TOperand::TSource::Node) r = Node(right, depth);
    }
    if (c.Domain == TCompare::TDomain::Text) {
      const size_t partial = c.StringCompare ? static_cast<size_t>(std::max(c.PartialLength, 0)) : 0;
      if (matches && r.Source == TOperand::TSource::Constant && l.Stable) {
        c.Domain = TCompare::TDomain::Matches;
        c.Constant = r.ConstText;
        c.Prefix = partial;
        PrepareWordKey(c, l);
      } else if (collated && r.Source == TOperand::TSource::Constant && l.Source == TOperand::TSource::Record &&
                 l.Type == fldString) {
        c.Domain = TCompare::TDomain::Collated;
        c.Texts = TTextComparison(Context.LocaleID, partial, caseInsensitive);
        c.Texts.PrepareRight(r.ConstText);
        c.Texts.PrepareInPlace(static_cast<size_t>(l.Location.Size), l.CaseMap);
      } else {
        if (l.CaseMap != nullptr) l = Value(left, leftDepth);  // a mapped column serves only the above
        c.Texts = TTextComparison(Context.LocaleID, partial, caseInsensitive);
        if (r.Source == TOperand::TSource::Constant) c.Texts.PrepareRight(r.ConstText);
      }
    }
    const TKernels kernels = KernelsOf(c.Domain, c.Op, KnownOf(l), KnownOf(r));
    c.Fn = kernels.Compare;
    c.Test = kernels.Test;
    c.Leaf = kernels.Leaf;
    c.Finish = kernels.Finish;
    return c;
  }

  // The word key of a Matches comparison where the text lies in the record
  // with 8 bytes to read and the compared bytes fit (see TextMatches).
  static void PrepareWordKey(TCompare& c, const TOperand& l) {
    const size_t m = c.Constant.size();
    const bool prefix = c.Prefix != 0 && c.Prefix <= m;
    const size_t compared = prefix ? c.Prefix : m + 1;  // a whole text: its bytes and the terminator
    if (l.Source != TOperand::TSource::Record || l.CaseMap != nullptr || l.Location.Size < 8 || compared > 8) return;
    std::array<uint8_t, 8> key{}, mask{};
    std::memcpy(key.data(), c.Constant.data(), std::min(m, compared));
    std::fill_n(mask.begin(), compared, uint8_t{0xFF});
    std::memcpy(&c.Key, key.data(), sizeof c.Key);
    std::memcpy(&c.KeyMask, mask.data(), sizeof c.KeyMask);
    c.WordKey = true;
  }

  // ---- Nodes

  TOperand Unary(TExpToken& node, int32_t depth) {
    TExpToken* operand = node.LeftExpToken();
    if (operand == nullptr) return General(node, depth);
    if (node.TokenOperator == eoNOT) {
      TStep& step = NewStep(RunNot, node, depth);
      step.Args.push_back(WordOperand(*operand, depth + 1));
      return Computed(node, step);
    }
    TStep& step = NewStep(RunSign, node, depth);
    step.Args.push_back(Node(*operand, depth + 1));
    return Computed(node, step);
  }

  TOperand Chain(TExpToken& top, int32_t depth) {
    // The chain the walk follows: down left operands that are two-operand
    // nodes and point back to their parent; each needs both its operands.
    if (top.LeftExpToken() == nullptr || top.RightExpToken() == nullptr) return General(top, depth);
    std::vector<TExpToken*> spine{&top};
    for (TExpToken* left = top.LeftExpToken();
         IsTwoOperand(*left) && left->UpperExpToken == spine.back() && !ComparesRegister(*spine.back());
         left = left->LeftExpToken()) {
      if (left->LeftExpToken() == nullptr || left->RightExpToken() == nullptr) return General(top, depth);
      spine.push_back(left);
    }
    TStep& step = NewStep(RunChain, top, depth);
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
      PrepareLevel(level, node, left, depth + 1, !bottom, bottom && ComparesRegister(node) ? depth : depth + 1);
    }
    if (spine.size() == 1) step.Fn = RunSingle;
    return Computed(top, step);
  }

  // A numeric comparison whose left operand is an integer operator: that
  // operator and the integer operators below it compute into a register
  // (see NumberValue) instead of passing their results up through the nodes.
  static bool ComparesRegister(const TExpToken& node) {
    const TExpToken* left = node.LeftExpToken();
    const TExpToken* right = node.RightExpToken();
    if (left == nullptr || right == nullptr || !IsComparison(node.TokenOperator) ||
        (node.TokenType != etBINARY && node.TokenOperator != eoEQ && node.TokenOperator != eoNE))
      return false;
    const TExpOperator op = left->TokenOperator;
    if (left->TokenType != etBINARY || !IsWholeType(left->DataType) ||
        (op != eoADD && op != eoSUB && op != eoMUL && op != eoMOD))
      return false;
    const TCompare::TDomain domain = DomainOf(node.TokenOperator, *left, *right, node.TokenType == etCOMPARE);
    return domain == TCompare::TDomain::Whole || domain == TCompare::TDomain::Float;
  }

  // `leftDepth`: the nesting of the left operand where it is not ready.
  void PrepareLevel(TLevel& level, TExpToken& node, TExpToken& left, int32_t depth, bool leftReady,
                    int32_t leftDepth) {
    TExpToken& right = *node.RightExpToken();
    const TExpOperator op = node.TokenOperator;
    if (node.TokenType == etBINARY && (op == eoAND || op == eoOR)) {
      if (!leftReady) level.Left = WordOperand(left, leftDepth);
      level.Right = WordOperand(right, depth);
      level.Finish = FinishLogical;
      return;
    }
    if (IsComparison(op) && (node.TokenType == etBINARY || op == eoEQ || op == eoNE)) {
      level.Compare = Comparison(op, node, left, right, depth, level.Left, level.Right, leftReady, leftDepth);
      level.Finish = level.Compare.Finish;
      return;
    }
    const bool arithmetic = op == eoADD || op == eoSUB || op == eoMUL || op == eoDIV || op == eoMOD;
    if (node.TokenType == etBINARY && arithmetic && node.DataType != fldBoolean) {
      const uint8_t a = left.DataType, b = right.DataType;
      const bool whole = IsWholeType(a) && IsWholeType(b);
      if (whole || (IsNumberType(a) && IsNumberType(b) && op != eoMOD)) {
        TOperand l = leftReady ? level.Left : NumberValue(left, leftDepth);
        TOperand r = NumberValue(right, depth);
        if (l.Stable && r.Stable) {
          level.Left = l;
          level.Right = r;
          level.Result = NumberOf(node.DataType);
          level.WholeArithmetic = whole && op != eoDIV;
          level.Finish = ArithmeticKernel(whole, op, KnownOf(l), KnownOf(r));
          if (level.WholeArithmetic) level.Register = WholeLevelKernel(op, KnownOf(r), level.Result);
          return;
        }
      }
    }
    if (!leftReady) level.Left = Node(left, leftDepth);
    level.Right = Node(right, depth);
    level.Finish = FinishGeneric;
  }

  TOperand ExtBinary(TExpToken& node, int32_t depth) {
    const int32_t count = node.ArgumentCount();
    for (int32_t i = 0; i < count; ++i)
      if (node.ArgumentAt(i) == nullptr) return General(node, depth);  // the walk refuses it
    switch (node.TokenOperator) {
      case eoLIKE:
      case eoNOTLIKE: {
        const TExpToken* escape = node.ArgumentAt(2);
        if (count < 2 || (escape != nullptr && escape->TokenType != etCONST)) return General(node, depth);
        TStep& step = NewStep(RunLike, node, depth);
        step.Args.push_back(Value(*node.ArgumentAt(0), depth + 1));
        step.Args.push_back(Value(*node.ArgumentAt(1), depth + 1));
        if (escape != nullptr) {
          const std::string_view text = escape->StringValue();
          step.Escape = text.empty() ? 0 : text.front();
        }
        return Computed(node, step);
      }
      case eoIN:
      case eoNOTIN:
      case eoBETWEEN:
      case eoNOTBETWEEN: {
        const bool in = node.TokenOperator == eoIN || node.TokenOperator == eoNOTIN;
        if (count < (in ? 2 : 3)) return General(node, depth);
        TExpToken& value = *node.ArgumentAt(0);
        const int32_t compared = in ? count : 3;  // BETWEEN reads its first three arguments
        auto opOf = [in](int32_t i) { return in ? eoEQ : (i == 1 ? eoGE : eoLE); };
        // The tested value is read from its node when any comparison is a general one.
        bool generic = false;
        for (int32_t i = 1; i < compared; ++i)
          generic = generic || DomainOf(opOf(i), value, *node.ArgumentAt(i), false) == TCompare::TDomain::Generic;
        TStep& step = NewStep(in ? RunIn : RunBetween, node, depth);
        step.Args.resize(static_cast<size_t>(compared));
        step.Args[0] = generic ? Node(value, depth + 1) : Value(value, depth + 1);
        for (int32_t i = 1; i < compared; ++i) {
          step.Compares.push_back(Comparison(opOf(i), node, value, *node.ArgumentAt(i), depth + 1, step.Args[0],
                                             step.Args[static_cast<size_t>(i)], true, depth + 1));
          generic = generic || step.Compares.back().Domain == TCompare::TDomain::Generic;
        }
        if (generic || !step.Args[0].Stable) {
          // Then every comparison is a general one, on nodes.
          if (step.Args[0].Source != TOperand::TSource::Node) step.Args[0] = Node(value, depth + 1);
          for (TCompare& c : step.Compares) {
            c.Domain = TCompare::TDomain::Generic;
            c.Fn = CompareGeneric;
            c.Test = nullptr;
            c.Leaf = nullptr;
          }
          for (int32_t i = 1; i < compared; ++i) {
            TOperand& item = step.Args[static_cast<size_t>(i)];
            if (item.Source != TOperand::TSource::Node) item = Node(*node.ArgumentAt(i), depth + 1);
          }
        }
        return Computed(node, step);
      }
      default:  // sub-selects and unknown operators
        return General(node, depth);
    }
  }

  TOperand Function(TExpToken& node, int32_t depth) {
    const int32_t count = node.ArgumentCount();
    auto allPresent = [&](int32_t needed) {
      if (count < needed) return false;
      for (int32_t i = 0; i < count; ++i)
        if (node.ArgumentAt(i) == nullptr) return false;
      return true;
    };
    switch (node.TokenOperator) {
      case eoUPPER:
      case eoLOWER: {
        if (!allPresent(1)) return General(node, depth);
        TExpToken& text = *node.ArgumentAt(0);
        TOperand argument = text.TokenType == etCONST ? Node(text, depth + 1) : Value(text, depth + 1);
        if (argument.Source == TOperand::TSource::Record && argument.Type != fldString) argument = Node(text, depth + 1);
        if (!argument.Stable) return General(node, depth);  // its type is copied into the node
        TStep& step = NewStep(RunCaseMap, node, depth);
        step.Args.push_back(argument);
        step.CaseMap = node.TokenOperator == eoUPPER ? &Upper : &Lower;
        TOperand result = Computed(node, step);
        result.TextLength = &step.TextLength;
        return result;
      }
      case eoLENGTH: {
        if (!allPresent(1)) return General(node, depth);
        TStep& step = NewStep(RunLength, node, depth);
        TExpToken& text = *node.ArgumentAt(0);
        step.Args.push_back(text.TokenType == etCONST ? Node(text, depth + 1) : Value(text, depth + 1));
        return Computed(node, step);
      }
      case eoCAST: {
        if (!allPresent(1)) return General(node, depth);
        TStep& step = NewStep(RunCast, node, depth);
        step.Args.push_back(Node(*node.ArgumentAt(0), depth + 1));
        return Computed(node, step);
      }
      case eoCOALESCE: {
        if (!allPresent(1)) return General(node, depth);
        TStep& step = NewStep(RunCoalesce, node, depth);
        for (int32_t i = 0; i < count; ++i) step.Args.push_back(Node(*node.ArgumentAt(i), depth + 1));
        return Computed(node, step);
      }
      case eoIF:
      case eoIFNULL: {
        if (!allPresent(3)) return General(node, depth);
        TStep& step = NewStep(RunChoice, node, depth);
        step.Args.push_back(node.TokenOperator == eoIF ? WordOperand(*node.ArgumentAt(0), depth + 1)
                                                       : Value(*node.ArgumentAt(0), depth + 1));
        step.Branches = {AddBranch(step, *node.ArgumentAt(1), depth + 1),
                         AddBranch(step, *node.ArgumentAt(2), depth + 1)};
        if (node.TokenOperator == eoIF) step.Tests.push_back(Test(step.Args.front()));
        return Computed(node, step);
      }
      case eoCASE: {
        if (!allPresent(2)) return General(node, depth);
        TExpToken& options = *node.ArgumentAt(0);
        TExpToken& results = *node.ArgumentAt(1);
        const int32_t conditions = options.ArgumentCount();
        if (results.ArgumentCount() < conditions + 1) return General(node, depth);  // the walk refuses it
        for (int32_t i = 0; i < conditions; ++i)
          if (options.ArgumentAt(i) == nullptr) return General(node, depth);
        for (int32_t i = 0; i <= conditions; ++i)
          if (results.ArgumentAt(i) == nullptr) return General(node, depth);
        TStep& step = NewStep(RunChoice, node, depth);
        // The conditions and results are evaluated as CASE's own arguments.
        for (int32_t i = 0; i < conditions; ++i) step.Args.push_back(WordOperand(*options.ArgumentAt(i), depth + 1));
        for (int32_t i = 0; i <= conditions; ++i) step.Branches.push_back(AddBranch(step, *results.ArgumentAt(i), depth + 1));
        for (int32_t i = 0; i < conditions; ++i) step.Tests.push_back(Test(step.Args[static_cast<size_t>(i)]));
        return Computed(node, step);
      }
      default:
        return General(node, depth);
    }
  }

  // ---- Predicates (once every step is built: they point into the steps)

  TPredicate& NewPredicate(TPredicateFn fn) {
    Predicates.push_back(std::make_unique<TPredicate>());
    Predicates.back()->Fn = fn;
    return *Predicates.back();
  }

  // The predicate of an operand read as a word: its step's own, or a leaf.
  const TPredicate* Test(const TOperand& o) {
    if (const TPredicate* p = Direct(o)) return p;
    TPredicate& leaf = NewPredicate(TestWord);
    leaf.Word = &o;
    return &leaf;
  }

  // The predicate that gives the word of the operand's step, if it has one.
  // Only where the node's buffer holds a word: the step writes none otherwise.
  const TPredicate* Direct(const TOperand& o) {
    const TStep* step = o.Step;
    if (step == nullptr || !o.Stable || step->Node->ValueBufferSize() < 2) return nullptr;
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
      auto constant = [](const TOperand& o) { return o.Source == TOperand::TSource::Constant && !o.ConstNull; };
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
  const TPredicate* ChainTest(const TStep& step, size_t k) {
    const TLevel& level = step.Levels[k];
    if (level.Node->ValueBufferSize() < 2) return nullptr;
    if (level.Finish == FinishLogical) {
      const TPredicate* left = k == 0 ? Test(level.Left) : ChainTest(step, k - 1);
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
    if (k == 0 && level.Compare.Leaf != nullptr && level.Finish == level.Compare.Finish) {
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
  static bool IsPure(const TCompare& c, const TOperand& l, const TOperand& r) {
    using D = TCompare::TDomain;
    const bool domain = c.Domain == D::Whole || c.Domain == D::Float || c.Domain == D::MSecs ||
                        c.Domain == D::Truth || c.Domain == D::IsNull || c.Domain == D::Matches;
    return domain && l.Step == nullptr && r.Step == nullptr;
  }

  // Adds a branch of IF, IFNULL or CASE and gives its index in step.Args.
  int32_t AddBranch(TStep& step, TExpToken& branch, int32_t depth) {
    const TExpToken& node = *step.Node;
    const int32_t width = FixedWidthOf(node.DataType);
    const bool sameShape = (width > 0 || node.DataType == fldBcd) && branch.DataType == node.DataType &&
                           branch.DataSize() == node.DataSize() && node.DataSize() > 0;
    TOperand o = sameShape && branch.TokenType == etFIELD ? Value(branch, depth) : Node(branch, depth);
    const bool byteCopy = sameShape && o.Stable &&
                          (o.Source != TOperand::TSource::Record || o.Location.Size == node.DataSize());
    step.ByteCopy.resize(step.Args.size(), 0);
    step.Args.push_back(o);
    step.ByteCopy.push_back(byteCopy ? 1 : 0);
    return static_cast<int32_t>(step.Args.size()) - 1;
  }
};

TCompiledExpression::TCompiledExpression(TExpToken& Tree, const TEvaluationContext& Context)
    : FTree(Tree), FContext(Context) {
  FContext.Data = nullptr;
  FContext.Depth = 0;
  RefreshConstants();
}

TCompiledExpression::~TCompiledExpression() = default;

void TCompiledExpression::RefreshConstants() { FProgram = std::make_unique<TProgram>(FTree, FContext); }

namespace {

// Evaluates the program for a record; gives the root's word where the root
// is a predicate (the word is also written into the root), else gives -1
// and the root holds the result.
[[gnu::always_inline]] inline int32_t RunProgram(TCompiledExpression::TProgram& program, TExpToken& root,
                                                 const void* data) {
  program.Expect(data);
  TRun& run = program.State;
  run.Record = static_cast<const uint8_t*>(data);
  run.Context.Data = data;
  if (const TPredicate* test = program.RootTest) {
    const uint16_t word = Test(*test, run);
    root.InvalidValue = false;
    root.IsNull = false;
    if (root.ValueBufferSize() < 2) return -1;  // no room for it: the root reads as 0
    std::memcpy(root.Value(), &word, sizeof word);
    return word;
  }
  Run(program.Root, run);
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
