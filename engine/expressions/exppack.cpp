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
int64_t PackSize64(const TExpToken& Node) {
  return PackedNodeFixedSize + static_cast<int64_t>(Node.TokenLiteral.size()) +
         static_cast<int64_t>(Node.FieldName.size()) + Node.DataSize();
}
}  // namespace

int32_t GetTotalPackSize(const TExpToken& Node) { return static_cast<int32_t>(PackSize64(Node)); }

// ---- Token type numbering of old peers ---------------------------------------

uint8_t OldTokenTypeNumber(TExpTokenType Type) {
  switch (Type) {
    case etEXTBINARY: return 12;
    case etFIELD: return 4;
    case etCONST: return 5;
    case etTUPLE: return 6;
    case etFUNC: return 10;
    default: return static_cast<uint8_t>(Type);
  }
}

bool TokenTypeFromOldNumber(uint8_t Number, TExpTokenType& Type) {
  switch (Number) {
    case 0: case 1: case 2: case 3: Type = static_cast<TExpTokenType>(Number); return true;
    case 4: Type = etFIELD; return true;
    case 5: Type = etCONST; return true;
    case 6: Type = etTUPLE; return true;
    case 10: Type = etFUNC; return true;
    case 12: Type = etEXTBINARY; return true;
    default: return false;
  }
}

namespace {

// Visits every node once (in no particular order), from a stack of pending
// nodes: trees built outside the parser may be deeper than the call stack.
template <typename Visit>
void ForEachNode(TExpToken* Tree, const Visit& AVisit) {
  std::vector<TExpToken*> pending;
  if (Tree != nullptr) pending.push_back(Tree);
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    AVisit(*node);
    if (node->LeftExpToken()) pending.push_back(node->LeftExpToken());
    if (node->RightExpToken()) pending.push_back(node->RightExpToken());
    for (int32_t i = 0; i < node->ArgumentCount(); ++i) {
      if (node->ArgumentAt(i)) pending.push_back(node->ArgumentAt(i));
    }
  }
}

}  // namespace

TExpTokenPtr DowngradeTokenTypes(const TExpToken* Tree) {
  TExpTokenPtr copy = CopyExpression(Tree);
  ForEachNode(copy.get(), [](TExpToken& Node) {
    Node.TokenType = static_cast<TExpTokenType>(OldTokenTypeNumber(Node.TokenType));
  });
  return copy;
}

void UpgradeTokenTypes(TExpToken* Tree) {
  ForEachNode(Tree, [](TExpToken& Node) {
    TExpTokenType current;
    if (TokenTypeFromOldNumber(static_cast<uint8_t>(Node.TokenType), current)) Node.TokenType = current;
  });
}

// ---- Packing -------------------------------------------------------------------

namespace {

[[noreturn]] void RaisePackError(const std::string& Reason) {
  GetDataEngine().RaiseError(KELVOR_SQLPARSE, TErrorContext().WithMessage("Invalid packed expression: " + Reason));
}

// Writes items into a buffer already sized for them.
class TPackWriter {
 public:
  TPackWriter(std::vector<uint8_t>& Buffer, size_t NewPos) : FBuffer(Buffer), FPos(NewPos) {}

  void Bytes(const void* Data, int32_t Count) {
    Raw(&Count, 4);
    if (Count > 0) Raw(Data, static_cast<size_t>(Count));
  }
  // `Count` bytes of which only the first `Available` are held: the rest are
  // zeros (the buffer is zero-filled when it is sized).
  void Bytes(const void* Data, int32_t Count, int32_t Available) {
    Raw(&Count, 4);
    if (Available > 0) Raw(Data, static_cast<size_t>(std::min(Count, Available)));
    FPos += static_cast<size_t>(Count - std::clamp(Available, 0, Count));
  }
  template <typename T>
  void Item(T Value) {
    static_assert(std::is_trivially_copyable_v<T>);
    Bytes(&Value, static_cast<int32_t>(sizeof(T)));
  }
  size_t Pos() const { return FPos; }

