// Packing expression trees into their wire form and unpacking, with full
// validation, trees received from a peer. The layout is documented in exppack.h.
#include "expressions/exppack.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "expressions/exptree.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"

namespace kelvor {

namespace {
// The node's packed size without the risk of overflowing 32 bits.
int64_t PackSize64(const TExpToken& node) {
  return PackedNodeFixedSize + static_cast<int64_t>(node.TokenLiteral.size()) +
         static_cast<int64_t>(node.FieldName.size()) + node.DataSize();
}
}  // namespace

int32_t GetTotalPackSize(const TExpToken& node) { return static_cast<int32_t>(PackSize64(node)); }

// ---- Token type numbering of old peers ---------------------------------------

uint8_t OldTokenTypeNumber(TExpTokenType type) {
  switch (type) {
    case etEXTBINARY: return 12;
    case etFIELD: return 4;
    case etCONST: return 5;
    case etTUPLE: return 6;
    case etFUNC: return 10;
    default: return static_cast<uint8_t>(type);
  }
}

bool TokenTypeFromOldNumber(uint8_t number, TExpTokenType& type) {
  switch (number) {
    case 0: case 1: case 2: case 3: type = static_cast<TExpTokenType>(number); return true;
    case 4: type = etFIELD; return true;
    case 5: type = etCONST; return true;
    case 6: type = etTUPLE; return true;
    case 10: type = etFUNC; return true;
    case 12: type = etEXTBINARY; return true;
    default: return false;
  }
}

namespace {

// Visits every node once (in no particular order), from a stack of pending
// nodes: trees built outside the parser may be deeper than the call stack.
template <typename Visit>
void ForEachNode(TExpToken* tree, const Visit& visit) {
  std::vector<TExpToken*> pending;
  if (tree != nullptr) pending.push_back(tree);
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    visit(*node);
    if (node->LeftExpToken()) pending.push_back(node->LeftExpToken());
    if (node->RightExpToken()) pending.push_back(node->RightExpToken());
    for (int32_t i = 0; i < node->ArgumentCount(); ++i) {
      if (node->ArgumentAt(i)) pending.push_back(node->ArgumentAt(i));
    }
  }
}

}  // namespace

TExpTokenPtr DowngradeTokenTypes(const TExpToken* tree) {
  TExpTokenPtr copy = CopyExpression(tree);
  ForEachNode(copy.get(), [](TExpToken& node) {
    node.TokenType = static_cast<TExpTokenType>(OldTokenTypeNumber(node.TokenType));
  });
  return copy;
}

void UpgradeTokenTypes(TExpToken* tree) {
  ForEachNode(tree, [](TExpToken& node) {
    TExpTokenType current;
    if (TokenTypeFromOldNumber(static_cast<uint8_t>(node.TokenType), current)) node.TokenType = current;
  });
}

// ---- Packing -------------------------------------------------------------------

namespace {

[[noreturn]] void RaisePackError(const std::string& reason) {
  GetDataEngine().RaiseError(KELVOR_SQLPARSE, TErrorContext().WithMessage("Invalid packed expression: " + reason));
}

// Writes items into a buffer already sized for them.
class TPackWriter {
 public:
  TPackWriter(std::vector<uint8_t>& buffer, size_t pos) : FBuffer(buffer), FPos(pos) {}

  void Bytes(const void* data, int32_t count) {
    Raw(&count, 4);
    if (count > 0) Raw(data, static_cast<size_t>(count));
  }
  // `count` bytes of which only the first `available` are held: the rest are
  // zeros (the buffer is zero-filled when it is sized).
  void Bytes(const void* data, int32_t count, int32_t available) {
    Raw(&count, 4);
    if (available > 0) Raw(data, static_cast<size_t>(std::min(count, available)));
    FPos += static_cast<size_t>(count - std::clamp(available, 0, count));
  }
  template <typename T>
  void Item(T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    Bytes(&value, static_cast<int32_t>(sizeof(T)));
  }
  size_t Pos() const { return FPos; }

