// Field and index definitions and parameters: names, sizes, the fields made
// from definitions, the search for the index that serves a list of fields,
// and parameters found by name.
#include <gtest/gtest.h>

#include "platform/data/tests/eventlog.h"
#include "platform/data/db/params.h"

namespace kelvor::platform::testing {
namespace defs_test {
namespace {

// Checks the descriptive side of a dataset: field definitions, index definitions and parameters,
// and lastly the exact German message texts. Definitions lead through CreateField to fields that
// belong to the dataset, and a field can in turn hand its type and value to a parameter. The tests
// share no objects; where one needs a dataset or a list, it builds it locally. Refusals go through
// ErrorText, which runs a call and returns the exception's message or "<no error>", so one
// comparison shows both that the call failed and with which words.
TEST(FieldDefs, AddFindAndNames) {
  TMemDataSet ds;
  ds.SetName("tblX");
  TFieldDefs& defs = ds.FieldDefs();
  TFieldDef* name = defs.Add(QStringLiteral("Name"), TFieldType::ftString, 50, true);
  EXPECT_TRUE(name->Required());
  EXPECT_EQ(name->Size(), 50);
  EXPECT_EQ(defs.Find(QStringLiteral("NAME")), name);
  // The dataset's name leads the message. The index tests below use an unnamed dataset and expect
  // the bare text.
  EXPECT_EQ(ErrorText([&] { defs.Find(QStringLiteral("Gibts")); }), QStringLiteral("tblX: Das Feld 'Gibts' wurde nicht gefunden"));
  EXPECT_EQ(ErrorText([&] { defs.Add(QString(), TFieldType::ftInteger); }), QStringLiteral("tblX: Feldname fehlt"));
  // Names collide without regard to case, and the message quotes the new spelling, not the
  // existing "Name".
  EXPECT_EQ(ErrorText([&] { defs.Add(QStringLiteral("name"), TFieldType::ftInteger); }),
            QStringLiteral("tblX: Doppelter Name 'name' in TFieldDefs"));
  // Both refused calls left the list as it was. The duplicate had still used up id 1 while the
  // empty name took none, so the next definition gets id 2, and its name counts one higher:
  // Field3.
  EXPECT_EQ(defs.Count(), 1);
  // An unnamed definition is named after its class and id (ids are never
  // reused: the refused one had 1).
  EXPECT_EQ(defs.AddFieldDef()->Name(), QStringLiteral("Field3"));
  // Each type starts with its own size.
  TFieldDef* def = defs.AddFieldDef();
  // One definition runs through the whole table, so a new type has to replace the size left by the
  // one before: ftInteger follows ftGuid and must bring 38 back to 0.
  const std::pair<TFieldType, int> sizes[] = {{TFieldType::ftString, 20},   {TFieldType::ftFixedChar, 20},
                                              {TFieldType::ftWideString, 20}, {TFieldType::ftBCD, 4},
                                              {TFieldType::ftBytes, 16},    {TFieldType::ftVarBytes, 16},
                                              {TFieldType::ftArray, 10},    {TFieldType::ftGuid, 38},
                                              {TFieldType::ftInteger, 0},   {TFieldType::ftMemo, 0}};
  for (const auto& [type, size] : sizes) {
    def->SetDataType(type);
    EXPECT_EQ(def->Size(), size) << FieldTypeName(type).toStdString();
  }
}

TEST(FieldDefs, ChangesReachTheDataSetOnceABracketCloses) {
  class TWatching : public TMemDataSet {
   public:
    int Changes = 0;
    void DefChanged(TObject*) override { ++Changes; }
  } ds;
  // Holds notices back until EndUpdate: two additions inside the bracket arrive as a single
  // DefChanged.
  ds.FieldDefs().BeginUpdate();
  ds.FieldDefs().Add(QStringLiteral("A"), TFieldType::ftInteger);
  ds.FieldDefs().Add(QStringLiteral("B"), TFieldType::ftInteger);
  EXPECT_EQ(ds.Changes, 0);
  ds.FieldDefs().EndUpdate();
  EXPECT_EQ(ds.Changes, 1);
  // Outside a bracket a change to a single definition is reported at once, taking the count from 1
  // to 2.
  ds.FieldDefs().Items(0)->SetRequired(true);
  EXPECT_EQ(ds.Changes, 2);
}

TEST(FieldDefs, FieldsAreMadeFromDefinitions) {
  TMemDataSet ds;
  TFieldDefs& defs = ds.FieldDefs();
  // Declared after ds and so destroyed before it, while the dataset its fields point to still
  // exists.
  TComponent owner(nullptr);
  TFieldDef* fixed = defs.Add(QStringLiteral("Code"), TFieldType::ftString, 8);
  // faFixed turns the ftString definition into an ftFixedChar field, though the class stays
  // TStringField; faReadonly arrives as the field's ReadOnly.
  fixed->SetAttributes(TFieldAttributes{TFieldAttribute::faFixed, TFieldAttribute::faReadonly});
  TField* f = fixed->CreateField(&owner);
  EXPECT_EQ(f->ClassName(), QStringLiteral("TStringField"));
  EXPECT_EQ(f->DataType(), TFieldType::ftFixedChar);
  EXPECT_TRUE(f->ReadOnly());
  EXPECT_EQ(f->Size(), 8);
  EXPECT_EQ(f->DataSet(), &ds);
  EXPECT_EQ(f->Owner(), &owner);
  TFieldDef* memo = defs.Add(QStringLiteral("Notiz"), TFieldType::ftFmtMemo);
  EXPECT_EQ(memo->CreateField(&owner)->ClassName(), QStringLiteral("TMemoField"));
  // A type without a field class is accepted as a definition; the refusal comes when the field is
  // to be made.
  TFieldDef* adt = defs.Add(QStringLiteral("Adresse"), TFieldType::ftADT);
  EXPECT_EQ(ErrorText([&] { adt->CreateField(&owner); }), QStringLiteral("Typ für Feld 'Adresse' ist unbekannt"));
  // The size is likewise checked at CreateField, not at Add: an integer field takes no size, so 4
  // is refused there.
  TFieldDef* badSize = defs.Add(QStringLiteral("Zahl"), TFieldType::ftInteger, 4);
  EXPECT_EQ(ErrorText([&] { badSize->CreateField(&owner); }), QStringLiteral("Ungültige Feldgröße"));
  EXPECT_EQ(ds.FieldCount(), 2);  // the failed ones left nothing behind
  EXPECT_EQ(owner.ComponentCount(), 2);
  // A definition can't make a second field while the dataset still has one of that name.
  EXPECT_EQ(ErrorText([&] { fixed->CreateField(&owner); }), QStringLiteral("Doppelter Feldname 'Code'"));
}

TEST(IndexDefs, TheIndexForAListOfFields) {
  TMemDataSet ds;
  TIndexDefs defs(&ds);
  // Marks the list as current. Update then leaves it alone, as the next test shows, so the entries
  // added by hand stay.
  defs.SetUpdated(true);
  defs.Add(QStringLiteral("NameVorname"), QStringLiteral("Name;Vorname"), {});
  defs.Add(QStringLiteral("Name_sx"), QStringLiteral("Name"), {});
  defs.Add(QStringLiteral("Absteigend"), QStringLiteral("Ort"), {TIndexOption::ixDescending});
  defs.Add(QStringLiteral("OrtCI"), QStringLiteral("Ort;Nr"), {TIndexOption::ixCaseInsensitive});
  // NameVorname was added earlier and also starts with Name, so taking the first index that fits
  // would give the wrong one.
  EXPECT_EQ(defs.GetIndexForFields(QStringLiteral("name"), false)->Name(), QStringLiteral("Name_sx"));  // exact first
  EXPECT_EQ(defs.GetIndexForFields(QStringLiteral("Name;V"), false), nullptr);  // a prefix ends at a ";"
  // Absteigend matches the list exactly but is descending, so it is passed over. OrtCI serves
  // through its leading field, although the call doesn't ask for a case-insensitive index.
  EXPECT_EQ(defs.GetIndexForFields(QStringLiteral("Ort"), false)->Name(), QStringLiteral("OrtCI"));
  // With true the index must be case-insensitive, and neither index on Name is.
  EXPECT_EQ(defs.GetIndexForFields(QStringLiteral("Name"), true), nullptr);
  EXPECT_EQ(defs.FindIndexForFields(QStringLiteral("Ort;Nr"))->Name(), QStringLiteral("OrtCI"));
  // GetIndexForFields answers nullptr where FindIndexForFields raises. Nr is in OrtCI but not at
  // its start, so that index doesn't serve it.
  EXPECT_EQ(ErrorText([&] { defs.FindIndexForFields(QStringLiteral("Nr")); }),
            QStringLiteral("Kein Index für die Felder 'Nr' vorhanden"));
  EXPECT_EQ(ErrorText([&] { defs.Find(QStringLiteral("Primary")); }), QStringLiteral("Index 'Primary' wurde nicht gefunden"));
  EXPECT_EQ(ErrorText([&] { defs.Add(QStringLiteral("name_SX"), QStringLiteral("X"), {}); }),
            QStringLiteral("Doppelter Indexname 'name_SX'"));
  EXPECT_EQ(defs.Find(QStringLiteral("NAMEVORNAME"))->Fields(), QStringLiteral("Name;Vorname"));
}

TEST(IndexDefs, UpdateAsksTheDataSetOnceUntilMarkedOutOfDate) {
  class TIndexed : public TMemDataSet {
   public:
    TIndexDefs Defs{this};
    int Reads = 0;
    void UpdateIndexDefs() override {
      ++Reads;
      // A second read has to replace the list: without Clear, adding Primary again would be
      // refused as a duplicate index name.
      Defs.Clear();
      Defs.Add(QStringLiteral("Primary"), QStringLiteral("Nr"), {TIndexOption::ixPrimary});
    }
  } ds;
  ds.Defs.Update();
  ds.Defs.Update();
  EXPECT_EQ(ds.Reads, 1);
  EXPECT_EQ(ds.Defs.Count(), 1);
  // Clearing the mark reads nothing by itself; the next Update does, which brings Reads to 2.
  ds.Defs.SetUpdated(false);
  ds.Defs.Update();
  EXPECT_EQ(ds.Reads, 2);
}

TEST(Params, FoundByNameWithValuesAndTypes) {
  TComponent query(nullptr);
  // The owner's name leads the parameter errors, as in "Qry: Parameter 'Fehlt' nicht gefunden".
  query.SetName(QStringLiteral("Qry"));
  TParams params(&query);
  TParam* res = params.CreateParam(TFieldType::ftInteger, QStringLiteral("NeueRessource"), TParamType::ptInput);
  EXPECT_TRUE(res->IsNull());
  EXPECT_FALSE(res->Bound());
  res->SetAsInteger(7);
  EXPECT_TRUE(res->Bound());
  EXPECT_EQ(params.ParamByName(QStringLiteral("neueressource"))->AsInteger(), 7);
  EXPECT_EQ(ErrorText([&] { params.ParamByName(QStringLiteral("Fehlt")); }), QStringLiteral("Qry: Parameter 'Fehlt' nicht gefunden"));
  TParam* untyped = params.AddParam();
  untyped->SetName(QStringLiteral("Wann"));
  // No type was declared, so the parameter takes it from the variant. The value is a day number
  // plus half a day: noon on 5 March 2024.
  untyped->SetValue(TVariant::FromDateTime(45356.5));
  EXPECT_EQ(untyped->DataType(), TFieldType::ftDateTime);
  TParam* flag = params.AddParam();
  flag->SetAsBoolean(false);
  EXPECT_EQ(flag->AsString(), QStringLiteral("Falsch"));
  // Null gives an empty text, not the "Falsch" of a false value.
  flag->SetValue(TVariant::Null());
  EXPECT_TRUE(flag->IsNull());
  EXPECT_EQ(flag->AsString(), QString());
  // Values pass by name; names without a match are skipped.
  TParams other;
  other.CreateParam(TFieldType::ftInteger, QStringLiteral("NEUERESSOURCE"), TParamType::ptInput)->SetAsInteger(9);
  other.CreateParam(TFieldType::ftInteger, QStringLiteral("Unbekannt"), TParamType::ptInput)->SetAsInteger(1);
  // The match ignores case and the value goes into the existing parameter, so res stays usable; it
  // also takes over the other list's spelling of the name. Unbekannt isn't added, which keeps the
  // count at 3.
  params.AssignValues(other);
  EXPECT_EQ(res->AsInteger(), 9);
  EXPECT_EQ(res->Name(), QStringLiteral("NEUERESSOURCE"));
  EXPECT_EQ(params.Count(), 3);
}

TEST(Params, AParameterTakesAFieldsTypeAndValue) {
  TMemDataSet ds;
  FillPeople(ds, 1);
  ds.Open();
  TParams params;
  TParam* p = params.AddParam();
  // Reads the current record, so the dataset must be open; after Open that is the first one, with
  // "Name1".
  p->AssignField(*ds.FieldByName("Name"));
  EXPECT_EQ(p->Name(), QStringLiteral("Name"));
  EXPECT_EQ(p->DataType(), TFieldType::ftString);
  EXPECT_EQ(p->AsString(), QStringLiteral("Name1"));
  EXPECT_TRUE(p->Bound());
}

}  // namespace
}  // namespace defs_test
}  // namespace kelvor::platform::testing

