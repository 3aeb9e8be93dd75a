// The booking page's frame: the main panel with its title bar and tabs, the
// switches that show only the user's own bookings, the resource list beside
// the multi-day planner, the calendar of the multi-resource planner and the
// booking list with its quick finder and delete button.
#include <algorithm>

#include <QApplication>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/common/appglobals.h"
#include "app/common/dialogs.h"
#include "app/common/german.h"
#include "app/common/gridlayout.h"
#include "app/common/typingduringwork.h"
#include "app/controls/gradpanel.h"
#include "app/controls/myrxdbgrid.h"
#include "app/controls/quickfinder.h"
#include "app/data/datamodule.h"
#include "app/pages/booking/buchungen.h"
#include "app/shell/look.h"
#include "app/shell/mainform.h"
#include "platform/base/controls.h"
#include "platform/data/core/exceptions.h"
#include "platform/dbcontrols/links/qtvalues.h"

namespace quib {

namespace kp = kelvor::platform;
namespace kc = kelvor::components;

namespace {

// The main panel's designed size; it never grows past the page.
constexpr int kPanel1Width = 1180;
constexpr int kPanel1Height = 720;
// The resource list column, narrow and wide.
constexpr int kPanel4Narrow = 294;
constexpr int kPanel4Wide = 500;
// The planner keeps at least this much beside the resource list.
constexpr int kSplitterMinSize = 300;
constexpr QSize kToggleSize(40, 20);

// A switch's picture: a grey track with the knob on the left, or a green
// one with the knob on the right.
QIcon TogglePicture(bool On) {
  QPixmap pixmap(kToggleSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track(1, 2, kToggleSize.width() - 2, kToggleSize.height() - 4);
  painter.setPen(QPen(On ? QColor(0x2E, 0x8B, 0x57) : QColor(0x90, 0x90, 0x90), 1));
  painter.setBrush(On ? QColor(0x3C, 0xB3, 0x71) : QColor(0xC8, 0xC8, 0xC8));
  painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const qreal knob = track.height() - 4;
  const qreal left = On ? track.right() - 2 - knob : track.left() + 2;
  painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
  painter.setBrush(Qt::white);
  painter.drawEllipse(QRectF(left, track.top() + 2, knob, knob));
  return QIcon(pixmap);
}

QToolButton* ImageButton(QWidget* Parent, const QString& Name, const QIcon& Icon, QSize Size, const QString& Hint) {
  auto* button = new QToolButton(Parent);
  button->setObjectName(Name);
  button->setIcon(Icon);
  button->setIconSize(Size);
  button->setAutoRaise(true);
  button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
  button->setFixedSize(Size);
  button->setCursor(Qt::PointingHandCursor);
  kp::SetHint(button, Hint);
  return button;
}

// A switch: the switched-off image, and over it at the same place the
// switched-on one, hidden while the switch is off. The caption stands left.
QHBoxLayout* OwnBookingsSwitch(QWidget* Parent, QLabel*& Caption, QToolButton*& Off, QToolButton*& On,
                               const QString& CaptionName, const QString& OffName, const QString& OnName) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  Caption = new QLabel(QStringLiteral("Nur eigene Buchungen zeigen"), Parent);
  Caption->setObjectName(CaptionName);
  auto* holder = new QWidget(Parent);
  holder->setFixedSize(kToggleSize);
  const QString hint = QStringLiteral("|Nur Buchungen vom angemeldeten Benutzer");
  Off = ImageButton(holder, OffName, TogglePicture(false), kToggleSize, hint);
  On = ImageButton(holder, OnName, TogglePicture(true), kToggleSize, hint);
  On->raise();
  On->hide();
  row->addWidget(Caption);
  row->addWidget(holder);
  row->addStretch(1);
  return row;
}

kp::TNavButtonSet NavigatorButtons(bool WithDelete) {
  kp::TNavButtonSet buttons{kp::TNavigateBtn::nbFirst, kp::TNavigateBtn::nbPrior, kp::TNavigateBtn::nbNext,
                            kp::TNavigateBtn::nbLast, kp::TNavigateBtn::nbRefresh};
  if (WithDelete) buttons.Include(kp::TNavigateBtn::nbDelete);
  return buttons;
}

void AddColumn(TMyRXDBGrid* Grid, const QString& FieldName, int Width = -1, const QString& Title = QString()) {
  kp::TDBGridColumn& column = Grid->Columns().Add();
  column.SetFieldName(FieldName);
  if (Width >= 0) column.SetWidth(Width);
  if (!Title.isEmpty()) column.SetTitleCaption(Title);
}

// Sets or clears the own-bookings filter of a dataset.
void OwnBookingsFilter(kp::TDataSet& DataSet, bool On) {
  if (On) {
    DataSet.SetFilterText(QStringLiteral("BenutzerID=") + QString::number(AppGlobals.Benutzer.ID));
    DataSet.SetFiltered(true);
  } else {
    DataSet.SetFilterText(QString());
    DataSet.SetFiltered(false);
  }
}

void Reopen(kp::TDataSet& DataSet) {
  DataSet.Close();
  DataSet.Open();
}

// Chooses the field a finder searches by a click on a column title.
void ChooseFinderField(TQuickFinder* Finder, kp::TDBGridColumn* Column) {
  if (Column == nullptr) return;
  Finder->clear();
  Finder->SetFinderField(Column->FieldName());
  Finder->SetTextHint(Column->TitleCaption());
  Finder->setFocus();
}

}  // namespace

// --- Building ---------------------------------------------------------------------------

void TfrmBuchungen::BuildFrame(QWidget* PlannerAreaMD, QWidget* PlannerAreaMR) {
  SetBackground(this, AppGlobals.Color5);
  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  auto* column = new QVBoxLayout(Panel1);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  GradPanel1 = TitleBand(Panel1, QStringLiteral("GradPanel1"), 36, AppGlobals.Color4, kp::clWhite);
  GradPanel1->Gradient()->GradHorizontal = true;
  auto* band = new QHBoxLayout(GradPanel1);
  band->setContentsMargins(8, 0, 8, 0);
  Image1 = new QLabel(GradPanel1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(24, 24));
  Label1 = BandCaption(GradPanel1, QStringLiteral("Label1"), QStringLiteral("Buchungen"), 3);
  Image2 = ImageButton(GradPanel1, QStringLiteral("Image2"), style()->standardIcon(QStyle::SP_ArrowBack),
                       QSize(24, 24), QStringLiteral("Login|Wechselt zum Login"));
  Image3 = ImageButton(GradPanel1, QStringLiteral("Image3"), style()->standardIcon(QStyle::SP_TitleBarMaxButton),
                       QSize(24, 24), QStringLiteral("Klick|Maximieren/Minimieren"));
  band->addWidget(Image1);
  band->addWidget(Label1);
  band->addStretch(1);
  band->addWidget(Image2);
  band->addWidget(Image3);
  column->addWidget(GradPanel1);

  ScrollBox1 = new QScrollArea(Panel1);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  ScrollBox1->setWidgetResizable(true);
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  ScrollBox1->setWidget(PageControl1);
  // The scroll box shows the page's colour around and behind the tabs.
  SetBackground(ScrollBox1->viewport(), AppGlobals.Color5);
  SetBackground(PageControl1, AppGlobals.Color5);
  column->addWidget(ScrollBox1, 1);

  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  tabData->setObjectName(QStringLiteral("tabData"));
  PageControl1->addTab(tabMultiDay, QStringLiteral("Planer Tag"));
  PageControl1->addTab(tabMultiResso, QStringLiteral("Planer Ressource"));
  PageControl1->addTab(tabData, QStringLiteral("Buchungen"));

  // First tab: the resource list, the splitter, the multi-day planner.
  auto* dayRow = new QHBoxLayout(tabMultiDay);
  dayRow->setContentsMargins(4, 4, 4, 4);
  Splitter1 = new QSplitter(Qt::Horizontal, tabMultiDay);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setChildrenCollapsible(false);
  Splitter1->addWidget(BuildResourceColumn());
  PlannerAreaMD->setMinimumWidth(kSplitterMinSize);
  Splitter1->addWidget(PlannerAreaMD);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({kPanel4Narrow, kPanel1Width - kPanel4Narrow});
  dayRow->addWidget(Splitter1);

  // Second tab: the switch and the calendar, the multi-resource planner.
  auto* resourceRow = new QHBoxLayout(tabMultiResso);
  resourceRow->setContentsMargins(4, 4, 4, 4);
  resourceRow->addWidget(BuildCalendarColumn());
  resourceRow->addWidget(PlannerAreaMR, 1);

  BuildDataTab();

  connect(Image2, &QToolButton::clicked, this, [this] { Image2Click(); });
  connect(Image3, &QToolButton::clicked, this, [this] { Image3Click(); });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
}

QWidget* TfrmBuchungen::BuildResourceColumn() {
  Panel4 = new QWidget;
  Panel4->setObjectName(QStringLiteral("Panel4"));
  auto* column = new QVBoxLayout(Panel4);
  column->setContentsMargins(0, 0, 4, 0);
  QHBoxLayout* top = OwnBookingsSwitch(Panel4, Label2, imToggleOff, imToggleON, QStringLiteral("Label2"),
                                       QStringLiteral("imToggleOff"), QStringLiteral("imToggleON"));
  // Image5 stands over Image4 while the column is wide.
  auto* zoom = new QWidget(Panel4);
  zoom->setFixedSize(20, 20);
  Image4 = ImageButton(zoom, QStringLiteral("Image4"), style()->standardIcon(QStyle::SP_ArrowRight), QSize(20, 20),
                       QStringLiteral("|Ansicht vergrößern"));
  Image5 = ImageButton(zoom, QStringLiteral("Image5"), style()->standardIcon(QStyle::SP_ArrowLeft), QSize(20, 20),
                       QStringLiteral("|Ansicht verkleinern"));
  Image5->hide();
  top->addWidget(zoom);
  column->addLayout(top);

  DBNavigator2 = new kp::TDBNavigator(Panel4);
  DBNavigator2->setObjectName(QStringLiteral("DBNavigator2"));
  DBNavigator2->SetVisibleButtons(NavigatorButtons(false));
  DBNavigator2->SetDataSource(&dm->dsRessoBuch);
  column->addWidget(DBNavigator2, 0, Qt::AlignLeft);

  Quickfinder1 = new TQuickFinder(Panel4);
  Quickfinder1->setObjectName(QStringLiteral("Quickfinder1"));
  Quickfinder1->SetFinderField(QStringLiteral("Bezeichnung"));
  Quickfinder1->SetTextHint(QStringLiteral("Bezeichung"));
  Quickfinder1->SetButtonHint(QStringLiteral("Eintrag löschen (ESC)"));
  column->addWidget(Quickfinder1);

  gdResso = new TMyRXDBGrid(Panel4);
  gdResso->setObjectName(QStringLiteral("gdResso"));
  gdResso->SetHint(QStringLiteral("|Spaltenname klicken, um Suchfeld auszuwählen"));
  column->addWidget(gdResso, 1);

  connect(imToggleOff, &QToolButton::clicked, this, [this] { imToggleOffClick(); });
  connect(imToggleON, &QToolButton::clicked, this, [this] { imToggleONClick(); });
  connect(Image4, &QToolButton::clicked, this, [this] { Image4Click(); });
  connect(Image5, &QToolButton::clicked, this, [this] { Image5Click(); });
  connect(Quickfinder1, &QLineEdit::textChanged, this, [this] { Quickfinder1Change(); });
  connect(Quickfinder1, &TQuickFinder::escapeDown, Quickfinder1, &QLineEdit::clear);
  connect(Quickfinder1, &TQuickFinder::rightButtonClicked, Quickfinder1, &QLineEdit::clear);
  connect(gdResso, &kp::TDBGrid::titleClicked, this, [this](kp::TDBGridColumn* Column) { gdRessoTitleClick(Column); });
  // A click on a resource's row and the list's refresh show its bookings as
  // stored now, another workstation's new ones among them.
  connect(gdResso, &kp::TDBGrid::cellClicked, this, [this] { ShowStoredBookingsMD(); });
  connect(DBNavigator2, &kp::TDBNavigator::clicked, this, [this](kp::TNavigateBtn Button) {
    if (Button == kp::TNavigateBtn::nbRefresh) ShowStoredBookingsMD();
  });
  gdResso->installEventFilter(this);
  gdResso->viewport()->installEventFilter(this);
  return Panel4;
}

QWidget* TfrmBuchungen::BuildCalendarColumn() {
  auto* left = new QWidget;
  left->setObjectName(QStringLiteral("Panel5"));
  auto* column = new QVBoxLayout(left);
  column->setContentsMargins(0, 0, 6, 0);
  column->addLayout(OwnBookingsSwitch(left, Label3, imToggleOffMR, imToggleOnMR, QStringLiteral("Label3"),
                                      QStringLiteral("imToggleOffMR"), QStringLiteral("imToggleOnMR")));
  MonthCalendar1 = new QCalendarWidget(left);
  MonthCalendar1->setObjectName(QStringLiteral("MonthCalendar1"));
  GermanCalendar(MonthCalendar1);
  MonthCalendar1->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
  MonthCalendar1->setGridVisible(false);
  MonthCalendar1->setFixedSize(MonthCalendar1->sizeHint());
  column->addWidget(MonthCalendar1);
  column->addStretch(1);
  connect(imToggleOffMR, &QToolButton::clicked, this, [this] { imToggleOffMRClick(); });
  connect(imToggleOnMR, &QToolButton::clicked, this, [this] { imToggleOnMRClick(); });
  connect(MonthCalendar1, &QCalendarWidget::clicked, this,
          [this](QDate Date) { MonthCalendar1Click(kp::DateTimeToDayCount(Date.startOfDay())); });
  return left;
}

void TfrmBuchungen::BuildDataTab() {
  auto* column = new QVBoxLayout(tabData);
  column->setContentsMargins(6, 6, 6, 6);
  QHBoxLayout* top = OwnBookingsSwitch(tabData, Label4, imToggleOffData, imToggleOnData, QStringLiteral("Label4"),
                                       QStringLiteral("imToggleOffData"), QStringLiteral("imToggleOnData"));
  DBNavigator1 = new kp::TDBNavigator(tabData);
  DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
  DBNavigator1->SetVisibleButtons(NavigatorButtons(true));
  // The list is a read-only join: its delete is the page's own.
  DBNavigator1->SetHandledButtons(kp::TNavButtonSet{kp::TNavigateBtn::nbDelete});
  DBNavigator1->SetDataSource(&dm->dsQryBuchRessoUser);
  DBNavigator1->BeforeAction = [this](kp::TNavigateBtn Button) { DBNavigator1BeforeAction(Button); };
  Quickfinder = new TQuickFinder(tabData);
  Quickfinder->setObjectName(QStringLiteral("Quickfinder"));
  Quickfinder->SetFinderField(QStringLiteral("Bezeichnung"));
  Quickfinder->SetTextHint(QStringLiteral("Bezeichnung"));
  Quickfinder->SetButtonHint(QStringLiteral("Eintrag löschen"));
  Quickfinder->setFixedWidth(260);
  top->insertWidget(0, Quickfinder);
  top->insertWidget(1, DBNavigator1);
  top->insertSpacing(2, 24);
  column->addLayout(top);

  gdBuchungen = new TMyRXDBGrid(tabData);
  gdBuchungen->setObjectName(QStringLiteral("gdBuchungen"));
  gdBuchungen->SetAutoAppend(false);
  column->addWidget(gdBuchungen, 1);

  connect(imToggleOffData, &QToolButton::clicked, this, [this] { imToggleOffDataClick(); });
  connect(imToggleOnData, &QToolButton::clicked, this, [this] { imToggleOnDataClick(); });
  connect(Quickfinder, &QLineEdit::textChanged, this, [this] { QuickfinderChange(); });
  ListSearchTimer.setSingleShot(true);
  ListSearchTimer.setInterval(kListSearchPause);
  connect(&ListSearchTimer, &QTimer::timeout, this, [this] { ApplyListSearch(); });
  connect(Quickfinder, &TQuickFinder::escapeUp, Quickfinder, &QLineEdit::clear);
  connect(Quickfinder, &TQuickFinder::rightButtonClicked, Quickfinder, &QLineEdit::clear);
  connect(gdBuchungen, &kp::TDBGrid::titleClicked, this,
          [this](kp::TDBGridColumn* Column) { gdBuchungenTitleClick(Column); });
}

void TfrmBuchungen::SetUpLists() {
  gdBuchungen->SetDataSource(&dm->dsQryBuchRessoUser);
  AddColumn(gdBuchungen, QStringLiteral("Start"));
  AddColumn(gdBuchungen, QStringLiteral("Ende"));
  AddColumn(gdBuchungen, QStringLiteral("Bezeichnung"), 180);
  AddColumn(gdBuchungen, QStringLiteral("Kategorie"), 120, QStringLiteral("R-Kategorie"));
  AddColumn(gdBuchungen, QStringLiteral("Titel"), 180);
  AddColumn(gdBuchungen, QStringLiteral("Memo"), 150, QStringLiteral("Notiz"));
  AddColumn(gdBuchungen, QStringLiteral("Name"), 150);
  gdResso->SetDataSource(&dm->dsRessoBuch);
  kp::TDBGridOptions options = gdResso->Options();
  options.Include(kp::TDBGridOption::dgRowSelect);
  gdResso->SetOptions(options);
  AddColumn(gdResso, QStringLiteral("Kategorie"), 90);
  AddColumn(gdResso, QStringLiteral("Bezeichnung"), 150);
  AddColumn(gdResso, QStringLiteral("mBeschreibung"), 200, QStringLiteral("Beschreibung"));
  AddColumn(gdResso, QStringLiteral("Ort"), 100);
  // The booking list's layout is taken when the list is first read.
  RestoreGridColumns(gdResso, AppGlobals.IFiles.GridsIni);
  for (TMyRXDBGrid* grid : {gdBuchungen, gdResso}) {
    ApplyGridDefaults(grid);
    // A right click on a list opens its column dialog.
    grid->SetAllowColumnsDlg(true);
  }
  // Every page starts with its switches off and its finders empty, whatever
  // a page before it left on the data module's datasets. A filter switched
  // off moves its dataset to the first row: the resource list keeps its row
  // unless it was filtered.
  for (kp::TDataSet* dataSet : std::initializer_list<kp::TDataSet*>{
           &dm->tblBuchungenMD, &dm->tblBuchungenMR, &dm->qryBuchRessoUser, &dm->tblRessoBuch})
    if (dataSet->Filtered()) OwnBookingsFilter(*dataSet, false);
}

// --- The frame ----------------------------------------------------------------------------

void TfrmBuchungen::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  CenterMainPanel();
}

