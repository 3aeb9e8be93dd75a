// Fields and record buffers on a table holding every field type: values at
// their limits, the string rules, pseudo-fields, defaults, validity checks,
// auto-increment values and record IDs, the record hash, computed fields, and
// the current record handed out, locked for an edit and cloned.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "cursortables.h"
#include "expressions/exptoken.h"
#include "foundation/base/md5.h"
#include "foundation/engine/errors.h"
#include "foundation/os/os.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"

namespace kelvor {
namespace fields_test {
namespace {

using testing::InsertRecord;
using testing::TableParams;
using testing::TCursorTest;
using testing::TRecordImage;

// The numbers are 1-based positions in the field list of MakeTable, so both lists must keep the
// same order; the definition of field n sits at index n - 1. A field added at the end also needs
// kFieldCount moved to it, since the out-of-range tests use kFieldCount + 1.
enum : uint16_t {
  fText = 1,
  fFixed,
  fDate,
  fBool,
  fSmall,
  fInt,
  fFloat,
  fBcd,
  fBytes,
  fTime,
  fStamp,
  fWord,
  fLarge,
  fAuto,
  fMemo,
  fUpper,
  kFieldCount = fUpper
};

using TBytes = std::vector<uint8_t>;

// Gives the value's bytes as they lie in memory. Expected and read values are compared as whole
// vectors, so the width matters: callers name T where a literal would pick the wrong one, as in
// BytesOf<uint16_t>(1) for a two-byte boolean.
template <class T>
TBytes BytesOf(T Value) {
  TBytes bytes(sizeof Value);
  std::memcpy(bytes.data(), &Value, sizeof Value);
  return bytes;
}

// The local date as a day number, the form in which a date field holds its value.
int32_t Today() {
  TDayAndTime now;
  EXPECT_TRUE(DayCountToDayAndTime(LocalNow(), now));
  return now.Date;
}

// A test calls MakeTable first, or opens a cursor of its own, because the helpers below work on
// FCursor and FRecord without checking them.
class FieldsTest : public TCursorTest {
 protected:
  // Every type; Field(n).Default, Minimum, Maximum and Required as Adjust sets them.
  template <class TAdjust>
  void MakeTable(TAdjust&& Adjust) {
    // The order here fixes the field numbers of the enum at the top. The second argument stays
    // empty in this file's tables.
    TTableCreateParams params = TableParams({{"Text", fldString, 10},
                                             {"Fest", fldString, 6, fstFixedChar},
                                             {"Datum", fldDate},
                                             {"Ja", fldBoolean},
                                             {"Klein", fldSmallInt},
                                             {"Ganz", fldInteger},
                                             {"Zahl", fldFloat},
                                             {"Betrag", fldBcd},
                                             {"Roh", fldBytes, 6},
                                             {"Zeit", fldTime},
                                             {"Stempel", fldTimestamp},
                                             {"Wort", fldWord},
                                             {"Gross", fldLargeInt},
                                             {"Lfd", fldInteger, 0, fstAutoInc},
                                             {"Notiz", fldBlob, 0, fstMemo},
                                             {"Kennung", fldString, 8}},
                                            {});
    // These settings go into the definitions before CreateTable reads them. Adjust runs last, so a
    // test can add to them or override them.
    params.FieldDefinitions[fBcd - 1].Decimals = 2;
    params.FieldDefinitions[fUpper - 1].CharCase = 2;
    Adjust(params.FieldDefinitions);
    CreateTable("Typen", params);
    FCursor = Open("Typen");
    // An all-zero record has every not-null byte at 0, so each field starts out blank.
    FRecord.assign(FCursor->RecordSize(), 0);
  }
  void MakeTable() {
    MakeTable([](std::vector<TFieldDefinition>&) {});
  }
  // The field at Position becomes a computed one.
  void MarkComputed(uint16_t Position) {
    // Works on a copy of the definition and hands it back to the cursor. The field has nothing to
    // compute until the test also calls SetFieldExpression.
    TFieldDefinition field = FCursor->GetFieldDefinitionByPos(Position);
    field.ExpressionField = 1;
    FCursor->UpdateFieldDefinitionByPos(Position, field);
  }
  // Builds by hand a token that refers to a field. Name, number and type must agree with the
  // table; the data size or subtype, where the expression needs one, is set by the caller.
  static TExpTokenPtr FieldToken(const char* Name, uint16_t Number, uint8_t Type) {
    auto field = TExpToken::Make(etFIELD, eoNOTDEFINED, Name);
    field->FieldName = Name;
    field->FieldNumber = Number;
    field->DataType = Type;
    return field;
  }
  // Reads from FRecord, so a test that works on another buffer copies it there first. The 0xEE
  // filling makes bytes that GetField left untouched show up as a difference, for instance where a
  // blank field should give zeros.
  TBytes Get(uint16_t Field, bool& Blank) {
    TBytes value(FCursor->GetFieldDefinition(Field).DataSize, 0xEE);
    FCursor->GetField(Field, FRecord.data(), value.data(), Blank);
    return value;
  }
  // Takes the characters up to the terminator. A blank field gives the marker <NULL>, which keeps
  // it apart from an empty string; for fields that are not strings this helper is useful just for
  // that marker.
  std::string Text(uint16_t Field) {
    bool blank = false;
    const TBytes value = Get(Field, blank);
    return blank ? "<NULL>" : std::string(reinterpret_cast<const char*>(value.data()));
  }
  // The cursor goes first, while what the base class set up for it still exists.
  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
  }

