// Expression tree nodes: value buffer sizing, children ownership, node copy
// and node comparison.
#include "expressions/exptoken.h"

#include <algorithm>
#include <utility>

#include "foundation/base/fieldtypes.h"
#include "foundation/text/textlib.h"

namespace kelvor {

void TExpValueBuffer::Size(int32_t requested) {
  if (requested <= 0) {
    FBuffer.Resize(0);
  } else if (requested <= MinimumSize) {
    FBuffer.Resize(MinimumSize, /*shrink=*/true);
  } else if (requested > FBuffer.Size()) {
    FBuffer.Resize(requested);
  }
}

void TExpValueBuffer::CopyFrom(const TExpValueBuffer& other) {
  if (other.Size() == 0) {
    FBuffer.Resize(0);
    return;
  }
  FBuffer.Resize(other.Size(), /*shrink=*/true);
  std::memcpy(FBuffer.Data(), other.Data(), static_cast<size_t>(other.Size()));
}

TExpToken::~TExpToken() {
  // Free the subtrees without recursion, so a very deep tree (a long chain of
  // ORs) cannot exhaust the stack.
  std::vector<TExpTokenPtr> pending;
  auto release = [&pending](TExpToken& node) {
    if (node.FLeft) pending.push_back(std::move(node.FLeft));
    if (node.FRight) pending.push_back(std::move(node.FRight));
    for (auto& argument : node.FArguments) {
      if (argument) pending.push_back(std::move(argument));
    }
    node.FArguments.clear();
  };
  release(*this);
  while (!pending.empty()) {
    TExpTokenPtr node = std::move(pending.back());
    pending.pop_back();
    release(*node);
  }
}

std::unique_ptr<TExpToken> TExpToken::Make(TExpTokenType type, TExpOperator op, std::string_view literal) {
  auto token = std::make_unique<TExpToken>();
  token->TokenType = type;
  token->TokenOperator = op;
  token->TokenLiteral = literal;
  return token;
}

void TExpToken::ResizeValue(int32_t size) {
  if (size < 0) size = 0;
  if (size == FDataSize) return;
  // 0 frees the buffer and 1..1024 sizes it at once; a larger size is grown
  // into by the first write (Value()).
  if (size <= TExpValueBuffer::MinimumSize) FValue.Size(size);
  FDataSize = size;
}

void TExpToken::GrowValue() { FValue.Size(FDataSize); }

namespace {
template <typename T>
void StoreValue(TExpToken& token, uint8_t dataType, T value) {
  token.DataType = dataType;
  token.SetDataSize(static_cast<int32_t>(sizeof(T)));
  std::memcpy(token.Value(), &value, sizeof(T));
  token.IsNull = false;
}
}  // namespace

void TExpToken::SetStringValue(std::string_view text) {
  DataType = fldString;
  SetDataSize(static_cast<int32_t>(text.size()) + 1);
  if (!text.empty()) std::memcpy(Value(), text.data(), text.size());
  Value()[text.size()] = 0;
  IsNull = false;
}

void TExpToken::SetBooleanValue(bool value) { StoreValue<uint16_t>(*this, fldBoolean, value ? 1 : 0); }
void TExpToken::SetSmallIntValue(int16_t value) { StoreValue(*this, fldSmallInt, value); }
void TExpToken::SetWordValue(uint16_t value) { StoreValue(*this, fldWord, value); }
void TExpToken::SetIntegerValue(int32_t value) { StoreValue(*this, fldInteger, value); }
void TExpToken::SetLargeIntValue(int64_t value) { StoreValue(*this, fldLargeInt, value); }
void TExpToken::SetFloatValue(double value) { StoreValue(*this, fldFloat, value); }
void TExpToken::SetDateValue(int32_t dayNumber) { StoreValue(*this, fldDate, dayNumber); }
void TExpToken::SetTimeValue(int32_t milliseconds) { StoreValue(*this, fldTime, milliseconds); }
void TExpToken::SetTimestampValue(double milliseconds) { StoreValue(*this, fldTimestamp, milliseconds); }

std::string_view TExpToken::StringValue() const {
  if (Value() == nullptr || FDataSize <= 0) return {};
  const auto* text = reinterpret_cast<const char*>(Value());
  const size_t limit = static_cast<size_t>(std::min(FDataSize, ValueBufferSize()));
  return std::string_view(text, strnlen(text, limit));
}

void TExpToken::SetLeftExpToken(std::unique_ptr<TExpToken> token) {
  if (token) token->UpperExpToken = this;
  FLeft = std::move(token);
}

void TExpToken::SetRightExpToken(std::unique_ptr<TExpToken> token) {
  if (token) token->UpperExpToken = this;
  FRight = std::move(token);
}

std::unique_ptr<TExpToken> TExpToken::TakeLeftExpToken() {
  if (FLeft) FLeft->UpperExpToken = nullptr;
  return std::move(FLeft);
}

std::unique_ptr<TExpToken> TExpToken::TakeRightExpToken() {
  if (FRight) FRight->UpperExpToken = nullptr;
  return std::move(FRight);
}

TExpToken* TExpToken::ArgumentAt(int32_t index) const {
  if (index < 0 || index >= ArgumentCount()) return nullptr;
  return FArguments[static_cast<size_t>(index)].get();
}

void TExpToken::SetArgumentAt(int32_t index, std::unique_ptr<TExpToken> token) {
  if (index < 0) return;
  if (index >= ArgumentCount()) FArguments.resize(static_cast<size_t>(index) + 1);
  if (token) token->UpperExpToken = this;
  FArguments[static_cast<size_t>(index)] = std::move(token);
}

std::unique_ptr<TExpToken> TExpToken::TakeArgumentAt(int32_t index) {
  if (index < 0 || index >= ArgumentCount()) return nullptr;
  auto& slot = FArguments[static_cast<size_t>(index)];
  if (slot) slot->UpperExpToken = nullptr;
  return std::move(slot);
}

void TExpToken::SetArgumentCount(int32_t count) {
  FArguments.resize(static_cast<size_t>(std::max(count, 0)));
}

void TExpToken::CopyValue(const TExpToken& other) {
  if (&other == this) return;
  FValue.CopyFrom(other.FValue);
  FDataSize = other.FDataSize;
  IsNull = other.IsNull;
  InvalidValue = other.InvalidValue;
  DataType = other.DataType;
  SubType = other.SubType;
  DataDecimals = other.DataDecimals;
}

void TExpToken::Copy(const TExpToken& other) {
  if (&other == this) return;
  TokenLiteral = other.TokenLiteral;
  TokenType = other.TokenType;
  TokenOperator = other.TokenOperator;
  OptimizeLevel = other.OptimizeLevel;
  OptimizeCount = other.OptimizeCount;
  OptimizeCost = other.OptimizeCost;
  Level = other.Level;
  FieldName = other.FieldName;
  FieldNumber = other.FieldNumber;
  SourceAlias = other.SourceAlias;
  DataSource = other.DataSource;
  SourceObject = other.SourceObject;
  CopyValue(other);
  PartialLength = other.PartialLength;
  CaseInsensitive = other.CaseInsensitive;
  Descending = other.Descending;
}

bool TExpToken::Compare(const TExpToken& other) const {
  if (TokenType != other.TokenType || TokenOperator != other.TokenOperator ||
      PartialLength != other.PartialLength || CaseInsensitive != other.CaseInsensitive ||
      Descending != other.Descending || DataType != other.DataType || SubType != other.SubType ||
      FDataSize != other.FDataSize || DataDecimals != other.DataDecimals) {
    return false;
  }
  if (CompareTextAnsi(FieldName, other.FieldName) != 0 || CompareTextAnsi(SourceAlias, other.SourceAlias) != 0) {
    return false;
  }
  if (TokenType == etCONST) {
    if (IsNull != other.IsNull) return false;
    // Bytes a recorded size holds beyond a buffer count as zeros.
    const int32_t mine = std::min(FDataSize, ValueBufferSize());
    const int32_t theirs = std::min(FDataSize, other.ValueBufferSize());
    const int32_t common = std::min(mine, theirs);
    if (common > 0 && std::memcmp(Value(), other.Value(), static_cast<size_t>(common)) != 0) return false;
    const uint8_t* longer = mine > theirs ? Value() : other.Value();
    for (int32_t i = common; i < std::max(mine, theirs); ++i)
      if (longer[i] != 0) return false;
  }
  return true;
}

}  // namespace kelvor