void TfrmBuchungen::CenterMainPanel() {
  if (Panel1 == nullptr) return;
  Image3->setIcon(
      style()->standardIcon(FPanel1Aligned ? QStyle::SP_TitleBarNormalButton : QStyle::SP_TitleBarMaxButton));
  if (FPanel1Aligned) {
    Panel1->setGeometry(rect());
    return;
  }
  const QSize size(std::min(kPanel1Width, width()), std::min(kPanel1Height, height()));
  Panel1->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
}

void TfrmBuchungen::Image2Click() {
  if (frmMain != nullptr) frmMain->obLogin();
}

void TfrmBuchungen::Image3Click() {
  FPanel1Aligned = !FPanel1Aligned;
  CenterMainPanel();
}

void TfrmBuchungen::Image4Click() {
  if (Image5->isHidden()) {
    Image5->move(Image4->pos());
    Image5->show();
    Image5->raise();
  }
  const int width = Panel4->width() > 300 ? kPanel4Narrow : kPanel4Wide;
  const QList<int> sizes = Splitter1->sizes();
  Splitter1->setSizes({width, std::max(kSplitterMinSize, sizes.value(0) + sizes.value(1) - width)});
}

void TfrmBuchungen::Image5Click() {
  Image4Click();
  Image5->hide();
}