  std::unique_ptr<TLocalCursor> FCursor;
  TBytes FRecord;
};

// Each value goes through PutField and GetField and must come back byte for byte. Times are
// milliseconds, so 86399999 is the last one of a day (24 * 60 * 60 * 1000 - 1), and a timestamp is
// the day number times 86400000 plus the milliseconds.
TEST_F(FieldsTest, EveryTypeReadsBackItsValuesAtTheLimits) {
  MakeTable();
  struct TCase {
    uint16_t Field;
    TBytes Value;
  };
  TBytes longest(11, 'x');  // ten characters and the terminator
  longest[10] = 0;
  const TCase cases[] = {
      {fText, longest},
      {fDate, BytesOf<int32_t>(1)},
      {fDate, BytesOf<int32_t>(kMaxDayNumber)},
      {fSmall, BytesOf(std::numeric_limits<int16_t>::min())},
      {fSmall, BytesOf(std::numeric_limits<int16_t>::max())},
      {fInt, BytesOf(std::numeric_limits<int32_t>::min())},
      {fInt, BytesOf(std::numeric_limits<int32_t>::max())},
      {fFloat, BytesOf(-std::numeric_limits<double>::max())},
      {fFloat, BytesOf(std::numeric_limits<double>::denorm_min())},
      {fBcd, [] {
         // Currency values carry four decimals, the field two. Dividing by 100 and multiplying
         // again clears the last two digits, -9223372036854775808 becoming -9223372036854775800,
         // so the limit fits the field without rounding.
         const TBcd value = CurrencyToBcdValue(2, std::numeric_limits<int64_t>::min() / 100 * 100);
         // The 34 bytes are the whole BCD value and must equal the field's DataSize, or the
         // vectors would differ in length.
         return TBytes(reinterpret_cast<const uint8_t*>(&value), reinterpret_cast<const uint8_t*>(&value) + 34);
       }()},
      {fBytes, {0, 255, 0, 1, 2, 255}},
      {fTime, BytesOf<int32_t>(0)},
      {fTime, BytesOf<int32_t>(86399999)},
      {fStamp, BytesOf(static_cast<double>(kMaxDayNumber) * 86400000.0 + 86399999.0)},
      {fWord, BytesOf<uint16_t>(65535)},
      {fLarge, BytesOf(std::numeric_limits<int64_t>::min())},
      {fLarge, BytesOf(std::numeric_limits<int64_t>::max())},
      {fBool, BytesOf<uint16_t>(1)},
      {fBool, BytesOf<uint16_t>(0)},
  };
  // The cases share one record. Setting the field to NULL at the end of each round leaves it blank
  // for the next case on the same field.
  for (const TCase& c : cases) {
    SCOPED_TRACE("field " + std::to_string(c.Field));
    FCursor->PutField(c.Field, FRecord.data(), c.Value.data());
    bool blank = true;
    EXPECT_EQ(Get(c.Field, blank), c.Value);
    EXPECT_FALSE(blank);
    // A null pointer as the value means NULL. The read that follows must report blank and also
    // overwrite the 0xEE filling with zeros.
    FCursor->PutField(c.Field, FRecord.data(), nullptr);
    EXPECT_EQ(Get(c.Field, blank), TBytes(c.Value.size(), 0));
    EXPECT_TRUE(blank);
  }
  // Any other boolean word is stored as 1.
  FCursor->PutField(fBool, FRecord.data(), BytesOf<uint16_t>(0x100).data());
  // The low byte of 0x100 is zero, so the result is 1 only if the whole word is looked at and not
  // just its first byte.
  bool blank = false;
  EXPECT_EQ(Get(fBool, blank), BytesOf<uint16_t>(1));
  // A BLOB field gives its 4-byte reference; a stored one keeps the not-null byte.
  FCursor->PutField(fMemo, FRecord.data(), BytesOf<int32_t>(77).data());
  int32_t reference = 0;
  FCursor->GetField(fMemo, FRecord.data(), &reference, blank);
  EXPECT_EQ(reference, 77);
  // The 77 comes back although the field counts as blank: PutField stores the reference but leaves
  // the not-null byte as it was, here 0. Tests that need a filled BLOB field set that byte
  // themselves.
  EXPECT_TRUE(blank);
}

TEST_F(FieldsTest, StringsAreTrimmedCutCasedAndEmptyMeansNull) {
  MakeTable();
  struct TCase {
    uint16_t Field;
    const char* Written;
    const char* Read;
  };
  // The fixed field is 6 characters wide and gives back the four written, so it neither trims nor
  // pads them. The 13 characters of the cut case end after the tenth, one short of the DataSize of
  // 11, which leaves room for the terminator.
  const TCase cases[] = {
      {fText, "ab  ", "ab"},             // trailing blanks go
      {fText, "  ab", "  ab"},           // leading ones stay
      {fFixed, "ab  ", "ab  "},          // fixed characters keep them
      {fText, "", "<NULL>"},             // empty is NULL
      {fText, "   ", "<NULL>"},          // so is a text of blanks
      {fText, "0123456789ABC", "0123456789"},  // cut to DataSize - 1
      {fUpper, "Apfel", "APFEL"},             // upper-cased by the locale
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Written);
    FCursor->PutField(c.Field, FRecord.data(), c.Written);
    EXPECT_EQ(Text(c.Field), c.Read);
  }
}

TEST_F(FieldsTest, PseudoFieldsAndUnknownFields) {
  MakeTable();
  // The record ID lives in the record header, not among the fields, yet GetField can deliver it
  // through its own field number.
  PutRecordID(FRecord.data(), 4711);
  bool blank = true;
  int32_t id = 0;
  FCursor->GetField(kRecordIDFieldNum, FRecord.data(), &id, blank);
  EXPECT_EQ(id, 4711);
  EXPECT_FALSE(blank);
  // Never written through the field operations.
  FCursor->PutField(kRecordIDFieldNum, FRecord.data(), BytesOf<int32_t>(1).data());
  // The write is ignored without an error, unlike a write to an unknown field number, which raises
  // KELVOR_OUTOFRANGE at the end of this test.
  EXPECT_EQ(GetRecordID(FRecord.data()), 4711);
  // Names are found without regard to case: the table declares Notiz and Ganz.
  EXPECT_EQ(FCursor->GetFieldDefinitionByName("notiz").FieldNum, fMemo);
  EXPECT_TRUE(FCursor->FieldExists("GANZ"));
  // A pseudo-field's name resolves to a negative number, which cannot collide with a position in
  // the table.
  EXPECT_EQ(FCursor->GetPhysicalFieldNumber("RecordHash"), -2);
  EXPECT_EQ(ErrorOf([&] { FCursor->GetFieldDefinitionByName("Fehlt"); }), KELVOR_OUTOFRANGE);
  EXPECT_EQ(ErrorOf([&] { FCursor->GetFieldDefinitionByPos(kFieldCount + 1); }), KELVOR_OUTOFRANGE);
  EXPECT_EQ(ErrorOf([&] { FCursor->GetFieldDefinitionByNumber(0); }), KELVOR_OUTOFRANGE);
  // Positions run from 1 to kFieldCount, so the numbers just outside, 0 and 17, must both be
  // refused.
  for (uint16_t outside : {uint16_t{0}, uint16_t{kFieldCount + 1}}) {
    EXPECT_EQ(ErrorOf([&] { FCursor->GetFieldDefinition(outside); }), KELVOR_OUTOFRANGE) << outside;
  }
  // The unary plus passes a promoted copy, because the macro would otherwise bind a reference to
  // the structure's member.
  EXPECT_EQ(+FCursor->GetFieldDefinition(kFieldCount).FieldNum, kFieldCount);
  // 16 bytes is the length of an MD5 digest.
  EXPECT_EQ(+FCursor->GetFieldDefinition(kRecordHashFieldNum).DataSize, 16);
  EXPECT_EQ(ErrorOf([&] { FCursor->PutField(kFieldCount + 1, FRecord.data(), nullptr); }), KELVOR_OUTOFRANGE);
}

TEST_F(FieldsTest, NewRecordsTakeTheirDefaults) {
  // Defaults are given as text whatever the field's type, and InitRecord converts them. The
  // keywords for the GUID appear in both cases to show that case does not matter.
  MakeTable([](std::vector<TFieldDefinition>& Fields) {
    Fields[fText - 1].Default.Set("current_guid");
    Fields[fFixed - 1].Default.Set("ab");
    Fields[fDate - 1].Default.Set("current_date");
    Fields[fBool - 1].Default.Set("TRUE");
    Fields[fSmall - 1].Default.Set("-32768");
    Fields[fInt - 1].Default.Set("2147483647");
    Fields[fFloat - 1].Default.Set("1.5");
    Fields[fBcd - 1].Default.Set("12.34");
    Fields[fTime - 1].Default.Set("12:30");
    Fields[fStamp - 1].Default.Set("2024-02-29 23:59:59.999");
    Fields[fWord - 1].Default.Set("65535");
    Fields[fLarge - 1].Default.Set("-9223372036854775808");
    Fields[fUpper - 1].Default.Set("CURRENT_GUID");
  });
  // The text field is too short for a GUID and keeps its first 10 characters.
  FCursor->InitRecord(FRecord.data());
  // A GUID in braces has 38 characters; the cut to the field's length leaves the opening brace as
  // the first of ten.
  EXPECT_EQ(Text(fText).size(), 10u);
  EXPECT_EQ(Text(fText)[0], '{');
  EXPECT_EQ(Text(fFixed), "ab");
  bool blank = false;
  int32_t date = 0;
  FCursor->GetField(fDate, FRecord.data(), &date, blank);
  // Read after InitRecord on purpose: if midnight passes in between, the stored date can only be
  // one day behind, which the next check allows.
  const int32_t today = Today();
  EXPECT_TRUE(date == today || date == today - 1) << date;  // midnight may pass in between
  EXPECT_EQ(Get(fBool, blank), BytesOf<uint16_t>(1));
  EXPECT_EQ(Get(fSmall, blank), BytesOf<int16_t>(-32768));
  EXPECT_EQ(Get(fInt, blank), BytesOf<int32_t>(2147483647));
  EXPECT_EQ(Get(fFloat, blank), BytesOf(1.5));
  TBcd bcd;
  FCursor->GetField(fBcd, FRecord.data(), &bcd, blank);
  // With four decimals in a currency value, 12.34 is 123400.
  EXPECT_EQ(BcdValueToCurrency(bcd), 123400);
  // 12:30 is 12 * 3600000 + 30 * 60000 = 45000000 milliseconds.
  EXPECT_EQ(Get(fTime, blank), BytesOf<int32_t>(45000000));
  int32_t day = 0;
  ASSERT_TRUE(TryEncodeDayNumber(2024, 2, 29, day));
  EXPECT_EQ(Get(fStamp, blank), BytesOf(static_cast<double>(day) * 86400000.0 + 86399999.0));
  EXPECT_EQ(Get(fWord, blank), BytesOf<uint16_t>(65535));
  EXPECT_EQ(Get(fLarge, blank), BytesOf(std::numeric_limits<int64_t>::min()));
  // The upper-casing field gets its own GUID, cut to its 8 characters.
  EXPECT_EQ(Text(fUpper).size(), 8u);
  // Fields without a default stay NULL. The auto-increment field is also still blank here, as
  // InitRecord does not number the record; SetAutoIncFields does.
  EXPECT_EQ(Text(fMemo), "<NULL>");
  EXPECT_EQ(Text(fAuto), "<NULL>");
}

TEST_F(FieldsTest, ValidityChecksRefuseWhatTheLimitsExclude) {
  // Limits are text like the defaults. Fields with just one of the two limits are checked on that
  // side alone.
  MakeTable([](std::vector<TFieldDefinition>& Fields) {
    Fields[fText - 1].Minimum.Set("b");
    Fields[fInt - 1].Required = 1;
    Fields[fInt - 1].Minimum.Set("10");
    Fields[fInt - 1].Maximum.Set("20");
    Fields[fDate - 1].Maximum.Set("2000-01-01");
    Fields[fBool - 1].Minimum.Set("TRUE");
    Fields[fBcd - 1].Maximum.Set("0.5");
    Fields[fSmall - 1].Minimum.Set("-5");
  });
  TRecordImage ok(*FCursor);
  // A record that passes each check. "b" and 10 equal their minimum, which shows that the limits
  // themselves are allowed; the date and BCD fields stay blank and are not held against their
  // maximum.
  ok.SetString(fText, "b").SetInteger(fInt, 10).Set<int16_t>(fSmall, 7).Set<uint16_t>(fBool, 1);
  FRecord.assign(ok.Data(), ok.Data() + FRecord.size());
  // ErrorOf gives 0 when the call raises nothing.
  EXPECT_EQ(ErrorOf([&] { FCursor->CheckRecordValidity(FRecord.data()); }), 0);

  struct TCase {
    const char* What;
    uint16_t Field;
    TBytes Value;  // empty: NULL
    uint16_t Error;
  };
  int32_t day2000 = 0;
  // One day past the maximum of 2000-01-01, the smallest step that must fail.
  ASSERT_TRUE(TryEncodeDayNumber(2000, 1, 2, day2000));
  // 5100 stands for 0.51, just above the maximum of 0.5, which is 5000 in the same form.
  const TBcd bcd = CurrencyToBcdValue(2, 5100);
  // A blank string counts as the empty string and so lies below "b", whereas a blank number skips
  // the limits: the minimum of -5 does not refuse a NULL in the small integer field.
  const TCase cases[] = {
      {"required and blank comes first", fInt, {}, KELVOR_REQDERR},
      {"below the minimum", fInt, BytesOf<int32_t>(9), KELVOR_MINVALERR},
      {"above the maximum", fInt, BytesOf<int32_t>(21), KELVOR_MAXVALERR},
      {"a blank string is compared", fText, {}, KELVOR_MINVALERR},
      {"strings by the locale", fText, {'a', 'z', 0}, KELVOR_MINVALERR},
      {"dates", fDate, BytesOf(day2000), KELVOR_MAXVALERR},
      {"FALSE is below TRUE", fBool, BytesOf<uint16_t>(0), KELVOR_MINVALERR},
      {"BCD as currency", fBcd, TBytes(reinterpret_cast<const uint8_t*>(&bcd), reinterpret_cast<const uint8_t*>(&bcd) + 34),
       KELVOR_MAXVALERR},
      {"negative numbers", fSmall, BytesOf<int16_t>(-6), KELVOR_MINVALERR},
      {"a blank number is not compared", fSmall, {}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Every case starts from a fresh copy of the good record, so the error can come only from the
    // one field changed.
    TBytes record(ok.Data(), ok.Data() + FRecord.size());
    FCursor->PutField(c.Field, record.data(), c.Value.empty() ? nullptr : c.Value.data());
    EXPECT_EQ(ErrorOf([&] { FCursor->CheckRecordValidity(record.data()); }), c.Error);
  }
}

TEST_F(FieldsTest, AutoIncrementValuesAndRecordIDsWrapToOne) {
  MakeTable();
  // One below the largest 32-bit value: the next number is still 2147483647, and the one after it
  // has to wrap.
  FCursor->SetLastAutoIncID(2147483646);
  FCursor->SetAutoIncFields(FRecord.data(), false);
  bool blank = true;
  EXPECT_EQ(Get(fAuto, blank), BytesOf<int32_t>(2147483647));
  // A value is kept; taking it over raises the table's and the session's last value.
  FCursor->SetAutoIncFields(FRecord.data(), false);
  EXPECT_EQ(Get(fAuto, blank), BytesOf<int32_t>(2147483647));
  // With true, the record's value is taken over as the last one used; with false, as above, the
  // call fills in a blank field.
  FCursor->SetAutoIncFields(FRecord.data(), true);
  EXPECT_EQ(FCursor->LastAutoIncID(), 2147483647);
  EXPECT_EQ(FSession->SessionLastAutoInc(), 2147483647);
  // A second blank record asks for a number after 2147483647. Adding one would overflow, so
  // counting starts again at 1.
  TBytes next(FRecord.size(), 0);
  FCursor->SetAutoIncFields(next.data(), false);
  FRecord = next;
  EXPECT_EQ(Get(fAuto, blank), BytesOf<int32_t>(1));
  // A smaller value taken over leaves the table's last value alone.
  FCursor->SetAutoIncFields(FRecord.data(), true);
  EXPECT_EQ(FCursor->LastAutoIncID(), 2147483647);

  // Record IDs follow the same rule: after the largest value a record without an ID gets 1.
  FCursor->SetLastRecordID(2147483647);
  FCursor->SetRecordID(FRecord.data(), false);
  EXPECT_EQ(GetRecordID(FRecord.data()), 1);
  PutRecordID(FRecord.data(), 5);
  // Taking over a record with ID 5 lifts the last ID from 3 to 5, so later records do not get 4
  // and then 5 again.
  FCursor->SetLastRecordID(3);
  FCursor->SetRecordID(FRecord.data(), true);
  EXPECT_EQ(FCursor->LastRecordID(), 5);
  // While record IDs are suppressed the call leaves the header as it is, so the 5 stays.
  FCursor->SetSuppressRecordIDs(true);
  FCursor->SetRecordID(FRecord.data(), false);
  EXPECT_EQ(GetRecordID(FRecord.data()), 5);
}

TEST_F(FieldsTest, TheRecordHashLeavesBlobsOut) {
  MakeTable();
  FCursor->PutField(fText, FRecord.data(), "Hallo");
  FCursor->PutField(fInt, FRecord.data(), BytesOf<int32_t>(3).data());
  // Copied before the memo is written, so the two records end up with different references, 12 and
  // 99, and different not-null bytes, 1 and 0. Neither difference may reach the hash.
  TBytes other = FRecord;
  FCursor->PutField(fMemo, FRecord.data(), BytesOf<int32_t>(12).data());
  FRecord[FCursor->GetFieldDefinition(fMemo).Offset] = 1;
  FCursor->PutField(fMemo, other.data(), BytesOf<int32_t>(99).data());
  // The header never counts either.
  PutRecordID(other.data(), 77);
  const TMD5Digest hash = FCursor->CalcRecordHash(FRecord.data());
  EXPECT_TRUE(MD5DigestEqual(hash, FCursor->CalcRecordHash(other.data())));
  // The bytes of every other field, BLOB fields zeroed.
  TBytes work = FRecord;
  // A field's not-null byte lies at Offset and its data follows, so clearing the field takes
  // DataSize + 1 bytes.
  const TFieldDefinition& memo = FCursor->GetFieldDefinition(fMemo);
  std::memset(work.data(), 0, KELVOR_RECORD_HEADER_SIZE);
  std::memset(work.data() + memo.Offset, 0, memo.DataSize + 1u);
  TMD5Digest expected;
  // The digest covers the bytes from the end of the header to the end of the record, including the
  // cleared BLOB bytes. They count as zeros and are not skipped, which would give another digest.
  MD5Buffer(work.data() + KELVOR_RECORD_HEADER_SIZE, work.size() - KELVOR_RECORD_HEADER_SIZE, expected);
  EXPECT_TRUE(MD5DigestEqual(hash, expected));
  FCursor->PutField(fInt, other.data(), BytesOf<int32_t>(4).data());
  EXPECT_FALSE(MD5DigestEqual(hash, FCursor->CalcRecordHash(other.data())));
}

TEST_F(FieldsTest, TheHashOfATableWithoutBlobsIsTheMd5OfItsFieldBytes) {
  // This test does not use MakeTable, so the enum's numbers do not apply; Nr is field 1 and Name
  // field 2. Nr is left blank and enters the digest as zeros.
  CreateTable("Klein", TableParams({{"Nr", fldInteger}, {"Name", fldString, 5}}, {}));
  FCursor = Open("Klein");
  TBytes record(FCursor->RecordSize(), 0);
  FCursor->PutField(2, record.data(), "abc");
  TMD5Digest expected;
  MD5Buffer(record.data() + KELVOR_RECORD_HEADER_SIZE, record.size() - KELVOR_RECORD_HEADER_SIZE, expected);
  EXPECT_TRUE(MD5DigestEqual(FCursor->CalcRecordHash(record.data()), expected));
}

// The hash reads the fields where they lie: BLOB fields and hidden fields
// (here longer than a run of zeros the hash is fed at once) count as zeros.
TEST_F(FieldsTest, TheRecordHashZeroesHiddenAndBlobFields) {
  TTableCreateParams params = TableParams({{"Nr", fldInteger},
                                           {"Lang", fldString, 400},
                                           {"Notiz", fldBlob, 0, fstMemo},
                                           {"Name", fldString, 5}},
                                          {});
  // Index 1 is the field at position 2, Lang. The BLOB field comes right after it, so two zeroed
  // fields lie next to each other, between visible ones.
  params.FieldDefinitions[1].Hidden = 1;
  CreateTable("Verdeckt", params);
  FCursor = Open("Verdeckt");
  // Makes sure the flag survived creating and opening the table; without it the test would not
  // cover hidden fields at all.
  ASSERT_NE(FCursor->GetPhysicalFieldDefinitionByPos(2).Hidden, 0);
  TBytes record(FCursor->RecordSize(), 0);
  FCursor->PutField(1, record.data(), BytesOf<int32_t>(7).data());
  FCursor->PutField(2, record.data(), std::string(390, 'x').c_str());
  FCursor->PutField(3, record.data(), BytesOf<int32_t>(12).data());
  record[FCursor->GetFieldDefinition(3).Offset] = 1;
  FCursor->PutField(4, record.data(), "abc");
  PutRecordID(record.data(), 5);
  TBytes work = record;
  // The same range for both kinds of field: 402 bytes for the 400-character string (not-null byte,
  // characters, terminator) and 5 for the BLOB reference.
  for (uint16_t position : {2, 3}) {
    const TFieldDefinition& field = FCursor->GetFieldDefinition(position);
    std::memset(work.data() + field.Offset, 0, field.DataSize + 1u);
  }
  TMD5Digest expected;
  MD5Buffer(work.data() + KELVOR_RECORD_HEADER_SIZE, work.size() - KELVOR_RECORD_HEADER_SIZE, expected);
  EXPECT_TRUE(MD5DigestEqual(FCursor->CalcRecordHash(record.data()), expected));
  // The hidden field's value never counts; the visible ones do.
  TBytes other = record;
  FCursor->PutField(2, other.data(), "kurz");
  EXPECT_TRUE(MD5DigestEqual(FCursor->CalcRecordHash(other.data()), expected));
  FCursor->PutField(4, other.data(), "abd");
  EXPECT_FALSE(MD5DigestEqual(FCursor->CalcRecordHash(other.data()), expected));
}

TEST_F(FieldsTest, ComputedFieldsFollowEveryWrite) {
  MakeTable();
  // Wort := Ganz * 2, computed after every write of another field.
  MarkComputed(fWord);
  // The expression tree is put together by hand, so types and sizes that evaluation relies on must
  // be set on the tokens here.
  auto field = FieldToken("Ganz", fInt, fldInteger);
  field->SetDataSize(4);
  auto two = TExpToken::Make(etCONST, eoNOTDEFINED, "2");
  two->SetIntegerValue(2);
  auto product = TExpToken::Make(etBINARY, eoMUL, "*");
  // Operands are moved in and belong to the product from then on; the product itself passes to the
  // cursor with SetFieldExpression.
  product->SetLeftExpToken(std::move(field));
  product->SetRightExpToken(std::move(two));
  product->DataType = fldInteger;
  product->SetDataSize(4);
  FCursor->SetFieldExpression(fWord, std::move(product));

  // Writing 21 to Ganz triggers the computation: 21 * 2 = 42, a four-byte integer result that is
  // converted to the two-byte word field.
  FCursor->PutField(fInt, FRecord.data(), BytesOf<int32_t>(21).data());
  bool blank = true;
  EXPECT_EQ(Get(fWord, blank), BytesOf<uint16_t>(42));
  EXPECT_FALSE(blank);
  // The computed field itself is written only by the computation.
  FCursor->PutField(fWord, FRecord.data(), BytesOf<uint16_t>(7).data());
  EXPECT_EQ(Get(fWord, blank), BytesOf<uint16_t>(42));
  // A NULL operand makes the product NULL, so the computed field turns blank and does not keep 42.
  FCursor->PutField(fInt, FRecord.data(), nullptr);
  Get(fWord, blank);
  EXPECT_TRUE(blank);
}

// A computed field reads a BLOB's whole value, stored or still open.
TEST_F(FieldsTest, ComputedFieldsReadBlobValues) {
  MakeTable();
  MarkComputed(fUpper);
  auto memo = FieldToken("Notiz", fMemo, fldBlob);
  // The subtype marks the BLOB as text, which lets its value go into a string field.
  memo->SubType = fstMemo;
  FCursor->SetFieldExpression(fUpper, std::move(memo));

  TRecordImage image(*FCursor);
  // The BLOB value is written and flushed to the table under the write lock, so the first
  // computation below has to read it from storage.
  FCursor->WriteLockTable();
  testing::PutBlobValue(*FCursor, image, fMemo, "Notiz");
  FCursor->FlushBuffers({.ForceBlobHeader = true});
  FCursor->WriteUnlockTable();
  FRecord.assign(image.Data(), image.Data() + FRecord.size());
  // The record was copied in as raw bytes, with no PutField to trigger the computation, so it is
  // called directly.
  FCursor->CalculateExpressionFields(FRecord.data());
  EXPECT_EQ(Text(fUpper), "NOTIZ");
  // Reading the stored value must not leave a BLOB buffer open behind it.
  EXPECT_EQ(FCursor->BlobBuffers().Count(), 0);

  int32_t size = 0;
  // The BLOB is now opened for writing, emptied and given new bytes that are not flushed. The
  // computation must see "neu" from the open buffer and not the stored "Notiz", and must leave
  // that buffer open.
  FCursor->OpenBlob(fMemo, FRecord.data(), bmReadWrite, size);
  FCursor->TruncateBlob(fMemo, FRecord.data(), 0, false);
  FCursor->PutBlob(fMemo, FRecord.data(), 0, "neu", 3, false);
  FCursor->CalculateExpressionFields(FRecord.data());
  EXPECT_EQ(Text(fUpper), "NEU");
  EXPECT_EQ(FCursor->BlobBuffers().Count(), 1);
  // The open buffer is released before the field is set to NULL; that PutField then recomputes the
  // field without an explicit call.
  FCursor->FreeAllBlobs(true);
  FCursor->PutField(fMemo, FRecord.data(), nullptr);
  EXPECT_EQ(Text(fUpper), "<NULL>");
}

TEST_F(FieldsTest, TheCurrentRecordIsHandedOutLockedAndCloned) {
  MakeTable();
  // Filled with 0xEE so that the check for a cleared buffer cannot pass by chance.
  TBytes buffer(FCursor->RecordSize(), 0xEE);
  // No current record: answers, with the buffer cleared, before any lock.
  EXPECT_EQ(FCursor->GetCurrentRecord(buffer.data(), true), KELVOR_NOCURRREC);
  EXPECT_EQ(buffer, TBytes(buffer.size(), 0));
  EXPECT_EQ(FCursor->CloneCurrentRecord(buffer.data()), KELVOR_NOCURRREC);

  FCursor->WriteLockTable();
  TRecordImage image(*FCursor);
  image.SetString(fText, "Eins").SetInteger(fInt, 5).SetInteger(fAuto, 9);
  testing::PutBlobValue(*FCursor, image, fMemo, "Notiz");
  const TMD5Digest hash = FCursor->CalcRecordHash(image.Data());
  // The hash is stored in the header because the locking checks below compare the caller's copy
  // with the table's record through it.
  PutRecordHash(image.Data(), hash);
  InsertRecord(*FCursor, image);
  FCursor->FlushBuffers();
  FCursor->WriteUnlockTable();
  FCursor->RefreshRangeAndFilters();
  // Stands before the first record, so reading answers KELVOR_BOF until GetNextRecord has moved
  // on. The null pointer there moves the cursor without fetching the record into a buffer.
  FCursor->SetToBegin();
  EXPECT_EQ(FCursor->GetCurrentRecord(buffer.data(), false), KELVOR_BOF);
  ASSERT_EQ(FCursor->GetNextRecord(nullptr), 0);
  ASSERT_EQ(FCursor->GetCurrentRecord(buffer.data(), false), 0);
  EXPECT_EQ(std::memcmp(buffer.data() + KELVOR_RECORD_HEADER_SIZE, image.Data() + KELVOR_RECORD_HEADER_SIZE,
                        buffer.size() - KELVOR_RECORD_HEADER_SIZE),
            0);

  // An edit starts from the caller's copy: one that differs from the table's
  // record (another writer changed it) is refused, under both protocols, and
  // the refused edit holds no lock.
  for (TLockProtocol protocol : {lpOptimistic, lpPessimistic}) {
    SCOPED_TRACE(static_cast<int>(protocol));
    FSession->SetLockProtocol(protocol);
    TBytes stale = buffer;
    // One flipped bit in the stored hash is enough to make the copy count as out of date.
    stale[kRecordHashOffset] ^= 1;
    EXPECT_EQ(ErrorOf([&] { FCursor->GetCurrentRecord(stale.data(), true); }), KELVOR_KEYORRECDELETED);
    TBytes moved = buffer;
    // Overwrites the four bytes of the BLOB reference behind the not-null byte, with the hash left
    // intact. The hash leaves BLOBs out, so a changed reference has to be noticed on its own.
    std::memset(moved.data() + FCursor->GetFieldDefinition(fMemo).Offset + 1, 4, 1);
    EXPECT_EQ(ErrorOf([&] { FCursor->GetCurrentRecord(moved.data(), true); }), KELVOR_KEYORRECDELETED);
    EXPECT_EQ(FCursor->GetCurrentRecord(buffer.data(), true), 0);
    // A successful start of an edit keeps the record as it was in LastRecord.
    EXPECT_EQ(std::memcmp(FCursor->LastRecord()->Buffer(), FCursor->CurrentRecordBuffer(), buffer.size()), 0);
    // Under the pessimistic protocol the successful call leaves the record locked, so the test
    // releases it before it goes on.
    if (protocol == lpPessimistic) FCursor->DataTable()->Locks().UnlockRecord(FCursor->PhysicalRecordNumber());
  }

  // A clone takes the values but numbers itself, and its BLOB is a new value
  // holding the same bytes.
  TBytes clone(FCursor->RecordSize(), 0xEE);
  ASSERT_EQ(FCursor->CloneCurrentRecord(clone.data()), 0);
  // Get and Text read FRecord, so the clone is copied there.
  FRecord = clone;
  EXPECT_EQ(Text(fText), "Eins");
  bool blank = true;
  EXPECT_EQ(Get(fInt, blank), BytesOf<int32_t>(5));
  Get(fAuto, blank);
  // The source held 9. The clone's auto-increment field is blank and its record ID 0, so both can
  // be given out anew.
  EXPECT_TRUE(blank);
  Get(fMemo, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(GetRecordID(clone.data()), 0);
  ASSERT_TRUE(FCursor->ValidBlobHandle(fMemo, clone.data(), false));
  // The cloned BLOB lives in a single open, writable buffer that belongs to the clone's record,
  // until FreeBlob below gives it back.
  ASSERT_EQ(FCursor->BlobBuffers().Count(), 1);
  EXPECT_TRUE(FCursor->BlobBuffers().At(0).Writable());
  char bytes[16] = {};
  int32_t read = 0;
  // Asks for 16 bytes but the value has five; read gives the number actually delivered.
  FCursor->GetBlob(fMemo, clone.data(), 0, bytes, sizeof bytes, read, false);
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(read)), "Notiz");
  FCursor->FreeBlob(fMemo, clone.data());
  EXPECT_EQ(FCursor->BlobBuffers().Count(), 0);
}

}  // namespace
}  // namespace fields_test
}  // namespace kelvor
