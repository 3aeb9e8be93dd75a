// Field and index definitions checked and completed before a table is made:
// the limits in their order, every field and index rule with its error, the
// sizes and offsets the check computes, the page size for a set of indexes,
// field mappings of result sets, and the guards of structural operations. A
// table made from checked definitions opens under the foundation's own
// header checks.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "cursortables.h"
#include "foundation/engine/errors.h"

namespace kelvor {
namespace definitioncheck_test {
namespace {

using testing::TCursorTest;

// Leaves the numbering to Fields, so a field made here has to pass through it, or have its
// FieldNum set by hand, before a check can tell it from its neighbours. With Length and SubType
// left at 0, a string made without a length is one the check refuses.
TFieldDefinition Field(std::string_view Name, uint8_t Type, uint16_t Length = 0, uint8_t SubType = 0) {
  return MakeField(Name, Type, Length, SubType);
}

// Fields numbered by their positions.
std::vector<TFieldDefinition> Fields(std::vector<TFieldDefinition> List) {
  // The list is a copy of the caller's, and any number already in it is overwritten. Tests that
  // need repeated or pseudo-field numbers therefore set them after this call. Numbers start at 1
  // because 0 in a key's field list means "no field".
  for (size_t i = 0; i < List.size(); ++i) List[i].FieldNum = static_cast<uint16_t>(i + 1);
  return List;
}

// Fills in only what a caller of the check would supply: name, uniqueness and key fields.
// KeyFieldCount and KeySize stay 0 for the check to compute, and the zeros behind the last key
// field mark the end of the key. The vector's length is not compared with the room in KeyFields.
TIndexDefinition Index(const std::string& Name, std::vector<uint16_t> KeyFields, bool Unique = true) {
  TIndexDefinition index{};
  index.IndexName.Set(Name);
  index.KeyUnique = Unique ? 1 : 0;
  for (size_t i = 0; i < KeyFields.size(); ++i) index.KeyFields[i] = KeyFields[i];
  return index;
}

using TSlots = std::array<TIndexDefinition, kIndexSlotCount>;

// Runs the checks on a cursor that has a table name but is never opened, since definitions are
// checked before their table exists; the name "Neu" serves the error messages. The checks write
// trimmed names, sizes and offsets back into the lists and slots passed to them, so each test can
// inspect the same objects after the call.
class DefinitionCheckTest : public TCursorTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it opens FDatabase, which the cursor is made on.
    TCursorTest::SetUp();
    FCursor = std::make_unique<TLocalCursor>(*FDatabase);
    FCursor->SetTableName("Neu");
  }
  // The cursor goes before its database.
  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
  }

  // The error the field check raises (0 when it passes), with its message.
  uint16_t FieldError(std::vector<TFieldDefinition>& List, bool AllowExpressionFields = false) {
    // The list is passed on by reference and completed in place. A refused list can be changed
    // too: a trimmed name stays trimmed after the error.
    return Catch([&] { FCursor->ValidateFieldDefinitions(true, List, AllowExpressionFields); });
  }
  // Count covers the secondary indexes in slots 1 to Count only. Slot 0 and the full-text slot 31
  // are checked whatever Count is, so a test can put a fault in either and pass 0.
  uint16_t IndexError(TSlots& Slots, int32_t Count, const std::vector<TFieldDefinition>& List,
                      int32_t PageSize = 4096) {
    return Catch([&] { FCursor->ValidateIndexDefinitions(PageSize, Slots, Count, List); });
  }
  // Turns an engine error into its code so that a test can compare it, with 0 for an action that
  // ran through. Other exception types are not caught here and fail the test through the
  // framework.
  uint16_t Catch(const std::function<void()>& Action) {
    // Cleared first, so that after a passing call FMessage is empty and does not show the text of
    // an earlier error.
    FMessage.clear();
    try {
      Action();
    } catch (const EKELVOREngineError& e) {
      FMessage = e.Message();
      return e.ErrorCode();
    }
    return 0;
  }

  std::unique_ptr<TLocalCursor> FCursor;
  std::string FMessage;
};

