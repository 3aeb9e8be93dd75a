// Packed expression trees: the byte layout, pack -> unpack round trips over
// every node type, operator and kind of constant, the older token numbering,
// and the unpacker's refusal of malformed input (including random and mutated
// bytes, which must give engine errors and never crash).
#include "expressions/exppack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "expressions/exptree.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "treebuilders.h"

namespace kelvor {
namespace exppack_test {
namespace {

using namespace testtrees;
using Bytes = std::vector<uint8_t>;

class ExpPack : public ::testing::Test {
 protected:
  void SetUp() override { TKELVOREngineInstance::Acquire(); }
  void TearDown() override { TKELVOREngineInstance::Release(); }
};

int32_t ReadInt32(const Bytes& ABytes, size_t Pos) {
  int32_t value;
  std::memcpy(&value, ABytes.data() + Pos, 4);
  return value;
}

void WriteInt32(Bytes& ABytes, size_t Pos, int32_t Value) { std::memcpy(ABytes.data() + Pos, &Value, 4); }

// Position of the count of item `Item` (1..19) of the node at `NodePos`,
// found by walking the counts as a reader of the format would.
size_t ItemPos(const Bytes& ABytes, size_t NodePos, int Item) {
  size_t pos = NodePos;
  for (int i = 1; i < Item; ++i) pos += 4 + static_cast<size_t>(ReadInt32(ABytes, pos));
  return pos;
}
int32_t IntItem(const Bytes& ABytes, size_t NodePos, int Item) { return ReadInt32(ABytes, ItemPos(ABytes, NodePos, Item) + 4); }
uint8_t ByteItem(const Bytes& ABytes, size_t NodePos, int Item) { return ABytes[ItemPos(ABytes, NodePos, Item) + 4]; }

TExpTokenPtr Unpack(const Bytes& ABytes, uint32_t PeerVersion = CurrentPeerVersion) {
  TExpTokenPtr tree;
  const int32_t end = UnpackExpression(ABytes.data(), ABytes.size(), tree, PeerVersion);
  EXPECT_EQ(end, static_cast<int32_t>(ABytes.size()));
  return tree;
}

// The code of the engine error the unpacker raises, 0 when it accepts the bytes.
uint16_t UnpackError(const Bytes& ABytes, uint32_t PeerVersion = CurrentPeerVersion) {
  TExpTokenPtr tree;
  try {
    UnpackExpression(ABytes.data(), ABytes.size(), tree, PeerVersion);
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(tree, nullptr) << "a refused tree must leave the reference untouched";
    if (e.ErrorCode() != KELVOR_SQLPARSE) ADD_FAILURE() << e.what();
    return e.ErrorCode();
  }
  EXPECT_NE(tree, nullptr);
  return 0;
}

TEST_F(ExpPack, SingleConstantNodeByteLayout) {
  auto five = Int(5, "5");
  const Bytes bytes = PackExpression(five.get());
  ASSERT_EQ(bytes.size(), 116u);
  EXPECT_EQ(GetTotalPackSize(*five), 116);

  Bytes expected;
  auto item = [&expected](std::initializer_list<uint8_t> Content) {
    const int32_t count = static_cast<int32_t>(Content.size());
    expected.insert(expected.end(), reinterpret_cast<const uint8_t*>(&count),
                    reinterpret_cast<const uint8_t*>(&count) + 4);
    expected.insert(expected.end(), Content);
  };
  item({'5'});             // literal
  item({etCONST});         // token type 6
  item({eoNOTDEFINED});    // operator
  item({olNone});          // optimize level
  item({});                // field name
  item({0, 0});            // field number
  item({4, 0, 0, 0});      // data size
  item({5, 0, 0, 0});      // value
  item({0});               // null flag
  item({0, 0, 0, 0});      // partial length
  item({0});               // case flag
  item({0});               // descending
  item({fldInteger});      // data type
  item({0});               // subtype
  item({0});               // decimals
  item({0, 0, 0, 0});      // left offset
  item({0, 0, 0, 0});      // right offset
  item({0, 0, 0, 0});      // argument count
  item({0, 0, 0, 0});      // arguments offset
  EXPECT_EQ(bytes, expected);
}

TEST_F(ExpPack, OperandsFollowTheirNodeInPreOrder) {
  // a = 1: the "=" node (boolean, size 2) at 0, column a at 114, the constant after it.
  auto eq = Binary(eoEQ, "=", Field("a"), Int(1, "1"));
  eq->SetBooleanValue(false);
  const Bytes bytes = PackExpression(eq.get());
  EXPECT_EQ(IntItem(bytes, 0, 16), 114);
  const int32_t columnSize = 111 + 1 + 1;  // literal "a", field name "a", no value
  EXPECT_EQ(IntItem(bytes, 0, 17), 114 + columnSize);
  EXPECT_EQ(IntItem(bytes, 0, 18), 0);
  EXPECT_EQ(IntItem(bytes, 0, 19), 0);
  EXPECT_EQ(ByteItem(bytes, 114, 2), etFIELD);
  EXPECT_EQ(ByteItem(bytes, 114 + columnSize, 2), etCONST);
  EXPECT_EQ(bytes.size(), static_cast<size_t>(114 + columnSize + 116));

  // A function with three arguments and no operands.
  auto func = Func(eoSUBSTRING, "SUBSTRING", Field("s"), Int(2, "2"), Int(3, "3"));
  const Bytes packed = PackExpression(func.get());
  const int32_t funcSize = 111 + 9;
  EXPECT_EQ(IntItem(packed, 0, 16), 0);
  EXPECT_EQ(IntItem(packed, 0, 17), 0);
  EXPECT_EQ(IntItem(packed, 0, 18), 3);
  EXPECT_EQ(IntItem(packed, 0, 19), funcSize);
  EXPECT_EQ(ByteItem(packed, funcSize, 2), etFIELD);
  EXPECT_EQ(ByteItem(packed, funcSize + 113, 2), etCONST);
  EXPECT_EQ(ByteItem(packed, funcSize + 113 + 116, 2), etCONST);
  EXPECT_EQ(packed.size(), static_cast<size_t>(funcSize + 113 + 116 + 116));

  EXPECT_TRUE(PackExpression(nullptr).empty());
}

// Constants of every kind the engine knows.
std::vector<TExpTokenPtr> EveryKindOfConstant() {
  std::vector<TExpTokenPtr> list;
  list.push_back(Str("Zimmer 12", "'Zimmer 12'"));
  auto empty = Str("", "''");
  empty->IsNull = true;
  list.push_back(std::move(empty));
  list.push_back(Str(std::string(3000, 'x'), "'xxx...'"));  // larger than the minimum buffer
  for (bool b : {true, false}) {
    auto node = TExpToken::Make(etCONST, eoNOTDEFINED, b ? "TRUE" : "FALSE");
    node->SetBooleanValue(b);
    list.push_back(std::move(node));
  }
  auto add = [&list](const char* Literal, auto Setter) {
    auto node = TExpToken::Make(etCONST, eoNOTDEFINED, Literal);
    Setter(*node);
    list.push_back(std::move(node));
  };
  add("-3", [](TExpToken& N) { N.SetSmallIntValue(-3); });
  add("65535", [](TExpToken& N) { N.SetWordValue(65535); });
  add("2147483647", [](TExpToken& N) { N.SetIntegerValue(2147483647); });
  add("2147483648", [](TExpToken& N) { N.SetLargeIntValue(2147483648LL); });
  add("1.5", [](TExpToken& N) { N.SetFloatValue(1.5); });
  add("'2026-12-12'", [](TExpToken& N) { N.SetDateValue(739597); });
  add("'10:30'", [](TExpToken& N) { N.SetTimeValue(37800000); });
  add("'2026-12-12 10:30'", [](TExpToken& N) { N.SetTimestampValue(739597.0 * 86400000.0 + 37800000.0); });
  add("12.34", [](TExpToken& N) {  // BCD: a 34-byte record with decimals
    N.DataType = fldBcd;
    N.DataDecimals = 2;
    N.SetDataSize(34);
    for (int i = 0; i < 34; ++i) N.Value()[i] = static_cast<uint8_t>(i * 7);
  });
  add("x'00FF'", [](TExpToken& N) {
    N.DataType = fldBytes;
    N.SetDataSize(2);
    N.Value()[0] = 0;
    N.Value()[1] = 0xFF;
  });
  add("NULL", [](TExpToken& N) { N.SetNullValue(); });  // untyped NULL, no value
  add("?", [](TExpToken& N) {
    N.DataType = fldBlob;
    N.SubType = fstMemo;
    N.SetStringValue("memo text");
    N.DataType = fldBlob;
  });
  return list;
}

// One node for every operator, each of the kind the grammar gives it, with
// operands or arguments; every node type occurs.
TExpTokenPtr EveryOperatorTree() {
  std::vector<TExpTokenPtr> nodes;
  for (int op = 0; op < ExpOperatorCount; ++op) {
    const auto o = static_cast<TExpOperator>(op);
    const std::string literal = "op" + std::to_string(op);
    TExpTokenPtr node;
    if (o == eoNOT || o == eoMINUS || o == eoPLUS) {
      node = Unary(o, literal, Field("u"));
    } else if ((o >= eoEQ && o <= eoLE) || o == eoAND || o == eoOR || (o >= eoADD && o <= eoDIV)) {
      node = Binary(o, literal, Field("l"), Int(op, "1"));
    } else if (o == eoLIKE || o == eoIN || o == eoSUBIN || (o >= eoBETWEEN && o <= eoNOTSUBIN)) {
      node = Ext(o, literal, Field("x"), Str("v", "'v'"), Int(1, "1"));
    } else {
      node = Func(o, literal, Field("f"), Int(op, "2"));
    }
    node->PartialLength = op % 3;
    node->CaseInsensitive = op % 2 == 0;
    node->Descending = op % 5 == 0;
    node->OptimizeLevel = static_cast<TOptimizeLevel>(op % 3);
    node->FieldNumber = static_cast<uint16_t>(op * 300);
    node->SubType = static_cast<uint8_t>(op);
    nodes.push_back(std::move(node));
  }
  // Kinds the grammar never makes, and a compare node.
  nodes.push_back(Binary(eoEQ, "=", Field("c"), Str("k", "'k'"), etCOMPARE));
  nodes.push_back(TExpToken::Make(etTUPLE, eoTUPLE, "tuple"));
  nodes.push_back(TExpToken::Make(etNULL, eoNOTDEFINED, ""));
  for (auto& constant : EveryKindOfConstant()) nodes.push_back(std::move(constant));
  return WithArgs(etFUNC, eoLIST, "LIST", std::move(nodes));
}

TEST_F(ExpPack, RoundTripKeepsEveryCarriedItem) {
  std::vector<std::pair<const char*, TExpTokenPtr>> trees;
  trees.emplace_back("every operator, type and constant", EveryOperatorTree());
  trees.emplace_back("deep binary",
                     Binary(eoOR, "OR", Binary(eoAND, "AND", Field("a"), Unary(eoNOT, "NOT", Field("b"))),
                            Ext(eoBETWEEN, "BETWEEN", Field("c"), Int(1, "1"), Int(5, "5"))));
  trees.emplace_back("function with nil-free nesting",
                     Func(eoCOALESCE, "COALESCE", Func(eoUPPER, "UPPER", Field("n")), Str("?", "'?'")));
  for (auto& constant : EveryKindOfConstant()) trees.emplace_back("constant", std::move(constant));

  for (const auto& [name, tree] : trees) {
    SCOPED_TRACE(name);
    const Bytes bytes = PackExpression(tree.get());
    TExpTokenPtr back = Unpack(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(ExpressionsEqual(tree.get(), back.get()));
    EXPECT_EQ(PackExpression(back.get()), bytes);
    EXPECT_EQ(ExpressionToText(back.get()), ExpressionToText(tree.get()));
  }
}

TEST_F(ExpPack, ItemsThatDoNotTravelComeBackEmpty) {
  auto tree = Binary(eoEQ, "=", Field("Name", "Guests"), Str("x", "'x'"));
  tree->Line = 3;
  tree->OptimizeCost = 12;
  tree->RightExpToken()->InvalidValue = true;
  TExpTokenPtr back = Unpack(PackExpression(tree.get()));
  EXPECT_EQ(back->Line, 0);
  EXPECT_EQ(back->OptimizeCost, 0);
  EXPECT_FALSE(back->RightExpToken()->InvalidValue);
  EXPECT_EQ(back->LeftExpToken()->SourceAlias, "");
  EXPECT_EQ(back->LeftExpToken()->UpperExpToken, back.get());
  EXPECT_FALSE(ExpressionsEqual(tree.get(), back.get()));  // the alias did not travel
  tree->LeftExpToken()->SourceAlias.clear();
  EXPECT_TRUE(ExpressionsEqual(tree.get(), back.get()));
}

TEST_F(ExpPack, OldPeersGetTheOlderNumberingWithoutTouchingTheTree) {
  auto tree = Func(eoUPPER, "UPPER", Ext(eoLIKE, "LIKE", Field("a"), Str("x%", "'x%'")));
  auto before = CopyExpression(tree.get());
  const Bytes bytes = PackExpression(tree.get(), 40500);
  EXPECT_TRUE(ExpressionsEqual(tree.get(), before.get()));
  EXPECT_EQ(tree->TokenType, etFUNC);

  const size_t like = 111 + 5;                // after "UPPER"
  const size_t column = like + 111 + 4 + 2;   // after "LIKE" with its boolean value
  EXPECT_EQ(ByteItem(bytes, 0, 2), 10);       // etFUNC
  EXPECT_EQ(ByteItem(bytes, like, 2), 12);    // etEXTBINARY
  EXPECT_EQ(ByteItem(bytes, column, 2), 4);   // etFIELD
  EXPECT_EQ(ByteItem(bytes, column + 113, 2), 5);  // etCONST

  EXPECT_EQ(PackExpression(tree.get(), 40501), PackExpression(tree.get()));
  TExpTokenPtr back = Unpack(bytes, 40500);
  EXPECT_TRUE(ExpressionsEqual(tree.get(), back.get()));
  // A current peer reading the old numbering sees other kinds or refuses them.
  EXPECT_EQ(UnpackError(bytes), KELVOR_SQLPARSE);

  // The renumbering itself works on a copy.
  auto old = DowngradeTokenTypes(tree.get());
  EXPECT_TRUE(ExpressionsEqual(tree.get(), before.get()));
  EXPECT_EQ(static_cast<int>(old->TokenType), 10);
  EXPECT_EQ(static_cast<int>(old->ArgumentAt(0)->TokenType), 12);
  UpgradeTokenTypes(old.get());
  EXPECT_TRUE(ExpressionsEqual(tree.get(), old.get()));
  EXPECT_EQ(DowngradeTokenTypes(nullptr), nullptr);
}

TEST_F(ExpPack, NilDataLeavesTheTreeAlone) {
  TExpTokenPtr tree = Field("keep");
  EXPECT_EQ(UnpackExpression(nullptr, 0, tree), 0);
  EXPECT_EQ(tree->FieldName, "keep");
}

TEST_F(ExpPack, BytesAfterTheTreeAreLeftToTheCaller) {
  Bytes bytes = PackExpression(Int(5, "5").get());
  bytes.push_back(0xAB);
  TExpTokenPtr tree;
  EXPECT_EQ(UnpackExpression(bytes.data(), bytes.size(), tree), 116);
}

TEST_F(ExpPack, EveryTruncationIsRefused) {
  auto tree = Binary(eoEQ, "=", Field("a"), Func(eoUPPER, "UPPER", Str("x", "'x'")));
  const Bytes bytes = PackExpression(tree.get());
  for (size_t length = 1; length < bytes.size(); ++length) {
    EXPECT_EQ(UnpackError(Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length))), KELVOR_SQLPARSE)
        << length;
  }
}

TEST_F(ExpPack, MalformedNodesAreRefused) {
  auto eq = Binary(eoEQ, "=", Field("a"), Str("xy", "'xy'"));
  const Bytes good = PackExpression(eq.get());
  const size_t right = static_cast<size_t>(IntItem(good, 0, 17));
  ASSERT_EQ(UnpackError(good), 0);

  struct Case {
    const char* what;
    void (*corrupt)(Bytes&, size_t Right);
  };
  const Case cases[] = {
      {"unknown token type", [](Bytes& B, size_t) { B[ItemPos(B, 0, 2) + 4] = 9; }},
      {"unknown operator", [](Bytes& B, size_t) { B[ItemPos(B, 0, 3) + 4] = 110; }},
      {"unknown optimize level", [](Bytes& B, size_t) { B[ItemPos(B, 0, 4) + 4] = 3; }},
      {"negative literal count", [](Bytes& B, size_t) { WriteInt32(B, 0, -1); }},
      {"literal count past the end", [](Bytes& B, size_t) { WriteInt32(B, 0, 0x7FFFFFFF); }},
      {"fixed item of the wrong width", [](Bytes& B, size_t) { WriteInt32(B, ItemPos(B, 0, 2), 2); }},
      {"value count differs from the data size",
       [](Bytes& B, size_t R) { WriteInt32(B, ItemPos(B, R, 7) + 4, 2); }},
      {"data size beyond the cap",
       [](Bytes& B, size_t R) { WriteInt32(B, ItemPos(B, R, 7) + 4, MaxPackedValueSize + 1); }},
      {"text without its terminator", [](Bytes& B, size_t R) { B[ItemPos(B, R, 8) + 4 + 2] = '!'; }},
      {"negative partial length", [](Bytes& B, size_t) { WriteInt32(B, ItemPos(B, 0, 10) + 4, -1); }},
      {"left offset out of order", [](Bytes& B, size_t) { WriteInt32(B, ItemPos(B, 0, 16) + 4, 5); }},
      {"binary node without right operand", [](Bytes& B, size_t) { WriteInt32(B, ItemPos(B, 0, 17) + 4, 0); }},
      {"arguments without an offset", [](Bytes& B, size_t R) { WriteInt32(B, ItemPos(B, R, 18) + 4, 1); }},
      {"argument count beyond the data", [](Bytes& B, size_t) { WriteInt32(B, ItemPos(B, 0, 18) + 4, 1000000); }},
      {"negative argument count", [](Bytes& B, size_t) { WriteInt32(B, ItemPos(B, 0, 18) + 4, -2); }},
  };
  for (const auto& c : cases) {
    Bytes bad = good;
    c.corrupt(bad, right);
    EXPECT_EQ(UnpackError(bad), KELVOR_SQLPARSE) << c.what;
  }

  // A unary node without its operand.
  auto lonely = TExpToken::Make(etUNARY, eoNOT, "NOT");
  EXPECT_EQ(UnpackError(PackExpression(lonely.get())), KELVOR_SQLPARSE);
  // Kinds that exist only in the other numbering.
  auto tuple = TExpToken::Make(etTUPLE, eoTUPLE, "");
  EXPECT_EQ(UnpackError(PackExpression(tuple.get(), 40500), 40500), 0);
  Bytes seven = PackExpression(tuple.get());  // 7 means nothing to an old peer
  EXPECT_EQ(UnpackError(seven, 40500), KELVOR_SQLPARSE);
}

TEST_F(ExpPack, NestingDepthIsCapped) {
  auto chain = [](int Depth) {
    TExpTokenPtr tree = Field("x");
    for (int i = 1; i < Depth; ++i) tree = Unary(eoNOT, "NOT", std::move(tree));
    return tree;
  };
  EXPECT_EQ(UnpackError(PackExpression(chain(MaxPackedTreeDepth).get())), 0);
  EXPECT_EQ(UnpackError(PackExpression(chain(MaxPackedTreeDepth + 1).get())), KELVOR_SQLPARSE);
}

// Trees joined by AndExpression can be far deeper than parsed text: packing
// and renumbering them must not exhaust the stack (a peer still refuses
// more nesting than MaxPackedTreeDepth).
TEST_F(ExpPack, LongChainsPackAndRenumberWithoutRecursion) {
  TExpTokenPtr chain;
  for (int i = 0; i < 40000; ++i) AndExpression(chain, Binary(eoGT, ">", Field("x"), Int(i, "i")));
  const Bytes packed = PackExpression(chain.get());
  // 159999 nodes: the AND nodes' literals, then per condition ">", "x" twice, "i" and its 4 value bytes.
  const size_t total = size_t{159999} * PackedNodeFixedSize + 39999 * 3 + 40000 * (1 + 2 + 5);
  ASSERT_EQ(packed.size(), total);
  // The root (literal "AND") holds its left operand right behind itself and
  // its right operand, the last condition (3 nodes, 341 bytes), at the end.
  int32_t left = 0, right = 0;
  std::memcpy(&left, packed.data() + 86, 4);
  std::memcpy(&right, packed.data() + 94, 4);
  EXPECT_EQ(left, PackedNodeFixedSize + 3);
  EXPECT_EQ(static_cast<size_t>(right), total - 341);
  EXPECT_EQ(UnpackError(packed), KELVOR_SQLPARSE);
  auto old = DowngradeTokenTypes(chain.get());
  UpgradeTokenTypes(old.get());
  EXPECT_TRUE(ExpressionsEqual(chain.get(), old.get()));
}

TEST_F(ExpPack, PackingRefusesANilArgumentSlot) {
  auto func = Func(eoCOALESCE, "COALESCE", Field("a"), TExpTokenPtr());
  try {
    PackExpression(func.get());
    FAIL() << "packed a tree the reader could not read back";
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KELVOR_SQLPARSE);
  }
}

// Random bytes and mutated valid trees: every outcome is a valid tree or an
// engine error; nothing else escapes and nothing crashes under the sanitizers.
TEST_F(ExpPack, RandomAndMutatedInputNeverCrashes) {
  std::mt19937 random(20261212);
  auto check = [](const Bytes& ABytes) {
    TExpTokenPtr tree;
    try {
      const int32_t end = UnpackExpression(ABytes.data(), ABytes.size(), tree);
      ASSERT_LE(static_cast<size_t>(end), ABytes.size());
      // Whatever was accepted must pack back to a readable tree.
      const Bytes again = PackExpression(tree.get());
      TExpTokenPtr second;
      UnpackExpression(again.data(), again.size(), second);
      EXPECT_TRUE(ExpressionsEqual(tree.get(), second.get()));
      ExpressionToText(tree.get());
    } catch (const EKELVOREngineError& e) {
      ASSERT_EQ(e.ErrorCode(), KELVOR_SQLPARSE);
    }
  };

  for (int i = 0; i < 2000; ++i) {
    Bytes bytes(random() % 400);
    for (auto& b : bytes) b = static_cast<uint8_t>(random() % 4 == 0 ? random() : random() % 8);
    check(bytes);
  }

  auto sample = Binary(eoAND, "AND", Ext(eoIN, "IN", Field("x"), Int(1, "1"), Str("ab", "'ab'")),
                       Unary(eoNOT, "NOT", Func(eoUPPER, "UPPER", Field("y"))));
  const Bytes valid = PackExpression(sample.get());
  for (int i = 0; i < 6000; ++i) {
    Bytes bytes = valid;
    const int mutations = 1 + static_cast<int>(random() % 4);
    for (int m = 0; m < mutations; ++m) {
      const size_t pos = random() % bytes.size();
      switch (random() % 4) {
        case 0: bytes[pos] = static_cast<uint8_t>(random()); break;
        case 1: bytes[pos] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case 2:
          if (pos + 4 <= bytes.size()) WriteInt32(bytes, pos, static_cast<int32_t>(random() % 600) - 100);
          break;
        default: bytes.resize(pos); break;
      }
      if (bytes.empty()) break;
    }
    check(bytes);
  }
}

}  // namespace
}  // namespace exppack_test
}  // namespace kelvor