void TfrmBuchungen::PageControl1Change() {
  const int tab = PageControl1->currentIndex();
  // A planner out of sight reads nothing (it only notes that it is stale);
  // the one shown reads its day once, after its tables show what others
  // stored meanwhile.
  DBDaySourceMD.SetShown(tab == kDayTab);
  DBDaySourceMR.SetShown(tab == kResourceTab);
  if (tab == kDayTab) {
    dm->tblBuchungenMD.Refresh();
    dm->tblRessoBuch.Refresh();
    DBDaySourceMD.Reload();
  } else if (tab == kResourceTab) {
    dm->tblBuchungenMR.Refresh();
    dm->tblRessoMR.Refresh();
    DBDaySourceMR.Reload();
  }
  if (tab == kListTab) {
    ShowBookingList();
  } else if (dm->qryBuchRessoUser.Active()) {
    // A list nobody sees is not kept current: it is read again when its
    // tab is shown (its statement keeps the last result until then).
    dm->qryBuchRessoUser.Close();
  }
}

void TfrmBuchungen::ShowBookingList() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct TRestoreCursor {
    ~TRestoreCursor() { QApplication::restoreOverrideCursor(); }
  } restore;
  kc::TKELVORQuery& list = dm->qryBuchRessoUser;
  list.Close();
  // A search by resource or user finds those again: they may have changed
  // while the list was out of sight.
  dm->SearchBookingList();
  OpenBookingList();
  if (!FListLayoutTaken) {
    FListLayoutTaken = true;
    RestoreGridColumns(gdBuchungen, AppGlobals.IFiles.GridsIni);
    // Each column keeps the width and title its field gave it while the
    // list is closed again (out of sight), for the layout saved at the end.
    for (int i = 0; i < gdBuchungen->Columns().Count(); ++i) {
      kp::TDBGridColumn& column = gdBuchungen->Columns()[i];
      column.SetWidth(column.Width());
      column.SetTitleCaption(column.TitleCaption());
    }
  }
}

