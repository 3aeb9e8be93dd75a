// The grid's columns.
#include "platform/dbcontrols/grid/dbgridcolumns.h"

#include <algorithm>

#include "platform/data/db/dataset.h"
#include "platform/data/db/field.h"

namespace kelvor::platform {

// Keeps a grid's columns and resolves each column's look from its own setting or, where none was
// made, from its field or the grid. Setters store the value and report through the owner's
// Changed, which either calls OnChanged at once or holds the news until EndUpdate. Bind ties the
// columns to a dataset's fields and, in the default state, rebuilds the list first, so references
// to default columns do not outlive a Bind.
int TDBGridColumn::Index() const { return FOwner.IndexOf(this); }

void TDBGridColumn::SetFieldName(const QString& Value) {
  if (Value == FFieldName) return;
  FFieldName = Value;
  FField = FOwner.FDataSet != nullptr ? FOwner.FDataSet->FindField(Value) : nullptr;
  FOwner.Changed(true);
}

int TDBGridColumn::Width() const {
  if (FWidth >= 0) return FWidth;
  return FOwner.DefaultWidth ? FOwner.DefaultWidth(*this) : 64;
}

void TDBGridColumn::SetWidth(int Value) {
  if (Value == FWidth) return;
  // Negative widths become 0 because -1 is the mark for "not set": SetWidth(-5) stores 0, and
  // Width() then returns 0 instead of asking DefaultWidth.
  FWidth = std::max(0, Value);
  Changed();
}

bool TDBGridColumn::Visible() const {
  // FVisible has three states: -1 follows the field, 0 hides and 1 shows. A column without a field
  // counts as visible.
  if (FVisible >= 0) return FVisible != 0;
  return FField == nullptr || FField->Visible();
}

void TDBGridColumn::SetVisible(bool Value) {
  if (FVisible == static_cast<int>(Value)) return;
  FVisible = Value ? 1 : 0;
  Changed();
}

QString TDBGridColumn::TitleCaption() const {
  if (FTitleCaptionSet) return FTitleCaption;
  return FField != nullptr ? FField->DisplayLabel() : FFieldName;
}

void TDBGridColumn::SetTitleCaption(const QString& Value) {
  // The flag is tested too, so setting a caption equal to the inherited one still fixes it, and an
  // empty caption can be set on purpose.
  if (FTitleCaptionSet && Value == FTitleCaption) return;
  FTitleCaption = Value;
  FTitleCaptionSet = true;
  Changed();
}

TAlignment TDBGridColumn::Alignment() const {
  if (FAlignment >= 0) return static_cast<TAlignment>(FAlignment);
  return FField != nullptr ? FField->Alignment() : TAlignment::taLeftJustify;
}

void TDBGridColumn::SetAlignment(TAlignment Value) {
  FAlignment = static_cast<int>(Value);
  Changed();
}

TColor TDBGridColumn::Color() const { return FColorSet ? FColor : FOwner.DefaultColor; }

void TDBGridColumn::SetColor(TColor Value) {
  FColor = Value;
  FColorSet = true;
  Changed();
}

void TDBGridColumn::SetReadOnly(bool Value) {
  FReadOnly = Value;
  Changed();
}

void TDBGridColumn::Changed() { FOwner.Changed(false); }

void TDBGridColumns::SetState(TDBColumnsState Value) {
  if (Value == FState) return;
  FState = Value;
  if (Value == TDBColumnsState::csDefault) Bind(FDataSet);
}

TDBGridColumn& TDBGridColumns::Add() {
  if (FState == TDBColumnsState::csDefault) {
    // The default columns are dropped, not adopted: after Add the set holds the new column alone.
    // To keep the present ones, call SetState(csCustomized) first.
    FItems.clear();
    FState = TDBColumnsState::csCustomized;
  }
  FItems.push_back(std::make_unique<TDBGridColumn>(*this));
  Changed(true);
  return *FItems.back();
}

void TDBGridColumns::Clear() {
  if (FItems.empty()) return;
  FItems.clear();
  Changed(true);
}

void TDBGridColumns::Move(int From, int To) {
  if (From == To || From < 0 || To < 0 || From >= Count() || To >= Count()) return;
  auto item = std::move(FItems[static_cast<size_t>(From)]);
  FItems.erase(FItems.begin() + From);
  // To is the place in the list after the removal. With A B C D, Move(0, 2) leaves B C D and
  // inserts A at 2, giving B C A D.
  FItems.insert(FItems.begin() + To, std::move(item));
  Changed(true);
}

int TDBGridColumns::IndexOf(const TDBGridColumn* Column) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == Column) return static_cast<int>(i);
  return -1;
}

void TDBGridColumns::Bind(TDataSet* DataSet) {
  FDataSet = DataSet;
  if (FState == TDBColumnsState::csDefault) {
    FItems.clear();
    if (DataSet != nullptr) {
      for (TField* field : DataSet->Fields()) {
        if (!field->Visible()) continue;
        auto column = std::make_unique<TDBGridColumn>(*this);
        // Written directly, since SetFieldName would report a layout change for each column; the
        // loop below looks up the fields and one Changed(true) follows.
        column->FFieldName = field->FieldName();
        FItems.push_back(std::move(column));
      }
    }
  }
  for (auto& column : FItems)
    column->FField = DataSet != nullptr ? DataSet->FindField(column->FFieldName) : nullptr;
  Changed(true);
}

void TDBGridColumns::EndUpdate() {
  if (--FUpdateCount > 0 || !FPending) return;
  const bool layout = FPendingLayout;
  // Cleared before the call, so that changes made inside OnChanged start from a clean record.
  FPending = FPendingLayout = false;
  if (OnChanged) OnChanged(layout);
}

void TDBGridColumns::Changed(bool Layout) {
  if (FUpdateCount > 0) {
    FPending = true;
    // Once a layout change is held, later property changes cannot downgrade it.
    FPendingLayout = FPendingLayout || Layout;
    return;
  }
  if (OnChanged) OnChanged(Layout);
}

}  // namespace kelvor::platform
