// Field definitions, field value sizes and field value keys.
#include "foundation/tables/fieldsizes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/text/bcd.h"
#include "foundation/text/textlib.h"

namespace kelvor {
namespace fieldsizes_test {
namespace {

// Pins how field definitions lie in memory, how large values and keys are, and that key bytes
// order as their values do. Field builds a zeroed definition and has CalcFieldDataSize fill in
// DataSize, which the size and key tests rely on. KeyPart turns one value into a flag byte plus
// FieldKeySize bytes through FieldValueToKey. CheckKeyOrder sorts a set of values and compares
// each key part with the one before it, starting from the NULL part. The random generators have
// fixed seeds, so a failing value comes up again on the next run.
TFieldDefinition Field(uint8_t Type, uint16_t ALength = 0, uint8_t ASubType = 0) {
  TFieldDefinition f{};
  f.DataType = Type;
  f.SubType = ASubType;
  f.Length = ALength;
  CalcFieldDataSize(f);
  return f;
}

TEST(FieldDefinition, ByteExactLayout) {
  // Multi-byte members get distinct bytes, so a swapped or shifted member shows up at its pinned
  // offset.
  TFieldDefinition f{};
  f.FieldNum = 0x0102;
  f.FieldName.Set("Name");
  f.Description.Set("Desc");
  f.DataType = fldString;
  f.SubType = fstFixedChar;
  f.Length = 0x0304;
  f.Decimals = 5;
  f.DataSize = 0x0607;
  f.DataDecimals = 8;
  f.Offset = 0x090A;
  f.Required = 1;
  f.CharCase = fcUpperCase;
  f.Minimum.Set("m");
  f.Maximum.Set("M");
  f.Default.Set("d");
  f.Compression = 6;
  f.ExpressionField = 1;
  f.ExpressionTokens = 0x0B0C0D0E;
  f.Hidden = 1;
  f.FieldOrigin.Set("o");
  f.OriginFieldNum = 0x1112;
  f.FieldPos = 0x1314;
  f.FieldDatabaseOrigin.Set("db");
  f.EmptySpace[75] = 0xEE;
  uint8_t b[768];
  std::memcpy(b, &f, sizeof b);
  // Joins two bytes low byte first: bytes 0x02, 0x01 give 0x0102. It reads single bytes, so odd
  // offsets such as 169 need no alignment.
  auto u16 = [&](size_t O) { return b[O] | (b[O + 1] << 8); };
  EXPECT_EQ(u16(0), 0x0102);
  EXPECT_EQ(b[2], 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 3), 4), "Name");
  EXPECT_EQ(b[7], 0);
  // The name takes a length byte at 2 and 60 characters from 3, so the description's length byte
  // falls at 63.
  EXPECT_EQ(b[63], 4);
  EXPECT_EQ(b[64], 'D');
  EXPECT_EQ(b[164], fldString);
  EXPECT_EQ(b[165], fstFixedChar);
  EXPECT_EQ(u16(166), 0x0304);
  EXPECT_EQ(b[168], 5);
  EXPECT_EQ(u16(169), 0x0607);
  EXPECT_EQ(b[171], 8);
  EXPECT_EQ(u16(172), 0x090A);
  EXPECT_EQ(b[174], 1);
  EXPECT_EQ(b[175], 2);
  EXPECT_EQ(b[176], 1);
  EXPECT_EQ(b[177], 'm');
  EXPECT_EQ(b[278], 'M');
  EXPECT_EQ(b[379], 'd');
  EXPECT_EQ(b[479], 6);
  EXPECT_EQ(b[480], 1);
  EXPECT_EQ(b[481], 0x0E);
  EXPECT_EQ(b[484], 0x0B);
  EXPECT_EQ(b[485], 1);
  EXPECT_EQ(b[486], 1);
  EXPECT_EQ(b[487], 'o');
  EXPECT_EQ(u16(587), 0x1112);
  EXPECT_EQ(u16(589), 0x1314);
  EXPECT_EQ(b[591], 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 592), 2), "db");
  // EmptySpace starts at 692, after the length byte at 591 and its 100 characters. Entry 75 is
  // therefore byte 767, which ties the whole record to 768 bytes.
  EXPECT_EQ(b[767], 0xEE);
}

