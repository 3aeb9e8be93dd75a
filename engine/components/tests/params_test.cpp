// Parameters: shared values of items of one name, typed access, the engine
// parameter block byte for byte against hand-built blocks and back, its
// limits, a statement run with a block, and the older binary form of a
// parameter list.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "componenttest.h"
#include "components/params/kelvorparams.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/calendar.h"
#include "platform/data/core/component.h"
#include "platform/data/core/stream.h"
#include "platform/data/core/strings.h"
#include "platform/data/db/params.h"

namespace kelvor::components::testing {
namespace params_test {
namespace {

using platform::Currency;
using platform::TFieldType;
using platform::TVariant;
using TBytes = std::vector<uint8_t>;

// ---- Little-endian values for hand-built blocks -----------------------------------------------

template <class T>
TBytes LE(T Value) {
  // Copies the value's bytes in the order the machine keeps them, so the result is little-endian
  // on a little-endian machine only; int32_t 7 becomes 07 00 00 00. T must be a plain value
  // without pointers to data of its own.
  TBytes bytes(sizeof Value);
  std::memcpy(bytes.data(), &Value, sizeof Value);
  return bytes;
}
// Pads the characters with zero bytes up to Size, and cuts them if Size is smaller. Text("abc", 6)
// is abc and three zeros; Text("", 4) is four zeros, the area of a NULL text.
TBytes Text(const std::string& Chars, size_t Size) {
  TBytes bytes(Chars.begin(), Chars.end());
  bytes.resize(Size, 0);
  return bytes;
}
// A BCD of precision 32 (34 bytes): the sign and places in byte 1, then the
// 32 digits two per byte and 16 unused bytes.
TBytes Bcd(const std::string& Digits32, bool Negative, uint8_t Places) {
  // Digits32 must hold exactly 32 decimal digits, since the loop reads them by index without a
  // check. With digits ending in 12345, Negative and 2 places, byte 1 is 0x82, the last digit
  // bytes are 01 23 45, and the value is -123.45.
  TBytes bytes{32, static_cast<uint8_t>((Negative ? 0x80 : 0) | Places)};
  for (size_t i = 0; i < 32; i += 2)
    bytes.push_back(static_cast<uint8_t>(((Digits32[i] - '0') << 4) | (Digits32[i + 1] - '0')));
  bytes.resize(34, 0);
  return bytes;
}

// Builds the expected value buffer: areas follow one another without padding, each a flag byte and
// then the value. A descriptor's Offset points to the flag, so the value itself starts at Offset +
// 1.
class TBlockBuilder {
 public:
  // The next value's area: its flag and its bytes.
  void Area(bool HasValue, const TBytes& Value) {
    // A NULL keeps its value bytes behind the zero flag, so the offsets of later areas do not
    // depend on whether a value is present.
    FBytes.push_back(HasValue ? 1 : 0);
    FBytes.insert(FBytes.end(), Value.begin(), Value.end());
  }
  const TBytes& Bytes() const { return FBytes; }