// --- Own bookings only -----------------------------------------------------------------------

void TfrmBuchungen::imToggleOffClick() {
  if (imToggleON->isHidden()) imToggleON->show();
  ApplyOwnFilterMD();
}

void TfrmBuchungen::imToggleONClick() {
  imToggleON->hide();
  ApplyOwnFilterMD();
}

void TfrmBuchungen::imToggleOffMRClick() {
  if (imToggleOnMR->isHidden()) imToggleOnMR->show();
  ApplyOwnFilterMR();
}

void TfrmBuchungen::imToggleOnMRClick() {
  imToggleOnMR->hide();
  ApplyOwnFilterMR();
}

void TfrmBuchungen::imToggleOffDataClick() {
  Quickfinder->clear();
  imToggleOnData->show();
  ApplyOwnFilterList();
}

void TfrmBuchungen::imToggleOnDataClick() {
  imToggleOnData->hide();
  ApplyOwnFilterList();
  Quickfinder->clear();
}

void TfrmBuchungen::ApplyOwnFilterMD() {
  OwnBookingsFilter(dm->tblBuchungenMD, !imToggleON->isHidden());
  DBDaySourceMD.Reload();
}

void TfrmBuchungen::ApplyOwnFilterMR() {
  OwnBookingsFilter(dm->tblBuchungenMR, !imToggleOnMR->isHidden());
  DBDaySourceMR.Reload();
}