TEST_F(DefinitionCheckTest, FieldRulesRefuseWithTheirErrors) {
  using TTweak = std::function<void(TFieldDefinition&)>;
  // A tweak that does nothing, so the loop can call Tweak for every case; calling an empty
  // std::function would throw instead.
  const TTweak none = [](TFieldDefinition&) {};
  // Most rows sit one step past a limit whose last good value passes in the completion test below:
  // 513 against 512 for strings, 257 against 256 for wide strings, compression 10 against 9 for
  // BLOBs. The expression field is refused only because FieldError leaves AllowExpressionFields
  // false.
  const struct {
    const char* Case;
    std::vector<TFieldDefinition> List;
    TTweak Tweak;  // applied to the last field
    uint16_t Error;
  } cases[] = {
      {"reserved name, trimmed and in lower case", {Field(" recordid ", fldInteger)}, none, KELVOR_INVALIDFIELDNAME},
      {"reserved hash name", {Field("RECORDHASH", fldInteger)}, none, KELVOR_INVALIDFIELDNAME},
      {"blank name", {Field("   ", fldInteger)}, none, KELVOR_INVALIDFIELDNAME},
      {"digit first", {Field("1Nr", fldInteger)}, none, KELVOR_INVALIDFIELDNAME},
      {"names equal but for case", {Field("Name", fldString, 5), Field("NAME ", fldInteger)}, none,
       KELVOR_INVALIDFIELDNAME},
      {"no type", {Field("Nr", 0)}, none, KELVOR_INVALIDFLDTYPE},
      {"string of 513", {Field("Text", fldString, 513)}, none, KELVOR_INVALIDFLDTYPE},
      {"string of 0", {Field("Text", fldString, 0)}, none, KELVOR_INVALIDFLDTYPE},
      {"wide string of 257", {Field("Text", fldString, 257, fstWideChar)}, none, KELVOR_INVALIDFLDTYPE},
      {"bytes of 513", {Field("Roh", fldBytes, 513)}, none, KELVOR_INVALIDFLDTYPE},
      {"compressed integer", {Field("Nr", fldInteger)}, [](TFieldDefinition& F) { F.Compression = 1; },
       KELVOR_INVALIDFLDTYPE},
      {"BLOB compressed at 10", {Field("Bild", fldBlob, 0, fstGraphic)},
       [](TFieldDefinition& F) { F.Compression = 10; }, KELVOR_INVALIDFLDTYPE},
      {"expression field in a table", {Field("Summe", fldInteger)},
       [](TFieldDefinition& F) { F.ExpressionField = 1; }, KELVOR_INVALIDFLDTYPE},
      {"default text on an integer", {Field("Nr", fldInteger)}, [](TFieldDefinition& F) { F.Default.Set("abc"); },
       KELVOR_INVALIDVCHKSTRUCT},
      {"maximum on a BLOB", {Field("Notiz", fldBlob, 0, fstMemo)}, [](TFieldDefinition& F) { F.Maximum.Set("x"); },
       KELVOR_INVALIDVCHKSTRUCT},
      {"minimum text on a date", {Field("Tag", fldDate)}, [](TFieldDefinition& F) { F.Minimum.Set("gestern"); },
       KELVOR_INVALIDVCHKSTRUCT},
  };
  for (const auto& c : cases) {
    // Works on a numbered copy, as the table of cases is const and the check writes into its list.
    // The tweak follows the numbering and touches the last field, so in a row of two fields the
    // first stays as given.
    std::vector<TFieldDefinition> list = Fields(c.List);
    c.Tweak(list.back());
    EXPECT_EQ(FieldError(list), c.Error) << c.Case;
  }

  // Field numbers repeat only for the pseudo-fields; the first field of a
  // repeated number is the one refused.
  std::vector<TFieldDefinition> repeated = Fields({Field("A", fldInteger), Field("B", fldInteger)});
  // Set after Fields, which would have numbered the second field 2. Both fields now claim number
  // 1, and the message has to name 'A', not the later 'B'.
  repeated[1].FieldNum = 1;
  EXPECT_EQ(FieldError(repeated), KELVOR_INVALIDFLDTYPE);
  EXPECT_TRUE(FMessage.ends_with("Invalid field definition specified for the field 'A' in the table 'Neu'")) << FMessage;
  repeated[0].FieldNum = repeated[1].FieldNum = kRecordIDFieldNum;
  EXPECT_EQ(FieldError(repeated), 0);

  // The message names the trimmed field.
  std::vector<TFieldDefinition> reserved = Fields({Field("Nr", fldInteger), Field("  recordid ", fldInteger)});
  EXPECT_EQ(FieldError(reserved), KELVOR_INVALIDFIELDNAME);
  EXPECT_TRUE(FMessage.ends_with("Invalid or duplicate field name 'recordid' specified for the table 'Neu'")) << FMessage;
  EXPECT_EQ(reserved[1].FieldName.Get(), "recordid");
}