 private:
  TBytes FBytes;
};

// A BLOB value's area: its length and the address of the block's copy.
TBytes BlobArea(int32_t Length, const char* Copy) {
  // Four bytes of length and eight of address make the 12 bytes that BLOB descriptors give as
  // their size. Only the address is stored, so the copy must outlive any use of the area.
  TBytes bytes = LE(Length);
  const TBytes address = LE(reinterpret_cast<uint64_t>(Copy));
  bytes.insert(bytes.end(), address.begin(), address.end());
  return bytes;
}

// Gives the day number that date parameters take, 36526 for 1 January 2000. The engine's own day
// numbers are 693594 higher, 730120 for that date. A date that cannot be encoded fails the test
// and gives 0.
double DayCount(int Year, int Month, int Day) {
  double value = 0;
  EXPECT_TRUE(TryEncodeDate(Year, Month, Day, value));
  return value;
}

// ---- Reference items and typed access -----------------------------------------------------------

TEST(Params, ItemsOfOneNameShareOneValueAndType) {
  TKELVORParams params;
  TSQLScanPosition position;
  // The scan creates one item per marker, repeated names included, which is why the count below is
  // 3 and not 2.
  params.ScanSQLParams(QStringLiteral("SELECT * FROM t WHERE a = :Wert OR b = :WERT OR c = :x"), position, true);
  ASSERT_EQ(params.Count(), 3);
  // A parameter without a type cannot go into a block, not even as NULL, so x gets a type although
  // its value stays unset.
  params.Items(2)->SetDataType(TFieldType::ftString);
  params.Items(0)->SetAsInteger(42);
  EXPECT_EQ(params.Items(1), params.Items(0)) << "the second item answers through the first";
  EXPECT_EQ(params.Items(1)->AsInteger(), 42);
  EXPECT_EQ(params.Items(1)->DataType(), TFieldType::ftInteger);
  EXPECT_TRUE(params.Items(2)->IsNull());
  const TEngineParamBlock block = params.ToEngineValues();
  int32_t first = 0;
  int32_t second = 0;
  // Offset + 1 skips the flag byte. The value may then lie at an odd address, so it is copied out
  // and not read through an int32_t pointer.
  std::memcpy(&first, block.Buffer() + block.Definition(0).Offset + 1, 4);
  std::memcpy(&second, block.Buffer() + block.Definition(1).Offset + 1, 4);
  EXPECT_EQ(first, 42);
  EXPECT_EQ(second, 42);
  // A rename makes the item its own again.
  static_cast<TKELVORParam*>(params.Item(1))->SetName(QStringLiteral("anders"));
  EXPECT_NE(params.Items(1), params.Items(0));
  EXPECT_TRUE(params.Items(1)->IsNull());
  EXPECT_EQ(ErrorOf([&] { params.ParamByName(QStringLiteral("fehlt")); }),
            QStringLiteral("Parameter 'fehlt' nicht gefunden"));
}

// The block carries each name in its 8-bit form, a renamed item's new one.
TEST(Params, TheBlockCarriesTheNamesAsTheyAreNow) {
  TKELVORParams params;
  TSQLScanPosition position;
  params.ScanSQLParams(QStringLiteral("SELECT * FROM t WHERE a = :a AND b = :b"), position, true);
  ASSERT_EQ(params.Count(), 2);
  static_cast<TKELVORParam*>(params.Item(0))->SetName(QStringLiteral("Größe"));
  params.Items(0)->SetAsInteger(1);
  params.Items(1)->SetAsInteger(2);
  // This block is filled twice, so the second fill also shows that no name from the first one is
  // kept.
  TEngineParamBlock block;
  params.ToEngineValues(block);
  // Five characters in, five bytes out. The literal is split so that the e is not read as part of
  // the hex escape before it.
  EXPECT_EQ(block.Definition(0).FieldName.View(),
            "Gr\xF6\xDF"
            "e");
  EXPECT_EQ(block.Definition(1).FieldName.View(), "b");
  static_cast<TKELVORParam*>(params.Item(1))->SetName(QStringLiteral("Maß"));
  params.Items(1)->SetAsInteger(2);
  params.ToEngineValues(block);
  EXPECT_EQ(block.Definition(1).FieldName.View(), "Ma\xDF");
}

// One parameter passes through the types in turn: every typed setter used here replaces both value
// and type, while Clear() removes only the value and SetDataType() drops it.
TEST(Params, TypedAccessorsSetTheirTypeAndGiveZerosForNull) {
  TKELVORParams params;
  TKELVORParam& p = *params.CreateParam(TFieldType::ftUnknown, QStringLiteral("p"));
  p.SetAsBoolean(true);
  EXPECT_EQ(p.AsString(), QStringLiteral("Wahr"));
  // The largest 16-bit value must come back as 65535; taken as signed it would be -1.
  p.SetAsWord(65535);
  EXPECT_EQ(p.DataType(), TFieldType::ftWord);
  EXPECT_EQ(p.AsInteger(), 65535);
  // Currency counts ten-thousandths, so this is -1.2345.
  p.SetAsBCD(Currency{-12345});
  EXPECT_EQ(p.DataType(), TFieldType::ftBCD);
  EXPECT_EQ(p.AsCurrency(), Currency{-12345});
  p.SetAsString(QStringLiteral("Grüße €"));
  EXPECT_EQ(p.Value().Type(), platform::TVarType::varString) << "texts are kept in their 8-bit form";
  EXPECT_EQ(p.AsString(), QStringLiteral("Grüße €"));
  p.SetAsString(QStringLiteral("Ω"));
  EXPECT_EQ(p.AsString(), QStringLiteral("?")) << "what Windows-1252 lacks is lost on the way in";
  p.SetAsDate(DayCount(2024, 2, 29));
  EXPECT_EQ(p.AsDateTime(), DayCount(2024, 2, 29));
  p.Clear();
  EXPECT_EQ(p.DataType(), TFieldType::ftDate) << "Clear keeps the type";
  EXPECT_TRUE(p.IsNull());
  // Reading a NULL gives 0 or an empty text and raises no error, so callers that must tell NULL
  // from zero have to ask IsNull().
  EXPECT_EQ(p.AsDateTime(), 0);
  EXPECT_EQ(p.AsInteger(), 0);
  EXPECT_EQ(p.AsString(), QString());
  p.SetDataType(TFieldType::ftInteger);
  p.SetValue(TVariant(int32_t{5}));
  p.SetDataType(TFieldType::ftString);
  EXPECT_TRUE(p.Value().IsEmpty()) << "a new type drops the value";

  // A parameter without a type takes the value's.
  struct TCase {
    TVariant Value;
    TFieldType Type;
  };
  // The type follows the value's variant type, widened where the library has no exact match: an
  // 8-bit number becomes ftSmallint, an unsigned 32-bit one ftInteger. Raw bytes could be of
  // several types and leave ftUnknown.
  const TCase cases[] = {
      {TVariant(uint8_t{1}), TFieldType::ftSmallint},   {TVariant(uint32_t{1}), TFieldType::ftInteger},
      {TVariant(Currency{1}), TFieldType::ftBCD},       {TVariant::FromDateTime(1), TFieldType::ftDateTime},
      {TVariant(QStringLiteral("a")), TFieldType::ftString}, {TVariant(uint16_t{1}), TFieldType::ftWord},
      {TVariant(int64_t{1}), TFieldType::ftLargeint},  {TVariant(QByteArray("a")), TFieldType::ftUnknown},
  };
  for (const TCase& c : cases) {
    TKELVORParam& fresh = *params.CreateParam(TFieldType::ftUnknown, QString());
    fresh.SetValue(c.Value);
    EXPECT_EQ(fresh.DataType(), c.Type) << platform::VarTypeAsText(c.Value.Type()).toStdString();
    // Setting a value binds the parameter even where no type could be derived from it.
    EXPECT_TRUE(fresh.Bound());
  }
}

TEST(Params, ADesignedComponentKeepsTheValueAcrossATypeChange) {
  platform::TComponent owner(nullptr);
  // The designing state of the list's owner is what changes the behaviour: a new type then
  // converts the value, where the parameter in the test before lost it.
  owner.SetDesigning(true);
  TKELVORParams params(&owner);
  TKELVORParam& p = *params.CreateParam(TFieldType::ftInteger, QStringLiteral("p"));
  p.SetValue(TVariant(int32_t{12}));
  p.SetDataType(TFieldType::ftString);
  // The converted text is a UTF-16 string, unlike the 8-bit form that SetAsString() stores.
  EXPECT_EQ(p.Value().Type(), platform::TVarType::varUString);
  EXPECT_EQ(p.AsString(), QStringLiteral("12"));
  p.SetValue(TVariant(QStringLiteral("kein Wert")));
  p.SetDataType(TFieldType::ftInteger);
  EXPECT_TRUE(p.Value().IsEmpty()) << "a value that does not convert is dropped";
  EXPECT_EQ(ErrorOf([&] { params.ParamByName(QStringLiteral("x")); }),
            QStringLiteral("Parameter 'x' nicht gefunden"));
}

TEST(Params, AssignmentWithTheFormLibrarysParametersAndLists) {
  platform::TParams plain;
  platform::TParam* source = plain.CreateParam(TFieldType::ftInteger, QStringLiteral("nr"), platform::TParamType::ptInput);
  source->SetAsInteger(9);
  TKELVORParams params;
  params.CreateParam(TFieldType::ftString, QStringLiteral("NR"));
  params.CreateParam(TFieldType::ftString, QStringLiteral("other"));
  // Values are matched by name without regard to letter case, so "nr" reaches "NR". The match
  // takes over type, value and the source's spelling of the name; "other" has no source and stays
  // NULL.
  params.AssignValues(plain);
  EXPECT_EQ(params.Items(0)->DataType(), TFieldType::ftInteger);
  EXPECT_EQ(params.Items(0)->AsInteger(), 9);
  EXPECT_EQ(params.Items(0)->Name(), QStringLiteral("nr"));
  EXPECT_TRUE(params.Items(1)->IsNull());

  platform::TParams back;
  // On the way back the bound state travels with each item: the first was given a value, the
  // second never was.
  back.Assign(params);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Items(0)->AsInteger(), 9);
  EXPECT_TRUE(back.Items(0)->Bound());
  EXPECT_FALSE(back.Items(1)->Bound());