void TfrmBuchungen::ApplyOwnFilterList() { OwnBookingsFilter(dm->qryBuchRessoUser, !imToggleOnData->isHidden()); }

// --- The resource list -------------------------------------------------------------------------

void TfrmBuchungen::Quickfinder1Change() {
  TMPVTable& resources = dm->tblRessoBuch;
  resources.SetFiltered(false);
  TQfVars& finder = AppGlobals.QFinder.BuchResso;
  finder.FinderField = Quickfinder1->FinderField();
  finder.FinderText = Quickfinder1->text();
  if (!finder.FinderText.isEmpty()) resources.SetFiltered(true);
  DBDaySourceMD.Reload();
}

void TfrmBuchungen::gdRessoTitleClick(kp::TDBGridColumn* Column) { ChooseFinderField(Quickfinder1, Column); }

void TfrmBuchungen::ShowStoredBookingsMD() {
  if (dm->tblBuchungenMD.Active()) dm->tblBuchungenMD.Refresh();
  DBDaySourceMD.Reload();
}

// The resource list: a key moving its row and a wheel turn over it (which
// does not scroll it) show the bookings of the resource now selected.
bool TfrmBuchungen::eventFilter(QObject* Watched, QEvent* Event) {
  if (gdResso != nullptr && (Watched == gdResso || Watched == gdResso->viewport())) {
    // Ctrl+Entf deletes the resource with every user's bookings on it: a
    // standard user is refused before the grid asks.
    if (Event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<const QKeyEvent*>(Event);
      if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier) != 0 &&
          RefuseUnlessAdmin(kResourceDeleteRefused)) {
        Event->accept();
        return true;
      }
    } else if (Event->type() == QEvent::KeyRelease) {
      DBDaySourceMD.Reload();
    } else if (Event->type() == QEvent::Wheel) {
      DBDaySourceMD.Reload();
      Event->accept();
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

// --- The booking list --------------------------------------------------------------------------

void TfrmBuchungen::QuickfinderChange() {
  imToggleOnData->hide();
  if (FListReading) {
    // The list is being read for the last text: that reading ends, and
    // the list is searched again once typing pauses.
    FListReadingStopped = true;
    ListSearchTimer.start();
    return;
  }
  kc::TKELVORQuery& list = dm->qryBuchRessoUser;
  // The own-bookings display goes at once; the search follows the pause.
  if (!list.Filter().isEmpty()) {
    list.SetFilterText(QString());
    list.SetFiltered(false);
  }
  if (!Quickfinder->text().isEmpty()) {
    ListSearchTimer.start();
    return;
  }
  ListSearchTimer.stop();
  ApplyListSearch();
}

void TfrmBuchungen::ApplyListSearch() {
  ListSearchTimer.stop();
  kc::TKELVORQuery& list = dm->qryBuchRessoUser;
  list.SetFilterText(QString());
  list.SetFiltered(false);
  TQfVars& finder = AppGlobals.QFinder.BuchBuch;
  finder.FinderField = Quickfinder->FinderField();
  finder.FinderText = Quickfinder->text();
  // The list's statement searches where it can; the record filter does the rest.
  if (!dm->SearchBookingList() && !finder.FinderText.isEmpty()) list.SetFiltered(true);
  // The list is read while its tab is shown (a reading a key ended left it closed).
  if (PageControl1->currentIndex() == kListTab && !list.Active()) OpenBookingList();
}

void TfrmBuchungen::OpenBookingList() {
  kc::TKELVORQuery& list = dm->qryBuchRessoUser;
  // Prepared, the statement keeps the list's result when the list closes
  // out of sight: giving a large result back takes the system a while, and
  // the next reading gives it back anyway (the page's closing does so too).
  if (!list.Prepared()) list.Prepare();
  // A search may read every booking before the first rows show: keys typed
  // into the finder meanwhile reach it, and one that changes the search
  // ends the reading (the list stays closed until the search runs again).
  TTypingDuringWork typing(Quickfinder);
  FListReading = true;
  FListReadingStopped = false;
  struct TReadingEnd {
    TfrmBuchungen& Page;
    ~TReadingEnd() {
      Page.FListReading = false;
      dm->qryBuchRessoUser.OnQueryProgress = nullptr;
    }
  } end{*this};
  list.OnQueryProgress = [this, &typing](QObject*, uint16_t, bool& Abort) {
    typing.Poll();
    Abort = FListReadingStopped;
  };
  list.Open();
  if (FListReadingStopped) list.Close();
}

void TfrmBuchungen::gdBuchungenTitleClick(kp::TDBGridColumn* Column) { ChooseFinderField(Quickfinder, Column); }

void TfrmBuchungen::DBNavigator1BeforeAction(kp::TNavigateBtn Button) {
  if (Button != kp::TNavigateBtn::nbDelete) return;
  kc::TKELVORQuery& list = dm->qryBuchRessoUser;
  // Asked before the question; the delete asks again in its transaction.
  if (!dm->CheckBookingRight(list.FieldByName(QStringLiteral("BenutzerID"))->AsInteger(), kNotOwnerDelete))
    kp::Abort();
  if (CenteredMessageDlg(QStringLiteral("Diese Buchung löschen?"), TMsgDlgType::mtConfirmation,
                         TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo) != kp::mrYes)
    kp::Abort();
  dm->BuchungDelete(list.FieldByName(QStringLiteral("BuchungsID"))->AsString());
  Quickfinder->clear();
  Reopen(list);
  DBDaySourceMD.Reload();
  DBDaySourceMR.Reload();
  kp::Abort();
}

}  // namespace quib
