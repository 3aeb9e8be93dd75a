// The dataset as a table model.
#include "platform/dbcontrols/grid/dbtablemodel.h"

#include "platform/data/core/exceptions.h"
#include "platform/data/db/dataset.h"
#include "platform/data/db/datasource.h"
#include "platform/data/db/field.h"
#include "platform/dbcontrols/links/qtvalues.h"

namespace kelvor::platform {

// The model's view of its dataset.
class TDBTableModel::TGridDataLink final : public TDataLink {
 public:
  explicit TGridDataLink(TDBTableModel& Model) : FModel(Model) {}

 protected:
  void ActiveChanged() override { FModel.LinkActiveChanged(); }
  void DataSetChanged() override { FModel.RecordsChanged(); }
  // The distance is ignored: after a scroll any row of the window may show another record, so all
  // of them are refreshed.
  void DataSetScrolled(int) override { FModel.RecordsChanged(); }
  void LayoutChanged() override { FModel.LayoutChanged(); }
  void RecordChanged(TField* Field) override { FModel.RecordChanged(Field); }
  void EditingChanged() override { emit FModel.editingChanged(Editing()); }
  void UpdateData() override {
    if (FModel.OnUpdateData) FModel.OnUpdateData();
  }
  void FocusControl(TField** Field) override {
    // Clearing *Field reports that the focus was taken. If OnFocusColumn declines a column, the
    // search goes on, since another column may show the same field.
    if (*Field == nullptr || !FModel.OnFocusColumn) return;
    for (int i = 0; i < FModel.FColumns.Count(); ++i)
      if (FModel.FColumns[i].Field() == *Field && FModel.OnFocusColumn(i)) {
        *Field = nullptr;
        return;
      }
  }

 private:
  TDBTableModel& FModel;
};

TDBTableModel::TDBTableModel(QObject* Parent)
    : QAbstractTableModel(Parent), FDataLink(std::make_unique<TGridDataLink>(*this)) {
  FColumns.OnChanged = [this](bool Layout) { ColumnsChanged(Layout); };
}

TDBTableModel::~TDBTableModel() {
  // The callback goes first and the link second, while the model is still whole, so nothing they
  // report during teardown reaches members already destroyed.
  FColumns.OnChanged = nullptr;
  FDataLink.reset();
}

TDataSource* TDBTableModel::DataSource() const { return FDataLink->DataSource(); }

void TDBTableModel::SetDataSource(TDataSource* Value) {
  if (Value == DataSource()) return;
  FDataLink->SetDataSource(Value);
  LinkActiveChanged();
}

// An inactive link gives nullptr even if it has a dataset; data, flags and Bind rely on this to
// treat a closed dataset as none.
TDataSet* TDBTableModel::DataSet() const { return FDataLink->Active() ? FDataLink->DataSet() : nullptr; }

TDataLink& TDBTableModel::DataLink() const { return *FDataLink; }

int TDBTableModel::RowWindow() const { return FDataLink->BufferCount(); }

void TDBTableModel::SetRowWindow(int Rows) {
  if (Rows < 1) Rows = 1;
  if (Rows == FDataLink->BufferCount()) return;
  // A larger window fetches records at once; the views learn of them here.
  FDataLink->SetBufferCount(Rows);
  RecordsChanged();
}

int TDBTableModel::ActiveRow() const {
  // An empty dataset is tested apart, because the link's active record would otherwise be taken
  // for a real row.
  if (!FDataLink->Active() || FDataLink->RecordCount() == 0) return -1;
  return FDataLink->ActiveRecord();
}

bool TDBTableModel::Editing() const { return FDataLink->Editing(); }

void TDBTableModel::WithRow(int Row, const std::function<void()>& Action) const {
  TDataLink& link = *FDataLink;
  const int saved = link.ActiveRecord();
  // This moves the link's shared active record, although the method is const. Saved is a position
  // in the window, not a record, so Action must not scroll the dataset, or the restored row would
  // name another record. Nested calls unwind correctly, each restoring what it found.
  link.SetActiveRecord(Row);
  try {
    Action();
  } catch (...) {
    link.SetActiveRecord(saved);
    throw;
  }
  link.SetActiveRecord(saved);
}

bool TDBTableModel::SetFieldText(int Column, const QString& Text) {
  if (Column < 0 || Column >= FColumns.Count()) return false;
  TField* field = FColumns[Column].Field();
  if (field == nullptr || !FDataLink->Edit()) return false;
  field = FColumns[Column].Field();  // the edit may have rebound the fields
  if (field == nullptr) return false;
  field->SetText(Text);
  return true;
}

// FRows is returned rather than the link's live count, because Qt views require the count to
// change only between the begin and end notifications.
int TDBTableModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : FRows; }

int TDBTableModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : FColumns.Count(); }

