// Expression tree nodes. Every expression of the engine (filters, SQL
// conditions, computed columns, defaults) is a tree of TExpToken nodes: one
// class for operators, column references, constants and function calls. Each
// node also holds the value of its last evaluation, so the evaluator works in
// place and a parent reads its operands' results straight from their nodes.
//
// Ownership: a node owns its operands, its arguments and its value buffer.
// Links to the parent, to data sources, to parser objects and to function
// definitions are plain observers. Freeing a root frees the whole tree.
//
// Memory: a node comes from the general heap, or from a block it shares with
// the other nodes of a copied tree (expnodeblock.h); freeing it the usual way
// (delete, a unique_ptr) gives it back to wherever it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/base/memory.h"

namespace kelvor {

// Kind of a node. The numbers cross the wire in packed trees.
enum TExpTokenType : uint8_t {
  etNULL = 0,       // no kind; evaluates to nothing
  etUNARY = 1,      // one operand (left): NOT, unary minus and plus
  etBINARY = 2,     // two operands: AND, OR, comparisons, arithmetic
  etCOMPARE = 3,    // eoEQ/eoNE string comparison with partial length and case flag
  etEXTBINARY = 4,  // operator with an argument list: LIKE, IN, IN sub-select, BETWEEN
  etFIELD = 5,      // column reference
  etCONST = 6,      // constant
  etTUPLE = 7,      // list node; evaluates to nothing
  etFUNC = 8,       // function call with an argument list
};
inline constexpr int ExpTokenTypeCount = 9;

// Operator of a node. The numbers cross the wire in packed trees.
enum TExpOperator : uint8_t {
  eoNOTDEFINED = 0, eoISBLANK, eoNOTBLANK, eoEQ, eoNE, eoGT, eoLT, eoGE, eoLE, eoNOT,
  eoAND = 10, eoOR, eoTUPLE, eoFIELD, eoCONST,
  eoMINUS = 15, eoPLUS, eoADD, eoSUB, eoMUL,
  eoDIV = 20, eoSUM, eoRUNSUM, eoCOUNT, eoMIN,
  eoMAX = 25, eoAVG, eoSTDDEV, eoLIKE, eoIN,
  eoSUBIN = 30, eoUPPER, eoLOWER, eoBETWEEN, eoNOTBETWEEN,
  eoNOTLIKE = 35, eoNOTIN, eoNOTSUBIN, eoSUBSTRING, eoREPLACE,
  eoPOS = 40, eoOCCURS, eoTRIMLEADING, eoTRIMTRAILING, eoTRIMBOTH,
  eoLENGTH = 45, eoLEFT, eoRIGHT, eoREPEAT, eoCONCAT,
  eoCAST = 50, eoEXTRACTYEAR, eoEXTRACTMONTH, eoEXTRACTWEEK, eoEXTRACTDAY,
  eoEXTRACTDAYOFWEEK = 55, eoEXTRACTDAYOFYEAR, eoEXTRACTHOUR, eoEXTRACTMINUTE, eoEXTRACTSECOND,
  eoEXTRACTMSECOND = 60, eoMSECSYEARS, eoMSECSDAYS, eoMSECSHOURS, eoMSECSMINS,
  eoMSECSSECS = 65, eoMSECSMSECS, eoIF, eoCOALESCE, eoIFNULL,
  eoABS = 70, eoROUND, eoMOD, eoACOS, eoASIN,
  eoATAN = 75, eoATAN2, eoCEILING, eoCOS, eoCOT,
  eoDEGREES = 80, eoEXP, eoFLOOR, eoLOG, eoLOG10,
  eoPI = 85, eoPOWER, eoRADIANS, eoRAND, eoSIGN,
  eoSIN = 90, eoSQRT, eoTAN, eoTRUNCATE, eoTEXTSEARCH,
  eoTEXTOCCURS = 95, eoLASTAUTOINC, eoIDENTCURRENT, eoCUSTOMFUNC, eoCURDATE,
  eoCURTIME = 100, eoCURTIMESTAMP, eoCURGUID, eoSUBEXISTS, eoNOTSUBEXISTS,
  eoNULLIF = 105, eoCASE, eoCASEOPTION, eoCASERESULT, eoLIST,
};
inline constexpr int ExpOperatorCount = 110;
static_assert(eoLIST == ExpOperatorCount - 1, "operator numbering is fixed by the wire format");

// = <> > < >= <=: the six comparisons.
constexpr bool IsComparisonOperator(TExpOperator Op) { return Op >= eoEQ && Op <= eoLE; }

// How far the filter optimiser can serve a condition from indexes.
enum TOptimizeLevel : uint8_t { olNone = 0, olPartial = 1, olFull = 2 };

struct TFunctionDefinition;  // a registered custom function (defined with the evaluator)
class TExpNodeBlock;         // memory shared by the nodes of a copied tree (expnodeblock.h)
class TExpToken;
// Gives Node's memory back to Block once the node is destroyed (expnodeblock.cpp).
void ReleaseBlockNode(TExpNodeBlock* Block, TExpToken* Node) noexcept;

// The largest value a string or memo result may take, in bytes with its
// terminator: one limit for every text the type checker sizes and the
// evaluator builds (concatenation, REPEAT, REPLACE, CONCAT, CAST, ...).
// Sizes are computed in 64 bits and checked against it before anything is
// allocated.
inline constexpr int64_t kMaxTextResultSize = int64_t{1} << 30;

// A node's value buffer. Every value of a fixed size (up to a BCD value's
// 34 bytes) fits the InlineSize bytes the node holds itself, so a node costs
// no allocation until it holds a longer text. Sizing rule for a requested
// size n: 0 frees the buffer; a size the buffer holds keeps it, except that a
// buffer grown beyond RecordedAbove goes back to n (the node's own bytes for
// n <= InlineSize) when n is at most RecordedAbove; a larger size grows it to
// exactly n. Growth keeps the old bytes and zero-fills the new ones; a new
// buffer, and one made again after being freed, is all zeros. The bytes stay
// where they are as long as no size beyond the buffer is asked for.
class TExpValueBuffer {
 public:
  static constexpr int32_t InlineSize = 40;
  // Sizes above this are recorded by the node and grown into by the first
  // write (see TExpToken::SetDataSize).
  static constexpr int32_t RecordedAbove = 1024;

