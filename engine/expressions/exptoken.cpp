// Expression tree nodes: value buffer sizing, children ownership, node copy
// and node comparison.
#include "expressions/exptoken.h"

#include <algorithm>
#include <utility>

#include "expressions/pendingnodes.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/textlib.h"

namespace kelvor {

// Copying comes before the heap block is let go because Size passes FData, which may point into
// that block. The kept bytes are followed by zeros up to InlineSize, and the size becomes the full
// 40 whatever Count was.
void TExpValueBuffer::MakeInline(const uint8_t* Bytes, int32_t Count) {
  // No bytes (nullptr) makes an empty inline buffer.
  const int32_t kept = Bytes != nullptr ? std::clamp(Count, 0, InlineSize) : 0;
  if (kept > 0) std::memcpy(FInline, Bytes, static_cast<size_t>(kept));
  if (kept < InlineSize) std::memset(FInline + kept, 0, static_cast<size_t>(InlineSize - kept));
  if (FHeap.Size() > 0) FHeap.Resize(0);
  FData = FInline;
  FSize = InlineSize;
}

// The branches depend on what the buffer holds now. From 40 bytes, a request for 10 changes
// nothing. From 2000 bytes, 1500 changes nothing, 100 shrinks the heap block to 100 and 30 moves
// the value into the node's own bytes.
void TExpValueBuffer::Size(int32_t Requested) {
  if (Requested <= 0) {
    FHeap.Resize(0);
    FData = nullptr;
    FSize = 0;
  } else if (Requested <= FSize) {
    // A large buffer is given back once the values are small again.
    if (FSize <= RecordedAbove || Requested > RecordedAbove) return;
    if (Requested <= InlineSize) {
      MakeInline(FData, Requested);
    } else {
      FHeap.Resize(Requested, /*Shrink=*/true);
      FData = FHeap.Data();
      FSize = Requested;
    }
  } else if (FSize == 0 && Requested <= InlineSize) {
    // FSize is 0 only after the buffer was freed, so there is no old value to keep and the inline
    // bytes start again as zeros.
    MakeInline(nullptr, 0);
  } else {
    FHeap.Resize(Requested);
    // FData still points at the old storage here, so IsInline tells whether the value must be
    // carried over to the heap block. FData may only be switched after this test.
    if (IsInline()) std::memcpy(FHeap.Data(), FInline, sizeof FInline);
    FData = FHeap.Data();
    FSize = Requested;
  }
}

// Copies the buffer as it is, not the node's recorded size; CopyValue carries that over
// separately.
void TExpValueBuffer::CopyFrom(const TExpValueBuffer& Other) {
  if (&Other == this) return;
  if (Other.FSize == 0) {
    Size(0);
  } else if (Other.IsInline()) {
    MakeInline(Other.FInline, InlineSize);
  } else {
    // A block shrunk in place leaves a remnant no later node fits into: one
    // of another size is made anew and the old one given back whole.
    if (FHeap.Size() != Other.FSize) FHeap = TBuffer(Other.FSize);
    std::memcpy(FHeap.Data(), Other.FData, static_cast<size_t>(Other.FSize));
    FData = FHeap.Data();
    FSize = Other.FSize;
  }
}

TExpToken::~TExpToken() {
  // Free the subtrees without recursion, so a very deep tree (a long chain of
  // ORs) cannot exhaust the stack. The nodes taken from the tree lose their
  // own children before they go: only the root walks.
  if (!FLeft && !FRight && FArguments.empty()) return;
  TPendingNodes<TExpToken*> pending;
  // Moves all children of a node onto the pending stack as raw pointers, which the stack owns
  // until they are popped into a unique_ptr.
  auto release = [&pending](TExpToken& Node) {
    if (Node.FLeft) pending.Push(Node.FLeft.release());
    if (Node.FRight) pending.Push(Node.FRight.release());
    for (auto& argument : Node.FArguments) {
      if (argument) pending.Push(argument.release());
    }
    // Released slots stay in the list as nullptr. Without the clear, a node that had arguments
    // would fail the early return in its own destructor and start a walk of its own.
    Node.FArguments.clear();
  };
  release(*this);
  while (!pending.Empty()) {
    // The node is destroyed at the end of each round, after release has stripped it, so its
    // destructor returns at once and the stack depth stays constant.
    const TExpTokenPtr node(pending.Pop());
    release(*node);
  }
}

std::unique_ptr<TExpToken> TExpToken::Make(TExpTokenType Type, TExpOperator Op, std::string_view Literal) {
  auto token = std::make_unique<TExpToken>();
  token->TokenType = Type;
  token->TokenOperator = Op;
  token->TokenLiteral = Literal;
  return token;
}

// The slow path of SetDataSize: zero or negative sizes, sizes beyond the buffer, and buffers that
// have grown beyond RecordedAbove. A negative size counts as 0.
void TExpToken::ResizeValue(int32_t ASize) {
  if (ASize < 0) ASize = 0;
  if (ASize == FDataSize) return;
  // 0 frees the buffer and 1..RecordedAbove sizes it at once; a larger size
  // is grown into by the first write (Value()).
  if (ASize <= TExpValueBuffer::RecordedAbove) FValue.Size(ASize);
  // With a 40-byte buffer and a request for 5000, only this number changes; the buffer stays at 40
  // until the non-const Value() sees the difference and calls GrowValue.
  FDataSize = ASize;
}

void TExpToken::GrowValue() { FValue.Size(FDataSize); }

namespace {
// The size is set before Value() is called, because a node whose buffer was freed has no bytes to
// write to until then. DataSize becomes sizeof(T), so the type passed in decides the stored width.
template <typename T>
void StoreValue(TExpToken& Token, uint8_t ADataType, T AValue) {
  Token.DataType = ADataType;
  Token.SetDataSize(static_cast<int32_t>(sizeof(T)));
  std::memcpy(Token.Value(), &AValue, sizeof(T));
  Token.IsNull = false;
}
}  // namespace

void TExpToken::SetStringValue(std::string_view Text) {
  DataType = fldString;
  // The extra byte holds the terminator: "abc" gives size 4, and an empty text gives size 1 with a
  // lone zero byte.
  SetDataSize(static_cast<int32_t>(Text.size()) + 1);
  // An empty view may have a null data pointer, which memcpy must not be given.
  if (!Text.empty()) std::memcpy(Value(), Text.data(), Text.size());
  Value()[Text.size()] = 0;
  IsNull = false;
}

// The explicit uint16_t matters: deduced from the conditional expression, T would be int and the
// value would take 4 bytes instead of 2.
void TExpToken::SetBooleanValue(bool NewValue) { StoreValue<uint16_t>(*this, fldBoolean, NewValue ? 1 : 0); }
void TExpToken::SetSmallIntValue(int16_t NewValue) { StoreValue(*this, fldSmallInt, NewValue); }
void TExpToken::SetWordValue(uint16_t NewValue) { StoreValue(*this, fldWord, NewValue); }
void TExpToken::SetIntegerValue(int32_t NewValue) { StoreValue(*this, fldInteger, NewValue); }
void TExpToken::SetLargeIntValue(int64_t NewValue) { StoreValue(*this, fldLargeInt, NewValue); }
void TExpToken::SetFloatValue(double NewValue) { StoreValue(*this, fldFloat, NewValue); }
void TExpToken::SetDateValue(int32_t DayNumber) { StoreValue(*this, fldDate, DayNumber); }
void TExpToken::SetTimeValue(int32_t Milliseconds) { StoreValue(*this, fldTime, Milliseconds); }
void TExpToken::SetTimestampValue(double Milliseconds) { StoreValue(*this, fldTimestamp, Milliseconds); }

// The const Value() never grows the buffer, so the scan is limited to the bytes that exist. With a
// recorded size of 5000 over a 40-byte buffer, at most 40 are read. The view points into the node
// and lasts only as long as its buffer is left alone.
std::string_view TExpToken::StringValue() const {
  if (Value() == nullptr || FDataSize <= 0) return {};
  const auto* text = reinterpret_cast<const char*>(Value());
  const size_t limit = static_cast<size_t>(std::min(FDataSize, ValueBufferSize()));
  return std::string_view(text, strnlen(text, limit));
}

void TExpToken::SetLeftExpToken(std::unique_ptr<TExpToken> Token) {
  if (Token) Token->UpperExpToken = this;
  FLeft = std::move(Token);
}

void TExpToken::SetRightExpToken(std::unique_ptr<TExpToken> Token) {
  if (Token) Token->UpperExpToken = this;
  FRight = std::move(Token);
}

// The parent link is cleared so that the detached subtree does not look as if it still hung here;
// SlotOf and IsWithin follow that link.
std::unique_ptr<TExpToken> TExpToken::TakeLeftExpToken() {
  if (FLeft) FLeft->UpperExpToken = nullptr;
  return std::move(FLeft);
}

std::unique_ptr<TExpToken> TExpToken::TakeRightExpToken() {
  if (FRight) FRight->UpperExpToken = nullptr;
  return std::move(FRight);
}

TExpToken* TExpToken::ArgumentAt(int32_t Index) const {
  if (Index < 0 || Index >= ArgumentCount()) return nullptr;
  return FArguments[static_cast<size_t>(Index)].get();
}

void TExpToken::SetArgumentAt(int32_t Index, std::unique_ptr<TExpToken> Token) {
  if (Index < 0) return;
  // Storing at index 3 in a list of one gives four slots, with 1 and 2 left as nullptr.
  if (Index >= ArgumentCount()) FArguments.resize(static_cast<size_t>(Index) + 1);
  if (Token) Token->UpperExpToken = this;
  FArguments[static_cast<size_t>(Index)] = std::move(Token);
}

// The slot stays in the list as nullptr, so later arguments keep their indexes and the same index
// can be filled again.
std::unique_ptr<TExpToken> TExpToken::TakeArgumentAt(int32_t Index) {
  if (Index < 0 || Index >= ArgumentCount()) return nullptr;
  auto& slot = FArguments[static_cast<size_t>(Index)];
  if (slot) slot->UpperExpToken = nullptr;
  return std::move(slot);
}

void TExpToken::SetArgumentCount(int32_t Count) {
  FArguments.resize(static_cast<size_t>(std::max(Count, 0)));
}

void TExpToken::CopyValue(const TExpToken& Other) {
  if (&Other == this) return;
  // Buffer and recorded size are copied as a pair, so a size that no value has filled yet stays
  // merely recorded in the copy and allocates nothing.
  FValue.CopyFrom(Other.FValue);
  FDataSize = Other.FDataSize;
  IsNull = Other.IsNull;
  InvalidValue = Other.InvalidValue;
  DataType = Other.DataType;
  SubType = Other.SubType;
  DataDecimals = Other.DataDecimals;
}

void TExpToken::Copy(const TExpToken& Other) {
  if (&Other == this) return;
  TokenLiteral = Other.TokenLiteral;
  TokenType = Other.TokenType;
  TokenOperator = Other.TokenOperator;
  OptimizeLevel = Other.OptimizeLevel;
  OptimizeCount = Other.OptimizeCount;
  OptimizeCost = Other.OptimizeCost;
  Level = Other.Level;
  FieldName = Other.FieldName;
  FieldNumber = Other.FieldNumber;
  SourceAlias = Other.SourceAlias;
  DataSource = Other.DataSource;
  SourceObject = Other.SourceObject;
  // The value attributes are listed only in CopyValue; a new one added there is picked up by both
  // kinds of copy.
  CopyValue(Other);
  PartialLength = Other.PartialLength;
  CaseInsensitive = Other.CaseInsensitive;
  Descending = Other.Descending;
}

// The literal is not compared, so nodes that differ only in how their source text was written can
// be equal. Last evaluation results are ignored too, except in constants, where the value is the
// node's meaning.
bool TExpToken::Compare(const TExpToken& Other) const {
  if (TokenType != Other.TokenType || TokenOperator != Other.TokenOperator ||
      PartialLength != Other.PartialLength || CaseInsensitive != Other.CaseInsensitive ||
      Descending != Other.Descending || DataType != Other.DataType || SubType != Other.SubType ||
      FDataSize != Other.FDataSize || DataDecimals != Other.DataDecimals) {
    return false;
  }
  if (!SameTextAnsi(FieldName, Other.FieldName) || !SameTextAnsi(SourceAlias, Other.SourceAlias)) {
    return false;
  }
  if (TokenType == etCONST) {
    if (IsNull != Other.IsNull) return false;
    // Bytes a recorded size holds beyond a buffer count as zeros.
    const int32_t mine = std::min(FDataSize, ValueBufferSize());
    // Either node's FDataSize would do, since the sizes were found equal above.
    const int32_t theirs = std::min(FDataSize, Other.ValueBufferSize());
    const int32_t common = std::min(mine, theirs);
    if (common > 0 && std::memcmp(Value(), Other.Value(), static_cast<size_t>(common)) != 0) return false;
    // With a size of 5000, a 40-byte buffer and a 5000-byte one are equal when bytes 0 to 39 match
    // and the longer buffer holds zeros from 40 on. For equal lengths the loop does not run.
    const uint8_t* longer = mine > theirs ? Value() : Other.Value();
    for (int32_t i = common; i < std::max(mine, theirs); ++i)
      if (longer[i] != 0) return false;
  }
  return true;
}

}  // namespace kelvor