namespace kelvor::platform::testing {
namespace defs_test {
namespace {

// Texts the component layer raises with this base's wording.
TEST(Texts, TheComponentLayerQuotesTheseExactly) {
  // The constants still carry their "%s" here; the tests above see the same wording with the name
  // filled in.
  EXPECT_STREQ(SUnsupportedFieldType, "Der Typ von Feld '%s' wird nicht unterstützt");
  EXPECT_STREQ(SUnknownFieldType, "Typ für Feld '%s' ist unbekannt");
  EXPECT_STREQ(SRecordChanged, "Datensatz nicht gefunden oder von einem anderen Benutzer geändert");
  EXPECT_STREQ(SParameterNotFound, "Parameter '%s' nicht gefunden");
  EXPECT_STREQ(SInvalidFieldSize, "Ungültige Feldgröße");
  EXPECT_STREQ(SFieldNameMissing, "Feldname fehlt");
  EXPECT_STREQ(SFieldNotFound, "Das Feld '%s' wurde nicht gefunden");
  EXPECT_STREQ(SDataSetClosed, "Operation bei geschlossener Datenmenge nicht ausführbar");
  EXPECT_STREQ(SDataSetOpen, "Operation bei geöffneter Datenmenge nicht ausführbar");
  EXPECT_STREQ(SDuplicateIndexName, "Doppelter Indexname '%s'");
  EXPECT_STREQ(SIndexNotFound, "Index '%s' wurde nicht gefunden");
  EXPECT_STREQ(SNoIndexForFields, "Kein Index für die Felder '%s' vorhanden");
  EXPECT_STREQ(STextTrue, "Wahr");
  EXPECT_STREQ(STextFalse, "Falsch");
}

}  // namespace
}  // namespace defs_test
}  // namespace kelvor::platform::testing