TEST_F(DefinitionCheckTest, FieldsAreCompletedWithSizesAndOffsets) {
  std::vector<TFieldDefinition> list =
      Fields({Field("  Name ", fldString, 10), Field("Nr", fldInteger, 20), Field("Betrag", fldBcd),
              Field("Breit", fldString, 256, fstWideChar), Field("Lang", fldString, 512), Field("Tag", fldDate),
              Field("Notiz", fldBlob, 0, fstMemo), Field("Summe", fldInteger)});
  // Decimals on an integer are expected back as 0, as is the length of 20 given to it above; the
  // BCD field keeps its 2.
  list[1].Decimals = 3;
  list[2].Decimals = 2;
  list[5].Default.Set("CURRENT_DATE");
  list[6].Compression = 9;
  list[7].ExpressionField = 1;
  // Expression fields are allowed here, as for a result set; with the default of false the field
  // 'Summe' alone would make the check fail.
  ASSERT_EQ(FieldError(list, true), 0) << FMessage;
  EXPECT_EQ(list[0].FieldName.Get(), "Name");
  // The first field starts at offset 25, and each next one starts at the previous offset plus its
  // data size plus 1. So 25 + 11 + 1 = 37 for Nr, 37 + 4 + 1 = 42 for Betrag and 42 + 34 + 1 = 77
  // for Breit. A wide string of 256 takes 2 * 256 + 1 = 513 bytes. The table stops at seven rows
  // because the expression field follows other rules.
  const struct {
    uint16_t Length, DataSize, Offset;
    uint8_t Decimals;
  } expected[] = {{10, 11, 25, 0},   {0, 4, 37, 0},      {0, 34, 42, 2},     {256, 513, 77, 0},
                  {512, 513, 591, 0}, {0, 4, 1105, 0},   {0, 8, 1110, 0}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    // The unary plus makes an int copy, so EXPECT_EQ binds its reference to that copy and not to
    // the member itself.
    EXPECT_EQ(+list[i].Length, expected[i].Length) << i;
    EXPECT_EQ(+list[i].DataSize, expected[i].DataSize) << i;
    EXPECT_EQ(+list[i].Offset, expected[i].Offset) << i;
    EXPECT_EQ(list[i].Decimals, expected[i].Decimals) << i;
    EXPECT_EQ(list[i].DataDecimals, expected[i].Decimals) << i;
  }
  // An expression field takes no place in the record.
  EXPECT_EQ(+list[7].Offset, 0);
  // The size is still computed, although the field has no offset: a field mapping needs it to
  // place the field behind the record.
  EXPECT_EQ(+list[7].DataSize, 4);
}