 private:
  void Raw(const void* data, size_t count) {
    std::memcpy(FBuffer.data() + FPos, data, count);
    FPos += count;
  }
  std::vector<uint8_t>& FBuffer;
  size_t FPos;
};

class TTreePacker {
 public:
  explicit TTreePacker(bool oldNumbering) : FOldNumbering(oldNumbering) {}

  // Lays the nodes out in pre-order from a stack of pending nodes rather than
  // by recursion (trees built outside the parser may be deeper than the call
  // stack), then writes each node with its children's positions.
  void Pack(const TExpToken& root) {
    struct TPlaced {
      const TExpToken* node;
      int64_t pos;
      int32_t left = 0, right = 0, arguments = 0;
    };
    enum TSlot { Root, Left, Right, FirstArgument, OtherArgument };
    struct TPending {
      const TExpToken* node;
      size_t parent;
      TSlot slot;
    };
    std::vector<TPlaced> placed;
    std::vector<TPending> pending{{&root, 0, Root}};
    int64_t end = 0;
    while (!pending.empty()) {
      const TPending item = pending.back();
      pending.pop_back();
      const TExpToken& node = *item.node;
      const int64_t pos = end;
      end += PackSize64(node);
      if (end > std::numeric_limits<int32_t>::max()) RaisePackError("the expression is too large to send");
      if (item.slot != Root) {
        TPlaced& parent = placed[item.parent];
        const auto at = static_cast<int32_t>(pos);
        if (item.slot == Left) parent.left = at;
        if (item.slot == Right) parent.right = at;
        if (item.slot == FirstArgument) parent.arguments = at;
      }
      const size_t index = placed.size();
      placed.push_back({&node, pos});
      // Pushed in reverse, so the left operand's subtree comes out first.
      for (int32_t i = node.ArgumentCount() - 1; i >= 0; --i) {
        const TExpToken* argument = node.ArgumentAt(i);
        // A tree with an empty argument slot cannot be represented: the reader
        // expects as many subtrees as the count says.
        if (argument == nullptr) RaisePackError("an argument of \"" + node.TokenLiteral + "\" is missing");
        pending.push_back({argument, index, i == 0 ? FirstArgument : OtherArgument});
      }
      if (node.RightExpToken()) pending.push_back({node.RightExpToken(), index, Right});
      if (node.LeftExpToken()) pending.push_back({node.LeftExpToken(), index, Left});
    }
    FBuffer.resize(static_cast<size_t>(end));
    for (const TPlaced& p : placed) WriteNode(*p.node, static_cast<size_t>(p.pos), p.left, p.right, p.arguments);
  }

  std::vector<uint8_t> Take() { return std::move(FBuffer); }

 private:
  void WriteNode(const TExpToken& node, size_t pos, int32_t left, int32_t right, int32_t arguments) {
    TPackWriter w(FBuffer, pos);
    const uint8_t type = FOldNumbering ? OldTokenTypeNumber(node.TokenType) : static_cast<uint8_t>(node.TokenType);
    w.Bytes(node.TokenLiteral.data(), static_cast<int32_t>(node.TokenLiteral.size()));
    w.Item<uint8_t>(type);
    w.Item<uint8_t>(node.TokenOperator);
    w.Item<uint8_t>(node.OptimizeLevel);
    w.Bytes(node.FieldName.data(), static_cast<int32_t>(node.FieldName.size()));
    w.Item<uint16_t>(node.FieldNumber);
    w.Item<int32_t>(node.DataSize());
    w.Bytes(node.Value(), node.DataSize(), node.ValueBufferSize());
    w.Item<uint8_t>(node.IsNull ? 1 : 0);
    w.Item<int32_t>(node.PartialLength);
    w.Item<uint8_t>(node.CaseInsensitive ? 1 : 0);
    w.Item<uint8_t>(node.Descending ? 1 : 0);
    w.Item<uint8_t>(node.DataType);
    w.Item<uint8_t>(node.SubType);
    w.Item<uint8_t>(node.DataDecimals);
    w.Item<int32_t>(left);
    w.Item<int32_t>(right);
    w.Item<int32_t>(node.ArgumentCount());
    w.Item<int32_t>(arguments);
  }

  bool FOldNumbering;
  std::vector<uint8_t> FBuffer;
};

}  // namespace

