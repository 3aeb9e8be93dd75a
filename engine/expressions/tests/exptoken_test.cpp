// Expression nodes: value buffer sizing, typed values, ownership of operands
// and arguments with their parent links, node copy and node comparison.
#include "expressions/exptoken.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "expressions/exppack.h"
#include "foundation/base/fieldtypes.h"
#include "treebuilders.h"

namespace kelvor {
namespace exptoken_test {
namespace {

using namespace testtrees;

TEST(ExpToken, NewNodeIsEmptyWithItsOwnZeroBytes) {
  TExpToken node;
  EXPECT_EQ(node.DataSize(), 0);
  ASSERT_EQ(node.ValueBufferSize(), TExpValueBuffer::InlineSize);
  for (int i = 0; i < TExpValueBuffer::InlineSize; ++i) ASSERT_EQ(node.Value()[i], 0);
  EXPECT_EQ(node.TokenType, etNULL);
  EXPECT_EQ(node.TokenOperator, eoNOTDEFINED);
  EXPECT_EQ(node.ArgumentCount(), 0);
  EXPECT_EQ(node.LeftExpToken(), nullptr);
}

TEST(ExpToken, ValueBufferSizingRule) {
  TExpToken node;
  const uint8_t* own = node.Value();
  node.SetDataSize(34);  // every fixed-size value fits the node's own bytes
  EXPECT_EQ(node.Value(), own);
  node.Value()[33] = 5;
  node.Value()[3] = 9;
  node.SetDataSize(100);  // grows to exactly the size, keeping the bytes
  EXPECT_EQ(node.ValueBufferSize(), 100);
  EXPECT_EQ(node.Value()[33], 5);
  EXPECT_EQ(node.Value()[99], 0);
  const uint8_t* grown = node.Value();
  node.SetDataSize(8);  // a size the buffer holds keeps it where it is
  EXPECT_EQ(node.Value(), grown);
  EXPECT_EQ(node.ValueBufferSize(), 100);
  node.SetDataSize(2000);  // above 1024 the size is recorded and the buffer grows on the first write
  EXPECT_EQ(node.ValueBufferSize(), 100);
  EXPECT_EQ(std::as_const(node).Value()[99], 0);
  node.Value()[1999] = 7;
  EXPECT_EQ(node.ValueBufferSize(), 2000);
  EXPECT_EQ(node.Value()[33], 5);
  node.SetDataSize(3000);  // grows, keeps old bytes, zero-fills the rest
  EXPECT_EQ(node.Value()[1999], 7);
  EXPECT_EQ(node.ValueBufferSize(), 3000);
  EXPECT_EQ(node.Value()[2999], 0);
  node.SetDataSize(2500);  // above 1024: never shrinks
  EXPECT_EQ(node.ValueBufferSize(), 3000);
  node.SetDataSize(500);  // a large buffer is given back when values are small again
  EXPECT_EQ(node.ValueBufferSize(), 500);
  EXPECT_EQ(node.Value()[33], 5);
  node.SetDataSize(2000);
  node.Value()[1999] = 1;
  node.SetDataSize(10);  // back into the node's own bytes, keeping the value's
  EXPECT_EQ(node.Value(), own);
  EXPECT_EQ(node.ValueBufferSize(), TExpValueBuffer::InlineSize);
  EXPECT_EQ(node.Value()[3], 9);
  EXPECT_EQ(node.Value()[33], 0);
  EXPECT_EQ(node.DataSize(), 10);
  node.SetDataSize(0);  // frees
  EXPECT_EQ(node.Value(), nullptr);
  EXPECT_EQ(node.ValueBufferSize(), 0);
  node.SetDataSize(4);  // made again: all zeros
  ASSERT_EQ(node.Value(), own);
  EXPECT_EQ(node.Value()[33], 0);
  node.SetDataSize(0);
  node.SetDataSize(300);
  EXPECT_EQ(node.ValueBufferSize(), 300);
  EXPECT_EQ(node.Value()[299], 0);
}

// A node's value changing type and length, as a parameter or a function
// result does from run to run: each value reads back whole, whether it lies
// in the node's own bytes or in a grown buffer.
TEST(ExpToken, ValueChangingTypeAndLength) {
  const std::string longText(5000, 'q');
  const std::string midText(200, 'm');
  TExpToken node, copy;
  for (int round = 0; round < 2; ++round) {
    node.SetIntegerValue(-7);
    EXPECT_EQ(node.ValueAs<int32_t>(), -7);
    node.SetStringValue(longText);
    EXPECT_EQ(node.StringValue(), longText);
    copy.CopyValue(node);
    EXPECT_EQ(copy.StringValue(), longText);
    node.SetFloatValue(2.5);
    EXPECT_EQ(node.ValueAs<double>(), 2.5);
    copy.CopyValue(node);
    EXPECT_EQ(copy.ValueAs<double>(), 2.5);
    EXPECT_EQ(copy.ValueBufferSize(), node.ValueBufferSize());
    node.SetStringValue(midText);
    EXPECT_EQ(node.StringValue(), midText);
    node.SetStringValue("ab");
    EXPECT_EQ(node.StringValue(), "ab");
    copy.CopyValue(node);
    EXPECT_TRUE(copy.Compare(node));
    node.SetLargeIntValue(int64_t{1} << 40);
    EXPECT_EQ(node.ValueAs<int64_t>(), int64_t{1} << 40);
  }
}

// A recorded size that no value has filled reads as zeros: comparing and
// packing such a node see the same bytes as for a node grown by a write.
TEST(ExpToken, RecordedSizeReadsAsZeros) {
  TExpToken recorded, written;
  for (TExpToken* t : {&recorded, &written}) {
    t->TokenType = etCONST;
    t->DataType = fldString;
    t->SetDataSize(5000);
  }
  written.Value()[4999] = 0;
  EXPECT_EQ(recorded.ValueBufferSize(), TExpValueBuffer::InlineSize);
  EXPECT_TRUE(recorded.Compare(written));
  EXPECT_EQ(PackExpression(&recorded), PackExpression(&written));
  written.Value()[3000] = 'x';
  EXPECT_FALSE(recorded.Compare(written));
  EXPECT_FALSE(written.Compare(recorded));
}

TEST(ExpToken, TypedValuesUseRecordEncodings) {
  TExpToken node;
  node.IsNull = true;
  node.SetStringValue("abc");
  EXPECT_EQ(node.DataType, fldString);
  EXPECT_EQ(node.DataSize(), 4);
  EXPECT_FALSE(node.IsNull);
  EXPECT_EQ(node.StringValue(), "abc");
  EXPECT_EQ(node.Value()[3], 0);

  node.SetBooleanValue(true);
  EXPECT_EQ(node.DataType, fldBoolean);
  EXPECT_EQ(node.DataSize(), 2);
  EXPECT_EQ(node.ValueAs<uint16_t>(), 1);

  node.SetLargeIntValue(-5);
  EXPECT_EQ(node.DataType, fldLargeInt);
  EXPECT_EQ(node.DataSize(), 8);
  EXPECT_EQ(node.ValueAs<int64_t>(), -5);

  node.SetTimestampValue(693594.0 * 86400000.0);
  EXPECT_EQ(node.DataType, fldTimestamp);
  EXPECT_EQ(node.ValueAs<double>(), 693594.0 * 86400000.0);
}

TEST(ExpToken, OperandsAndArgumentsAreOwnedWithParentLinks) {
  auto node = Binary(eoADD, "+", Field("a"), Int(1, "1"));
  EXPECT_EQ(node->LeftExpToken()->UpperExpToken, node.get());
  EXPECT_EQ(node->RightExpToken()->UpperExpToken, node.get());

  TExpTokenPtr left = node->TakeLeftExpToken();
  EXPECT_EQ(node->LeftExpToken(), nullptr);
  EXPECT_EQ(left->UpperExpToken, nullptr);

  TExpToken func;
  func.SetArgumentAt(2, std::move(left));  // grows to 3 slots, the first two nullptr
  EXPECT_EQ(func.ArgumentCount(), 3);
  EXPECT_EQ(func.ArgumentAt(0), nullptr);
  EXPECT_EQ(func.ArgumentAt(2)->FieldName, "a");
  EXPECT_EQ(func.ArgumentAt(2)->UpperExpToken, &func);
  EXPECT_EQ(func.ArgumentAt(3), nullptr);
  EXPECT_EQ(func.ArgumentAt(-1), nullptr);
  func.SetArgumentCount(1);
  EXPECT_EQ(func.ArgumentCount(), 1);
}

TEST(ExpToken, VeryDeepTreeIsFreedWithoutExhaustingTheStack) {
  TExpTokenPtr tree = Field("x");
  for (int i = 0; i < 100000; ++i) tree = Unary(eoNOT, "NOT", std::move(tree));
  tree.reset();  // must not recurse 100000 levels
  SUCCEED();
}

TEST(ExpToken, CopyTakesAttributesAndValueButNotLinks) {
  auto source = Binary(eoEQ, "=", Field("a"), Str("xyz", "'xyz'"));
  source->SourceAlias = "t";
  source->FieldName = "f";
  source->OptimizeLevel = olPartial;
  source->OptimizeCost = 99;
  source->PartialLength = 3;
  source->CaseInsensitive = true;
  source->Descending = true;
  source->Line = 4;
  source->Column = 9;
  source->SetDataSize(1500);
  source->Value()[1400] = 42;

  TExpToken copy;
  copy.Copy(*source);
  EXPECT_EQ(copy.TokenLiteral, "=");
  EXPECT_EQ(copy.TokenOperator, eoEQ);
  EXPECT_EQ(copy.SourceAlias, "t");
  EXPECT_EQ(copy.OptimizeCost, 99);
  EXPECT_EQ(copy.DataSize(), 1500);
  EXPECT_EQ(copy.ValueBufferSize(), 1500);
  EXPECT_EQ(copy.Value()[1400], 42);
  EXPECT_EQ(copy.Line, 0);  // positions are not copied
  EXPECT_EQ(copy.LeftExpToken(), nullptr);
  EXPECT_TRUE(copy.Compare(*source));

  TExpToken valueOnly;
  valueOnly.CopyValue(*source->RightExpToken());
  EXPECT_EQ(valueOnly.StringValue(), "xyz");
  EXPECT_EQ(valueOnly.DataType, fldString);
  EXPECT_EQ(valueOnly.TokenLiteral, "");
}

TEST(ExpToken, CompareLooksAtTheNodeOnly) {
  auto a = Field("Name", "Guests");
  auto b = Field("NAME", "guests");
  EXPECT_TRUE(a->Compare(*b));  // names ignore case
  b->FieldName = "Nom";
  EXPECT_FALSE(a->Compare(*b));

  // Two NULL constants with different bytes in their buffers are unequal.
  auto n1 = Int(1, "NULL");
  auto n2 = Int(2, "NULL");
  n1->IsNull = n2->IsNull = true;
  EXPECT_FALSE(n1->Compare(*n2));
  n2->SetIntegerValue(1);
  EXPECT_FALSE(n1->Compare(*n2));  // null flags differ now
  n2->IsNull = true;
  EXPECT_TRUE(n1->Compare(*n2));

  // Operands are not looked at.
  auto x = Binary(eoADD, "+", Field("a"), Int(1, "1"));
  auto y = Binary(eoADD, "+", Field("b"), Int(2, "2"));
  EXPECT_TRUE(x->Compare(*y));
  y->Descending = true;
  EXPECT_FALSE(x->Compare(*y));
}

}  // namespace
}  // namespace exptoken_test
}  // namespace kelvor