TEST(FieldDefinition, ShortStringsClampAndZeroFill) {
  TFieldDefinition f{};
  // The member starts out full of 0x55, so zeros found later can only come from Set.
  std::memset(&f.FieldName, 0x55, sizeof f.FieldName);
  f.FieldName.Set(std::string(70, 'x'));
  EXPECT_EQ(f.FieldName.Length, 60);
  EXPECT_EQ(f.FieldName.Get(), std::string(60, 'x'));
  f.FieldName.Set("ab");
  // The previous value filled all 60 characters, so Set has to clear the 58 left over behind "ab".
  EXPECT_EQ(f.FieldName.Chars[2], 0);
  EXPECT_EQ(f.FieldName.Chars[59], 0);
  f.FieldName.Length = 200;  // corrupt length byte from a file
  EXPECT_EQ(f.FieldName.View().size(), 60u);
}

TEST(FieldSizes, DataAndKeySizes) {
  struct Case {
    uint8_t type;
    uint16_t length;
    uint8_t subType;
    uint16_t dataSize;
    uint16_t keySize;
  };
  // A string of 20 takes 20 + 1 bytes, a wide one 2 * 20 + 1. Key sizes leave out the flag byte.
  // BCD is the one row where the two sizes differ, 34 stored against 8 in the key. Type 13 simply
  // takes its length.
  const Case cases[] = {
      {fldString, 20, 0, 21, 21},   {fldString, 20, fstWideChar, 41, 41}, {fldDate, 0, 0, 4, 4},
      {fldInteger, 0, 0, 4, 4},     {fldTime, 0, 0, 4, 4},                {fldBlob, 0, 0, 8, 8},
      {fldFloat, 0, 0, 8, 8},       {fldTimestamp, 0, 0, 8, 8},           {fldLargeInt, 0, 0, 8, 8},
      {fldBoolean, 0, 0, 2, 2},     {fldSmallInt, 0, 0, 2, 2},            {fldWord, 0, 0, 2, 2},
      {fldBcd, 0, 0, 34, 8},        {fldBytes, 17, 0, 17, 17},            {fldVarBytes, 9, 0, 9, 9},
      {13, 5, 0, 5, 5},
  };
  for (const Case& c : cases) {
    const TFieldDefinition f = Field(c.type, c.length, c.subType);
    // The braces copy DataSize into an int, because EXPECT_EQ binds references and this member
    // lies at an odd offset. The type is cast as well, or it would print as a character.
    EXPECT_EQ(int{f.DataSize}, c.dataSize) << int(c.type);
    EXPECT_EQ(FieldKeySize(f), c.keySize) << int(c.type);
  }
  TFieldDefinition f = Field(fldBcd);
  f.Decimals = 4;
  CalcFieldDataDecimals(f);
  EXPECT_EQ(f.DataDecimals, 4);
}

TEST(FieldSizes, BufferSizes) {
  EXPECT_EQ(DataTypeBufferSize(fldString, 0), 513);
  EXPECT_EQ(DataTypeBufferSize(fldString, fstWideChar), 256);
  EXPECT_EQ(DataTypeBufferSize(fldString, fstGuid), 39);
  EXPECT_EQ(DataTypeBufferSize(fldBlob, 0), 513);
  EXPECT_EQ(DataTypeBufferSize(fldVarBytes, 0), 513);
  EXPECT_EQ(DataTypeBufferSize(fldTime, 0), 4);
  EXPECT_EQ(DataTypeBufferSize(fldWord, 0), 2);
  EXPECT_EQ(DataTypeBufferSize(fldLargeInt, 0), 8);
  EXPECT_EQ(DataTypeBufferSize(fldBcd, 0), 34);
  // These sizes depend on type and subtype alone. Type 13 takes its size from the field's length,
  // so here it gives 0.
  EXPECT_EQ(DataTypeBufferSize(13, 0), 0);
}