TEST_F(DefinitionCheckTest, IndexesGetTheirKeySizesAndTheFullTextSlotIsFixed) {
  std::vector<TFieldDefinition> list = Fields(
      {Field("Name", fldString, 10), Field("Nr", fldInteger), Field("Betrag", fldBcd), Field("Notiz", fldBlob, 0, fstMemo)});
  // The field check goes first so that the index check gets a completed list, with names trimmed
  // and data sizes filled in. An error here would end the test.
  FCursor->ValidateFieldDefinitions(true, list, false);
  TSlots slots{};
  // Slot 0 gets a name and the descending flag but no key fields. The check has to drop both
  // settings when it puts the automatic primary index there.
  slots[0].IndexName.Set("Egal");
  slots[0].KeyDescending = 1;
  slots[1] = Index(" ByName ", {1});
  slots[2] = Index("ByNameDup", {1}, false);
  slots[3] = Index("Mixed", {3, kRecordIDFieldNum, kRecordHashFieldNum, 2});
  // Slot 31 is given only its fields, a memo BLOB and a string. Name, key size, compression and
  // the statistics flag must come from the check, and Count stays 3 because this slot is not
  // counted.
  slots[31].KeyFields[0] = 4;
  slots[31].KeyFields[1] = 1;
  ASSERT_EQ(IndexError(slots, 3, list), 0) << FMessage;

  // No key given: the automatic primary index on the record ID.
  EXPECT_EQ(slots[0].IndexName.Get(), "");
  EXPECT_EQ(+slots[0].KeySize, 5);
  EXPECT_EQ(+slots[0].KeyFields[0], kRecordIDFieldNum);
  EXPECT_EQ(slots[0].KeyFieldCount, 1);
  EXPECT_TRUE(slots[0].KeyUnique);
  EXPECT_FALSE(slots[0].KeyDescending);
  EXPECT_EQ(slots[1].IndexName.Get(), "ByName");
  // The string of 10 has a data size of 11, and a key part adds one byte: 12. The non-unique index
  // on the same field adds 4 bytes for the record ID: 16.
  EXPECT_EQ(+slots[1].KeySize, 12);
  EXPECT_EQ(+slots[2].KeySize, 16);
  EXPECT_EQ(+slots[3].KeySize, 9 + 5 + 17 + 5);  // BCD keys take 8 bytes
  EXPECT_EQ(slots[3].KeyFieldCount, 4);
  EXPECT_EQ(slots[31].IndexName.Get(), "Sys Text");
  EXPECT_EQ(+slots[31].KeySize, 68);
  EXPECT_EQ(slots[31].KeyCompressionType, kcBoth);
  EXPECT_TRUE(slots[31].NoKeyStatistics);
  EXPECT_EQ(slots[31].KeyFieldCount, 2);

  // A declared primary key is made unique.
  TSlots declared{};
  // Asks for a non-unique primary key on an integer. The size of 5 below, 4 + 1, shows that it is
  // made unique before the size is set; as a non-unique key it would take 9.
  declared[0] = Index("", {2}, false);
  ASSERT_EQ(IndexError(declared, 0, list), 0) << FMessage;
  EXPECT_TRUE(declared[0].KeyUnique);
  EXPECT_EQ(+declared[0].KeySize, 5);
}

TEST_F(DefinitionCheckTest, IndexRulesRefuseWithTheirErrors) {
  std::vector<TFieldDefinition> list =
      Fields({Field("Name", fldString, 10), Field("Nr", fldInteger), Field("Notiz", fldBlob, 0, fstMemo)});
  FCursor->ValidateFieldDefinitions(true, list, false);
  // A null Message means that only the error code is compared. Where a text is given, it also pins
  // which name is reported: 'Primary' for the unnamed slot 0, and the earlier 'ByName' when a
  // later index repeats its name in another case.
  const struct {
    const char* Case;
    std::function<void(TSlots&)> Make;
    int32_t Count;
    uint16_t Error;
    const char* Message;
  } cases[] = {
      {"gap in the key fields",
       [](TSlots& S) {
         S[1] = Index("ByName", {1});
         // Leaves the key fields as 1, 0, 2. A zero normally ends the key, but a field number
         // behind it makes it a gap, and the zero is what the message reports.
         S[1].KeyFields[2] = 2;
       },
       1, KELVOR_INVALIDIDXDESC, "Invalid field number '0' specified in the index 'ByName' for the table 'Neu'"},
      {"unknown field", [](TSlots& S) { S[0] = Index("", {9}); }, 0, KELVOR_INVALIDIDXDESC,
       "Invalid field number '9' specified in the index 'Primary' for the table 'Neu'"},
      {"BLOB key", [](TSlots& S) { S[1] = Index("ByNote", {3}); }, 1, KELVOR_SEARCHCOLREQD,
       "Invalid field 'Notiz' specified for the index 'ByNote' in the table 'Neu'"},
      {"no key fields", [](TSlots& S) { S[1] = Index("Leer", {}); }, 1, KELVOR_INVALIDKEY, nullptr},
      {"blank name", [](TSlots& S) { S[1] = Index("  ", {1}); }, 1, KELVOR_INVALIDINDEXNAME, nullptr},
      {"digit first", [](TSlots& S) { S[1] = Index("2Name", {1}); }, 1, KELVOR_INVALIDINDEXNAME, nullptr},
      {"names equal but for case",
       [](TSlots& S) {
         S[1] = Index("ByName", {1});
         S[2] = Index(" BYNAME", {2});
       },
       2, KELVOR_INDEXEXISTS, "The secondary index 'ByName' already exists for the table 'Neu'"},
      {"integer in the full-text index", [](TSlots& S) { S[31].KeyFields[0] = 2; }, 0, KELVOR_SEARCHCOLREQD,
       nullptr},
      {"record ID in the full-text index", [](TSlots& S) { S[31].KeyFields[0] = kRecordIDFieldNum; }, 0,
       KELVOR_INVALIDIDXDESC, nullptr},
      {"31 secondary indexes", [](TSlots&) {}, 31, KELVOR_INDEXLIMIT, nullptr},
  };
  for (const auto& c : cases) {
    // New slots for each case, so nothing a previous case set or the check completed carries over.
    // In the case of 31 indexes they stay empty, which shows that the count is refused before any
    // blank index is looked at: slots 1 to 30 are all there is between the primary and the
    // full-text slot.
    TSlots slots{};
    c.Make(slots);
    EXPECT_EQ(IndexError(slots, c.Count, list), c.Error) << c.Case;
    if (c.Message != nullptr) {
      EXPECT_TRUE(FMessage.ends_with(c.Message)) << c.Case << ": " << FMessage;
    }
  }
}

