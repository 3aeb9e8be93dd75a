// Custom function declarations: the 260-byte definitions the engine receives
// when it starts, pinned byte for byte; the type maps they use; the checks at
// the start; reference items; changes refused while the engine runs.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "componenttest.h"
#include "components/base/fieldtypemap.h"
#include "components/engine/functions.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/hooks.h"

namespace kelvor::components::testing {
namespace functions_test {
namespace {

using platform::TFieldType;

// Fixture for tests that declare functions on the engine component and then start it. Declarations
// are made through Functions() while the engine is stopped; after a start, Definition() reads the
// records back through the instance's hooks. TearDown() empties the list, so that no test inherits
// another's declarations.
class TFunctionsTest : public TComponentTest {
 protected:
  void TearDown() override {
    // The stop comes first, because a running engine refuses changes to its function declarations;
    // the base fixture's clean-up follows once the list is empty.
    Instance().SetActive(false);
    Engine().Functions().Clear();
    TComponentTest::TearDown();
  }
  TKELVORFunctions& Functions() { return Engine().Functions(); }
  // The engine's definition at a position from 1, as raw bytes.
  std::array<uint8_t, 260> Definition(int32_t Position) {
    // A position without a definition leaves 260 zero bytes, so a missing record shows up as a
    // failed comparison and not as a read through a null pointer.
    std::array<uint8_t, 260> bytes{};
    const TFunctionDefinition* definition = Instance().Handle().Hooks().GetFunctionDefinitionByPos(Position);
    if (definition != nullptr) std::memcpy(bytes.data(), definition, bytes.size());
    return bytes;
  }
};

// Layout pinned here: byte 0 holds the name's length, bytes 1 to 128 the name, 129 and 130 the
// result's type and subtype, 131 the parameter count, and from 132 on one type and subtype pair
// per parameter. Room for 64 pairs makes 132 + 128 = 260 bytes.
TEST_F(TFunctionsTest, TheEngineReceivesEachDeclarationAsA260ByteRecord) {
  TKELVORFunction* days = Functions().CreateFunction(TFieldType::ftInteger, QStringLiteral("DaysBetween"));
  days->Params().CreateFunctionParam(TFieldType::ftDate);
  days->Params().CreateFunctionParam(TFieldType::ftDate);
  TKELVORFunction* note = Functions().CreateFunction(TFieldType::ftMemo, QStringLiteral("Grüße"));
  note->Params().CreateFunctionParam(TFieldType::ftCurrency);
  note->Params().CreateFunctionParam(TFieldType::ftFmtMemo);
  note->Params().CreateFunctionParam(TFieldType::ftGraphic);
  Engine().SetActive(true);
  ASSERT_EQ(Instance().Handle().Hooks().FunctionCount(), 2);

  std::array<uint8_t, 260> expected{};
  const char name[] = "DaysBetween";
  expected[0] = 11;
  std::memcpy(&expected[1], name, 11);
  expected[129] = 6;   // integer
  expected[130] = 0;
  expected[131] = 2;   // parameters
  // Parameter pairs are two bytes apart, so the second date goes to 134; the subtypes at 133 and
  // 135 stay zero.
  expected[132] = 2;   // date, date
  expected[134] = 2;
  EXPECT_EQ(Definition(1), expected);

  // Zeroed again, otherwise characters 6 to 11 of "DaysBetween" would remain behind the shorter
  // name.
  expected = {};
  expected[0] = 5;
  // Five characters take five bytes in this code page. The literal is split before the e because a
  // hex escape takes in the hex digits that follow, which would make \xDFe a single escape.
  std::memcpy(&expected[1], "Gr\xFC\xDF" "e", 5);  // Windows-1252
  expected[129] = 3;   // BLOB
  expected[130] = 22;  // memo
  expected[131] = 3;
  expected[132] = 7;   // currency: float, money
  expected[133] = 21;
  expected[134] = 3;   // formatted memo: a memo
  expected[135] = 22;
  expected[136] = 3;   // graphic
  expected[137] = 26;
  EXPECT_EQ(Definition(2), expected);

  // The engine finds them by name without letter case, and frees them on stop.
  EXPECT_NE(Instance().Handle().Hooks().GetFunctionDefinitionByName("DAYSBETWEEN"), nullptr);
  Engine().SetActive(false);
  EXPECT_EQ(Instance().Handle().Hooks().FunctionCount(), 0);
}

TEST_F(TFunctionsTest, NamesAreCutTo128CharactersAndEveryBlobTypeIsABlob) {
  const QString longName(200, QLatin1Char('f'));
  TKELVORFunction* f = Functions().CreateFunction(TFieldType::ftBlob, longName);
  for (const TFieldType type : {TFieldType::ftParadoxOle, TFieldType::ftDBaseOle, TFieldType::ftTypedBinary,
                                TFieldType::ftGuid, TFieldType::ftFixedChar, TFieldType::ftAutoInc})
    f->Params().CreateFunctionParam(type);
  // Six parameters exist already, so this adds 58 and fills the record's parameter space to the
  // last pair.
  for (int i = f->Params().Count(); i < 64; ++i) f->Params().CreateFunctionParam(TFieldType::ftLargeint);
  Engine().SetActive(true);
  const std::array<uint8_t, 260> bytes = Definition(1);
  EXPECT_EQ(bytes[0], 128);
  // Byte 128 is the last one of the name and 129 already the result type, so a longer name would
  // run into the fields after it.
  EXPECT_EQ(bytes[128], 'f');
  EXPECT_EQ(bytes[129], 3);
  EXPECT_EQ(bytes[131], 64);
  // Twelve bytes are the first six pairs: three BLOBs without subtype, then GUID 1/50, fixed text
  // 1/31 and auto-increment 6/29.
  const std::vector<uint8_t> pairs(bytes.begin() + 132, bytes.begin() + 144);
  EXPECT_EQ(pairs, (std::vector<uint8_t>{3, 0, 3, 0, 3, 0, 1, 50, 1, 31, 6, 29}));
  // Pair n starts at 132 + 2 * (n - 1), which gives 258 for n = 64; its subtype at 259 ends the
  // record.
  EXPECT_EQ(bytes[258], 18);  // the 64th parameter: largeint
}

// Creation accepts these declarations and only the start refuses them. The failed start must name
// the function or the count at fault, leave the engine stopped and register no definition.
TEST_F(TFunctionsTest, DeclarationsTheEngineCannotHoldEndTheStart) {
  struct TCase {
    const char* Why;
    std::function<void(TKELVORFunctions&)> Declare;
    QString Message;
  };
  const std::vector<TCase> cases = {
      {"no result type", [](TKELVORFunctions& F) { F.CreateFunction(TFieldType::ftUnknown, QStringLiteral("F")); },
       QStringLiteral("No function result type for function 'F'")},
      {"a type without engine type",
       [](TKELVORFunctions& F) { F.CreateFunction(TFieldType::ftVariant, QStringLiteral("V")); },
       QStringLiteral("No function result type for function 'V'")},
      {"a parameter without type",
       [](TKELVORFunctions& F) {
         F.CreateFunction(TFieldType::ftString, QStringLiteral("P"))->Params().CreateFunctionParam(TFieldType::ftUnknown);
       },
       QStringLiteral("Function parameter data type missing for function 'P'")},
      {"65 parameters",
       [](TKELVORFunctions& F) {
         TKELVORFunction* f = F.CreateFunction(TFieldType::ftString, QStringLiteral("Many"));
         for (int i = 0; i < 65; ++i) f->Params().CreateFunctionParam(TFieldType::ftInteger);
       },
       QStringLiteral("Too many parameters for function 'Many' (65), a function takes at most 64")},
      {"1024 functions",
       [](TKELVORFunctions& F) {
         // The names F0 to F1023 differ, so the count alone is at fault and no item refers to an
         // earlier one of the same name.
         for (int i = 0; i < 1024; ++i) F.CreateFunction(TFieldType::ftInteger, QStringLiteral("F%1").arg(i));
       },
       QStringLiteral("Too many custom functions (1024), the engine holds at most 1023")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Why);
    c.Declare(Functions());
    EXPECT_EQ(ErrorOf([&] { Engine().SetActive(true); }), c.Message);
    EXPECT_FALSE(Engine().Active());
    EXPECT_EQ(Instance().Handle().Hooks().FunctionCount(), 0);
    // Empties the list for the next case, which would otherwise start with the refused declaration
    // beside its own.
    Functions().Clear();
  }
  // 1023 functions fit.
  for (int i = 0; i < 1023; ++i) Functions().CreateFunction(TFieldType::ftInteger, QStringLiteral("F%1").arg(i));
  Engine().SetActive(true);
  EXPECT_EQ(Instance().Handle().Hooks().FunctionCount(), 1023);
}

TEST_F(TFunctionsTest, LookupReferencesAndComparison) {
  TKELVORFunction* days = Functions().CreateFunction(TFieldType::ftInteger, QStringLiteral("DaysBetween"));
  EXPECT_EQ(Functions().FunctionByName(QStringLiteral("daysbetween")), days);
  // An unknown name gives nullptr here, while FunctionByName raises an error for it.
  EXPECT_EQ(Functions().FindFunction(QStringLiteral("Weeks")), nullptr);
  EXPECT_EQ(ErrorOf([&] { Functions().FunctionByName(QStringLiteral("Weeks")); }),
            QStringLiteral("Function 'Weeks' not found"));

  // A name declared twice shares the first declaration's result type.
  TKELVORFunction* twin = Functions().CreateFunction(TFieldType::ftFloat, QStringLiteral("DAYSBETWEEN"));
  // Creating the second item with ftFloat set the shared type, so the ftInteger given to the first
  // declaration is gone.
  EXPECT_EQ(days->ResultType(), TFieldType::ftFloat);
  // Items() resolves a repeated name to the item declared first, whereas twin still points to the
  // second item itself.
  EXPECT_EQ(Functions().Items(1), days);
  // Renaming the second renames it alone, and it then has a type of its own.
  twin->SetName(QStringLiteral("WeeksBetween"));
  EXPECT_EQ(days->Name(), QStringLiteral("DaysBetween"));
  EXPECT_EQ(Functions().Items(1), twin);
  twin->SetResultType(TFieldType::ftSmallint);
  EXPECT_EQ(days->ResultType(), TFieldType::ftFloat);

  TKELVORFunctions copy;
  copy.Assign(Functions());
  EXPECT_TRUE(copy.IsEqual(Functions()));
  EXPECT_EQ(copy.Items(1)->ResultType(), TFieldType::ftSmallint);
  // One differing result type is enough to make the two lists unequal.
  copy.Items(1)->SetResultType(TFieldType::ftInteger);
  EXPECT_FALSE(copy.IsEqual(Functions()));
  // The engine takes copies of these items in place of its own, so pointers fetched before, such
  // as days and twin, must not be used afterwards.
  Engine().SetFunctions(copy);
  EXPECT_EQ(Functions().Items(1)->ResultType(), TFieldType::ftInteger);
  days = Functions().Items(0);  // the collection's items are new copies

  // Changes wait until the engine is stopped.
  Engine().SetActive(true);
  const QString active = QStringLiteral("Cannot perform this operation when the engine is active");
  EXPECT_EQ(ErrorOf([&] { days->Params().CreateFunctionParam(TFieldType::ftDate); }), active);
  EXPECT_EQ(ErrorOf([&] { days->SetResultType(TFieldType::ftBCD); }), active);
  EXPECT_EQ(ErrorOf([&] { Engine().SetFunctions(TKELVORFunctions()); }), active);
  Engine().SetActive(false);
  // The same call works once the engine is stopped; the count of 1 also shows that the refused
  // call added nothing.
  days->Params().CreateFunctionParam(TFieldType::ftDate);
  EXPECT_EQ(days->Params().Count(), 1);
}

TEST(FieldTypeMap, BothDirections) {
  struct TCase {
    uint8_t Type, SubType;
    TFieldType Forward;
  };
  // Several engine pairs may give one form-library type: 3/22 and 3/33 are both memos, 3/36 and
  // 3/37 plain BLOBs. Numbers such as 24 and 255 give ftUnknown and raise no error.
  const TCase forward[] = {
      {1, 50, TFieldType::ftGuid},      {1, 31, TFieldType::ftFixedChar}, {1, 32, TFieldType::ftWideString},
      {3, 26, TFieldType::ftGraphic},   {3, 22, TFieldType::ftMemo},      {3, 33, TFieldType::ftMemo},
      {3, 36, TFieldType::ftBlob},      {3, 37, TFieldType::ftBlob},      {6, 29, TFieldType::ftAutoInc},
      {7, 21, TFieldType::ftCurrency},  {8, 2, TFieldType::ftBCD},        {9, 31, TFieldType::ftFixedChar},
      {13, 0, TFieldType::ftInteger},   {19, 0, TFieldType::ftLargeint},  {23, 0, TFieldType::ftDataSet},
      {24, 0, TFieldType::ftUnknown},   {255, 0, TFieldType::ftUnknown},
  };
  for (const TCase& c : forward)
    EXPECT_EQ(FieldTypeOfEngineType(c.Type, c.SubType), c.Forward) << int(c.Type) << "/" << int(c.SubType);
  // Every form-library type that has an engine type maps back to a type of
  // the same engine type and subtype.
  for (int ordinal = 0; ordinal < platform::kFieldTypeCount; ++ordinal) {
    const TEngineFieldType engine = EngineTypeOfFieldType(static_cast<TFieldType>(ordinal));
    // DataType 0 means that there is no engine type and so nothing to map back; 17 is left out of
    // the round trip as well.
    if (engine.DataType == 0 || engine.DataType == 17) continue;
    // Engine pairs are compared, not form-library types, because types can share a pair: ftFmtMemo
    // goes to 3/22, returns as ftMemo, and that gives 3/22 again.
    const TEngineFieldType again = EngineTypeOfFieldType(FieldTypeOfEngineType(engine.DataType, engine.SubType));
    EXPECT_EQ(again.DataType, engine.DataType) << ordinal;
    EXPECT_EQ(again.SubType, engine.SubType) << ordinal;
  }
  EXPECT_EQ(FieldTypeOfEngineType(3, 22), TFieldType::ftMemo) << "a formatted memo comes back as a memo";
  EXPECT_EQ(EngineTypeOfFieldType(TFieldType::ftVariant).DataType, 0);
}

}  // namespace
}  // namespace functions_test
}  // namespace kelvor::components::testing
