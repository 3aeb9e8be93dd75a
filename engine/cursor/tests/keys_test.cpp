// Index keys: for every indexable type the key order is the value order
// (NULL first ascending, last descending), strings compare by bytes without a
// locale and by the German phone-book collation with it, case-insensitive
// indexes fold case into the key, non-unique keys end with the record ID,
// and prefixes compare only what they cover.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cursortables.h"
#include "foundation/engine/errors.h"
#include "foundation/text/bcd.h"
#include "foundation/text/textlib.h"

namespace kelvor {
namespace keys_test {
namespace {

using testing::TableParams;
using testing::TCursorTest;
using testing::TRecordImage;

constexpr int32_t kGermanPhoneBook = 0x10407;

// Field numbers of the type table.
enum : uint16_t { fI = 1, fS, fF, fB, fSI, fW, fL, fD, fT, fBcd, fTi };

class KeysTest : public TCursorTest {
 protected:
  // One single-field index per field, ascending (slots 1..11) and, for the
  // integer, string and float, descending ones (slots 12..14).
  void MakeTable(int32_t LocaleID) {
    std::vector<testing::TIndexSetup> indexes;
    const char* names[] = {"I", "S", "F", "B", "SI", "W", "L", "D", "T", "BCD", "TI"};
    for (uint16_t field = fI; field <= fTi; ++field) indexes.push_back({names[field - 1], {field}});
    indexes.push_back({"IDesc", {fI}, {true}});
    indexes.push_back({"SDesc", {fS}, {true}});
    indexes.push_back({"FDesc", {fF}, {true}});
    indexes.push_back({"SCase", {fS}, {}, true, true});
    indexes.push_back({"SMulti", {fS}, {}, false});
    CreateTable("Typen", TableParams({{"I", fldInteger},
                                      {"S", fldString, 12},
                                      {"F", fldFloat},
                                      {"B", fldBoolean},
                                      {"SI", fldSmallInt},
                                      {"W", fldWord},
                                      {"L", fldLargeInt},
                                      {"D", fldDate},
                                      {"T", fldTimestamp},
                                      {"BCD", fldBcd, 0},
                                      {"TI", fldTime}},
                                     indexes, 4096, LocaleID));
    FCursor = Open("Typen", true);
  }
  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
  }
  using TFill = std::function<void(TRecordImage&)>;
  std::vector<uint8_t> KeyOf(uint8_t Slot, const TFill& Fill, int32_t ID = 1) {
    TRecordImage image(*FCursor);
    image.SetID(ID);
    Fill(image);
    FCursor->SwitchIndexPos(Slot);
    std::vector<uint8_t> key(FCursor->KeySize());
    FCursor->GetKeyValues(image.Data(), key.data());
    return key;
  }
  // The keys of the values, in the order given, strictly ascend in slot Slot.
  void ExpectAscending(uint8_t Slot, const std::vector<TFill>& Values) {
    std::vector<std::vector<uint8_t>> keys;
    for (const TFill& fill : Values) keys.push_back(KeyOf(Slot, fill));
    FCursor->SwitchIndexPos(Slot);
    for (size_t i = 1; i < keys.size(); ++i) {
      EXPECT_LT(FCursor->CompareKeyBuffers(keys[i - 1].data(), keys[i].data(), FCursor->KeySize()), 0)
          << "slot " << int(Slot) << " value " << i;
      EXPECT_GT(FCursor->CompareKeyBuffers(keys[i].data(), keys[i - 1].data(), FCursor->KeySize()), 0);
    }
  }
  template <class T>
  static std::vector<TFill> Values(uint16_t Field, std::initializer_list<T> List) {
    std::vector<TFill> fills{[Field](TRecordImage& Image) { Image.SetNull(Field); }};
    for (T value : List) fills.push_back([Field, value](TRecordImage& Image) { Image.Set<T>(Field, value); });
    return fills;
  }
  static std::vector<TFill> Strings(std::initializer_list<const char*> List) {
    std::vector<TFill> fills{[](TRecordImage& Image) { Image.SetNull(fS); }};
    for (const char* value : List) {
      fills.push_back([value](TRecordImage& Image) { Image.SetString(fS, value); });
    }
    return fills;
  }

