// The table component's answers to the form library's provider interface:
// its name, its default order, index definitions and key fields, and
// parameters given as the range of its active index.
#include "components/table/table.h"

namespace kelvor::components {

namespace {

// Whether every field of a ";"-separated list is a field of the table: of
// its fields while it has any (persistent ones, or those of the open
// table), else of its field definitions.
bool AllFieldsPresent(TKELVORTable& Table, const QString& Fields) {
  const bool byFields = Table.Fields().Count() > 0;
  if (!byFields) Table.FieldDefs().Update();
  for (const QString& name : Fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const bool present = byFields ? Table.FindField(name.trimmed()) != nullptr
                                  : Table.FieldDefs().FindDef(name.trimmed()) != nullptr;
    if (!present) return false;
  }
  return true;
}

void CopyIndexDef(const TKELVORIndexDef& Source, platform::TIndexDefs& Result) {
  platform::TIndexDef* copy = Result.AddIndexDef();
  copy->Assign(Source);
}

}  // namespace

void TKELVORTable::PSSetCommandText(const QString& CommandText) {
  if (!CommandText.isEmpty()) SetTableName(CommandText);
}

bool TKELVORTable::PSGetDefaultOrder(platform::TIndexDefs& Result) {
  Result.Clear();
  FIndexDefs->Update();
  const TKELVORIndexDef* found = nullptr;
  if (!IndexName().isEmpty())
    found = FIndexDefs->FindDef(IndexName());
  else if (!IndexFieldNames().isEmpty())
    found = FIndexDefs->GetIndexForFields(IndexFieldNames(), false);
  if (found != nullptr && !AllFieldsPresent(*this, found->Fields())) found = nullptr;
  for (const platform::TIndexOption kind : {platform::TIndexOption::ixPrimary, platform::TIndexOption::ixUnique}) {
    for (int i = 0; found == nullptr && i < FIndexDefs->Count(); ++i) {
      const TKELVORIndexDef* def = FIndexDefs->Items(i);
      if (def->Options().Contains(kind) && AllFieldsPresent(*this, def->Fields())) found = def;
    }
  }
  if (found == nullptr) return false;
  CopyIndexDef(*found, Result);
  return true;
}

void TKELVORTable::PSGetIndexDefs(platform::TIndexOptions Kinds, platform::TIndexDefs& Result) {
  Result.Clear();
  FIndexDefs->SetUpdated(false);
  FIndexDefs->Update();
  for (int i = 0; i < FIndexDefs->Count(); ++i) {
    const TKELVORIndexDef* def = FIndexDefs->Items(i);
    const platform::TIndexOptions options = def->Options();
    // Options and Kinds have one in common.
    if (Kinds.Empty() || !(options - (options - Kinds)).Empty())
      CopyIndexDef(*def, Result);
  }
}

QString TKELVORTable::PSGetKeyFields() {
  if (!Exists()) return {};
  FIndexDefs->Update();
  for (int i = 0; i < FIndexDefs->Count(); ++i) {
    const TKELVORIndexDef* def = FIndexDefs->Items(i);
    if (def->Options().Contains(platform::TIndexOption::ixUnique) && AllFieldsPresent(*this, def->Fields()))
      return def->Fields();
  }
  return {};
}

void TKELVORTable::PSSetParams(const platform::TParams& Params) {
  if (Params.Count() > 0) {
    Open();
    for (const auto edit : {&TKELVORTable::SetRangeStart, &TKELVORTable::SetRangeEnd}) {
      (this->*edit)();
      int next = 0;
      for (int i = 0; i < Params.Count(); ++i) {
        const platform::TParam& param = *Params.Items(i);
        platform::TField* field =
            param.Name().isEmpty() ? GetIndexField(next++) : FieldByName(param.Name());
        field->SetValue(param.Value());
      }
    }
    ApplyRange();
  } else if (Active()) {
    CancelRange();
  }
  PSReset();
}

}  // namespace kelvor::components