TEST_F(DefinitionCheckTest, KeySizeLimitsHoldBeforeTheAppendedRecordID) {
  // A string of length n makes a key part of n + 2 bytes.
  const auto keyError = [&](std::vector<uint16_t> Lengths, int32_t PageSize, bool Unique) {
    std::vector<TFieldDefinition> list;
    std::vector<uint16_t> keyFields;
    for (const uint16_t length : Lengths) {
      list.push_back(Field("F" + std::to_string(list.size() + 1), fldString, length));
      // Read after the push, so the size is the position of the new field counted from 1, the same
      // number Fields gives it below.
      keyFields.push_back(static_cast<uint16_t>(list.size()));
    }
    list = Fields(list);
    FCursor->ValidateFieldDefinitions(true, list, false);
    TSlots slots{};
    slots[1] = Index("Key", keyFields, Unique);
    const uint16_t error = IndexError(slots, 1, list, PageSize);
    // Returns the key size with the error so that one comparison covers both. For refused keys the
    // tests look only at the error.
    return std::make_pair(error, uint16_t{slots[1].KeySize});
  };
  // (1024 - 13) div 3 = 337.
  EXPECT_EQ(keyError({335}, 1024, true), std::make_pair(uint16_t{0}, uint16_t{337}));
  // The key part is 337 bytes, just at the limit, and the 4 bytes of the record ID make it 341. It
  // passes because the limit is compared before they are added.
  EXPECT_EQ(keyError({335}, 1024, false), std::make_pair(uint16_t{0}, uint16_t{341}));
  EXPECT_EQ(keyError({336}, 1024, true).first, KELVOR_INVALIDKEY);
  // 4106 passes on the largest page, and a non-unique index makes it 4110.
  const std::vector<uint16_t> longest = {512, 512, 512, 512, 512, 512, 512, 506};
  // Seven strings of 512 and one of 506 make 4090, plus 2 for each of the eight parts: 4106. A
  // third of this page would be (16384 - 13) div 3 = 5457, so the refusal of 4107 below comes from
  // a fixed limit and not from the page size.
  EXPECT_EQ(keyError(longest, 16384, false), std::make_pair(uint16_t{0}, uint16_t{4110}));
  std::vector<uint16_t> tooLong = longest;
  tooLong.back() = 507;
  EXPECT_EQ(keyError(tooLong, 16384, true).first, KELVOR_INVALIDKEY);
}