  TExpValueBuffer() = default;
  // The node's own bytes are part of it: the buffer neither copies nor moves.
  TExpValueBuffer(const TExpValueBuffer&) = delete;
  TExpValueBuffer& operator=(const TExpValueBuffer&) = delete;
  void Size(int32_t Requested);
  int32_t Size() const { return FSize; }
  uint8_t* Data() { return FData; }
  const uint8_t* Data() const { return FData; }
  // Becomes a byte copy of `Other` (same size, same contents).
  void CopyFrom(const TExpValueBuffer& Other);

 private:
  bool IsInline() const { return FData == FInline; }
  void MakeInline(const uint8_t* Bytes, int32_t Count);

  uint8_t* FData = FInline;  // FInline, FHeap's block, or nullptr when freed
  int32_t FSize = InlineSize;
  TBuffer FHeap;
  alignas(8) uint8_t FInline[InlineSize] = {};
};

class TExpToken {
 public:
  // A node with every attribute zero, empty or nullptr, no children, no
  // arguments, DataSize 0 and a value buffer of InlineSize zero bytes.
  TExpToken() = default;
  ~TExpToken();
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;

  // A node made by new comes from the heap; one made by a TExpNodeMaker from
  // its block. Delete destroys the node and then gives its memory back to
  // the heap or to its block (the plain form only serves a constructor that
  // throws, which never happens inside a block).
  static void* operator new(size_t Size) { return ::operator new(Size); }
  static void operator delete(void* Memory, size_t Size) noexcept { ::operator delete(Memory, Size); }
  static void operator delete(TExpToken* Node, std::destroying_delete_t) noexcept;
  // Whether the node's memory is part of a node block.
  bool InNodeBlock() const { return FBlock != nullptr; }

