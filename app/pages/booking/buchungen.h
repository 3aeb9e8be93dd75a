// TfrmBuchungen: the booking page. Its frame is a main panel (centred in the
// page, or filling it) with a title bar and three tabs: "Planer Tag", the
// resource list with its quick finder beside the multi-day planner
// DBPlannerMD (several days of the resource selected in the list);
// "Planer Ressource", a month calendar beside the multi-resource planner
// DBPlannerMR (one day, one column per resource); and "Buchungen", the list
// of all bookings with its quick finder and a delete button. Each tab has a
// switch that shows only the logged-in user's bookings; a list's switch and
// its quick finder exclude each other. Both planners are fed by day sources
// over the data module's booking tables.
//
// The page carries a booking from the planner into the table "Buchungen": a
// new booking is written whole by one parameterised INSERT after the user
// and clash checks, inside one checked write (TCheckedWrite), and every later
// write of an item (move, resize, copy, in-place edit, editor) posts through
// the booking table, whose before-post rule judges the rights, the owner and
// the clash in a checked write of its own. Before any write of an existing
// item's row the user must still exist. A refused write puts the item back
// as its row is; a refused new booking leaves neither row nor item.
//
// The page is a plain widget: the main window puts it into its page area
// and calls FormActivate when the page becomes the active one. Each planner
// has an item editor (opened by double click or "Bearbeiten") and a settings
// pop-up, opened and closed again by the icon above the planner. The view
// settings are read from the parameter file when the page shows and written
// back when it closes, the lists' columns likewise in the grid layout file.
#pragma once

#include <memory>

#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "platform/dbcontrols/controls/dbnavigator.h"
#include "platform/planner/source/daysource.h"
#include "platform/planner/view/planner.h"

class QMenu;
class QAction;
class QCalendarWidget;
class QLabel;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QToolButton;

namespace kelvor::platform {
class TDBGridColumn;
}  // namespace kelvor::platform

namespace quib {

class TGradPanel;
class TMPVTable;
class TMyRXDBGrid;
class TPlannerPopup;
class TQuickFinder;
class TSimpleItemEditor;

class TfrmBuchungen : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmBuchungen(QWidget* Parent = nullptr);
  ~TfrmBuchungen() override;

  // --- Components ----------------------------------------------------------
  // The frame: the main panel, its title bar and the tabs.
  QWidget* Panel1 = nullptr;
  TGradPanel* GradPanel1 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QToolButton* Image2 = nullptr;  // to the login page
  QToolButton* Image3 = nullptr;  // the main panel fills the page, or not
  QScrollArea* ScrollBox1 = nullptr;
  QTabWidget* PageControl1;
  QWidget* tabMultiDay;
  QWidget* tabMultiResso;
  QWidget* tabData;
  // The multi-day tab's resource list column.
  QWidget* Panel4 = nullptr;
  QSplitter* Splitter1 = nullptr;
  QLabel* Label2 = nullptr;
  QToolButton* imToggleOff = nullptr;
  QToolButton* imToggleON = nullptr;
  QToolButton* Image4 = nullptr;  // widens the column
  QToolButton* Image5 = nullptr;  // narrows it again
  kelvor::platform::TDBNavigator* DBNavigator2 = nullptr;
  TQuickFinder* Quickfinder1 = nullptr;
  TMyRXDBGrid* gdResso = nullptr;
  // The multi-resource tab's switch and calendar.
  QLabel* Label3 = nullptr;
  QToolButton* imToggleOffMR = nullptr;
  QToolButton* imToggleOnMR = nullptr;
  QCalendarWidget* MonthCalendar1 = nullptr;
  // The booking list's tab.
  QLabel* Label4 = nullptr;
  QToolButton* imToggleOffData = nullptr;
  QToolButton* imToggleOnData = nullptr;
  kelvor::platform::TDBNavigator* DBNavigator1 = nullptr;
  TQuickFinder* Quickfinder = nullptr;
  TMyRXDBGrid* gdBuchungen = nullptr;
  QLabel* hlbInsertHint;
  QLabel* HTMLabel1;
  kelvor::platform::TPlanner* DBPlannerMD;
  kelvor::platform::TPlanner* DBPlannerMR;
  kelvor::platform::TDBDaySource DBDaySourceMD{nullptr};
  kelvor::platform::TDBDaySource DBDaySourceMR{nullptr};
  QMenu* PopupMenuMD;
  QMenu* PopupMenuMR;
  QAction* Edit1;
  QAction* Edit1MR;
  // The settings icons of the two planners.
  QToolButton* imHamburger1;
  QToolButton* imHamburgerMR;
  // The item editors of the two planners' items (none until the editors are set).
  kelvor::platform::TPlannerItemEditor* SimpleItemEditor1 = nullptr;
  kelvor::platform::TPlannerItemEditor* SimpleItemEditor2 = nullptr;

