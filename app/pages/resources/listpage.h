// TListPage: the frame the administrators' pages share (resources, users).
// A panel centred in the page (or filling it, stored per page in the
// parameter file) with a title band, an upper half listing the page's master
// table in a grid beside the data-aware edits of its current row, with a
// navigator, a quick finder and a pop-up menu, and a lower half with the
// current row's booking history, its navigator and finder. A click on a
// column title makes that column's field the finder's search field.
//
// The master table's handlers in the data module do the work behind the
// page: the question before a delete, the cascade of the bookings in one
// transaction, the refreshes and the quick-finder filters. The main window
// calls FormActivate when the page comes to the front; closing the page
// stores the grid layouts and closes the history.
#pragma once

#include <functional>
#include <initializer_list>
#include <utility>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "platform/dbcontrols/controls/dbnavigator.h"

class QAction;
class QFrame;
class QGridLayout;
class QLabel;
class QMenu;
class QToolButton;

namespace kelvor::platform {
class TDataSource;
class TDBGridColumn;
}  // namespace kelvor::platform

namespace kelvor::components {
class TKELVORQuery;
}

namespace quib {

class TGradPanel;
class TMPVTable;
class TPageScroll;
class TMyRXDBGrid;
class TQuickFinder;
struct TQfVars;

// The lines of a list file (.cbx: one entry a line, Windows-1252); a file
// that is missing or cannot be read is an empty list.
QStringList ReadListFile(const QString& FileName);

// One column of a page grid: field, width (-1: the grid's choice) and title
// (empty: the field's label).
struct TPageColumn {
  const char* FieldName;
  int Width = -1;
  const char* Title = nullptr;
};

class TListPage : public QWidget {
  Q_OBJECT

 public:
  ~TListPage() override;

  // Brings the page up to what is stored, other workstations' changes
  // included: the master list read again (the history, linked to its
  // record, with it) or, while a record of it is being edited, the history
  // alone, prepared when it is not and opened afresh. The first activation,
  // which follows the page's making (that read both), keeps them.
  Q_INVOKABLE void FormActivate();
  // The panel fills the page or, when it does already, is centred again.
  void Image3Click();
  // The page's pop-up menu at the mouse, moved left by the page's shift.
  void Image4Click();
  // A click on a title of the master grid: the history's finder emptied, a
  // moment's wait, then the master finder emptied and set to search the
  // column's field, focused.
  void gdMasterTitleClick(kelvor::platform::TDBGridColumn* Column);
  // A click on a title of the history: its finder set to the column, focused.
  void gdBuchungenTitleClick(kelvor::platform::TDBGridColumn* Column);
  bool PanelFillsPage() const { return FPanelFillsPage; }

  QFrame* Panel1;
  TGradPanel* GradPanel1;
  QLabel* Label1;
  QToolButton* Image3;
  QWidget* Panel2;
  QLabel* Label6;
  QToolButton* Image4;
  TMyRXDBGrid* gdMaster;  // gdResso or gdUser
  kelvor::platform::TDBNavigator* DBNavigator1;
  TQuickFinder* Quickfinder1;
  QWidget* Panel3;
  QLabel* Label7;
  TMyRXDBGrid* gdBuchungen;
  kelvor::platform::TDBNavigator* DBNavigator2;
  TQuickFinder* Quickfinder2;
  QMenu* PopupMenu1;

 protected:
  struct TSetup {
    QString Name;            // component name of the page
    QString Caption;         // title band and page caption
    QString StorageSection;  // section of the parameter file
    QString MasterGrid;      // name of the master grid
    TMPVTable* Master;
    kelvor::platform::TDataSource* MasterSource;
    kelvor::components::TKELVORQuery* History;
    kelvor::platform::TDataSource* HistorySource;
    TQfVars* MasterFinder;
    TQfVars* HistoryFinder;
    QString MasterFinderField;  // also the finder's text hint
    int MenuShift;              // pixels the pop-up menu opens left of the mouse
  };
  TListPage(const TSetup& Setup, QWidget* Parent);

  // A data-aware edit of type T (made with Args) named Name on the master's
  // field Field, under the edits there are, with the label Caption.
  template <class T, class... TArgs>
  T* AddEdit(const char* Name, const char* Field, const QString& Caption, TArgs&&... Args) {
    auto* edit = new T(std::forward<TArgs>(Args)..., Panel2);
    edit->setObjectName(QString::fromLatin1(Name));
    edit->SetDataSource(FSetup.MasterSource);
    edit->SetDataField(QString::fromLatin1(Field));
    AddEditRow(Caption, edit);
    return edit;
  }
  // An entry of the pop-up menu that runs Handler.
  QAction* AddMenuItem(const char* Name, const QString& Caption, std::function<void()> Handler);
  static void AddColumns(TMyRXDBGrid* Grid, std::initializer_list<TPageColumn> Columns);
  // The rest of the creation once the page has its columns and edits: the
  // master list read as stored, the history opened, the grid layouts
  // restored from the layout file.
  void FinishCreate();
  // The first edit, focused before a record is added.
  QWidget* FFirstEdit = nullptr;
  TMPVTable& Master() const { return *FSetup.Master; }

  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void AddEditRow(const QString& Caption, QWidget* Edit);
  void CenterMainPanel();
  void FinderChange(TQuickFinder* Finder);
  // The master table stays open between the pages' visits (the data module
  // opens it once): what it shows is read again, in place, unless a record
  // of it is being edited. True when it was read.
  bool RefreshMaster();
  void DBNavigator1BeforeAction(kelvor::platform::TNavigateBtn Button);

  TSetup FSetup;
  TPageScroll* FScroll;
  QGridLayout* FEditFields;
  int FEditRows = 0;
  bool FPanelFillsPage = false;
  // The page's making read the history and no activation came since.
  bool FHistoryCurrent = false;
};

}  // namespace quib
