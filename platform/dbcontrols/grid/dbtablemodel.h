// TDBTableModel: a dataset, through a data source, as a table model for Qt's
// item views. The model's rows are the records in the dataset's buffer ring:
// a window of RowWindow() records around the current one, which the dataset
// fetches as it moves. A view shows that window and moves the dataset to
// scroll (a 100,000-record table opens with one window's records read), the
// form library's way; the current record is always one of the rows.
//
// Reading a cell makes its row the active record for the moment of the
// read, so every field (calculated and lookup ones too) gives that record's
// value. The columns are the grid's columns (dbgridcolumns.h).
//
// Two things the dataset asks of a view must happen in line, because they
// may raise and stop a post: writing the text of an open cell editor into its
// field (OnUpdateData) and taking the focus for a field (OnFocusColumn).
#pragma once

#include <functional>
#include <memory>

#include <QAbstractTableModel>

#include "platform/dbcontrols/grid/dbgridcolumns.h"

namespace kelvor::platform {

class TDataLink;
class TDataSet;
class TDataSource;

class TDBTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Roles beyond Qt's: the record number of a row's record (0 when unknown).
  static constexpr int RecNoRole = Qt::UserRole + 1;

  explicit TDBTableModel(QObject* Parent = nullptr);
  ~TDBTableModel() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  // The dataset while it is open (and its source enabled); nullptr otherwise.
  TDataSet* DataSet() const;
  TDataLink& DataLink() const;
  TDBGridColumns& Columns() { return FColumns; }
  const TDBGridColumns& Columns() const { return FColumns; }

  // How many records the model shows at most (at least 1).
  int RowWindow() const;
  void SetRowWindow(int Rows);
  // The current record's row; -1 while the dataset is closed or empty.
  int ActiveRow() const;
  // The dataset is editing or inserting (and the source lets controls edit).
  bool Editing() const;

  // Runs Action with row Row's record as the active one, and puts the
  // current record back after it, also when Action raises.
  void WithRow(int Row, const std::function<void()>& Action) const;
  // Writes Text into a column's field of the current record, putting the
  // dataset into edit state first; raises what the field or dataset raises.
  // False when the dataset may not be edited.
  bool SetFieldText(int Column, const QString& Text);

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  // Only the current record's row takes new values; a value the field
  // refuses is shown through the application's handler and gives false.
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;

  std::function<void()> OnUpdateData;
  std::function<bool(int Column)> OnFocusColumn;

 signals:
  // After every change of the records shown or of the current record.
  void activeRowChanged(int Row);
  void editingChanged(bool Editing);
  // The columns came, went, moved or changed a shown property.
  void columnsChanged();
  void activeChanged(bool Active);

 private:
  class TGridDataLink;
  friend class TGridDataLink;
  void LinkActiveChanged();
  void RecordsChanged();
  void RecordChanged(TField* Field);
  void LayoutChanged();
  void ColumnsChanged(bool Layout);

  TDBGridColumns FColumns;
  std::unique_ptr<TGridDataLink> FDataLink;
  int FRows = 0;  // rows the views were told of
  bool FResetting = false;
};

}  // namespace kelvor::platform