std::vector<uint8_t> PackExpression(const TExpToken* tree, uint32_t peerVersion) {
  if (tree == nullptr) return {};
  // The old numbering is applied while writing, so the caller's tree is never renumbered.
  TTreePacker packer(PeerUsesOldTokenNumbering(peerVersion));
  packer.Pack(*tree);
  return packer.Take();
}

// ---- Unpacking -----------------------------------------------------------------

namespace {

class TTreeUnpacker {
 public:
  TTreeUnpacker(const uint8_t* data, size_t size, bool oldNumbering)
      : FData(data), FSize(size), FOldNumbering(oldNumbering) {}

  // Reads the subtree at the current position. The recursive frame holds only
  // the node and its child offsets; ReadOwnItems reads and checks the items,
  // so the depth cap stays far from the stack's limit.
  TExpTokenPtr ReadNode(int32_t depth) {
    if (depth > MaxPackedTreeDepth) Fail("the tree is nested too deeply");
    TChildOffsets children;
    TExpTokenPtr node = ReadOwnItems(children);
    if (children.left != 0) {
      ExpectChildAt(children.left);
      node->SetLeftExpToken(ReadNode(depth + 1));
    }
    if (children.right != 0) {
      ExpectChildAt(children.right);
      node->SetRightExpToken(ReadNode(depth + 1));
    }
    if (children.argumentCount > 0) {
      ExpectChildAt(children.arguments);
      node->SetArgumentCount(children.argumentCount);
      for (int32_t i = 0; i < children.argumentCount; ++i) node->SetArgumentAt(i, ReadNode(depth + 1));
    }
    CheckShape(*node);
    return node;
  }

  size_t Pos() const { return FPos; }

 private:
  struct TChildOffsets {
    int32_t left = 0;
    int32_t right = 0;
    int32_t argumentCount = 0;
    int32_t arguments = 0;
  };

  // The 19 items of one node, each checked; the child offsets go to `children`.
  [[gnu::noinline]] TExpTokenPtr ReadOwnItems(TChildOffsets& children) {
    auto node = std::make_unique<TExpToken>();
    node->TokenLiteral = ReadText("literal");
    node->TokenType = ReadTokenType();
    const uint8_t op = ReadFixed<uint8_t>("operator");
    if (op >= ExpOperatorCount) Fail("unknown operator " + std::to_string(op));
    node->TokenOperator = static_cast<TExpOperator>(op);
    const uint8_t level = ReadFixed<uint8_t>("optimize level");
    if (level > olFull) Fail("unknown optimize level " + std::to_string(level));
    node->OptimizeLevel = static_cast<TOptimizeLevel>(level);
    node->FieldName = ReadText("field name");
    node->FieldNumber = ReadFixed<uint16_t>("field number");
    const int32_t dataSize = ReadFixed<int32_t>("data size");
    if (dataSize < 0 || dataSize > MaxPackedValueSize) Fail("data size " + std::to_string(dataSize) + " out of range");
    const int32_t valueCount = ReadCount("value");
    if (valueCount != dataSize) {
      Fail("value of " + std::to_string(valueCount) + " bytes for a data size of " + std::to_string(dataSize));
    }
    node->SetDataSize(dataSize);
    if (dataSize > 0) std::memcpy(node->Value(), Take(static_cast<size_t>(dataSize)), static_cast<size_t>(dataSize));
    node->IsNull = ReadFixed<uint8_t>("null flag") != 0;
    node->PartialLength = ReadFixed<int32_t>("partial length");
    if (node->PartialLength < 0) Fail("negative partial length");
    node->CaseInsensitive = ReadFixed<uint8_t>("case flag") != 0;
    node->Descending = ReadFixed<uint8_t>("descending flag") != 0;
    node->DataType = ReadFixed<uint8_t>("data type");
    node->SubType = ReadFixed<uint8_t>("subtype");
    node->DataDecimals = ReadFixed<uint8_t>("decimals");
    children.left = ReadFixed<int32_t>("left offset");
    children.right = ReadFixed<int32_t>("right offset");
    children.argumentCount = ReadFixed<int32_t>("argument count");
    children.arguments = ReadFixed<int32_t>("arguments offset");
    CheckValue(*node);
    // Every argument needs at least one more packed node behind this one.
    const int32_t count = children.argumentCount;
    if (count < 0 || count > MaxPackedArgumentCount ||
        static_cast<uint64_t>(count) * PackedNodeFixedSize > Remaining()) {
      Fail("argument count " + std::to_string(count) + " out of range");
    }
    if ((count == 0) != (children.arguments == 0)) Fail("argument count and arguments offset disagree");
    return node;
  }