// A key part: the not-null flag byte, then the value's key form. A NULL value
// has flag 0 and zero bytes, and so sorts before every value.
std::vector<uint8_t> KeyPart(const TFieldDefinition& F, const void* Value, uint32_t Locale = 0, bool Ci = false) {
  // The 0xCC filling exposes a key byte that FieldValueToKey leaves unwritten when whole parts are
  // compared.
  std::vector<uint8_t> k(1 + FieldKeySize(F), 0xCC);
  if (Value == nullptr) {
    std::fill(k.begin(), k.end(), 0);
    return k;
  }
  k[0] = 1;
  // The pointer passed is the start of the part, flag included; the value's bytes begin at index
  // 1.
  FieldValueToKey(F, Value, k.data(), Locale, Ci);
  return k;
}

// For a random set of values of one type: the key parts (NULL included, as the
// lowest) sort exactly as the values.
template <typename V>
void CheckKeyOrder(const TFieldDefinition& F, std::vector<V> Values) {
  std::sort(Values.begin(), Values.end());
  std::vector<uint8_t> previous = KeyPart(F, nullptr);
  bool first = true;
  V last{};
  for (const V& v : Values) {
    const std::vector<uint8_t> k = KeyPart(F, &v);
    ASSERT_EQ(k.size(), previous.size());
    // Equal neighbours must give equal keys, hence 0. That covers duplicates and also -0.0 beside
    // 0.0, which do not compare as less. The first value must beat the NULL part whatever it is.
    const int expected = first || last < v ? 1 : 0;
    EXPECT_EQ(CompareBytes(k.data(), previous.data(), static_cast<uint16_t>(k.size())), expected)
        << int(F.DataType) << ": " << v;
    previous = k;
    last = v;
    first = false;
  }
}

TEST(FieldValueToKey, KeyOrderIsValueOrderForEveryType) {
  std::mt19937_64 rng(1212);
  // The set is taken by value, so the given limits stay in it. The second loop adds values from -4
  // to 4, which crosses zero and brings in duplicates.
  auto ints = [&]<typename V>(std::vector<V> AV) {
    for (int i = 0; i < 1000; ++i) AV.push_back(static_cast<V>(rng()));
    for (int i = 0; i < 100; ++i) AV.push_back(static_cast<V>(static_cast<int>(rng() % 9) - 4));
    return AV;
  };
  CheckKeyOrder<int32_t>(Field(fldInteger), ints(std::vector<int32_t>{INT32_MIN, 0, INT32_MAX}));
  CheckKeyOrder<int32_t>(Field(fldDate), ints(std::vector<int32_t>{1, 693594}));
  CheckKeyOrder<int32_t>(Field(fldTime), ints(std::vector<int32_t>{0, 86399999}));
  CheckKeyOrder<int16_t>(Field(fldSmallInt), ints(std::vector<int16_t>{INT16_MIN, INT16_MAX}));
  CheckKeyOrder<uint16_t>(Field(fldWord), ints(std::vector<uint16_t>{0, 0xFFFF}));
  CheckKeyOrder<uint16_t>(Field(fldBoolean), std::vector<uint16_t>{0, 1});
  CheckKeyOrder<int64_t>(Field(fldLargeInt), ints(std::vector<int64_t>{INT64_MIN, INT64_MAX}));
  // 5e-324 is the smallest positive double, so these values sit right on both sides of zero. The
  // loop below scales by powers from -50 to 49 to vary the exponents.
  std::vector<double> doubles = {-0.0, 0.0, -1e300, 1e300, -5e-324, 5e-324};
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 1000; ++i) doubles.push_back(std::ldexp(unit(rng), static_cast<int>(rng() % 100) - 50));
  CheckKeyOrder<double>(Field(fldFloat), doubles);
  CheckKeyOrder<double>(Field(fldTimestamp), doubles);
}