QVariant TDBTableModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= FRows || Index.column() >= FColumns.Count() || DataSet() == nullptr)
    return QVariant();
  const TDBGridColumn& column = FColumns[Index.column()];
  switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case RecNoRole: {
      QVariant value;
      // Views call this while painting, so an exception from a field goes to the application's
      // handler and the cell comes out as an empty value.
      RunGuarded([&] {
        WithRow(Index.row(), [&] {
          if (Role == RecNoRole) value = DataSet()->RecNo();
          else if (column.Field() != nullptr)
            value = Role == Qt::DisplayRole ? column.Field()->DisplayText() : column.Field()->Text();
        });
      });
      return value;
    }
    case Qt::TextAlignmentRole:
      // Alignment belongs to the column, so the active record need not be moved for it.
      return QVariant::fromValue(ToQtAlignment(column.Alignment()) | Qt::AlignVCenter);
    default: return QVariant();
  }
}

QVariant TDBTableModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Section < 0 || Section >= FColumns.Count()) return QVariant();
  if (Role == Qt::DisplayRole) return FColumns[Section].TitleCaption();
  return QVariant();
}

Qt::ItemFlags TDBTableModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const TDataSet* ds = DataSet();
  const TField* field = Index.column() < FColumns.Count() ? FColumns[Index.column()].Field() : nullptr;
  // Editability is judged by column, field, link and dataset, not by row; setData is what turns
  // away rows other than the current one.
  if (ds != nullptr && field != nullptr && !FDataLink->ReadOnly() && !FColumns[Index.column()].ReadOnly() &&
      !field->ReadOnly() && ds->CanModify())
    flags |= Qt::ItemIsEditable;
  return flags;
}

bool TDBTableModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (Role != Qt::EditRole || !Index.isValid() || Index.row() != ActiveRow()) return false;
  bool written = false;
  // If the field raises, written is still false, so the delegate keeps the typed text as modified.
  RunGuarded([&] { written = SetFieldText(Index.column(), Value.toString()); });
  return written;
}

void TDBTableModel::LinkActiveChanged() {
  beginResetModel();
  // Bind ends in Changed(true), which would reach ColumnsChanged and open a second reset inside
  // this one.
  FColumns.OnChanged = nullptr;  // one reset for the whole change
  FColumns.Bind(DataSet());
  FColumns.OnChanged = [this](bool Layout) { ColumnsChanged(Layout); };
  // Set inside the reset, together with the columns, so that views see both new counts at once.
  // The signals follow endResetModel, when listeners can query the model.
  FRows = FDataLink->Active() ? FDataLink->RecordCount() : 0;
  endResetModel();
  emit columnsChanged();
  emit activeChanged(DataSet() != nullptr);
  emit activeRowChanged(ActiveRow());
}

void TDBTableModel::LayoutChanged() { LinkActiveChanged(); }

void TDBTableModel::RecordsChanged() {
  const int rows = FDataLink->Active() ? FDataLink->RecordCount() : 0;
  if (rows > FRows) {
    // Rows are added or removed at the end, whichever records moved, since a row is just a place
    // in the window. Growing from 5 to 8 inserts rows 5 to 7, and shrinking from 8 to 5 removes
    // the same ones. The dataChanged below then refreshes the contents.
    beginInsertRows(QModelIndex(), FRows, rows - 1);
    FRows = rows;
    endInsertRows();
  } else if (rows < FRows) {
    beginRemoveRows(QModelIndex(), rows, FRows - 1);
    FRows = rows;
    endRemoveRows();
  }
  if (FRows > 0 && FColumns.Count() > 0) emit dataChanged(index(0, 0), index(FRows - 1, FColumns.Count() - 1));
  // The vertical header is the indicator column, whose marks change with the current record.
  if (FRows > 0) emit headerDataChanged(Qt::Vertical, 0, FRows - 1);
  emit activeRowChanged(ActiveRow());
}

void TDBTableModel::RecordChanged(TField* Field) {
  const int row = ActiveRow();
  // The active row can lie outside the rows the views know of, for instance after an insert not
  // yet announced; RecordsChanged brings the count up to date first.
  if (row < 0 || row >= FRows || FColumns.Count() == 0) {
    RecordsChanged();
    return;
  }
  // The range starts as the whole row, which is what a null Field, or one that no column shows,
  // leaves in place.
  int first = 0, last = FColumns.Count() - 1;
  if (Field != nullptr) {
    for (int i = 0; i < FColumns.Count(); ++i)
      if (FColumns[i].Field() == Field) first = last = i;
  }
  emit dataChanged(index(row, first), index(row, last));
  emit headerDataChanged(Qt::Vertical, row, row);
}

void TDBTableModel::ColumnsChanged(bool Layout) {
  if (Layout) {
    // A reset makes the views ask again for the column count and drop the indexes they hold, which
    // a plain dataChanged would not do.
    beginResetModel();
    endResetModel();
  } else if (FColumns.Count() > 0) {
    emit headerDataChanged(Qt::Horizontal, 0, FColumns.Count() - 1);
    // Alignment comes through data(), so the cells are refreshed along with the titles.
    if (FRows > 0) emit dataChanged(index(0, 0), index(FRows - 1, FColumns.Count() - 1));
  }
  emit columnsChanged();
}

}  // namespace kelvor::platform