  // Convenience for builders: a new node of the given kind, operator and literal.
  static std::unique_ptr<TExpToken> Make(TExpTokenType Type, TExpOperator Op, std::string_view Literal = {});

  // ---- Plain attributes (no invariants; read and written directly) -------
  AnsiString TokenLiteral;                  // source text: operator, function name, column or constant text
  TExpTokenType TokenType = etNULL;
  TExpOperator TokenOperator = eoNOTDEFINED;  // eoNOTDEFINED for columns and constants
  TOptimizeLevel OptimizeLevel = olNone;    // set by the filter optimiser
  int32_t OptimizeCount = 0;                // set by the filter optimiser
  int64_t OptimizeCost = 0;                 // set by the filter optimiser
  int32_t Level = 0;                        // depth below the condition's root (optimiser)
  AnsiString FieldName;                     // column name of a column node
  uint16_t FieldNumber = 0;                 // 1-based column number, once looked up
  AnsiString SourceAlias;                   // table name or alias qualifying a column
  void* DataSource = nullptr;               // cursor or SQL source supplying a column (not owned)
  void* SourceObject = nullptr;             // parser's owner object, e.g. a sub-query (not owned)
  bool IsNull = false;
  bool InvalidValue = false;                // constant does not fit its converted type
  int32_t PartialLength = 0;                // string comparisons: leading characters only (0 = all)
  bool CaseInsensitive = false;             // string comparisons: ignore case
  bool Descending = false;                  // carried and compared; unused by the evaluator
  uint8_t DataType = 0;                     // engine field type code; 0 = none (untyped NULL)
  uint8_t SubType = 0;
  uint8_t DataDecimals = 0;                 // decimals of a BCD value
  int32_t Line = 0;                         // 1-based source position of the first token
  int32_t Column = 0;
  TExpToken* ParamExpToken = nullptr;       // SQL join processing link into another tree (not owned)
  const TFunctionDefinition* FunctionDefinition = nullptr;  // custom function, found on first evaluation

  // ---- Value ---------------------------------------------------------------
  // Size of the value in bytes (strings: text length + 1). Writing a new size
  // resizes the buffer by the value buffer rule; the same size does nothing.
  // A size above RecordedAbove (1024) bytes is only recorded: the buffer
  // grows to it when the value is first written through Value(), so typing a
  // large result (a constant REPEAT) allocates nothing until a value is built.
  int32_t DataSize() const { return FDataSize; }
  void SetDataSize(int32_t NewSize) {
    // Inline for the evaluator's common case: a size the buffer holds.
    if (NewSize > 0 && NewSize <= FValue.Size() && FValue.Size() <= TExpValueBuffer::RecordedAbove) {
      FDataSize = NewSize;
      return;
    }
    ResizeValue(NewSize);
  }
  // The value buffer for writing; nullptr after SetDataSize(0). At least
  // DataSize() bytes (grown here when a larger size was recorded).
  uint8_t* Value() {
    if (FDataSize > FValue.Size()) GrowValue();
    return FValue.Data();
  }
  // The value buffer for reading: ValueBufferSize() bytes, which may be fewer
  // than a recorded DataSize() that no value has filled yet (read as zeros).
  const uint8_t* Value() const { return FValue.Data(); }
  int32_t ValueBufferSize() const { return FValue.Size(); }

  // Typed constants: each sets DataType, DataSize and the value and clears
  // IsNull (encodings as in records, little-endian).
  void SetStringValue(std::string_view Text);  // fldString, size length + 1, zero-terminated
  void SetBooleanValue(bool NewValue);            // fldBoolean, 16-bit word 0/1
  void SetSmallIntValue(int16_t NewValue);
  void SetWordValue(uint16_t NewValue);
  void SetIntegerValue(int32_t NewValue);
  void SetLargeIntValue(int64_t NewValue);
  void SetFloatValue(double NewValue);
  void SetDateValue(int32_t DayNumber);
  void SetTimeValue(int32_t Milliseconds);
  void SetTimestampValue(double Milliseconds);
  // A NULL constant: IsNull set, DataType left as it is.
  void SetNullValue() { IsNull = true; }

