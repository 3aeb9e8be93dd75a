// Field and index definitions: sizes checked before they are stored, the
// options of index definitions, the search for an index by fields, rights
// masks, the engine descriptors built from definitions, and definitions of
// every kind of table read back equal after the table was made from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "componenttest.h"
#include "components/base/fieldtypemap.h"
#include "components/base/rights.h"
#include "components/defs/descriptors.h"
#include "cursor/facade/localcursor.h"
#include "cursor/maintenance/createrequest.h"
#include "foundation/base/fieldtypes.h"
#include "platform/data/db/defs.h"

namespace kelvor::components::testing {
namespace definitions_test {
namespace {

using platform::TFieldType;
using platform::TIndexOption;
using platform::TIndexOptions;

// The message shared by the refused sizes in the tests below.
const QString kInvalidSize = QStringLiteral("Ungültige Feldgröße");

// Calls the size check directly, without a definition, at the edges of the ranges: 1 to 512 for
// strings and 0 to 32 for BCD, with the neighbours 0, 513 and 33 where they are refused.
TEST(FieldSizes, EachTypeTakesOnlyItsSizes) {
  struct TCase {
    TFieldType Type;
    int Size;
    bool Valid;
  };
  // 65536 is a case of its own: cut to 16 bits it would become 0, which is valid for an integer,
  // so the check must see the full int.
  const TCase cases[] = {
      {TFieldType::ftString, 0, false},     {TFieldType::ftString, 1, true},      {TFieldType::ftString, 512, true},
      {TFieldType::ftString, 513, false},   {TFieldType::ftGuid, 38, true},       {TFieldType::ftVarBytes, 512, true},
      {TFieldType::ftBCD, 0, true},         {TFieldType::ftBCD, 32, true},        {TFieldType::ftBCD, 33, false},
      {TFieldType::ftInteger, 0, true},     {TFieldType::ftInteger, 4, false},    {TFieldType::ftMemo, 0, true},
      {TFieldType::ftString, -1, false},    {TFieldType::ftInteger, 65536, false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(IsValidFieldSize(c.Type, c.Size), c.Valid) << platform::FieldTypeName(c.Type).toStdString() << " " << c.Size;
}

TEST(FieldDefs, AddChecksTheSizeAndKeepsNothingThatFailed) {
  TKELVORFieldDefs defs(nullptr);
  EXPECT_EQ(ErrorOf([&] { defs.Add(QString(), TFieldType::ftString, 10); }), QStringLiteral("Feldname fehlt"));
  EXPECT_EQ(ErrorOf([&] { defs.Add(QStringLiteral("A"), TFieldType::ftString, 0); }), kInvalidSize);
  EXPECT_EQ(ErrorOf([&] { defs.Add(QStringLiteral("A"), TFieldType::ftString, 513); }), kInvalidSize);
  EXPECT_EQ(ErrorOf([&] { defs.Add(QStringLiteral("A"), TFieldType::ftInteger, 4); }), kInvalidSize);
  // None of the four refused calls may leave a half-made definition in the list.
  EXPECT_EQ(defs.Count(), 0);
  // 32 is the largest size BCD accepts. The flag after it makes the field required, and the
  // engine's attributes follow as a braced set of details.
  TKELVORFieldDef* bcd = defs.Add(QStringLiteral("Betrag"), TFieldType::ftBCD, 32, true, {.Description = "Euro"});
  EXPECT_EQ(bcd->Size(), 32);
  EXPECT_TRUE(bcd->Required());
  EXPECT_EQ(bcd->Description(), QStringLiteral("Euro"));
  // Position and field number are independent: the definition goes to the front of the list, at
  // index 0, but carries number 7.
  EXPECT_EQ(defs.Insert(0, 7, QStringLiteral("Nr"), TFieldType::ftInteger)->FieldNo(), 7);
  EXPECT_EQ(defs.Items(0)->Name(), QStringLiteral("Nr"));
  // Find reports a missing name by throwing, so callers need not test for null.
  EXPECT_EQ(ErrorOf([&] { defs.Find(QStringLiteral("Fehlt")); }), QStringLiteral("Das Feld 'Fehlt' wurde nicht gefunden"));
}

TEST(FieldDefs, ASizeIsCheckedBeforeItIsStoredAndATypeBringsItsOwn) {
  TKELVORFieldDefs defs(nullptr);
  TKELVORFieldDef* def = defs.Add(QStringLiteral("Name"), TFieldType::ftString, 30);
  EXPECT_EQ(ErrorOf([&] { def->SetSize(600); }), kInvalidSize);
  EXPECT_EQ(def->Size(), 30) << "a refused size is never stored";
  // Add refuses 0 for a string, but the setter lets it through, so a definition can hold a size
  // that IsValidFieldSize rejects.
  def->SetSize(0);
  EXPECT_EQ(def->Size(), 0) << "0 is left for the engine's own check";
  // Changing the type replaces the size as well: 38 for a GUID, 4 for BCD and 0 for a date,
  // whatever was stored before. A caller who wants another size must set it after the type.
  def->SetDataType(TFieldType::ftGuid);
  EXPECT_EQ(def->Size(), 38);
  def->SetDataType(TFieldType::ftBCD);
  EXPECT_EQ(def->Size(), 4);
  def->SetDataType(TFieldType::ftDate);
  EXPECT_EQ(def->Size(), 0);
}

TEST(FieldDefs, AssignWithTheFormLibrarysDefinitions) {
  TKELVORFieldDefs defs(nullptr);
  // This form of Add takes the field number first, so the 3 can be followed through the copy
  // below.
  TKELVORFieldDef* def = defs.Add(3, QStringLiteral("Notiz"), TFieldType::ftMemo, 0, true,
                                  {.DefaultValue = "x", .CharCase = fcUpperCase, .Compression = 5});
  platform::TFieldDefs plain(static_cast<platform::TDataSet*>(nullptr));
  platform::TFieldDef* copy = plain.AddFieldDef();
  // A precision is planted so that the 0 expected below can come from Assign alone and not from a
  // fresh definition.
  copy->SetPrecision(9);
  copy->Assign(*def);
  EXPECT_EQ(copy->Name(), QStringLiteral("Notiz"));
  EXPECT_EQ(copy->FieldNo(), 3);
  EXPECT_EQ(copy->DataType(), TFieldType::ftMemo);
  EXPECT_EQ(copy->Precision(), 0);
  EXPECT_TRUE(copy->Required());
  // The delete disposes of the field should CreateField return one after all; when it throws as
  // expected, there is nothing to free.
  EXPECT_EQ(ErrorOf([&] { delete def->CreateField(nullptr); }), QStringLiteral("Typ für Feld 'Notiz' ist unbekannt"))
      << "outside a dataset there is no kind of field to make";
  TKELVORFieldDefs others(nullptr);
  TKELVORFieldDef* back = others.AddFieldDef();
  // The way through the form library's class keeps name, number and type but loses the default
  // value, letter case and compression.
  back->Assign(*copy);
  EXPECT_EQ(back->DataType(), TFieldType::ftMemo);
  EXPECT_EQ(back->Details(), TFieldDefDetails{}) << "the form library's definition has no engine attributes";
  // Assigning directly from one engine definition to another does carry these details, which shows
  // that the loss above comes from the class in between.
  back->Assign(*def);
  EXPECT_EQ(back->Details(), def->Details());
}

TEST(FieldDefs, EngineDescriptorsConvert) {
  // Number, name, default and the required flag are the same in each descriptor, so the cases
  // differ just in what decides type and size.
  auto descriptor = [](uint8_t Type, uint8_t SubType, uint16_t Length, uint8_t Decimals) {
    TFieldDefinition field{};
    field.FieldNum = 4;
    // The literal is split because a hex escape takes in as many hex digits as follow, and the "e"
    // is one. The bytes FC and DF are the single-byte forms of ü and ß.
    field.FieldName.Set("Gr\xFC\xDF" "e");
    field.DataType = Type;
    field.SubType = SubType;
    field.Length = Length;
    field.Decimals = Decimals;
    field.Required = 1;
    field.Default.Set("a\xE4");
    return field;
  };
  struct TCase {
    TFieldDefinition Field;
    TFieldType Type;
    int Size;
  };
  // Which member gives the size depends on the type: Length for GUID and VarBytes (38, 20),
  // Decimals for BCD (2). The integer carries 9 and 3 and still yields 0, so stray values are
  // ignored. The GUID and graphic types are recognised by their subtype.
  const TCase cases[] = {
      {descriptor(fldString, fstGuid, 38, 0), TFieldType::ftGuid, 38},
      {descriptor(fldBlob, fstGraphic, 0, 0), TFieldType::ftGraphic, 0},
      {descriptor(fldBcd, 0, 0, 2), TFieldType::ftBCD, 2},
      {descriptor(fldVarBytes, 0, 20, 0), TFieldType::ftVarBytes, 20},
      {descriptor(fldInteger, 0, 9, 3), TFieldType::ftInteger, 0},
  };
  for (const TCase& c : cases) {
    const TEngineFieldAttributes attributes = EngineFieldToFieldAttributes(c.Field);
    EXPECT_EQ(attributes.DataType, c.Type);
    EXPECT_EQ(attributes.Size, c.Size);
    EXPECT_EQ(attributes.FieldNo, 4);
    EXPECT_EQ(attributes.Name, QStringLiteral("Grüße"));
    EXPECT_EQ(attributes.Details.DefaultValue, QStringLiteral("aä"));
    EXPECT_TRUE(attributes.Required);
  }
}

// Follows the rules that tie options, descending fields and expression together; each setter may
// change what the other properties return.
TEST(IndexDefs, DescendingFieldsAndOptionsKeepEachOtherTrue) {
  TKELVORIndexDefs defs(nullptr);
  TKELVORIndexDef* byName = defs.Add(QStringLiteral("ByName"), QStringLiteral("Name;Vorname"), {});
  byName->SetOptions({TIndexOption::ixDescending});
  EXPECT_EQ(byName->DescFields(), QStringLiteral("Name;Vorname")) << "descending without fields: all of them";
  // Just ixUnique is passed, but naming "Alter" as a descending field adds ixDescending to the
  // options.
  TKELVORIndexDef* byAge = defs.Add(QStringLiteral("ByAge"), QStringLiteral("Alter;Name"), {TIndexOption::ixUnique},
                                    QStringLiteral("Alter"), TIndexCompression::icFull, true);
  EXPECT_EQ(byAge->Options(), (TIndexOptions{TIndexOption::ixUnique, TIndexOption::ixDescending}));
  byAge->SetDescFields(QString());
  EXPECT_TRUE(byAge->Options().Contains(TIndexOption::ixDescending)) << "clearing the fields keeps the option";
  // SetOptions replaces the whole set. With ixExpression in it, the stored text "Alter;Name" is
  // read as the expression, and Fields returns an empty string.
  byAge->SetOptions({TIndexOption::ixExpression});
  EXPECT_EQ(byAge->Fields(), QString());
  EXPECT_EQ(byAge->FieldExpression(), QStringLiteral("Alter;Name"));
  byAge->SetFields(QStringLiteral("Alter;Name"));
  EXPECT_FALSE(byAge->Options().Contains(TIndexOption::ixExpression)) << "writing the fields drops the expression";
  EXPECT_EQ(byAge->Fields(), QStringLiteral("Alter;Name"));
  // "byage" collides with "ByAge", so index names are compared without letter case.
  EXPECT_EQ(ErrorOf([&] { defs.Add(QStringLiteral("byage"), QStringLiteral("X"), {}); }),
            QStringLiteral("Doppelter Indexname 'byage'"));
  // The primary index may have an empty name; DisplayName supplies a readable one for it.
  TKELVORIndexDef* primary = defs.Add(QString(), QStringLiteral("Nr"), {TIndexOption::ixPrimary});
  EXPECT_EQ(primary->DisplayName(), QStringLiteral("<Primary>"));

  platform::TIndexDefs plain(nullptr);
  platform::TIndexDef* copy = plain.AddIndexDef();
  copy->Assign(*byName);
  EXPECT_EQ(copy->DescFields(), QStringLiteral("Name;Vorname"));
  TKELVORIndexDefs others(nullptr);
  TKELVORIndexDef* back = others.AddIndexDef();
  // A compression other than the default is set first, so that icNone afterwards shows Assign
  // resetting it.
  back->SetCompression(TIndexCompression::icTrailingByte);
  back->Assign(*copy);
  EXPECT_EQ(back->Compression(), TIndexCompression::icNone) << "the form library's definition has no compression";
  EXPECT_EQ(back->Fields(), QStringLiteral("Name;Vorname"));
}

TEST(IndexDefs, TheIndexForFieldsMatchesWholeNamesExactFirst) {
  // The order of the three is part of the test: "Both" merely begins with Name and "Desc" has the
  // right field but descending, so a search that took the first candidate would not reach "One".
  TKELVORIndexDefs defs(nullptr);
  defs.Add(QStringLiteral("Both"), QStringLiteral("Name;Vorname"), {});
  defs.Add(QStringLiteral("Desc"), QStringLiteral("Name"), {TIndexOption::ixDescending});
  defs.Add(QStringLiteral("One"), QStringLiteral("Name"), {});
  EXPECT_EQ(defs.GetIndexForFields(QStringLiteral("name"), false)->Name(), QStringLiteral("One"));
  // "Name;V" is a prefix of the text "Name;Vorname", but V is not a whole field name, so nothing
  // matches.
  EXPECT_EQ(defs.GetIndexForFields(QStringLiteral("Name;V"), false), nullptr);
  EXPECT_EQ(defs.GetIndexForFields(QStringLiteral("Name"), true), nullptr) << "none is case-insensitive";
  // GetIndexForFields returns null when nothing fits; FindIndexForFields throws instead.
  EXPECT_EQ(ErrorOf([&] { defs.FindIndexForFields(QStringLiteral("Ort")); }),
            QStringLiteral("Kein Index für die Felder 'Ort' vorhanden"));
  EXPECT_EQ(ErrorOf([&] { defs.Find(QStringLiteral("X")); }), QStringLiteral("Index 'X' wurde nicht gefunden"));
}

TEST(Rights, MasksAndSets) {
  // 0x403 is 0x400 + 0x2 + 0x1, three bits for three rights.
  EXPECT_EQ(DatabaseRightsFromMask(0x403), (TDatabaseRights{drRead, drInsert, drRestore}));
  // The eleven low bits, 0x7FF, survive the way through the set and back; the other 21 of the full
  // mask are dropped.
  EXPECT_EQ(DatabaseRightsToMask(DatabaseRightsFromMask(0xFFFFFFFF)), 0x7FFu) << "bits without a right are ignored";
  EXPECT_EQ(ProcedureRightsToMask({prExecute}), 1u);
  // 6 has bits 1 and 2 set but not bit 0, the one prExecute maps to, so the set is empty.
  EXPECT_EQ(ProcedureRightsFromMask(6), TProcedureRights{});
}

// ---- Descriptors -------------------------------------------------------------------------------

class DescriptorTest : public ::testing::Test {
 protected:
  // The order fixes the numbers the tests expect when numbering by position: Name is 1, Nr is 2,
  // Ort is 3.
  DescriptorTest() {
    FFields.Add(QStringLiteral("Name"), TFieldType::ftString, 20);
    FFields.Add(QStringLiteral("Nr"), TFieldType::ftInteger);
    FFields.Add(QStringLiteral("Ort"), TFieldType::ftString, 30);
  }
  TKELVORFieldDefs FFields{nullptr};
  TKELVORIndexDefs FIndexes{nullptr};
  TTableCreateParams FParams;
};

TEST_F(DescriptorTest, APrimaryDefinitionMovesToSlotZero) {
  FIndexes.Add(QStringLiteral("ByOrt"), QStringLiteral("Ort;RecordID"), {}, QStringLiteral("Ort"));
  // The primary definition is deliberately not the first in the list; its key must still land in
  // slot 0, with the others following from slot 1 in their own order.
  FIndexes.Add(QString(), QStringLiteral("Nr"), {TIndexOption::ixPrimary});
  FIndexes.Add(QStringLiteral("ByName"), QStringLiteral("name"), {TIndexOption::ixCaseInsensitive});
  BuildTableDescriptors(FFields, FIndexes, QStringLiteral("Name;Ort"), TFieldNumbering::fnByPosition, FParams);
  // The array has its full number of slots whatever is defined, and the fixed positions used below
  // depend on that, hence ASSERT.
  ASSERT_EQ(FParams.IndexDefinitions.size(), static_cast<size_t>(kIndexSlotCount));
  // Three definitions went in, but the count covers the secondary indexes and leaves out the
  // primary.
  EXPECT_EQ(FParams.IndexCount, 2);
  const TIndexDefinition& primary = FParams.IndexDefinitions[0];
  EXPECT_EQ(int(primary.KeyFields[0]), 2);
  EXPECT_EQ(int(primary.KeyFieldCount), 1);
  const TIndexDefinition& byOrt = FParams.IndexDefinitions[1];
  EXPECT_EQ(byOrt.IndexName.View(), "ByOrt");
  EXPECT_EQ(int(byOrt.KeyFields[0]), 3);
  // RecordID is not among the defined fields; it is accepted as a key field and gets a reserved
  // number.
  EXPECT_EQ(int(byOrt.KeyFields[1]), kRecordIDFieldNum);
  // The descending flags run parallel to the key fields: "Ort" is named as descending, so key 0 is
  // marked and key 1, RecordID, is not.
  EXPECT_EQ(int(byOrt.KeyDescendingFields[0]), 1);
  EXPECT_EQ(int(byOrt.KeyDescendingFields[1]), 0);
  EXPECT_EQ(int(byOrt.KeyDescending), 1) << "descending fields make the index descending";
  EXPECT_EQ(int(FParams.IndexDefinitions[2].KeyCaseInsensitive), 1);
  EXPECT_EQ(int(FParams.IndexDefinitions[2].KeyFields[0]), 1) << "field names without letter case";
  // The text index is built from the separate list "Name;Ort" into a slot of its own, with a name
  // and settings that no definition supplied.
  const TIndexDefinition& text = FParams.IndexDefinitions[kTextIndexSlot];
  EXPECT_EQ(text.IndexName.View(), "Sys Text");
  EXPECT_EQ(int(text.KeyFieldCount), 2);
  EXPECT_EQ(int(text.KeyCompressionType), kcBoth);
  EXPECT_EQ(int(text.NoKeyStatistics), 1);
}

TEST_F(DescriptorTest, WithoutAPrimaryDefinitionEveryIndexIsSecondary) {
  FIndexes.Add(QStringLiteral("ByOrt"), QStringLiteral("Ort"), {});
  BuildTableDescriptors(FFields, FIndexes, QString(), TFieldNumbering::fnByPosition, FParams);
  EXPECT_EQ(FParams.IndexCount, 1);
  // Slot 0 stays reserved even without a primary definition: a first key field of 0 marks it, and
  // "ByOrt" goes to slot 1 instead of moving up.
  EXPECT_EQ(int(FParams.IndexDefinitions[0].KeyFields[0]), 0) << "the engine's automatic record-ID index";
  EXPECT_EQ(FParams.IndexDefinitions[1].IndexName.View(), "ByOrt");
  // An empty list of text fields leaves the text slot in place with no key fields.
  EXPECT_EQ(int(FParams.IndexDefinitions[kTextIndexSlot].KeyFieldCount), 0);
}

TEST_F(DescriptorTest, DefinitionsTheDescriptorsCannotHoldAreRefused) {
  FIndexes.Add(QString(), QStringLiteral("Nr"), {TIndexOption::ixPrimary});
  FIndexes.Add(QStringLiteral("Second"), QStringLiteral("Name"), {TIndexOption::ixPrimary});
  EXPECT_EQ(ErrorOf([&] { BuildTableDescriptors(FFields, FIndexes, QString(), TFieldNumbering::fnByPosition, FParams); }),
            QStringLiteral("Only one primary index allowed per table"));
  QStringList many;
  // 129 is one above the limit. The repeated name is an existing field, so the refusal must come
  // from the count and not from an unknown field.
  for (int i = 0; i < 129; ++i) many << QStringLiteral("Nr");
  EXPECT_EQ(ErrorOf([&] { BuildIndexDescriptor({.Name = QStringLiteral("Big"), .Fields = many.join(QLatin1Char(';'))}, FFields); }),
            QStringLiteral("Too many fields in index 'Big' (129), an index holds at most 128"));
  EXPECT_EQ(ErrorOf([&] { BuildIndexDescriptor({.Name = QStringLiteral("X"), .Fields = QStringLiteral("Fehlt")}, FFields); }),
            QStringLiteral("Das Feld 'Fehlt' wurde nicht gefunden"));
}

TEST_F(DescriptorTest, ARestructureKeepsFieldNumbersAndNumbersNewFieldsAboveAll) {
  // The numbers going in are 1, 5 and 0, where 0 stands for a field that has none yet. The highest
  // is 5, so Ort becomes 6 and Neu 7; the gap from 2 to 4 is not filled again.
  FFields.Items(0)->SetFieldNo(1);
  FFields.Items(1)->SetFieldNo(5);  // fields 2 to 4 were dropped
  FFields.Items(2)->SetFieldNo(0);
  FFields.Add(QStringLiteral("Neu"), TFieldType::ftDate);
  FIndexes.Add(QStringLiteral("ByNeu"), QStringLiteral("Neu"), {});
  BuildTableDescriptors(FFields, FIndexes, QString(), TFieldNumbering::fnKeepExisting, FParams);
  std::vector<int> numbers;
  for (const TFieldDefinition& field : FParams.FieldDefinitions) numbers.push_back(int(field.FieldNum));
  EXPECT_EQ(numbers, (std::vector<int>{1, 5, 6, 7}));
  EXPECT_EQ(int(FParams.IndexDefinitions[1].KeyFields[0]), 7) << "an index on a new field names its new number";
  // The same definitions are built once more as a new table. Numbering by position also writes the
  // numbers back into the definitions, so Nr changes from 5 to 2 and a caller's list does not stay
  // as it was.
  BuildTableDescriptors(FFields, FIndexes, QString(), TFieldNumbering::fnByPosition, FParams);
  EXPECT_EQ(FFields.Items(1)->FieldNo(), 2) << "a new table numbers by position";
}

TEST_F(DescriptorTest, TextsAreCutToTheirFields) {
  // Both texts are longer than the descriptor holds: 70 characters of name are cut to 60 and 120
  // of description to 100.
  TKELVORFieldDef* def = FFields.Add(QString(70, QLatin1Char('n')), TFieldType::ftString, 10, false,
                                     {.Description = QString(120, QChar(0xE4)), .CharCase = fcLowerCase});
  // The number comes from the argument, 9, and not from the definition's place in the list.
  const TFieldDefinition field = BuildFieldDescriptor(*def, 9);
  EXPECT_EQ(int(field.FieldNum), 9);
  EXPECT_EQ(field.FieldName.View(), std::string(60, 'n'));
  // Each ä is one byte in the engine's text, so 100 bytes keep 100 characters; a two-byte encoding
  // would give another result.
  EXPECT_EQ(field.Description.View(), std::string(100, '\xE4'));
  EXPECT_EQ(int(field.DataType), fldString);
  EXPECT_EQ(int(field.Length), 10);
  EXPECT_EQ(int(field.CharCase), fcLowerCase);
}

// ---- Definitions read back from tables of every kind ----------------------------------------------

// A field of every type the components show, with the engine's attributes,
// and indexes with every option.
void DefineEverything(TKELVORFieldDefs& Fields, TKELVORIndexDefs& Indexes) {
  using enum TFieldType;
  // The default contains non-ASCII letters, so the read-back also covers the conversion to the
  // engine's text and back.
  Fields.Add(QStringLiteral("Text"), ftString, 40, true,
             {.DefaultValue = "Grüße", .Description = "Bezeichnung", .CharCase = fcUpperCase});
  Fields.Add(QStringLiteral("Fest"), ftFixedChar, 10);
  Fields.Add(QStringLiteral("Breit"), ftWideString, 100);
  Fields.Add(QStringLiteral("Kennung"), ftGuid, 38);
  // Default and limits are given as text even for a number, as the default of the date field below
  // is an expression and not a value.
  Fields.Add(QStringLiteral("Klein"), ftSmallint, 0, false, {.DefaultValue = "1", .MinValue = "-5", .MaxValue = "5"});
  Fields.Add(QStringLiteral("Wort"), ftWord);
  Fields.Add(QStringLiteral("Zahl"), ftInteger, 0, true);
  Fields.Add(QStringLiteral("Zaehler"), ftAutoInc);
  Fields.Add(QStringLiteral("Gross"), ftLargeint);
  Fields.Add(QStringLiteral("Ja"), ftBoolean);
  Fields.Add(QStringLiteral("Fliess"), ftFloat);
  Fields.Add(QStringLiteral("Betrag"), ftCurrency);
  Fields.Add(QStringLiteral("Dezimal"), ftBCD, 2);
  Fields.Add(QStringLiteral("Datum"), ftDate, 0, false, {.DefaultValue = "CURRENT_DATE"});
  Fields.Add(QStringLiteral("Zeit"), ftTime);
  Fields.Add(QStringLiteral("Stempel"), ftDateTime);
  Fields.Add(QStringLiteral("Roh"), ftBytes, 8);
  Fields.Add(QStringLiteral("VarRoh"), ftVarBytes, 16);
  Fields.Add(QStringLiteral("Notiz"), ftMemo, 0, false, {.Compression = 6});
  Fields.Add(QStringLiteral("Daten"), ftBlob);
  Fields.Add(QStringLiteral("Bild"), ftGraphic);
  // The primary index is added first because the read-back compares by position and slot 0 is read
  // first. ixUnique is stated too, since a primary index is read back with both options.
  Indexes.Add(QString(), QStringLiteral("Zahl"), {TIndexOption::ixPrimary, TIndexOption::ixUnique});
  // The options name no ixDescending; the descending field "Klein" adds it, so the definition
  // already holds the options that are read back.
  Indexes.Add(QStringLiteral("ByText"), QStringLiteral("Text;Klein"), {TIndexOption::ixCaseInsensitive},
              QStringLiteral("Klein"), TIndexCompression::icFull, true);
  Indexes.Add(QStringLiteral("ByDate"), QStringLiteral("Datum;RecordID"), {TIndexOption::ixUnique}, QString(),
              TIndexCompression::icDuplicateByte);
  // Here the option is given without fields, which stands for all key fields, in this case just
  // Stempel.
  Indexes.Add(QStringLiteral("ByStamp"), QStringLiteral("Stempel"), {TIndexOption::ixDescending}, QString(),
              TIndexCompression::icTrailingByte);
}

// One way of storing the table: Name becomes part of the test's name, Memory chooses the database
// and Encrypted sets the password.
struct TTableKind {
  const char* Name;
  bool Memory;
  bool Encrypted;
};

// The open table's definitions as the components read them equal those it was made from.
void ExpectReadBackEqual(TDataDirectory& Database, const TKELVORFieldDefs& Fields, const TKELVORIndexDefs& Indexes,
                         bool Encrypted);

class DefinitionsReadBack : public TComponentTest, public ::testing::WithParamInterface<TTableKind> {};

TEST_P(DefinitionsReadBack, EqualAfterCreate) {
  const TTableKind kind = GetParam();
  TDataSession& session = GetDefaultSession()->Handle();
  // The in-memory database is opened by this test and must be closed by it at the end; the disk
  // database belongs to the fixture.
  TDataDirectory& database =
      kind.Memory ? session.OpenDataDirectory("Memory", "", {.CompareNames = true}) : Database();
  TKELVORFieldDefs fields(nullptr);
  TKELVORIndexDefs indexes(nullptr);
  DefineEverything(fields, indexes);
  TCreateTableRequest request;
  request.Table.Encrypted = kind.Encrypted;
  request.Table.Password = kind.Encrypted ? "geheim" : "";
  // Has to run before CreateTable, and it also numbers the definitions, which the comparison later
  // relies on.
  BuildTableDescriptors(fields, indexes, QStringLiteral("Text;Notiz"), TFieldNumbering::fnByPosition, request.Table);
  {
    // The exclusive cursor lives just in this block, so it is gone before the read-back opens the
    // same table through a cursor of its own.
    TLocalCursor creator(database);
    creator.SetTableName("Alles");
    creator.SetExclusive(true);
    creator.CreateTable(request);
  }
  // The reading cursor is given no password, so the session must know it before the table is
  // opened. It is taken out again below so that it does not stay behind in the default session.
  if (kind.Encrypted) session.AddPassword("geheim");
  ExpectReadBackEqual(database, fields, indexes, kind.Encrypted);
  // A failed ASSERT in the helper returns from the helper alone, so this clean-up still runs.
  if (kind.Encrypted) session.DeletePassword("geheim");
  if (kind.Memory) session.CloseDataDirectory(&database, false);
}

void ExpectReadBackEqual(TDataDirectory& Database, const TKELVORFieldDefs& Fields, const TKELVORIndexDefs& Indexes,
                         bool Encrypted) {
  TLocalCursor cursor(Database);
  cursor.SetTableName("Alles");
  cursor.OpenCursor();
  EXPECT_EQ(cursor.Encrypted(), Encrypted);

  TKELVORFieldDefs readFields(nullptr);
  // Fields are loaded before the indexes, because LoadIndexDefs needs them to turn key numbers
  // into names.
  LoadFieldDefs(cursor, readFields);
  // ASSERT, because the loop uses one index for both lists and would run past the end of a shorter
  // one.
  ASSERT_EQ(readFields.Count(), Fields.Count());
  for (int i = 0; i < Fields.Count(); ++i) {
    const TKELVORFieldDef& made = *Fields.Items(i);
    const TKELVORFieldDef& read = *readFields.Items(i);
    SCOPED_TRACE(made.Name().toStdString());
    EXPECT_EQ(read.Name(), made.Name());
    // The table was numbered by position, so the numbers run from 1 without gaps.
    EXPECT_EQ(read.FieldNo(), i + 1);
    EXPECT_EQ(read.DataType(), made.DataType());
    EXPECT_EQ(read.Size(), made.Size());
    EXPECT_EQ(read.Required(), made.Required());
    EXPECT_EQ(read.Details(), made.Details());
  }

  TKELVORIndexDefs readIndexes(nullptr);
  LoadIndexDefs(cursor, readFields, readIndexes);
  // The equal count also shows that the text index is not among the loaded definitions; its fields
  // are asked for separately below.
  ASSERT_EQ(readIndexes.Count(), Indexes.Count());
  for (int i = 0; i < Indexes.Count(); ++i) {
    const TKELVORIndexDef& made = *Indexes.Items(i);
    const TKELVORIndexDef& read = *readIndexes.Items(i);
    SCOPED_TRACE(made.DisplayName().toStdString());
    EXPECT_EQ(read.Name(), made.Name());
    EXPECT_EQ(read.Fields(), made.Fields());
    EXPECT_EQ(read.DescFields(), made.DescFields());
    EXPECT_EQ(read.Options(), made.Options());
    EXPECT_EQ(read.Compression(), made.Compression());
    EXPECT_EQ(read.NoKeyStatistics(), made.NoKeyStatistics());
  }
  EXPECT_EQ(TextIndexFieldsOf(cursor, readFields), QStringLiteral("Text;Notiz"));
  cursor.CloseCursor();
}

// Runs the same comparison three times. The generator returns the kind's name because GoogleTest
// needs a unique suffix of letters, digits or underscores for each case.
INSTANTIATE_TEST_SUITE_P(EveryKind, DefinitionsReadBack,
                         ::testing::Values(TTableKind{"Disk", false, false}, TTableKind{"Memory", true, false},
                                           TTableKind{"Encrypted", false, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(TComponentTest, ATableWithoutAPrimaryDefinitionShowsTheRecordIDIndexFirst) {
  TKELVORFieldDefs fields(nullptr);
  TKELVORIndexDefs indexes(nullptr);
  fields.Add(QStringLiteral("Name"), TFieldType::ftString, 20);
  indexes.Add(QStringLiteral("ByName"), QStringLiteral("Name"), {});
  TCreateTableRequest request;
  BuildTableDescriptors(fields, indexes, QString(), TFieldNumbering::fnByPosition, request.Table);
  TLocalCursor cursor(Database());
  cursor.SetTableName("Namen");
  cursor.SetExclusive(true);
  // One exclusive cursor both creates and opens the table, so nothing has to be closed in between.
  cursor.CreateTable(request);
  cursor.OpenCursor();
  TKELVORIndexDefs read(nullptr);
  // The definitions the table was made from serve for the names here; building the descriptors has
  // given them their numbers.
  LoadIndexDefs(cursor, fields, read);
  // One definition went in and two come out: the automatic index from slot 0, then "ByName".
  ASSERT_EQ(read.Count(), 2);
  EXPECT_EQ(read.Items(0)->DisplayName(), QStringLiteral("<Primary>"));
  EXPECT_EQ(read.Items(0)->Fields(), QStringLiteral("RecordID"));
  EXPECT_EQ(read.Items(0)->Options(), (TIndexOptions{TIndexOption::ixPrimary, TIndexOption::ixUnique}));
  EXPECT_EQ(read.Items(1)->Name(), QStringLiteral("ByName"));
  EXPECT_EQ(TextIndexFieldsOf(cursor, fields), QString());
  cursor.CloseCursor();
}

// A hidden field is left out of the definitions, so the fields after it sit
// at positions below their numbers: the index keys are named by number.
TEST_F(TComponentTest, IndexFieldsAfterAHiddenFieldAreNamedByTheirNumbers) {
  TKELVORFieldDefs fields(nullptr);
  TKELVORIndexDefs indexes(nullptr);
  fields.Add(QStringLiteral("Intern"), TFieldType::ftInteger);
  fields.Add(QStringLiteral("Name"), TFieldType::ftString, 20);
  fields.Add(QStringLiteral("Ort"), TFieldType::ftString, 20);
  // The key order, Ort before Name, differs from the field order, so a mix-up of numbers and
  // positions shows in the names.
  indexes.Add(QStringLiteral("ByOrtName"), QStringLiteral("Ort;Name"), {}, QStringLiteral("Name"));
  TCreateTableRequest request;
  BuildTableDescriptors(fields, indexes, QStringLiteral("Ort"), TFieldNumbering::fnByPosition, request.Table);
  // Set on the finished descriptor, after the indexes were built, so the keys still hold the
  // numbers counted with Intern: Name 2, Ort 3.
  request.Table.FieldDefinitions[0].Hidden = 1;
  TLocalCursor cursor(Database());
  cursor.SetTableName("Versteckt");
  cursor.SetExclusive(true);
  cursor.CreateTable(request);
  cursor.OpenCursor();
  TKELVORFieldDefs readFields(nullptr);
  LoadFieldDefs(cursor, readFields);
  ASSERT_EQ(readFields.Count(), 2);
  // Name stands first in the loaded list but keeps number 2, the shift this test is about.
  EXPECT_EQ(readFields.Items(0)->FieldNo(), 2);
  TKELVORIndexDefs read(nullptr);
  // The keys are 3 and 2. Taken as positions in the list of two, 3 would lie past the end and 2
  // would give Ort instead of Name.
  LoadIndexDefs(cursor, readFields, read);
  ASSERT_EQ(read.Count(), 2);
  EXPECT_EQ(read.Items(1)->Fields(), QStringLiteral("Ort;Name"));
  EXPECT_EQ(read.Items(1)->DescFields(), QStringLiteral("Name"));
  // The text index goes through the same lookup: its key number 3 must give Ort.
  EXPECT_EQ(TextIndexFieldsOf(cursor, readFields), QStringLiteral("Ort"));
  cursor.CloseCursor();
}

}  // namespace
}  // namespace definitions_test
}  // namespace kelvor::components::testing
