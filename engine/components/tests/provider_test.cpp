// The engine dataset's answers to the provider interface: update errors
// carrying the engine's code and the previous error's, the record update by
// OnUpdateRecord, and the parameters of an update statement filled from a
// delta (old values by "OLD_", new values falling back to old ones).
#include <gtest/gtest.h>

#include <map>

#include "components/dataset/provider.h"
#include "datasettest.h"
#include "foundation/engine/errors.h"
#include "platform/data/db/params.h"

namespace kelvor::components::testing {
namespace {

using platform::TDataSetState;
using platform::TVariant;

class TProviderTest : public TDataSetTest {};

// A delta over a table: the current record's values are the old values,
// NewValues those the client changed (a field not in it has none).
class TDelta : public TTableDataSet {
 public:
  using TTableDataSet::TTableDataSet;
  std::map<QString, TVariant> NewValues;

  TVariant GetStateFieldValue(TDataSetState State, platform::TField* Field) override {
    if (State != TDataSetState::dsNewValue) return Field->Value();
    const auto found = NewValues.find(Field->FieldName());
    return found != NewValues.end() ? found->second : TVariant();
  }
};

TEST_F(TProviderTest, ParametersFilledFromTheDelta) {
  CreateKunden(3);
  TDelta delta(Database(), "Kunden");
  delta.Open();
  ASSERT_TRUE(GoToNr(delta, 2));
  delta.NewValues[QStringLiteral("Name")] = TVariant(QStringLiteral("Neu"));
  delta.NewValues[QStringLiteral("Code")] = TVariant::Null();

  platform::TParams params(nullptr);
  for (const char* name : {"Name", "Ort", "Code", "old_Name", "OLD_Nr", "Fehlt", "OLD_Fehlt"})
    params.CreateParam(platform::TFieldType::ftUnknown, QString::fromLatin1(name), platform::TParamType::ptInput);
  params.ParamByName(QStringLiteral("Fehlt"))->SetValue(TVariant(42));
  FillParamsFromDelta(delta, params);

  const auto value = [&](const char* Name) { return params.ParamByName(QString::fromLatin1(Name))->Value(); };
  EXPECT_EQ(value("Name").AsString(), QStringLiteral("Neu"));
  // No new value: the old one.
  EXPECT_EQ(value("Ort").AsString(), QStringLiteral("K\u00F6ln"));
  // A new value of NULL is a value.
  EXPECT_TRUE(value("Code").IsNull());
  EXPECT_EQ(value("old_Name").AsString(), QStringLiteral("Kunde 002"));
  EXPECT_EQ(value("OLD_Nr").AsInteger(), 2);
  // Parameters without a field keep what they had.
  EXPECT_EQ(value("Fehlt").AsInteger(), 42);
  EXPECT_TRUE(value("OLD_Fehlt").IsEmpty());
}

TEST_F(TProviderTest, UpdateErrorsAndRecordUpdates) {
  CreateKunden(2);
  TTableDataSet& kunden = OpenKunden();
  std::exception_ptr keyViolation;
  try {
    Run("INSERT INTO Kunden (Nr, Name, Code) VALUES (1, 'Doppelt', 5)");
  } catch (...) {
    keyViolation = std::current_exception();
  }
  ASSERT_TRUE(keyViolation);
  const platform::EUpdateError first = kunden.PSGetUpdateException(keyViolation, nullptr);
  EXPECT_EQ(first.ErrorCode(), KELVOR_KEYVIOL);
  EXPECT_EQ(first.PreviousError(), 0);
  EXPECT_TRUE(first.Message().contains(QStringLiteral("9729")));
  EXPECT_EQ(first.OriginalException(), keyViolation);
  // Any other exception: its message, code 0, the previous code carried.
  const platform::EUpdateError second =
      kunden.PSGetUpdateException(std::make_exception_ptr(platform::EDatabaseError(QStringLiteral("Weg"))), &first);
  EXPECT_EQ(second.Message(), QStringLiteral("Weg"));
  EXPECT_EQ(second.ErrorCode(), 0);
  EXPECT_EQ(second.PreviousError(), KELVOR_KEYVIOL);

  // The record update is the handler's: applied only when it says so.
  EXPECT_FALSE(kunden.PSUpdateRecord(platform::TUpdateKind::ukModify, kunden));
  std::vector<platform::TUpdateKind> kinds;
  platform::TUpdateAction answer = platform::TUpdateAction::uaApplied;
  kunden.OnUpdateRecord = [&](platform::TDataSet& Delta, platform::TUpdateKind Kind,
                              platform::TUpdateAction& Action) {
    EXPECT_EQ(&Delta, &kunden);
    EXPECT_EQ(Action, platform::TUpdateAction::uaFail);
    kinds.push_back(Kind);
    Action = answer;
  };
  EXPECT_TRUE(kunden.PSUpdateRecord(platform::TUpdateKind::ukInsert, kunden));
  answer = platform::TUpdateAction::uaSkip;
  EXPECT_FALSE(kunden.PSUpdateRecord(platform::TUpdateKind::ukDelete, kunden));
  EXPECT_EQ(kinds, (std::vector<platform::TUpdateKind>{platform::TUpdateKind::ukInsert,
                                                       platform::TUpdateKind::ukDelete}));
  EXPECT_TRUE(kunden.PSIsSQLSupported());
  EXPECT_FALSE(kunden.PSIsSQLBased());
  EXPECT_EQ(kunden.PSGetQuoteChar(), QStringLiteral("\""));
}

}  // namespace
}  // namespace kelvor::components::testing