TEST_F(DefinitionCheckTest, WholeCheckRunsTheLimitsInOrder) {
  std::vector<TFieldDefinition> good = Fields({Field("Nr", fldInteger)});
  std::vector<TFieldDefinition> badName = Fields({Field("1Nr", fldInteger)});
  std::vector<TFieldDefinition> none;
  // These fields share one name and are not numbered, faults the field check would refuse as well.
  // The expected KELVOR_FLDLIMIT shows that the count is looked at first.
  std::vector<TFieldDefinition> tooMany(1025, Field("F", fldInteger));
  const std::string longPassword(129, 'p');
  // The defaults describe a sound call, so a row names only what it changes. List and Error have
  // no default and must be set in every row: a List left out would be null, and the loop
  // dereferences it. Designated initializers have to follow the order of these members.
  struct TCase {
    const char* Case;
    int32_t LocaleID = 0;
    bool Encrypted = false;
    const char* Password = "";
    int32_t PageSize = 4096;
    int32_t BlobSize = 512;
    std::vector<TFieldDefinition>* List;
    int32_t IndexCount = 0;
    uint16_t Error;
  };
  // Rows with badName hold two faults, the limit named in Case and a field name starting with a
  // digit. Getting the limit's error proves that it is checked before the fields. The last row
  // takes several limits at their edge, and its password passes with blanks around it while one of
  // blanks alone is refused.
  const TCase cases[] = {
      {.Case = "blank password", .Encrypted = true, .Password = "   ", .List = &badName,
       .Error = KELVOR_INVALIDPASSWORD},
      {.Case = "password of 129", .Encrypted = true, .Password = longPassword.c_str(), .List = &good,
       .Error = KELVOR_INVALIDPASSWORD},
      {.Case = "unknown locale", .LocaleID = 0x7FFF, .List = &badName, .Error = KELVOR_CANNOTLOADLDDRV},
      {.Case = "no fields", .List = &none, .Error = KELVOR_FLDLIMIT},
      {.Case = "1025 fields", .List = &tooMany, .Error = KELVOR_FLDLIMIT},
      {.Case = "page of 1023", .PageSize = 1023, .List = &badName, .Error = KELVOR_INDEXLIMIT},
      {.Case = "page of 16392", .PageSize = 16392, .List = &good, .Error = KELVOR_INDEXLIMIT},
      {.Case = "31 indexes before any field", .List = &badName, .IndexCount = 31, .Error = KELVOR_INDEXLIMIT},
      {.Case = "BLOB block of 63", .BlobSize = 63, .List = &badName, .Error = KELVOR_BLOBLIMIT},
      {.Case = "BLOB block of 65537", .BlobSize = 65537, .List = &good, .Error = KELVOR_BLOBLIMIT},
      {.Case = "then the fields", .List = &badName, .Error = KELVOR_INVALIDFIELDNAME},
      {.Case = "all sound", .LocaleID = 0x10407, .Encrypted = true, .Password = " geheim ", .PageSize = 1024,
       .BlobSize = 65536, .List = &good, .Error = 0},
  };
  for (const TCase& c : cases) {
    TSlots slots{};
    EXPECT_EQ(Catch([&] {
                FCursor->ValidateDefinitions(c.LocaleID, c.Encrypted, c.Password, c.PageSize, c.BlobSize, *c.List,
                                             c.IndexCount, slots, false);
              }),
              c.Error)
        << c.Case << ": " << FMessage;
  }
}