  // Whether a settings pop-up was opened from its planner's icon.
  bool FMenuIsClickedOpen = false;
  bool FMenuMRIsClickedOpen = false;

  // --- Public methods --------------------------------------------------------
  // The multi-day planner's header captions: the days as "DDD dd/mm/yyyy".
  void UpdateHeadersMD();
  // The multi-day planner's caption title: the selected resource.
  void UpdateCaption();
  // Margins, header, footer, job name and orientation of a planner's printout.
  void SetPrintSettings(kelvor::platform::TPlanner& APlanner);
  // The booking table behind a planner of this page.
  TMPVTable& BookingTable(const kelvor::platform::TPlannerModel& Planner) const;
  // The calendar of the multi-resource tab chose a day (shown there too).
  void MonthCalendar1Click(double Date);
  // The page became the active one: the resource lists read again as stored
  // (other workstations' changes included), resources counted, both planners
  // reloaded.
  Q_INVOKABLE void FormActivate();
  // Before an item editor shows: the owner check (a refusal aborts the
  // edit). EditorOrigin is where the 412 x 274 editor stands centred over the
  // planner, in screen coordinates.
  void SimpleItemEditorBeforeEditShow(kelvor::platform::TPlannerItemEditor& Sender,
                                      kelvor::platform::TPlannerItem& Item);
  static QPoint EditorOrigin(const kelvor::platform::TPlanner& Planner);
  // Hooks the program's settings pop-ups (when they exist) to the planners.
  void ConnectPopups();
  // The settings icons: open the planner's pop-up below the icon, or close
  // the one they opened.
  void imHamburger1Click();
  void imHamburgerMRClick();

  // --- The frame ------------------------------------------------------------
  // The main panel centred in the page at its designed size (at most the
  // page's), or over the whole page while it is aligned to it.
  void CenterMainPanel();
  bool Panel1Aligned() const { return FPanel1Aligned; }
  void Image2Click();
  void Image3Click();
  void Image4Click();
  void Image5Click();
  // The tabs: the multi-day planner, the multi-resource planner, the list.
  static constexpr int kDayTab = 0;
  static constexpr int kResourceTab = 1;
  static constexpr int kListTab = 2;
  void PageControl1Change();
  // Reads the booking list anew: its tab has come up.
  void ShowBookingList();
  // Opens the booking list, its statement kept prepared.
  void OpenBookingList();

  // --- Own bookings only ----------------------------------------------------
  void imToggleOffClick();
  void imToggleONClick();
  void imToggleOffMRClick();
  void imToggleOnMRClick();
  void imToggleOffDataClick();
  void imToggleOnDataClick();

  // --- The resource list ----------------------------------------------------
  void Quickfinder1Change();
  void gdRessoTitleClick(kelvor::platform::TDBGridColumn* Column);
  // The multi-day planner reloaded from the bookings as stored now.
  void ShowStoredBookingsMD();