TEST(FieldValueToKey, BcdKeysAreCurrencyKeys) {
  const TFieldDefinition f = Field(fldBcd);
  std::mt19937_64 rng(34);
  std::vector<int64_t> currencies = {-100000000, -10000, -1, 0, 1, 10000, 123456789};
  for (int i = 0; i < 500; ++i) currencies.push_back(static_cast<int64_t>(rng() % 2000000001) - 1000000000);
  std::sort(currencies.begin(), currencies.end());
  std::vector<uint8_t> previous = KeyPart(f, nullptr);
  for (int64_t c : currencies) {
    const TBcd bcd = CurrencyToBcdValue(4, c);
    const std::vector<uint8_t> k = KeyPart(f, &bcd);
    // Equal amounts may be drawn twice, so equal keys are allowed here. Nine bytes are the flag
    // and the 8-byte key.
    EXPECT_GE(CompareBytes(k.data(), previous.data(), 9), 0) << c;
    previous = k;
  }
  const TBcd one = CurrencyToBcdValue(2, 10000);
  // The amount 10000 is 0x2710, stored high byte first with the sign bit flipped, so that negative
  // amounts sort below it.
  EXPECT_EQ(KeyPart(f, &one), (std::vector<uint8_t>{1, 0x80, 0, 0, 0, 0, 0, 0x27, 0x10}));
  // A zero with its sign bit set (as another writer may store it) keys as zero,
  // above the smallest negative amount.
  TBcd negativeZero = CurrencyToBcdValue(2, 0);
  negativeZero.SignSpecialPlaces |= 0x80;
  const TBcd zero = CurrencyToBcdValue(2, 0), cent = CurrencyToBcdValue(2, -100);
  EXPECT_EQ(KeyPart(f, &negativeZero), KeyPart(f, &zero));
  EXPECT_GT(CompareBytes(KeyPart(f, &negativeZero).data(), KeyPart(f, &cent).data(), 9), 0);
}

TEST(FieldValueToKey, StringsCopiedWithTerminatorAndUpperCasedWhenAsked) {
  const TFieldDefinition f = Field(fldString, 6);
  char value[7] = {'S', 't', 'r', '\xDF', 0, 'x', 'y'};  // garbage after the terminator
  // The bytes behind the terminator come out as zeros; otherwise two equal strings could get
  // different keys.
  EXPECT_EQ(KeyPart(f, value), (std::vector<uint8_t>{1, 'S', 't', 'r', 0xDF, 0, 0, 0}));
  EXPECT_EQ(KeyPart(f, value, 0x0407, true), (std::vector<uint8_t>{1, 'S', 'T', 'R', 0xDF, 0, 0, 0}));
  char full[7] = {'\xE4', 'b', 'c', 'd', 'e', 'f', 0};
  // Six characters fill the field, so only the terminator's byte is left at the end.
  EXPECT_EQ(KeyPart(f, full, 0, true), (std::vector<uint8_t>{1, 0xC4, 'B', 'C', 'D', 'E', 'F', 0}));
  // Under byte order, key bytes of strings order as the texts do, shorter first.
  const std::vector<uint8_t> abc = KeyPart(f, "abc"), abcd = KeyPart(f, "abcd"), abd = KeyPart(f, "abd");
  // The terminator of "abc" is compared with the 'd' of "abcd" and is lower. These literals are
  // shorter than the field's 7 bytes, so the copy has to stop at the terminator.
  EXPECT_LT(CompareBytes(abc.data(), abcd.data(), 8), 0);
  EXPECT_LT(CompareBytes(abcd.data(), abd.data(), 8), 0);
  // NULL and the empty string differ in the flag byte alone.
  EXPECT_LT(CompareBytes(KeyPart(f, nullptr).data(), KeyPart(f, "").data(), 8), 0);
}

TEST(FieldValueToKey, OtherTypesCopiedUnchanged) {
  const TFieldDefinition f = Field(fldBytes, 3);
  const uint8_t value[3] = {0xFF, 0x00, 0x7F};
  EXPECT_EQ(KeyPart(f, value), (std::vector<uint8_t>{1, 0xFF, 0x00, 0x7F}));
}

}  // namespace
}  // namespace fieldsizes_test
}  // namespace kelvor