  [[noreturn]] void Fail(const std::string& reason) const {
    RaisePackError(reason + " at byte " + std::to_string(FPos));
  }

  size_t Remaining() const { return FSize - FPos; }

  const uint8_t* Take(size_t count) {
    if (count > Remaining()) Fail("item runs past the end of the data");
    const uint8_t* at = FData + FPos;
    FPos += count;
    return at;
  }

  // An item's byte count: never negative, never past the end of the data.
  int32_t ReadCount(const char* item) {
    int32_t count;
    std::memcpy(&count, Take(4), 4);
    if (count < 0 || static_cast<size_t>(count) > Remaining()) {
      Fail(std::string("bad byte count ") + std::to_string(count) + " for the " + item);
    }
    return count;
  }

  template <typename T>
  T ReadFixed(const char* item) {
    if (ReadCount(item) != static_cast<int32_t>(sizeof(T))) Fail(std::string("bad width of the ") + item);
    T value;
    std::memcpy(&value, Take(sizeof(T)), sizeof(T));
    return value;
  }

  AnsiString ReadText(const char* item) {
    const int32_t count = ReadCount(item);
    if (count > MaxPackedTextLength) Fail(std::string("the ") + item + " is too long");
    const auto* at = reinterpret_cast<const char*>(Take(static_cast<size_t>(count)));
    return AnsiString(at, static_cast<size_t>(count));
  }

  TExpTokenType ReadTokenType() {
    const uint8_t number = ReadFixed<uint8_t>("token type");
    TExpTokenType type;
    if (FOldNumbering) {
      if (!TokenTypeFromOldNumber(number, type)) Fail("unknown token type " + std::to_string(number));
    } else {
      if (number >= ExpTokenTypeCount) Fail("unknown token type " + std::to_string(number));
      type = static_cast<TExpTokenType>(number);
    }
    return type;
  }

  // The reader relies on the pre-order layout: a child must start right here.
  void ExpectChildAt(int32_t offset) {
    if (offset < 0 || static_cast<size_t>(offset) != FPos) Fail("child offset " + std::to_string(offset) + " out of order");
  }

  // Text values are read up to their terminator: it must lie within the value.
  void CheckValue(const TExpToken& node) {
    const bool text = node.DataType == fldString || (node.DataType == fldBlob && node.SubType == fstMemo);
    if (text && node.DataSize() > 0 && std::memchr(node.Value(), 0, static_cast<size_t>(node.DataSize())) == nullptr) {
      Fail("text value without its terminator");
    }
  }

  // The evaluator reads the operands of operator nodes without checking them.
  void CheckShape(const TExpToken& node) {
    const bool needsLeft = node.TokenType == etUNARY || node.TokenType == etBINARY || node.TokenType == etCOMPARE;
    const bool needsRight = node.TokenType == etBINARY || node.TokenType == etCOMPARE;
    if ((needsLeft && !node.LeftExpToken()) || (needsRight && !node.RightExpToken())) {
      Fail("operator \"" + node.TokenLiteral + "\" without its operands");
    }
  }

  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
  bool FOldNumbering;
};

}  // namespace

int32_t UnpackExpression(const uint8_t* data, size_t size, TExpTokenPtr& tree, uint32_t peerVersion) {
  if (data == nullptr) return 0;
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) RaisePackError("the data is too large");
  TTreeUnpacker reader(data, size, PeerUsesOldTokenNumbering(peerVersion));
  TExpTokenPtr root = reader.ReadNode(1);
  tree = std::move(root);
  return static_cast<int32_t>(reader.Pos());
}

}  // namespace kelvor