  // --- The booking list -----------------------------------------------------
  // The list's finder searches once typing pauses (kListSearchPause), not
  // at every key; a key that changes the finder while the search reads the
  // list ends that reading, and the search starts again after the pause.
  // Emptying the finder shows every booking at once.
  static constexpr int kListSearchPause = 300;  // milliseconds
  QTimer ListSearchTimer;
  void QuickfinderChange();
  // The finder's search applied to the list (the timer's end).
  void ApplyListSearch();
  void gdBuchungenTitleClick(kelvor::platform::TDBGridColumn* Column);
  // The list's delete button: the owner check, the question, the delete by
  // statement; the navigator's own delete never runs.
  void DBNavigator1BeforeAction(kelvor::platform::TNavigateBtn Button);

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // The frame around the planner areas, the lists, switches and calendar.
  void BuildFrame(QWidget* PlannerAreaMD, QWidget* PlannerAreaMR);
  QWidget* BuildResourceColumn();
  QWidget* BuildCalendarColumn();
  void BuildDataTab();
  // The lists' columns, their stored layouts and the finders' first fields.
  void SetUpLists();
  void ApplyOwnFilterMD();
  void ApplyOwnFilterMR();
  void ApplyOwnFilterList();
  void SetUpPlanner(kelvor::platform::TPlanner& Planner, QMenu* Popup);
  void SetUpDaySource(kelvor::platform::TDBDaySource& Source);
  kelvor::platform::TDBDaySource& DaySourceOf(const kelvor::platform::TPlannerModel& Planner);
  void FormShow();
  void FormClose();
  // Reads (Save false) or writes the planners' view settings.
  void LoadSaveViewSettings(bool Save);
  void TogglePopup(TPlannerPopup* Popup, QToolButton* Icon, bool& IsClickedOpen);
  // The item editor of a planner, set up for this page's bookings.
  std::unique_ptr<TSimpleItemEditor> MakeItemEditor();

  // Handlers of the planners and their day sources.
  void DBPlannerMDItemInsert(kelvor::platform::TPlannerModel& Sender);
  void DBDaySourceInsertItem(kelvor::platform::TDBDaySource& Sender, kelvor::platform::TPlannerItem& Item);
  void DBDaySourceFieldsToItem(kelvor::platform::TDBDaySource& Sender, kelvor::platform::TFields& Fields,
                               kelvor::platform::TPlannerItem& Item);
  void DBDaySourceMDItemToFields(kelvor::platform::TFields& Fields, kelvor::platform::TPlannerItem& Item);
  void DBPlannerMDDragDropCell(kelvor::platform::TPlannerModel& Sender, kelvor::platform::TPlannerItem* Source,
                               int X, int Y);
  void DBPlannerItemDelete(kelvor::platform::TPlannerModel& Sender, kelvor::platform::TPlannerItem& Item);
  void DBPlannerMDItemControlEditDone(kelvor::platform::TPlannerItem& Item);
  void DBPlannerMDItemBalloon(kelvor::platform::TPlannerItem& Item, kelvor::platform::TBalloon& Balloon);
  void DBDaySourceMRResourceChange();
  void EditPopupItem(kelvor::platform::TPlanner& Planner);

  // Makes a new booking over the planner's selection: the source's insert
  // handler writes its row; a booking the clash check refuses leaves none.
  void NewBookingAtSelection(kelvor::platform::TPlannerModel& Planner);
  // Whether the user lacks the right to the current booking of the
  // planner's table, judged by the stored user row (Tdm::CheckBookingRight):
  // the own booking, or anyone's for an administrator. The reason is shown.
  bool RefuseForeign(const kelvor::platform::TPlannerModel& Planner, const QString& Warning) const;
  void ScrollToActiveHours(kelvor::platform::TPlanner& APlanner);
  QString OwnerName(int BenutzerID) const;

  // The dragged booking a copy's row takes its title, notes and colour
  // from; no source for a booking made from the selection.
  struct TCopy {
    const kelvor::platform::TPlannerItem* Source = nullptr;
    QString Title;
  };
  TCopy FCopy;
  // The title the item editor gave an item, written with its next write.
  const kelvor::platform::TPlannerItem* FEditedTitleItem = nullptr;
  QString FEditedTitle;
  // Whether the page was shown once (the view settings are read then).
  bool FShown = false;
  // Whether the page's main panel fills the page (kept for the view settings).
  bool FPanel1Aligned = false;
  // The list is being read with the finder's keys let through (see
  // OpenBookingList); a key that changed the finder meanwhile ends it.
  bool FListReading = false;
  bool FListReadingStopped = false;
  // The booking list's column layout was taken from the layout file: at its
  // first reading (a grid knows its columns' widths from their fields).
  bool FListLayoutTaken = false;
  // Set at creation, not used otherwise.
  int FScrollOffset = 0;
  std::unique_ptr<TSimpleItemEditor> FItemEditor1;
  std::unique_ptr<TSimpleItemEditor> FItemEditor2;
};

// The booking page while it exists.
extern TfrmBuchungen* frmBuchungen;

}  // namespace quib
