// The columns of a data-aware grid (the form library's TColumn and
// TDBGridColumns): each shows one field of the dataset, with a width, a
// visibility, a title caption, an alignment and a colour. A property not set
// follows the field (its display label, alignment, visibility and display
// width). A grid that defines no columns shows one per visible field of the
// dataset ("default" columns, made anew whenever the dataset's fields change);
// defining a column makes the set "customized", and it is kept as it is.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "platform/base/color.h"
#include "platform/data/db/dbtypes.h"

namespace kelvor::platform {

class TDataSet;
class TField;
class TDBGridColumns;

enum class TDBColumnsState { csDefault, csCustomized };

class TDBGridColumn {
 public:
  explicit TDBGridColumn(TDBGridColumns& Owner) : FOwner(Owner) {}
  TDBGridColumn(const TDBGridColumn&) = delete;
  TDBGridColumn& operator=(const TDBGridColumn&) = delete;

  // The column's place among the grid's columns.
  int Index() const;
  const QString& FieldName() const { return FFieldName; }
  // Shows another field; the field is looked up in the open dataset.
  void SetFieldName(const QString& Value);
  // The field shown; nullptr while the dataset is closed or lacks the field.
  TField* Field() const { return FField; }

  // Pixels; unless set, the field's display width in the grid's font.
  int Width() const;
  void SetWidth(int Value);
  bool Visible() const;
  void SetVisible(bool Value);
  // Unless set, the field's display label (or the field name).
  QString TitleCaption() const;
  void SetTitleCaption(const QString& Value);
  TAlignment Alignment() const;
  void SetAlignment(TAlignment Value);
  // Unless set, the grid's colour.
  TColor Color() const;
  void SetColor(TColor Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);

 private:
  friend class TDBGridColumns;
  void Changed();

  TDBGridColumns& FOwner;
  QString FFieldName;
  TField* FField = nullptr;
  int FWidth = -1;  // -1: not set
  int FVisible = -1;
  QString FTitleCaption;
  bool FTitleCaptionSet = false;
  int FAlignment = -1;
  TColor FColor = 0;
  bool FColorSet = false;
  bool FReadOnly = false;
};

class TDBGridColumns {
 public:
  TDBGridColumns() = default;
  TDBGridColumns(const TDBGridColumns&) = delete;
  TDBGridColumns& operator=(const TDBGridColumns&) = delete;

  TDBColumnsState State() const { return FState; }
  // Back to default columns (made from the dataset), or customized with the
  // columns there are now.
  void SetState(TDBColumnsState Value);
  int Count() const { return static_cast<int>(FItems.size()); }
  TDBGridColumn& operator[](int Index) const { return *FItems[static_cast<size_t>(Index)]; }
  // A new column at the end; the columns become customized.
  TDBGridColumn& Add();
  void Clear();
  // Moves a column to another place; the others shift.
  void Move(int From, int To);
  int IndexOf(const TDBGridColumn* Column) const;

  // The dataset whose fields the columns show (nullptr while closed): binds
  // each column to its field and, for default columns, makes them afresh.
  void Bind(TDataSet* DataSet);
  TDataSet* DataSet() const { return FDataSet; }

  // How wide a column of a field is drawn without a width of its own, and the
  // grid's colour; set by the grid (the defaults are 64 pixels and the window
  // colour).
  std::function<int(const TDBGridColumn& Column)> DefaultWidth;
  TColor DefaultColor = clWindow;
  // Called after any change; Layout is true when columns came, went or moved
  // or a field changed, false when only a shown property changed.
  std::function<void(bool Layout)> OnChanged;

  // Changes made inside one update are told once, at its end.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();

 private:
  friend class TDBGridColumn;
  void Changed(bool Layout);

  std::vector<std::unique_ptr<TDBGridColumn>> FItems;
  TDBColumnsState FState = TDBColumnsState::csDefault;
  TDataSet* FDataSet = nullptr;
  int FUpdateCount = 0;
  bool FPending = false;
  bool FPendingLayout = false;
};

}  // namespace kelvor::platform
