// Index definitions with the engine's key compression and statistics flag.
#include "components/defs/indexdefs.h"


#include "foundation/base/scopedrelease.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"
#include "platform/data/core/updatescope.h"
#include "platform/data/db/dataset.h"

namespace kelvor::components {

using platform::TIndexOption;
using platform::TIndexOptions;

// ---- One definition -----------------------------------------------------------------------

QString TKELVORIndexDef::Fields() const {
  // One member holds either a field list or an expression, and ixExpression decides which.
  // GetIndexForFields reads through this method, so an expression index offers its search an empty
  // field list.
  return FOptions.Contains(TIndexOption::ixExpression) ? QString() : FFieldExpression;
}

void TKELVORIndexDef::SetFields(const QString& Value) {
  // Equal text alone is not enough to return: the same text stored as an expression must still go
  // on, so that the option is dropped and the text becomes a field list.
  if (Value == FFieldExpression && !FOptions.Contains(TIndexOption::ixExpression)) return;
  FOptions.Exclude(TIndexOption::ixExpression);
  FFieldExpression = Value;
  Changed(false);
}

void TKELVORIndexDef::SetDescFields(const QString& Value) {
  if (Value == FDescFields) return;
  // The option is set directly, because SetOptions would first fill the still empty FDescFields
  // with all fields and report a change of its own.
  if (!Value.isEmpty()) FOptions.Include(TIndexOption::ixDescending);
  FDescFields = Value;
  Changed(false);
}

void TKELVORIndexDef::SetOptions(TIndexOptions Value) {
  if (Value == FOptions) return;
  FOptions = Value;
  // Fields() already sees the new options here, so the assignment above must come first. With
  // fields "A;B" and no descending fields, FDescFields becomes "A;B"; with ixExpression also set
  // it stays empty.
  if (FOptions.Contains(TIndexOption::ixDescending) && FDescFields.isEmpty()) FDescFields = Fields();
  Changed(false);
}

void TKELVORIndexDef::SetCompression(TIndexCompression Value) {
  if (Value == FCompression) return;
  FCompression = Value;
  Changed(false);
}

void TKELVORIndexDef::SetNoKeyStatistics(bool Value) {
  if (Value == FNoKeyStatistics) return;
  FNoKeyStatistics = Value;
  Changed(false);
}

QString TKELVORIndexDef::DisplayName() const {
  if (Name().isEmpty() && FOptions.Contains(TIndexOption::ixPrimary)) return QStringLiteral("<Primary>");
  return TNamedItem::DisplayName();
}

void TKELVORIndexDef::Assign(const platform::TPersistent& Source) {
  const auto* mine = dynamic_cast<const TKELVORIndexDef*>(&Source);
  const auto* theirs = dynamic_cast<const platform::TIndexDef*>(&Source);
  if (mine == nullptr && theirs == nullptr) {
    TNamedItem::Assign(Source);
    return;
  }
  platform::TUpdateScope<platform::TCollection> update(Collection());
  if (mine != nullptr) {
    SetName(mine->Name());
    // The members are copied directly because the setters affect each other: SetFields would drop
    // ixExpression, and SetOptions could fill in descending fields the source does not have.
    FFieldExpression = mine->FFieldExpression;
    FDescFields = mine->FDescFields;
    FOptions = mine->FOptions;
    FCompression = mine->FCompression;
    FNoKeyStatistics = mine->FNoKeyStatistics;
  } else {
    SetName(theirs->Name());
    FFieldExpression = theirs->Fields();
    FDescFields = theirs->DescFields();
    FOptions = theirs->Options();
    // The form library's definition supplies neither of these two values, so they are reset and
    // nothing from the earlier content is left over.
    FCompression = TIndexCompression::icNone;
    FNoKeyStatistics = false;
  }
  Changed(false);
}

// Compression and the statistics flag do not travel this way, so a definition copied out and
// assigned back comes home with icNone and false.
void TKELVORIndexDef::AssignTo(platform::TPersistent& Dest) const {
  auto* def = dynamic_cast<platform::TIndexDef*>(&Dest);
  if (def == nullptr) {
    TNamedItem::AssignTo(Dest);
    return;
  }
  platform::TUpdateScope<platform::TCollection> update(def->Collection());
  def->SetName(Name());
  def->SetFields(Fields());
  def->SetDescFields(FDescFields);
  def->SetOptions(FOptions);
}

// ---- The collection -------------------------------------------------------------------------

TKELVORIndexDefs::TKELVORIndexDefs(platform::TDataSet* ADataSet) : TDefCollection(ADataSet) {}

// The static casts in Items, AddIndexDef and FindDef rely on the collection's items being made
// here as TKELVORIndexDef.
std::unique_ptr<platform::TCollectionItem> TKELVORIndexDefs::CreateItem() {
  return std::make_unique<TKELVORIndexDef>();
}

TKELVORIndexDef* TKELVORIndexDefs::Add(const QString& Name, const QString& Fields, TIndexOptions Options,
                                       const QString& DescFields, TIndexCompression Compression,
                                       bool NoKeyStatistics) {
  // Checked before anything is added, so a duplicate name leaves the collection unchanged. FindDef
  // is used because Find raises an error for a name that is not there.
  if (FindDef(Name) != nullptr)
    platform::DatabaseErrorFmt(QString::fromUtf8(platform::SDuplicateIndexName), {Name}, DataSet());
  platform::TUpdateScope<platform::TCollection> update(*this);
  TKELVORIndexDef* def = AddIndexDef();
  // Until Done is called, an exception from a setter below takes the half-filled definition out
  // again. The guard is declared after the update scope, so it is destroyed first and the removal
  // still falls inside the update.
  TUndoOnError remove([&] { Remove(def); });
  def->SetName(Name);
  def->SetFields(Fields);
  def->SetDescFields(DescFields);
  // Descending fields make the index descending.
  if (def->Options().Contains(TIndexOption::ixDescending)) Options.Include(TIndexOption::ixDescending);
  // SetOptions replaces the whole set, so it runs after SetFields, which drops ixExpression, and
  // after SetDescFields. For fields "A;B" with descending "B" and no options, the result is
  // ixDescending with "B"; with ixDescending given and no descending fields, it is "A;B".
  def->SetOptions(Options);
  def->SetCompression(Compression);
  def->SetNoKeyStatistics(NoKeyStatistics);
  remove.Done();
  return def;
}

TKELVORIndexDef* TKELVORIndexDefs::Find(const QString& Name) const {
  TKELVORIndexDef* def = FindDef(Name);
  if (def == nullptr) platform::DatabaseErrorFmt(QString::fromUtf8(platform::SIndexNotFound), {Name}, DataSet());
  return def;
}

TKELVORIndexDef* TKELVORIndexDefs::GetIndexForFields(const QString& Fields, bool CaseInsensitive) {
  // The refresh can change the number of definitions, so it has to come before Count() is read.
  Update();
  const int i = platform::FindIndexForFieldList(
      Count(), [this](int k) { return Items(k)->Fields(); }, [this](int k) { return Items(k)->Options(); }, Fields,
      CaseInsensitive);
  return i >= 0 ? Items(i) : nullptr;
}

TKELVORIndexDef* TKELVORIndexDefs::FindIndexForFields(const QString& Fields) {
  // With false, indexes with and without case sensitivity both qualify.
  TKELVORIndexDef* def = GetIndexForFields(Fields, false);
  if (def == nullptr)
    platform::DatabaseErrorFmt(QString::fromUtf8(platform::SNoIndexForFields), {Fields}, DataSet());
  return def;
}

void TKELVORIndexDefs::Update() {
  platform::TDataSet* dataset = DataSet();
  // Without a dataset there is nothing to refresh from, and the definitions stay as they were
  // entered.
  if (Updated() || dataset == nullptr) return;
  UpdateDefs([dataset] { dataset->UpdateIndexDefs(); });
}

}  // namespace kelvor::components