TEST_F(DefinitionCheckTest, PageSizeSuitsTheLargestKey) {
  // A non-unique key on a string of length n takes n + 2 + 4 bytes.
  const auto pageSize = [](uint16_t Length, bool Unique) {
    std::vector<TFieldDefinition> list = Fields({Field("Nr", fldInteger), Field("Text", fldString, Length)});
    // No field check runs in this test, so the data size of the text field has to be computed by
    // hand before its key can be measured.
    CalcFieldDataSize(list[1]);
    TSlots slots{};
    slots[1] = Index("ByText", {2}, Unique);
    slots[2] = Index("ByNr", {1});
    // The full-text slot does not count.
    slots[31].KeyFields[0] = 2;
    return TLocalCursor::GetMaxPageSize(list, 2, slots);
  };
  // The key may take up to a sixteenth of the page: 256 bytes still fit 4096 and 512 fit 8192, and
  // one byte more moves to the next page size. Here the 4 bytes of a non-unique key do count, so
  // its longest string for 4096 is 250 and not 254.
  EXPECT_EQ(pageSize(254, true), 4096);   // 256
  EXPECT_EQ(pageSize(255, true), 8192);   // 257
  EXPECT_EQ(pageSize(250, false), 4096);  // 256
  EXPECT_EQ(pageSize(251, false), 8192);  // 257
  EXPECT_EQ(pageSize(510, true), 8192);   // 512
  EXPECT_EQ(pageSize(511, true), 16384);  // 513
  // Slot 0 without key fields is the 5-byte record-ID key; unknown fields count nothing.
  std::vector<TFieldDefinition> list = Fields({Field("Nr", fldInteger)});
  TSlots slots{};
  // Field 77 is not in the list. It is passed over, not refused, because this function only
  // measures; validating the index is left to the check.
  slots[1] = Index("Fremd", {77, 1});
  EXPECT_EQ(TLocalCursor::GetMaxPageSize(list, 1, slots), 4096);
}

TEST_F(DefinitionCheckTest, CheckedDefinitionsMakeATableTheFoundationOpens) {
  std::vector<TFieldDefinition> list =
      Fields({Field(" Nr", fldInteger), Field("Name ", fldString, 40), Field("Notiz", fldBlob, 0, fstMemo),
              Field("Betrag", fldBcd), Field("Tag", fldDate)});
  list[3].Decimals = 2;
  TSlots slots{};
  slots[0] = Index("", {1});
  slots[1] = Index("ByName", {2, 5}, false);
  slots[1].KeyCaseInsensitive = 1;
  slots[2] = Index("ByAmount", {4});
  slots[31].KeyFields[0] = 2;
  slots[31].KeyFields[1] = 3;
  // Passes the count of 2 for the slots 1 and 2. The same count, locale and page size go into the
  // parameters below, so the table is made from just what was checked.
  FCursor->ValidateDefinitions(0x10407, false, "", 1024, 512, list, 2, slots, false);

  TTableCreateParams params;
  params.LocaleID = 0x10407;
  params.IndexPageSize = 1024;
  params.FieldDefinitions = list;
  // Copies the whole array, empty slots included, so that the full-text index keeps its place in
  // slot 31. IndexCount counts the secondary indexes alone and is therefore much smaller than this
  // list.
  params.IndexDefinitions.assign(slots.begin(), slots.end());
  params.IndexCount = 2;
  CreateTable("Neu", params);
  auto cursor = Open("Neu");
  EXPECT_EQ(cursor->FieldCount(), 5);
  EXPECT_EQ(cursor->LogicalFieldDefinition(2)->FieldName.Get(), "Name");
  EXPECT_EQ(cursor->IndexCount(), 2);
  cursor->SetIndexName("ByName");
  // The string of 40 gives 41 + 1, the date 4 + 1, and the record ID of a non-unique key 4: 51
  // bytes, read back from the table's own definition.
  EXPECT_EQ(cursor->KeySize(), 41 + 1 + 5 + 4);
  EXPECT_FALSE(cursor->KeyUnique());
}