  // The value read as T from the start of the buffer (zero when the buffer is too small).
  template <typename T>
  T ValueAs() const {
    static_assert(std::is_trivially_copyable_v<T>);
    T result{};
    if (Value() != nullptr && ValueBufferSize() >= static_cast<int32_t>(sizeof(T))) {
      std::memcpy(&result, Value(), sizeof(T));
    }
    return result;
  }
  // The text of a string value: up to its terminator, within DataSize.
  std::string_view StringValue() const;

  // ---- Tree links ----------------------------------------------------------
  // The parent; kept by the setters below and by the code that rewrites trees.
  TExpToken* UpperExpToken = nullptr;

  TExpToken* LeftExpToken() const { return FLeft.get(); }
  TExpToken* RightExpToken() const { return FRight.get(); }
  // Store an operand (the node takes ownership and becomes its parent); the
  // operand it held before is freed.
  void SetLeftExpToken(std::unique_ptr<TExpToken> Token);
  void SetRightExpToken(std::unique_ptr<TExpToken> Token);
  // Give up an operand to the caller; the slot becomes empty.
  std::unique_ptr<TExpToken> TakeLeftExpToken();
  std::unique_ptr<TExpToken> TakeRightExpToken();

  // Arguments of etEXTBINARY and etFUNC nodes, in order; slots may be nullptr.
  int32_t ArgumentCount() const { return static_cast<int32_t>(FArguments.size()); }
  // Argument `Index` (0-based), nullptr when index is out of range.
  TExpToken* ArgumentAt(int32_t Index) const;
  // Stores the argument at `Index`, growing the list with nullptr slots first when
  // it is shorter; the argument held there before is freed.
  void SetArgumentAt(int32_t Index, std::unique_ptr<TExpToken> Token);
  void AddArgument(std::unique_ptr<TExpToken> Token) { SetArgumentAt(ArgumentCount(), std::move(Token)); }
  std::unique_ptr<TExpToken> TakeArgumentAt(int32_t Index);
  // Sets the number of slots: new slots are nullptr, slots beyond `Count` are freed.
  void SetArgumentCount(int32_t Count);

  // ---- Copy and compare ----------------------------------------------------
  // Copies every attribute of `Other` except its operands, arguments, parent,
  // line, column, parameter link and function definition: literal, kind,
  // operator, optimiser fields, field name and number, alias, data source,
  // source object, the whole value buffer, null and invalid flags, partial
  // length, case and descending flags, type, subtype, size and decimals.
  // (Whole trees are copied with CopyExpression.)
  void Copy(const TExpToken& Other);
  // Copies only the value: buffer, null and invalid flags, type, subtype, size, decimals.
  void CopyValue(const TExpToken& Other);
  // This node alone (children not looked at): kind, operator, field name and
  // source alias (case ignored, user default locale), partial length, case and
  // descending flags, type, subtype, size, decimals; for constants also the
  // null flags and the first DataSize value bytes.
  bool Compare(const TExpToken& Other) const;

 private:
  friend class TExpNodeMaker;

  void ResizeValue(int32_t ASize);
  void GrowValue();

  TExpNodeBlock* FBlock = nullptr;  // the block holding this node's memory; nullptr: the heap
  int32_t FDataSize = 0;
  TExpValueBuffer FValue;
  std::unique_ptr<TExpToken> FLeft;
  std::unique_ptr<TExpToken> FRight;
  std::vector<std::unique_ptr<TExpToken>> FArguments;
};

inline void TExpToken::operator delete(TExpToken* Node, std::destroying_delete_t) noexcept {
  TExpNodeBlock* const block = Node->FBlock;
  Node->~TExpToken();
  if (block != nullptr) {
    ReleaseBlockNode(block, Node);
  } else {
    ::operator delete(static_cast<void*>(Node), sizeof(TExpToken));
  }
}

using TExpTokenPtr = std::unique_ptr<TExpToken>;

}  // namespace kelvor