  TKELVORParams copy;
  copy.Assign(params);
  EXPECT_TRUE(copy.IsEqual(params));
  copy.Items(1)->SetAsString(QStringLiteral("x"));
  EXPECT_FALSE(copy.IsEqual(params));

  platform::TStringList lines;
  lines.Add(QStringLiteral("eins"));
  lines.Add(QStringLiteral("zwei"));
  // A string list is stored as one memo with the text of its lines, and the parameter's former
  // ftString type gives way to ftMemo.
  copy.Items(1)->Assign(lines);
  EXPECT_EQ(copy.Items(1)->DataType(), TFieldType::ftMemo);
  EXPECT_EQ(copy.Items(1)->AsMemo(), lines.Text());
}

TEST(Params, StreamsCarryBlobValues) {
  TKELVORParams params;
  TKELVORParam& p = *params.CreateParam(TFieldType::ftUnknown, QStringLiteral("bild"));
  // The length is given because the bytes contain a zero, at which a plain C string would end.
  const QByteArray bytes("\x89PNG\0\xFF", 6);
  platform::TMemoryStream in(bytes);
  // Moves the position off the start, so that a load beginning at the current position would give
  // 3 bytes and not 6.
  in.SetPosition(3);
  p.LoadFromStream(in, TFieldType::ftGraphic);
  EXPECT_EQ(p.DataType(), TFieldType::ftGraphic);
  EXPECT_EQ(p.GetDataSize(), 6) << "the whole stream, from its start";
  platform::TMemoryStream out;
  p.SaveToStream(out);
  EXPECT_EQ(out.Bytes(), bytes);
}

// ---- The engine parameter block ---------------------------------------------------------------------

// One parameter of every type, at the limits of its values.
class ParamBlockTest : public ::testing::Test {
 protected:
  // The order of these parameters is part of the tests: the descriptor table and the expected
  // areas below follow it line by line, and the BLOB numbers 0 to 3 belong to memo, blob, long and
  // bild. A new parameter needs an entry in both lists.
  void SetUp() override {
    auto add = [this](TFieldType Type, const char* Name) { return FParams.CreateParam(Type, QString::fromUtf8(Name)); };
    add(TFieldType::ftString, "Grüße")->SetValue(TVariant(QStringLiteral("Grüße  ")));
    add(TFieldType::ftString, "abc")->SetValue(TVariant(QStringLiteral("abc  ")));
    add(TFieldType::ftString, "blanks")->SetValue(TVariant(QStringLiteral("   ")));
    add(TFieldType::ftFixedChar, "fix")->SetValue(TVariant(QStringLiteral("ab  ")));
    add(TFieldType::ftString, "null");
    add(TFieldType::ftGuid, "guid")->SetValue(TVariant(QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}")));
    add(TFieldType::ftSmallint, "i16")->SetAsSmallInt(-32768);
    add(TFieldType::ftWord, "w")->SetAsWord(65535);
    add(TFieldType::ftBoolean, "b")->SetAsBoolean(true);
    add(TFieldType::ftInteger, "i32")->SetAsInteger(std::numeric_limits<int32_t>::min());
    add(TFieldType::ftAutoInc, "auto")->SetValue(TVariant(int32_t{7}));
    add(TFieldType::ftLargeint, "i64")->SetAsLargeInt(std::numeric_limits<int64_t>::max());
    add(TFieldType::ftFloat, "f")->SetAsFloat(-1.5);
    add(TFieldType::ftCurrency, "c")->SetAsCurrency(Currency{-123456});
    add(TFieldType::ftBCD, "bcd")->SetAsBCD(Currency{std::numeric_limits<int64_t>::max()});
    // Five ten-thousandths below zero, -0.0005, so that the sign and the places are visible beside
    // an otherwise empty digit field.
    add(TFieldType::ftBCD, "minus")->SetAsBCD(Currency{-5});
    add(TFieldType::ftDate, "d")->SetAsDate(DayCount(2000, 1, 1));
    add(TFieldType::ftDate, "first")->SetAsDate(DayCount(1, 1, 1));
    // The last millisecond of the day, as the fraction of a day that a time value is.
    add(TFieldType::ftTime, "t")->SetAsTime(86399999.0 / 86400000.0);
    add(TFieldType::ftDateTime, "ts")->SetAsDateTime(CombineDateAndTime(DayCount(1850, 6, 15), 0.5));
    add(TFieldType::ftBytes, "by")->SetValue(TVariant(QByteArray("\x00\x01\xFF", 3)));
    add(TFieldType::ftVarBytes, "vb")->SetValue(TVariant(QByteArray()));
    add(TFieldType::ftMemo, "memo")->SetAsMemo(QStringLiteral("Zeilen\r\n"));
    add(TFieldType::ftBlob, "blob");
    // Too long to travel inside the buffer: this text is sent as a memo BLOB, although its type
    // stays ftString.
    add(TFieldType::ftString, "long")->SetValue(TVariant(QString(513, QLatin1Char('x'))));
    // LoadFromStream() is handed a dereferenced pointer, since a temporary stream could not bind
    // to a non-const reference; the stream lives until the whole call has ended.
    add(TFieldType::ftGraphic, "bild")->LoadFromStream(*std::make_unique<platform::TMemoryStream>(QByteArray("PNG")),
                                                         TFieldType::ftGraphic);
  }
  TKELVORParams FParams;
};

TEST_F(ParamBlockTest, EveryTypeIsWrittenByteForByte) {
  const TEngineParamBlock block = FParams.ToEngineValues();
  ASSERT_EQ(block.Count(), FParams.Count());
  // The descriptors: engine type, subtype, size and decimals of each.
  struct TDescriptor {
    uint8_t Type, SubType;
    uint16_t Size;
    uint8_t Decimals;
  };
  // Text sizes count the value as given plus a terminating zero, before trailing blanks are
  // dropped: "Grüße  " has 7 characters and takes 8 bytes, a NULL text takes 1. BLOBs take 12
  // bytes whatever their length.
  const TDescriptor descriptors[] = {
      {fldString, 0, 8, 0},  {fldString, 0, 6, 0},   {fldString, 0, 4, 0},   {fldString, fstFixedChar, 5, 0},
      {fldString, 0, 1, 0},  {fldString, fstGuid, 39, 0}, {fldSmallInt, 0, 2, 0}, {fldWord, 0, 2, 0},
      {fldBoolean, 0, 2, 0}, {fldInteger, 0, 4, 0},  {fldInteger, fstAutoInc, 4, 0}, {fldLargeInt, 0, 8, 0},
      {fldFloat, 0, 8, 0},   {fldFloat, fstMoney, 8, 0}, {fldBcd, 0, 34, 4},   {fldBcd, 0, 34, 4},
      {fldDate, 0, 4, 0},    {fldDate, 0, 4, 0},     {fldTime, 0, 4, 0},     {fldTimestamp, 0, 8, 0},
      {fldBytes, 0, 3, 0},   {fldVarBytes, 0, 0, 0}, {fldBlob, fstMemo, 12, 0}, {fldBlob, 0, 12, 0},
      {fldBlob, fstMemo, 12, 0}, {fldBlob, fstGraphic, 12, 0},
  };
  ASSERT_EQ(std::size(descriptors), static_cast<size_t>(block.Count()));
  // Runs along with the descriptors: every area is its value size plus the flag byte, so the first
  // offsets are 0, 9, 16 and 21.
  uint16_t offset = 0;
  for (int i = 0; i < block.Count(); ++i) {
    const TFieldDefinition& d = *block.Definitions()[static_cast<size_t>(i)];
    SCOPED_TRACE(i);
    EXPECT_EQ(int(d.FieldNum), i + 1);
    // The name comes from Item(), the list's own item, as the block writes each item's own name.
    EXPECT_EQ(d.FieldName.View(), platform::ToAnsi(static_cast<TKELVORParam*>(FParams.Item(i))->Name()));
    EXPECT_EQ(int(d.DataType), descriptors[i].Type);
    EXPECT_EQ(int(d.SubType), descriptors[i].SubType);
    EXPECT_EQ(int(d.DataSize), descriptors[i].Size);
    EXPECT_EQ(int(d.DataDecimals), descriptors[i].Decimals);
    EXPECT_EQ(int(d.Offset), offset);
    offset = static_cast<uint16_t>(offset + descriptors[i].Size + 1);
    // Every other byte of the descriptor is zero.
    TFieldDefinition rest = d;
    // The members checked above are cleared in a copy, so whatever is still set must be a stray
    // byte, for instance one left behind the end of the name.
    rest.FieldNum = 0;
    rest.FieldName.Set("");
    rest.DataType = rest.SubType = 0;
    rest.DataSize = rest.Offset = 0;
    rest.DataDecimals = 0;
    EXPECT_EQ(TBytes(reinterpret_cast<const uint8_t*>(&rest), reinterpret_cast<const uint8_t*>(&rest + 1)),
              TBytes(sizeof rest, 0));
  }
  // The pointer list ends with nullptr after the last descriptor; its length is fixed at the 1024
  // parameters a statement takes at most.
  EXPECT_EQ(block.Definitions()[block.Count()], nullptr);
  EXPECT_EQ(block.Definitions().size(), 1024u);

  // The NULL BLOB counts as well and has a slot of its own with a null copy; the overlong text
  // adds the fourth.
  ASSERT_EQ(block.BlobCount(), 4);
  TBlockBuilder expected;
  expected.Area(true, Text("Gr\xFC\xDF" "e", 8));  // the blanks become zeros
  expected.Area(true, Text("abc", 6));
  expected.Area(false, Text("", 4));  // nothing but blanks: NULL
  expected.Area(true, Text("ab  ", 5));
  expected.Area(false, Text("", 1));
  expected.Area(true, Text("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", 39));
  // -32768 is 0x8000, low byte first.
  expected.Area(true, {0x00, 0x80});
  expected.Area(true, {0xFF, 0xFF});
  // A boolean takes two bytes, with 1 for true.
  expected.Area(true, {0x01, 0x00});
  expected.Area(true, {0x00, 0x00, 0x00, 0x80});
  expected.Area(true, LE(int32_t{7}));
  expected.Area(true, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
  expected.Area(true, LE(-1.5));
  // A currency travels as a floating-point number: -123456 ten-thousandths become -12.3456.
  expected.Area(true, LE(-12.3456));
  // The count of ten-thousandths is written as 19 digits, right-aligned in the 32, with 4 decimal
  // places in the header byte.
  expected.Area(true, Bcd("00000000000009223372036854775807", false, 4));
  expected.Area(true, Bcd("00000000000000000000000000000005", true, 4));
  expected.Area(true, LE(int32_t{730120}));
  // 1 January of year 1 is day 1, the lowest date that fits; the day before it is refused.
  expected.Area(true, LE(int32_t{1}));
  expected.Area(true, LE(int32_t{86399999}));
  // 15 June 1850 is day 675499 of the time stamp.
  expected.Area(true, LE(675499.0 * 86400000.0 + 43200000.0));
  expected.Area(true, {0x00, 0x01, 0xFF});
  // An empty byte string is a value and not NULL, so its flag is set although no byte follows.
  expected.Area(true, {});
  // The eight bytes are "Zeilen" with its line end. The address must come from the block itself,
  // because the area points to the block's own copy.
  expected.Area(true, BlobArea(8, block.Blob(0)));
  // A NULL BLOB still fills its 12 bytes, with length 0 and a null address.
  expected.Area(false, BlobArea(0, nullptr));
  expected.Area(true, BlobArea(513, block.Blob(2)));
  expected.Area(true, BlobArea(3, block.Blob(3)));
  const TBytes written(block.Buffer(), block.Buffer() + block.BufferSize());
  // The sizes must agree before the loop, which indexes both vectors by the length of the first.
  ASSERT_EQ(written.size(), expected.Bytes().size());
  for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(int(written[i]), int(expected.Bytes()[i])) << "byte " << i;
  EXPECT_EQ(std::string(block.Blob(0), 8), "Zeilen\r\n");
  EXPECT_EQ(block.Blob(1), nullptr);
  EXPECT_EQ(std::string(block.Blob(2), 513), std::string(513, 'x'));
  EXPECT_EQ(std::string(block.Blob(3), 3), "PNG");
}

TEST_F(ParamBlockTest, EveryTypeComesBackOutOfTheBlock) {
  const TEngineParamBlock block = FParams.ToEngineValues();
  TKELVORParams back;
  // Reading back needs only the count, the descriptor list and the buffer. The block must still
  // exist here, since its BLOB areas hold addresses of copies that it owns.
  back.FromEngineValues(block.Count(), block.Definitions().data(), block.Buffer());
  ASSERT_EQ(back.Count(), FParams.Count());
  // Types change only where the block cannot tell them apart: BLOB kinds
  // come back as BLOBs, and a long text as one.
  for (int i = 0; i < back.Count(); ++i) {
    const TKELVORParam& sent = *FParams.Items(i);
    const TKELVORParam& got = *back.Items(i);
    SCOPED_TRACE(sent.Name().toStdString());
    EXPECT_EQ(got.Name(), sent.Name());
    const bool blob = sent.DataType() == TFieldType::ftMemo || sent.DataType() == TFieldType::ftBlob ||
                      sent.DataType() == TFieldType::ftGraphic || sent.Name() == QStringLiteral("long");
    EXPECT_EQ(got.DataType(), blob ? TFieldType::ftBlob : sent.DataType());
    // A text of nothing but blanks was sent as NULL, so it comes back as NULL although the sent
    // parameter had a value.
    const bool sentNull = sent.IsNull() || sent.Name() == QStringLiteral("blanks");
    EXPECT_EQ(got.IsNull(), sentNull);
    if (sentNull) continue;
    if (sent.DataType() == TFieldType::ftBytes || sent.DataType() == TFieldType::ftVarBytes) {
      EXPECT_EQ(got.Value().AsBytes(), sent.Value().AsBytes());
    } else if (sent.DataType() == TFieldType::ftFixedChar) {
      EXPECT_EQ(got.AsString(), sent.AsString()) << "fixed texts keep their blanks";
    } else {
      QString text = sent.AsString();
      // Plain texts lose their trailing blanks on the way into the block, so these are cut off
      // before comparing; "abc  " comes back as "abc".
      if (sent.DataType() == TFieldType::ftString)
        while (text.endsWith(QLatin1Char(' '))) text.chop(1);
      EXPECT_EQ(got.AsString(), text);
    }
  }
  EXPECT_EQ(back.Items(0)->AsString(), QStringLiteral("Grüße")) << "8-bit umlauts back in UTF-16";
  // The largest amount survives because a BCD carries its decimal digits; a double could not hold
  // all 19 of them.
  EXPECT_EQ(back.ParamByName(QStringLiteral("bcd"))->AsBCD(), Currency{std::numeric_limits<int64_t>::max()});
  // The amount went out as the floating-point number -12.3456 and is rounded back to exactly
  // -123456 ten-thousandths.
  EXPECT_EQ(back.ParamByName(QStringLiteral("c"))->AsCurrency(), Currency{-123456});
  EXPECT_EQ(back.ParamByName(QStringLiteral("first"))->AsDateTime(), DayCount(1, 1, 1));
  EXPECT_EQ(back.ParamByName(QStringLiteral("ts"))->AsDateTime(), CombineDateAndTime(DayCount(1850, 6, 15), 0.5));
  EXPECT_EQ(back.ParamByName(QStringLiteral("long"))->AsString(), QString(513, QLatin1Char('x')));
}

// A block as the engine hands one back, built by hand: each descriptor's
// type decides the item's type and how its bytes are read.
TEST(ParamBlock, AHandBuiltBlockIsRead) {
  // Stands in for a BLOB copy that the engine owns. It must live until FromEngineValues() has read
  // it; the length 5 in its area leaves out the terminating zero.
  const char notiz[] = "Notiz";
  struct TValue {
    const char* Name;
    uint8_t Type, SubType;
    bool HasValue;
    TBytes Bytes;
  };
  const TValue values[] = {
      {"text", fldString, 0, true, Text("Gr\xFC\xDF" "e", 8)},
      {"wide", fldString, fstWideChar, true, Text("ab", 3)},
      {"huge", fldBcd, 0, true, Bcd("99999999999999999999999999999999", false, 4)},
      {"bcd", fldBcd, 0, true, Bcd("00000000000000000000000000012345", true, 2)},
      {"money", fldFloat, fstMoney, true, LE(1.23456)},
      {"day", fldDate, 0, true, LE(int32_t{730120})},
      {"time", fldTime, 0, true, LE(int32_t{45296000})},
      {"stamp", fldTimestamp, 0, true, LE(730120.0 * 86400000.0 + 3600000.0)},
      {"yes", fldBoolean, 0, true, {0x02, 0x00}},
      {"bytes", fldBytes, fstFixedChar, true, {0x00, 0xFF, 0x10}},
      {"none", fldInteger, 0, false, LE(int32_t{99})},
      {"memo", fldBlob, fstMemo, true, BlobArea(5, notiz)},
  };
  // Sized in full before the loop, because growing the vector would move the descriptors and leave
  // the collected pointers dangling.
  std::vector<TFieldDefinition> descriptors(std::size(values));
  std::vector<const TFieldDefinition*> pointers;
  TBlockBuilder buffer;
  for (size_t i = 0; i < std::size(values); ++i) {
    TFieldDefinition& d = descriptors[i];
    std::memset(&d, 0, sizeof d);
    d.FieldNum = static_cast<uint16_t>(i + 1);
    d.FieldName.Set(values[i].Name);
    d.DataType = values[i].Type;
    d.SubType = values[i].SubType;
    // The size counts the value alone, without its flag byte.
    d.DataSize = static_cast<uint16_t>(values[i].Bytes.size());
    // Taken before Area() appends, so that it points to the flag: "text" starts at 0 and fills 9
    // bytes, "wide" starts at 9 and the next one at 13.
    d.Offset = static_cast<uint16_t>(buffer.Bytes().size());
    buffer.Area(values[i].HasValue, values[i].Bytes);
    pointers.push_back(&d);
  }
  TKELVORParams params;
  params.FromEngineValues(static_cast<int32_t>(pointers.size()), pointers.data(), buffer.Bytes().data());
  ASSERT_EQ(params.Count(), static_cast<int>(std::size(values)));
  auto param = [&](const char* Name) { return params.ParamByName(QString::fromUtf8(Name)); };
  EXPECT_EQ(param("text")->DataType(), TFieldType::ftString);
  EXPECT_EQ(param("text")->AsString(), QStringLiteral("Grüße"));
  EXPECT_EQ(param("wide")->DataType(), TFieldType::ftWideString);
  EXPECT_EQ(param("huge")->AsBCD(), Currency{}) << "a BCD beyond an amount's range reads as 0";
  // The digits 12345 with 2 places are -123.45, which makes -1234500 ten-thousandths.
  EXPECT_EQ(param("bcd")->AsBCD(), Currency{-1234500});
  EXPECT_EQ(param("money")->DataType(), TFieldType::ftCurrency);
  // 1.23456 is 12345.6 ten-thousandths, and the next whole one is 12346.
  EXPECT_EQ(param("money")->AsCurrency(), Currency{12346}) << "rounded to 4 places";
  EXPECT_EQ(param("day")->AsDateTime(), DayCount(2000, 1, 1));
  double time = 0;
  // 12:34:56 is 45296 seconds, the 45296000 milliseconds stored in the block.
  ASSERT_TRUE(TryEncodeTime(12, 34, 56, 0, time));
  EXPECT_EQ(param("time")->AsDateTime(), time) << "on the date zero";
  // The 3600000 milliseconds added to the day are one hour, hence 1/24 of a day.
  EXPECT_EQ(param("stamp")->AsDateTime(), CombineDateAndTime(DayCount(2000, 1, 1), 1.0 / 24));
  // The stored bytes are 02 00: a value other than 1 counts as true as well.
  EXPECT_TRUE(param("yes")->AsBoolean());
  EXPECT_EQ(param("bytes")->DataType(), TFieldType::ftBytes) << "byte strings take no subtype";
  EXPECT_EQ(param("bytes")->Value().AsBytes(), QByteArray("\x00\xFF\x10", 3));
  EXPECT_EQ(param("none")->DataType(), TFieldType::ftInteger);
  // The area holds 99, but its flag is zero; the flag decides and the bytes are ignored.
  EXPECT_TRUE(param("none")->IsNull());
  EXPECT_EQ(param("memo")->DataType(), TFieldType::ftBlob);
  EXPECT_EQ(param("memo")->AsString(), QStringLiteral("Notiz"));
}

// The buffer of a block with each BLOB area's address replaced by the bytes
// it points to, so that two blocks of the same values compare equal.
TBytes ValuesOf(const TEngineParamBlock& Block) {
  TBytes bytes(Block.Buffer(), Block.Buffer() + Block.BufferSize());
  TBytes flat;
  // Number of buffer bytes already dealt with. Each BLOB moves it past its area, which relies on
  // the descriptors standing in the order of their offsets.
  size_t done = 0;
  for (int i = 0; i < Block.Count(); ++i) {
    const TFieldDefinition& d = Block.Definition(i);
    if (d.DataType != fldBlob) continue;
    const size_t value = size_t{d.Offset} + 1;
    int32_t length = 0;
    uint64_t address = 0;
    std::memcpy(&length, bytes.data() + value, sizeof length);
    std::memcpy(&address, bytes.data() + value + sizeof length, sizeof address);
    // Copies up to and including the BLOB's length, so that a differing length still shows; only
    // the address after it is left out.
    flat.insert(flat.end(), bytes.begin() + static_cast<ptrdiff_t>(done),
                bytes.begin() + static_cast<ptrdiff_t>(value + sizeof length));
    const auto* copy = reinterpret_cast<const uint8_t*>(address);
    // A NULL BLOB has no copy, so nothing takes the place of its address.
    if (copy != nullptr) flat.insert(flat.end(), copy, copy + length);
    done = value + TEngineParamBlock::kBlobValueSize;
  }
  flat.insert(flat.end(), bytes.begin() + static_cast<ptrdiff_t>(done), bytes.end());
  return flat;
}

// A block filled again for each run, as a prepared statement does: after
// fills with more, fewer and other values (NULLs, shorter texts and names)
// it holds byte for byte what a fresh block of the same values holds, every
// slot past its count nullptr; a fill that fails leaves it empty.
TEST_F(ParamBlockTest, ABlockFilledAgainHoldsWhatAFreshOneHolds) {
  TEngineParamBlock block;
  // An ASSERT in here ends only this lambda: the test is marked as failed, but the steps after the
  // call still run.
  auto fillAndCompare = [&](const TKELVORParams& Params) {
    Params.ToEngineValues(block);
    const TEngineParamBlock fresh = Params.ToEngineValues();
    ASSERT_EQ(block.Count(), fresh.Count());
    ASSERT_EQ(block.Definitions().size(), fresh.Definitions().size());
    // Walks the whole slot list and not just the first Count() entries, because a pointer left
    // from a larger fill would stand beyond the count.
    for (size_t i = 0; i < fresh.Definitions().size(); ++i) {
      const TFieldDefinition* mine = block.Definitions()[i];
      const TFieldDefinition* theirs = fresh.Definitions()[i];
      ASSERT_EQ(mine == nullptr, theirs == nullptr) << "slot " << i;
      if (theirs != nullptr) {
        // A comparison of the raw descriptor also finds the tail of a longer name left behind a
        // shorter one, which comparing the names as texts would miss.
        EXPECT_EQ(std::memcmp(mine, theirs, sizeof *mine), 0) << "descriptor " << i;
      }
    }
    // The BLOB addresses of two blocks differ by nature, so the number of copies and their
    // contents are compared instead of the buffers as they are.
    EXPECT_EQ(block.BlobCount(), fresh.BlobCount());
    EXPECT_EQ(ValuesOf(block), ValuesOf(fresh));
  };

  fillAndCompare(FParams);
  // Fewer parameters, with shorter names, a NULL and a shorter text.
  TKELVORParams few;
  few.CreateParam(TFieldType::ftInteger, QStringLiteral("n"));
  few.CreateParam(TFieldType::ftString, QStringLiteral("s"))->SetAsString(QStringLiteral("x"));
  few.CreateParam(TFieldType::ftMemo, QStringLiteral("m"));
  fillAndCompare(few);
  // More again, with values turned NULL, shorter and longer.
  FParams.ParamByName(QStringLiteral("Grüße"))->SetAsString(QStringLiteral("G"));
  FParams.ParamByName(QStringLiteral("i32"))->Clear();
  FParams.ParamByName(QStringLiteral("memo"))->Clear();
  FParams.ParamByName(QStringLiteral("blob"))->SetAsBlob(QStringLiteral("roh"));
  // Turns a short text into a BLOB: the descriptor changes its type, its size becomes 12 bytes,
  // and the offsets of all later parameters shift with it.
  FParams.ParamByName(QStringLiteral("abc"))->SetAsString(QString(600, QLatin1Char('a')));
  fillAndCompare(FParams);

  // A value that cannot be sent: nothing of the earlier fill is left.
  FParams.ParamByName(QStringLiteral("d"))->SetAsDate(2958466.0);  // 1 January 10000
  EXPECT_EQ(ErrorOf([&] { FParams.ToEngineValues(block); }), QStringLiteral("Ungültiger Wert für Feld 'd'"));
  EXPECT_EQ(block.Count(), 0);
  EXPECT_EQ(block.Buffer(), nullptr);
  EXPECT_EQ(block.BlobCount(), 0);
  for (const TFieldDefinition* slot : block.Definitions()) {
    ASSERT_EQ(slot, nullptr);
  }
  // A list refused before anything is built leaves nothing of the last fill.
  fillAndCompare(few);
  TKELVORParams tooLarge;
  // 65535 value bytes and their flag make 65536, one more than a statement takes.
  tooLarge.CreateParam(TFieldType::ftBytes, QStringLiteral("b"))->SetValue(TVariant(QByteArray(65535, 'x')));
  EXPECT_EQ(
      ErrorOf([&] { tooLarge.ToEngineValues(block); }),
      QStringLiteral("The parameter values take 65536 bytes, more than the 65535 bytes a statement takes"));
  EXPECT_EQ(block.Count(), 0);
  EXPECT_EQ(block.Buffer(), nullptr);
  EXPECT_EQ(block.BlobCount(), 0);
  // A block that refused a list remains usable, and the empty list after it must clear this fill.
  fillAndCompare(few);
  fillAndCompare(TKELVORParams());
}

TEST(ParamBlock, ParametersTheBlockCannotHoldAreRefusedBeforeItIsBuilt) {
  TKELVORParams params;
  // A boolean takes 3 bytes with its flag, 3072 bytes for 1024 of them, so the number of
  // parameters is reached long before the limit on bytes.
  for (int i = 0; i < 1024; ++i) params.CreateParam(TFieldType::ftBoolean, QStringLiteral("p%1").arg(i));
  EXPECT_EQ(params.ToEngineValues().Count(), 1024);
  params.CreateParam(TFieldType::ftBoolean, QStringLiteral("last"));
  EXPECT_EQ(ErrorOf([&] { params.ToEngineValues(); }),
            QStringLiteral("Too many parameters (1025), a statement takes at most 1024"));

  params.Clear();
  TKELVORParam& bytes = *params.CreateParam(TFieldType::ftBytes, QStringLiteral("bytes"));
  // The largest value that fits: 65534 bytes and the flag byte are exactly 65535.
  bytes.SetValue(TVariant(QByteArray(65534, 'x')));
  const TEngineParamBlock full = params.ToEngineValues();
  EXPECT_EQ(full.BufferSize(), 65535u);
  bytes.SetValue(TVariant(QByteArray(65535, 'x')));
  EXPECT_EQ(ErrorOf([&] { params.ToEngineValues(); }),
            QStringLiteral("The parameter values take 65536 bytes, more than the 65535 bytes a statement takes"));

  struct TCase {
    TFieldType Type;
    TVariant Value;
    const char* Message;
  };
  // The first four cases carry no value, which shows that the type alone is refused, even for a
  // NULL. The two dates lie one day outside the range from year 1 to year 9999.
  const TCase refused[] = {
      {TFieldType::ftUnknown, TVariant(), "Typ für Feld 'p' ist unbekannt"},
      {TFieldType::ftCursor, TVariant(), "Der Typ von Feld 'p' wird nicht unterstützt"},
      {TFieldType::ftOraBlob, TVariant(), "Der Typ von Feld 'p' wird nicht unterstützt"},
      {TFieldType::ftTimeStamp, TVariant(), "Der Typ von Feld 'p' wird nicht unterstützt"},
      {TFieldType::ftDate, TVariant::FromDateTime(2958466.0), "Ungültiger Wert für Feld 'p'"},  // 1 January 10000
      {TFieldType::ftDateTime, TVariant::FromDateTime(-693594.0), "Ungültiger Wert für Feld 'p'"},  // year 0
  };
  for (const TCase& c : refused) {
    // Removes the previous parameter, so the reference p is fetched anew in each round.
    params.Clear();
    TKELVORParam& p = *params.CreateParam(c.Type, QStringLiteral("p"));
    if (!c.Value.IsEmpty()) p.SetValue(c.Value);
    EXPECT_EQ(ErrorOf([&] { params.ToEngineValues(); }), QString::fromUtf8(c.Message));
  }
  // Without parameters there is no buffer at all, only a null pointer.
  params.Clear();
  EXPECT_EQ(params.ToEngineValues().Buffer(), nullptr);
}

// A statement run with a block from the parameters its text names.
TEST_F(TComponentTest, AStatementReadsTheBlock) {
  Run("CREATE TABLE P (s VARCHAR(20), d DATE, n NUMERIC(10,2), m MEMO, b BLOB, ts TIMESTAMP, mon MONEY, lg LARGEINT)");
  TKELVORParams params;
  TSQLScanPosition position;
  // The scan creates the parameters in the order of their markers and returns the statement text
  // to prepare. The block keeps this order, which ties each value to its column.
  const TScannedStatement insert =
      params.ScanSQLParams(QStringLiteral("INSERT INTO P VALUES (:s, :d, :n, :m, :b, :ts, :mon, :lg)"), position, true);
  // The trailing blank is dropped on the way in, so the stored text reads "Grüße" without it.
  params.ParamByName(QStringLiteral("s"))->SetAsString(QStringLiteral("Grüße "));
  // This date lies before day 0 of the day count, at -363; adding 693594 gives the 693231 expected
  // below.
  params.ParamByName(QStringLiteral("d"))->SetAsDate(DayCount(1899, 1, 1));
  params.ParamByName(QStringLiteral("n"))->SetAsBCD(Currency{-12345600});
  params.ParamByName(QStringLiteral("m"))->SetAsMemo(QString(600, QLatin1Char('m')));
  params.ParamByName(QStringLiteral("b"))->SetAsBlob(QStringLiteral("roh"));
  params.ParamByName(QStringLiteral("ts"))->SetAsDateTime(DayCount(2000, 1, 1) + 0.25);
  params.ParamByName(QStringLiteral("mon"))->SetAsCurrency(Currency{-15000});
  params.ParamByName(QStringLiteral("lg"))->SetAsLargeInt(-9000000000);
  const TEngineParamBlock block = params.ToEngineValues();
  TQueryStatement statement(Database());
  statement.PrepareStatement(platform::ToAnsi(insert.Text));
  TDataCursor* result = nullptr;
  AnsiString plan;
  // The block must live until the statement has run, because the buffer belongs to it and the
  // areas of m and b point to its copies.
  statement.ExecuteStatement(result, block.Count(), block.Definitions(), block.Buffer(), plan);
  EXPECT_EQ(statement.RowsAffected(), 1);
  const std::vector<TRow> rows = Select("SELECT s, d, n, m, b, ts, mon, lg FROM P");
  ASSERT_EQ(rows.size(), 1u);
  // The BCD shows 4 places although the column was declared with 2. The time stamp is 730120.25
  // days of 86400000 milliseconds, 6.30823896e+13, and -15000 ten-thousandths are -1.5.
  const TRow expected = {"Gr\xFC\xDF" "e", std::to_string(693231), "-1234.5600", std::string(600, 'm'), "roh",
                         "6.30823896e+13", "-1.5", "-9000000000"};
  EXPECT_EQ(rows[0], expected);
}

// ---- The binary form in form resources ---------------------------------------------------------------

TEST(ParamData, TheOlderBinaryFormIsRead) {
  // The stream starts with the number of parameters. Each then has its name with a length before
  // it, one type byte, the value's size and bytes, and two closing flags: NULL and bound.
  TBytes data = LE(int32_t{4});
  auto append = [&](const TBytes& Bytes) { data.insert(data.end(), Bytes.begin(), Bytes.end()); };
  auto name = [&](const std::string& Name) {
    append(LE(static_cast<int32_t>(Name.size())));
    append(TBytes(Name.begin(), Name.end()));
  };
  name("nr");
  append({static_cast<uint8_t>(TFieldType::ftInteger)});
  append(LE(int32_t{4}));
  append(LE(int32_t{42}));
  append({0, 1});
  name("Stra\xDF" "e");
  append({static_cast<uint8_t>(TFieldType::ftString)});
  append(LE(int32_t{4}));
  // Text values are stored with their terminating zero, which the size of 4 includes and reading
  // removes.
  append(Text("abc", 4));
  append({0, 1});
  name("roh");
  append({static_cast<uint8_t>(TFieldType::ftBlob)});
  append(LE(int32_t{3}));
  append({'x', 0, 'y'});
  append({0, 1});
  name("leer");
  // A parameter without a type has neither size nor value; its flags follow the type byte at once,
  // here NULL and not bound.
  append({static_cast<uint8_t>(TFieldType::ftUnknown)});
  append({1, 0});
  TKELVORParams params;
  platform::TMemoryStream stream(QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())));
  params.ReadBinaryData(stream);
  ASSERT_EQ(params.Count(), 4);
  EXPECT_EQ(params.Items(0)->AsInteger(), 42);
  EXPECT_TRUE(params.Items(0)->Bound());
  EXPECT_EQ(params.Items(1)->Name(), QStringLiteral("Straße"));
  EXPECT_EQ(params.Items(1)->AsString(), QStringLiteral("abc"));
  EXPECT_EQ(params.Items(2)->Value().AsBytes(), QByteArray("x\0y", 3)) << "a BLOB keeps every byte";
  EXPECT_EQ(params.Items(3)->DataType(), TFieldType::ftUnknown);
  EXPECT_TRUE(params.Items(3)->IsNull());
  EXPECT_FALSE(params.Items(3)->Bound());

  // Counts and sizes past the stream's end are refused.
  for (size_t cut : {size_t{3}, size_t{10}, data.size() - 1}) {
    platform::TMemoryStream shortStream(QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(cut)));
    EXPECT_EQ(ErrorOf([&] { params.ReadBinaryData(shortStream); }), QStringLiteral("The stored parameter data is damaged"));
  }
  TBytes huge = LE(int32_t{1});
  // Announces a name of 2147483647 bytes with nothing behind it; the length has to be held against
  // the rest of the stream before it is used.
  const TBytes length = LE(int32_t{0x7FFFFFFF});
  huge.insert(huge.end(), length.begin(), length.end());
  platform::TMemoryStream hugeStream(QByteArray(reinterpret_cast<const char*>(huge.data()), static_cast<qsizetype>(huge.size())));
  EXPECT_EQ(ErrorOf([&] { params.ReadBinaryData(hugeStream); }), QStringLiteral("The stored parameter data is damaged"));
}

}  // namespace
}  // namespace params_test
}  // namespace kelvor::components::testing