 private:
  void Raw(const void* Data, size_t Count) {
    std::memcpy(FBuffer.data() + FPos, Data, Count);
    FPos += Count;
  }
  std::vector<uint8_t>& FBuffer;
  size_t FPos;
};

class TTreePacker {
 public:
  explicit TTreePacker(bool OldNumbering) : FOldNumbering(OldNumbering) {}

  // Lays the nodes out in pre-order from a stack of pending nodes rather than
  // by recursion (trees built outside the parser may be deeper than the call
  // stack), then writes each node with its children's positions.
  void Pack(const TExpToken& ARoot) {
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
    std::vector<TPending> pending{{&ARoot, 0, Root}};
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
  void WriteNode(const TExpToken& Node, size_t Pos, int32_t Left, int32_t Right, int32_t Arguments) {
    TPackWriter w(FBuffer, Pos);
    const uint8_t type = FOldNumbering ? OldTokenTypeNumber(Node.TokenType) : static_cast<uint8_t>(Node.TokenType);
    w.Bytes(Node.TokenLiteral.data(), static_cast<int32_t>(Node.TokenLiteral.size()));
    w.Item<uint8_t>(type);
    w.Item<uint8_t>(Node.TokenOperator);
    w.Item<uint8_t>(Node.OptimizeLevel);
    w.Bytes(Node.FieldName.data(), static_cast<int32_t>(Node.FieldName.size()));
    w.Item<uint16_t>(Node.FieldNumber);
    w.Item<int32_t>(Node.DataSize());
    w.Bytes(Node.Value(), Node.DataSize(), Node.ValueBufferSize());
    w.Item<uint8_t>(Node.IsNull ? 1 : 0);
    w.Item<int32_t>(Node.PartialLength);
    w.Item<uint8_t>(Node.CaseInsensitive ? 1 : 0);
    w.Item<uint8_t>(Node.Descending ? 1 : 0);
    w.Item<uint8_t>(Node.DataType);
    w.Item<uint8_t>(Node.SubType);
    w.Item<uint8_t>(Node.DataDecimals);
    w.Item<int32_t>(Left);
    w.Item<int32_t>(Right);
    w.Item<int32_t>(Node.ArgumentCount());
    w.Item<int32_t>(Arguments);
  }

  bool FOldNumbering;
  std::vector<uint8_t> FBuffer;
};

}  // namespace

std::vector<uint8_t> PackExpression(const TExpToken* Tree, uint32_t PeerVersion) {
  if (Tree == nullptr) return {};
  // The old numbering is applied while writing, so the caller's tree is never renumbered.
  TTreePacker packer(PeerUsesOldTokenNumbering(PeerVersion));
  packer.Pack(*Tree);
  return packer.Take();
}

// ---- Unpacking -----------------------------------------------------------------

namespace {

class TTreeUnpacker {
 public:
  TTreeUnpacker(const uint8_t* Data, size_t Size, bool OldNumbering)
      : FData(Data), FSize(Size), FOldNumbering(OldNumbering) {}