TEST_F(DefinitionCheckTest, FieldMappingsPlaceExpressionFieldsBehindTheRecord) {
  CreateTable("Quelle", testing::TableParams({{"Nr", fldInteger}, {"Name", fldString, 30}}, {}));
  auto cursor = Open("Quelle");
  // Taken before any mapping, as the size the table's own record has; later calls enlarge what
  // RecordSize answers.
  const uint16_t physical = cursor->RecordSize();
  std::vector<TFieldDefinition> mapping =
      Fields({Field("Nr", fldInteger), Field(" Doppelt", fldInteger), Field("Text", fldString, 20)});
  mapping[1].ExpressionField = 1;
  mapping[2].ExpressionField = 1;
  cursor->SetFieldMapping(mapping);
  EXPECT_EQ(mapping[1].FieldName.Get(), "Doppelt");  // checked in place
  ASSERT_EQ(cursor->FieldCount(), 3);
  EXPECT_TRUE(cursor->HasExpressionFields());
  EXPECT_EQ(+cursor->LogicalFieldDefinition(2)->Offset, physical);
  // The integer before it takes 4 bytes of data and one more, as in a table's record. The string
  // of 20 then takes 21 + 1 = 22, which gives the new record size below.
  EXPECT_EQ(+cursor->LogicalFieldDefinition(3)->Offset, physical + 5);
  EXPECT_EQ(cursor->RecordSize(), physical + 5 + 22);

  cursor->SetDefaultFieldMapping();
  EXPECT_EQ(cursor->LogicalFieldDefinition(3)->FieldOrigin.Get(), "Quelle.Text");
  EXPECT_EQ(+cursor->LogicalFieldDefinition(3)->OriginFieldNum, 3);
  EXPECT_EQ(cursor->LogicalFieldDefinition(3)->FieldDatabaseOrigin.Get(), FDatabase->Directory());
  // The default mapping keeps the three fields but places them behind the record as it now stands,
  // physical + 27. The integer takes 5 bytes there, so the text starts at physical + 32.
  EXPECT_EQ(+cursor->LogicalFieldDefinition(3)->Offset, physical + 5 + 22 + 5);

  // Mappings that would grow the record past its largest size are refused
  // and leave the list as it was.
  const uint16_t before = cursor->RecordSize();
  std::vector<TFieldDefinition> wide;
  // Each string of 512 takes 513 + 1 bytes, so 130 of them need 66820, more than a 16-bit record
  // size can hold even without the table's own fields.
  for (int32_t i = 0; i < 130; ++i) {
    wide.push_back(Field("W" + std::to_string(i), fldString, 512));
    wide.back().ExpressionField = 1;
  }
  wide = Fields(wide);
  EXPECT_EQ(Catch([&] { cursor->SetFieldMapping(wide); }), KELVOR_RECTOOBIG);
  EXPECT_EQ(cursor->FieldCount(), 3);
  EXPECT_EQ(cursor->RecordSize(), before);
  // Counted only, since all of them are named F: the limit of fields is reported before the
  // repeated name.
  std::vector<TFieldDefinition> tooMany = Fields(std::vector<TFieldDefinition>(1025, Field("F", fldInteger)));
  EXPECT_EQ(Catch([&] { cursor->SetFieldMapping(tooMany); }), KELVOR_FLDLIMIT);
}

TEST_F(DefinitionCheckTest, GuardsOfStructuralOperations) {
  CreateTable("Quelle", testing::TableParams({{"Nr", fldInteger}}, {}));
  auto shared = Open("Quelle");
  EXPECT_EQ(Catch([&] { shared->CheckExclusive(); }), KELVOR_NEEDEXCLACCESS);
  EXPECT_EQ(Catch([&] { shared->CheckNotOpen(); }), KELVOR_TABLEOPEN);
  EXPECT_EQ(Catch([&] { shared->CheckNotReadOnly(); }), 0);
  shared->CloseCursor();
  EXPECT_EQ(Catch([&] { shared->CheckNotOpen(); }), 0);
  shared->SetReadOnly(true);
  // The guard goes by the cursor's own setting and needs no open table; the cursor was closed
  // above.
  EXPECT_EQ(Catch([&] { shared->CheckNotReadOnly(); }), KELVOR_OSEACCES);
  auto exclusive = Open("Quelle", true);
  EXPECT_EQ(Catch([&] { exclusive->CheckExclusive(); }), 0);
  exclusive->CloseCursor();

  // A running transaction is committed first, except for a result set of its own.
  FDatabase->StartTransaction(false, {});
  TLocalCursor result(*FDatabase);
  result.SetResultSet(true);
  // Has to come before the check on the ordinary cursor, which ends the transaction. In the other
  // order the first expectation would find none running.
  result.CheckTransaction();
  EXPECT_TRUE(FDatabase->InTransaction());
  // This cursor is closed by now, and still its check commits: the transaction belongs to the
  // database and not to an open table.
  shared->CheckTransaction();
  EXPECT_FALSE(FDatabase->InTransaction());
}

}  // namespace
}  // namespace definitioncheck_test
}  // namespace kelvor