  std::unique_ptr<TLocalCursor> FCursor;
};

TEST_F(KeysTest, KeyOrderIsValueOrderForEveryType) {
  MakeTable(0);
  ExpectAscending(fI, Values<int32_t>(fI, {INT32_MIN, -5, 0, 7, INT32_MAX}));
  ExpectAscending(fF, Values<double>(fF, {-1e300, -2.5, -0.0001, 0.0, 3.25, 1e300}));
  ExpectAscending(fB, Values<uint16_t>(fB, {0, 1}));  // FALSE before TRUE
  ExpectAscending(fSI, Values<int16_t>(fSI, {-32768, -1, 0, 32767}));
  ExpectAscending(fW, Values<uint16_t>(fW, {0, 1, 65535}));
  ExpectAscending(fL, Values<int64_t>(fL, {INT64_MIN, -1, 0, INT64_MAX}));
  ExpectAscending(fD, Values<int32_t>(fD, {1, 693594, 739000}));
  ExpectAscending(fTi, Values<int32_t>(fTi, {0, 1000, 86399999}));
  ExpectAscending(fT, Values<double>(fT, {86400000.0, 6e13, 6.4e13}));
  ExpectAscending(fBcd, Values<TBcd>(fBcd, {CurrencyToBcdValue(2, -12345600), CurrencyToBcdValue(2, 0),
                                            CurrencyToBcdValue(4, 15), CurrencyToBcdValue(2, 99990000)}));
  // Without a locale strings compare by their bytes over the whole field: a
  // shorter text before a longer one with the same start, upper before lower.
  ExpectAscending(fS, Strings({"", "B", "a", "ab", "abc", "b"}));
}

TEST_F(KeysTest, DescendingFieldsReverseTheOrderAndPutNullLast) {
  MakeTable(0);
  const uint8_t iDesc = 12, sDesc = 13, fDesc = 14;
  std::vector<TFill> ints = Values<int32_t>(fI, {-5, 0, 7});
  ExpectAscending(iDesc, {ints[3], ints[2], ints[1], ints[0]});
  std::vector<TFill> floats = Values<double>(fF, {-2.0, 0.5});
  ExpectAscending(fDesc, {floats[2], floats[1], floats[0]});
  std::vector<TFill> strings = Strings({"a", "b"});
  ExpectAscending(sDesc, {strings[2], strings[1], strings[0]});
}

TEST_F(KeysTest, StringsFollowTheTableLocale) {
  MakeTable(kGermanPhoneBook);
  // Phone-book order reads Ä as AE; without a locale it sorts after every ASCII letter.
  ExpectAscending(fS, Strings({"Adler", "\xC4pfel", "Affe", "Zebra"}));
}

TEST_F(KeysTest, ByteOrderWithoutALocale) {
  MakeTable(0);
  ExpectAscending(fS, Strings({"Adler", "Affe", "Zebra", "\xC4pfel"}));
}

TEST_F(KeysTest, CaseInsensitiveKeysFoldCaseAndUniqueIndexesRefuseTheSecond) {
  MakeTable(kGermanPhoneBook);
  const uint8_t sCase = 15;
  const auto lower = KeyOf(sCase, [](TRecordImage& Image) { Image.SetString(fS, "m\xFCller"); });
  const auto upper = KeyOf(sCase, [](TRecordImage& Image) { Image.SetString(fS, "M\xDCLLER"); });
  EXPECT_EQ(lower, upper);
  FCursor->SwitchIndexPos(sCase);
  FCursor->InsertKey(lower.data(), 1);
  EXPECT_TRUE(FCursor->IndexKeyExists(upper.data()));
  try {
    FCursor->RaiseKeyViolation();
    FAIL();
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KELVOR_KEYVIOL);
    EXPECT_EQ(e.ErrorIndexName(), "SCase");
    EXPECT_EQ(e.ErrorTableName(), "Typen");
  }
  // The unnamed primary index is called "Primary" in the message.
  FCursor->SwitchIndexPos(kPrimaryIndexSlot);
  try {
    FCursor->RaiseKeyViolation();
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(e.ErrorIndexName(), "Primary");
  }
}

TEST_F(KeysTest, NonUniqueKeysEndWithTheRecordIDAndPrefixesCompareWhatTheyCover) {
  MakeTable(0);
  const uint8_t multi = 16;
  const auto first = KeyOf(multi, [](TRecordImage& Image) { Image.SetString(fS, "gleich"); }, 7);
  const auto second = KeyOf(multi, [](TRecordImage& Image) { Image.SetString(fS, "gleich"); }, 300);
  FCursor->SwitchIndexPos(multi);
  const int32_t size = FCursor->KeySize();
  EXPECT_EQ(size, 13 + 1 + 4);
  EXPECT_LT(FCursor->CompareKeyBuffers(first.data(), second.data(), size), 0);
  EXPECT_EQ(FCursor->CompareKeyBuffers(first.data(), second.data(), size - 4), 0);
  const uint8_t id[] = {0x80, 0, 0, 7};  // the record ID as an integer key
  EXPECT_EQ(0, std::memcmp(first.data() + size - 4, id, 4));
  // Three characters of the text (and its not-null byte).
  const auto other = KeyOf(multi, [](TRecordImage& Image) { Image.SetString(fS, "gleis"); });
  FCursor->SwitchIndexPos(multi);
  EXPECT_EQ(FCursor->CompareKeyBuffers(first.data(), other.data(), 4), 0);
  EXPECT_LT(FCursor->CompareKeyBuffers(first.data(), other.data(), 6), 0);
}

TEST_F(KeysTest, TheAutomaticPrimaryKeyIsTheRecordID) {
  MakeTable(0);
  const auto key = KeyOf(kPrimaryIndexSlot, [](TRecordImage&) {}, 258);
  const std::vector<uint8_t> expected = {1, 0x80, 0, 1, 2};
  EXPECT_EQ(key, expected);
  EXPECT_TRUE(FCursor->AutoPrimaryIndex());
  EXPECT_TRUE(FCursor->IndexIsUnique(kPrimaryIndexSlot));
}

TEST_F(KeysTest, IndexesAreChosenBySlotAndByName) {
  MakeTable(0);
  FCursor->SetIndexName("sdesc");
  EXPECT_EQ(FCursor->IndexPos(), 13);
  EXPECT_EQ(FCursor->IndexName(), "SDesc");
  FCursor->SetIndexName("");
  EXPECT_EQ(FCursor->IndexPos(), kPrimaryIndexSlot);
  try {
    FCursor->SetIndexName("Gibtsnicht");
    FAIL();
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KELVOR_INVALIDINDEXNAME);
    EXPECT_EQ(e.ErrorIndexName(), "Gibtsnicht");
  }
  FCursor->SetIndexPos(kNoIndexSlot);
  EXPECT_TRUE(FCursor->IsPhysicalNavigation());
  EXPECT_EQ(FCursor->KeySize(), 0);
  EXPECT_TRUE(FCursor->FiltersInEffect());
  FCursor->SetIndexPos(2);
  EXPECT_FALSE(FCursor->FiltersInEffect());
  EXPECT_EQ(FCursor->IndexCount(), 16);
}

}  // namespace
}  // namespace keys_test
}  // namespace kelvor