  // Reads the subtree at the current position. The recursive frame holds only
  // the node and its child offsets; ReadOwnItems reads and checks the items,
  // so the depth cap stays far from the stack's limit.
  TExpTokenPtr ReadNode(int32_t Depth) {
    if (Depth > MaxPackedTreeDepth) Fail("the tree is nested too deeply");
    TChildOffsets children;
    TExpTokenPtr node = ReadOwnItems(children);
    if (children.left != 0) {
      ExpectChildAt(children.left);
      node->SetLeftExpToken(ReadNode(Depth + 1));
    }
    if (children.right != 0) {
      ExpectChildAt(children.right);
      node->SetRightExpToken(ReadNode(Depth + 1));
    }
    if (children.argumentCount > 0) {
      ExpectChildAt(children.arguments);
      node->SetArgumentCount(children.argumentCount);
      for (int32_t i = 0; i < children.argumentCount; ++i) node->SetArgumentAt(i, ReadNode(Depth + 1));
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

  // The 19 items of one node, each checked; the child offsets go to `Children`.
  [[gnu::noinline]] TExpTokenPtr ReadOwnItems(TChildOffsets& Children) {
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
    Children.left = ReadFixed<int32_t>("left offset");
    Children.right = ReadFixed<int32_t>("right offset");
    Children.argumentCount = ReadFixed<int32_t>("argument count");
    Children.arguments = ReadFixed<int32_t>("arguments offset");
    CheckValue(*node);
    // Every argument needs at least one more packed node behind this one.
    const int32_t count = Children.argumentCount;
    if (count < 0 || count > MaxPackedArgumentCount ||
        static_cast<uint64_t>(count) * PackedNodeFixedSize > Remaining()) {
      Fail("argument count " + std::to_string(count) + " out of range");
    }
    if ((count == 0) != (Children.arguments == 0)) Fail("argument count and arguments offset disagree");
    return node;
  }

  [[noreturn]] void Fail(const std::string& Reason) const {
    RaisePackError(Reason + " at byte " + std::to_string(FPos));
  }

  size_t Remaining() const { return FSize - FPos; }

  const uint8_t* Take(size_t Count) {
    if (Count > Remaining()) Fail("item runs past the end of the data");
    const uint8_t* at = FData + FPos;
    FPos += Count;
    return at;
  }

  // An item's byte count: never negative, never past the end of the data.
  int32_t ReadCount(const char* Item) {
    int32_t count;
    std::memcpy(&count, Take(4), 4);
    if (count < 0 || static_cast<size_t>(count) > Remaining()) {
      Fail(std::string("bad byte count ") + std::to_string(count) + " for the " + Item);
    }
    return count;
  }

  template <typename T>
  T ReadFixed(const char* Item) {
    if (ReadCount(Item) != static_cast<int32_t>(sizeof(T))) Fail(std::string("bad width of the ") + Item);
    T value;
    std::memcpy(&value, Take(sizeof(T)), sizeof(T));
    return value;
  }

  AnsiString ReadText(const char* Item) {
    const int32_t count = ReadCount(Item);
    if (count > MaxPackedTextLength) Fail(std::string("the ") + Item + " is too long");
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
  void ExpectChildAt(int32_t Offset) {
    if (Offset < 0 || static_cast<size_t>(Offset) != FPos) Fail("child offset " + std::to_string(Offset) + " out of order");
  }

  // Text values are read up to their terminator: it must lie within the value.
  void CheckValue(const TExpToken& Node) {
    const bool text = Node.DataType == fldString || (Node.DataType == fldBlob && Node.SubType == fstMemo);
    if (text && Node.DataSize() > 0 && std::memchr(Node.Value(), 0, static_cast<size_t>(Node.DataSize())) == nullptr) {
      Fail("text value without its terminator");
    }
  }

  // The evaluator reads the operands of operator nodes without checking them.
  void CheckShape(const TExpToken& Node) {
    const bool needsLeft = Node.TokenType == etUNARY || Node.TokenType == etBINARY || Node.TokenType == etCOMPARE;
    const bool needsRight = Node.TokenType == etBINARY || Node.TokenType == etCOMPARE;
    if ((needsLeft && !Node.LeftExpToken()) || (needsRight && !Node.RightExpToken())) {
      Fail("operator \"" + Node.TokenLiteral + "\" without its operands");
    }
  }

  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
  bool FOldNumbering;
};

}  // namespace

int32_t UnpackExpression(const uint8_t* Data, size_t Size, TExpTokenPtr& Tree, uint32_t PeerVersion) {
  if (Data == nullptr) return 0;
  if (Size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) RaisePackError("the data is too large");
  TTreeUnpacker reader(Data, Size, PeerUsesOldTokenNumbering(PeerVersion));
  TExpTokenPtr root = reader.ReadNode(1);
  Tree = std::move(root);
  return static_cast<int32_t>(reader.Pos());
}

}  // namespace kelvor
