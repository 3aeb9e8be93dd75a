// The administrators' page frame: layout, finders, title clicks, the
// history's opening and closing, grid layouts and the panel's storage.
#include "app/pages/resources/listpage.h"

#include <utility>

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/appglobals.h"
#include "app/common/dialogs.h"
#include "app/common/gridlayout.h"
#include "app/controls/gradpanel.h"
#include "app/controls/myrxdbgrid.h"
#include "app/controls/quickfinder.h"
#include "app/data/mpvtable.h"
#include "app/shell/look.h"
#include "components/query/query.h"
#include "platform/base/controls.h"
#include "platform/base/inifile.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/strings.h"
#include "platform/data/db/datasource.h"
#include "platform/dbcontrols/controls/dbcontrol.h"

namespace quib {

namespace kp = kelvor::platform;

namespace {

// The panel's alignment as the parameter file stores it.
const QString kPanelAlignKey = QStringLiteral("Panel1.Align");
// Only kAlignClient counts as filling the page when the setting is read; a missing key reads as
// kAlignNone, so such a page starts centred.
constexpr int kAlignNone = 0;
constexpr int kAlignClient = 5;

constexpr int kPanelMinWidth = 876;
constexpr int kPanelMinHeight = 518;
constexpr int kTitleBandHeight = 40;
// The pause between emptying the history's finder and the master's, so the
// history follows the master again before the master list changes.
constexpr int kTitleClickPauseMs = 500;

QToolButton* IconButton(QWidget* Parent, const QString& Name, QStyle::StandardPixmap Icon) {
  auto* button = new QToolButton(Parent);
  button->setObjectName(Name);
  button->setIcon(Parent->style()->standardIcon(Icon));
  button->setIconSize(QSize(20, 20));
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// Rows are selected whole and cells cannot be typed into, so the master's values are changed in
// the edits beside the list. The options are read, altered and set back, which keeps the grid's
// other defaults.
TMyRXDBGrid* PageGrid(QWidget* Parent, const QString& Name, kp::TDataSource* Source) {
  auto* grid = new TMyRXDBGrid(Parent);
  grid->setObjectName(Name);
  grid->SetDataSource(Source);
  kp::TDBGridOptions options = grid->Options();
  options.Exclude(kp::TDBGridOption::dgEditing);
  options.Include(kp::TDBGridOption::dgRowSelect);
  options.Include(kp::TDBGridOption::dgAlwaysShowSelection);
  grid->SetOptions(options);
  grid->SetHint(QStringLiteral("|Spaltenname klicken, um Suchfeld auszuwählen"));
  return grid;
}

// The clear button and Escape only empty the text. The filter goes away because that emits
// textChanged, which the page passes to FinderChange; clearing an empty finder emits nothing.
TQuickFinder* Finder(QWidget* Parent, const QString& Name, const QString& Field) {
  auto* finder = new TQuickFinder(Parent);
  finder->setObjectName(Name);
  finder->SetFinderField(Field);
  finder->SetTextHint(Field);
  finder->SetButtonHint(QStringLiteral("Eintrag löschen (ESC)"));
  finder->RightButton()->setObjectName(QStringLiteral("ClearButton"));
  QObject::connect(finder, &TQuickFinder::rightButtonClicked, finder, &QLineEdit::clear);
  QObject::connect(finder, &TQuickFinder::escapeDown, finder, &QLineEdit::clear);
  finder->setFixedWidth(220);
  return finder;
}

QLabel* Heading(QWidget* Parent, const QString& Name, const QString& Caption) {
  auto* label = new QLabel(Caption, Parent);
  label->setObjectName(Name);
  QFont font = label->font();
  font.setBold(true);
  font.setPointSize(font.pointSize() + 2);
  label->setFont(font);
  return label;
}

}  // namespace

QStringList ReadListFile(const QString& FileName) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  kp::TStringList lines;
  lines.SetText(kp::BytesToQString(file.readAll()));
  QStringList items;
  for (int i = 0; i < lines.Count(); ++i) items << lines[i];
  return items;
}

// Builds the frame, but leaves the grids without columns and the edit area and menu empty. A
// derived page fills them with AddColumns, AddEdit and AddMenuItem and then calls FinishCreate.
// The tables, sources and finder variables in Setup are kept as plain pointers that the page does
// not delete, and closeEvent still uses them, so they must live until the page has closed.
TListPage::TListPage(const TSetup& Setup, QWidget* Parent) : QWidget(Parent), FSetup(Setup) {
  setObjectName(Setup.Name);
  setWindowTitle(Setup.Caption);
  SetBackground(this, AppGlobals.Color5);

  // A page smaller than its panel scrolls.
  FScroll = new TPageScroll(this);
  // No layout of the canvas holds the panel; its place is calculated, so a new canvas size has to
  // run the calculation again.
  FScroll->OnCanvasResize = [this] { CenterMainPanel(); };
  Panel1 = new QFrame(FScroll->Canvas());
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameShape(QFrame::StyledPanel);
  SetBackground(Panel1, 0xF4F4F4);
  auto* column = new QVBoxLayout(Panel1);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  GradPanel1 = TitleBand(Panel1, QStringLiteral("GradPanel1"), kTitleBandHeight, AppGlobals.Color4, AppGlobals.Color5);
  auto* band = new QHBoxLayout(GradPanel1);
  band->setContentsMargins(10, 0, 6, 0);
  auto* image1 = new QLabel(GradPanel1);
  image1->setObjectName(QStringLiteral("Image1"));
  image1->setPixmap(style()->standardIcon(QStyle::SP_FileDialogListView).pixmap(24, 24));
  Label1 = BandCaption(GradPanel1, QStringLiteral("Label1"), Setup.Caption, 3);
  Image3 = IconButton(GradPanel1, QStringLiteral("Image3"), QStyle::SP_TitleBarMaxButton);
  kp::SetHint(Image3, QStringLiteral("Klick|Maximieren/Minimieren"));
  band->addWidget(image1);
  band->addWidget(Label1);
  band->addStretch(1);
  band->addWidget(Image3);
  column->addWidget(GradPanel1);

  // The upper half: the master list beside the edits of its current row.
  Panel2 = new QWidget(Panel1);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  auto* upper = new QVBoxLayout(Panel2);
  upper->setContentsMargins(10, 8, 10, 6);
  auto* heading = new QHBoxLayout;
  Label6 = Heading(Panel2, QStringLiteral("Label6"), Setup.Caption);
  Image4 = IconButton(Panel2, QStringLiteral("Image4"), QStyle::SP_ToolBarHorizontalExtensionButton);
  Image4->setToolTip(QStringLiteral("Menü"));
  heading->addWidget(Label6);
  heading->addStretch(1);
  heading->addWidget(Image4);
  upper->addLayout(heading);
  auto* body = new QHBoxLayout;
  body->setSpacing(14);
  auto* list = new QVBoxLayout;
  gdMaster = PageGrid(Panel2, Setup.MasterGrid, Setup.MasterSource);
  DBNavigator1 = new kp::TDBNavigator(Panel2);
  DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
  using B = kp::TNavigateBtn;
  DBNavigator1->SetVisibleButtons(
      {B::nbFirst, B::nbPrior, B::nbNext, B::nbLast, B::nbInsert, B::nbDelete, B::nbPost, B::nbCancel, B::nbRefresh});
  DBNavigator1->SetDataSource(Setup.MasterSource);
  DBNavigator1->BeforeAction = [this](B Button) { DBNavigator1BeforeAction(Button); };
  Quickfinder1 = Finder(Panel2, QStringLiteral("Quickfinder1"), Setup.MasterFinderField);
  auto* masterBar = new QHBoxLayout;
  masterBar->addWidget(DBNavigator1);
  masterBar->addStretch(1);
  masterBar->addWidget(Quickfinder1);
  list->addWidget(gdMaster, 1);
  list->addLayout(masterBar);
  body->addLayout(list, 1);
  FEditFields = new QGridLayout;
  FEditFields->setVerticalSpacing(6);
  FEditFields->setColumnMinimumWidth(1, 300);
  auto* edits = new QVBoxLayout;
  edits->addLayout(FEditFields);
  // The stretch takes the spare height below the grid of edits, so the rows stay together at the
  // top.
  edits->addStretch(1);
  body->addLayout(edits);
  upper->addLayout(body, 1);
  // Panel2 and Panel3 are added with the same stretch, so the height left under the title band is
  // shared between the two halves.
  column->addWidget(Panel2, 1);

  // The lower half: the booking history of the current row.
  Panel3 = new QWidget(Panel1);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  auto* lower = new QVBoxLayout(Panel3);
  lower->setContentsMargins(10, 6, 10, 10);
  Label7 = Heading(Panel3, QStringLiteral("Label7"), QStringLiteral("Buchungshistorie"));
  kp::SetFontColor(Label7, AppGlobals.Color4);
  gdBuchungen = PageGrid(Panel3, QStringLiteral("gdBuchungen"), Setup.HistorySource);
  gdBuchungen->SetReadOnly(true);
  gdBuchungen->SetShowMemo(true);
  DBNavigator2 = new kp::TDBNavigator(Panel3);
  DBNavigator2->setObjectName(QStringLiteral("DBNavigator2"));
  // The history can be walked through and read again, but not changed, which matches its read-only
  // grid.
  DBNavigator2->SetVisibleButtons({B::nbFirst, B::nbPrior, B::nbNext, B::nbLast, B::nbRefresh});
  DBNavigator2->SetDataSource(Setup.HistorySource);
  Quickfinder2 = Finder(Panel3, QStringLiteral("Quickfinder2"), QStringLiteral("Titel"));
  auto* historyBar = new QHBoxLayout;
  historyBar->addWidget(DBNavigator2);
  historyBar->addStretch(1);
  historyBar->addWidget(Quickfinder2);
  lower->addWidget(Label7);
  lower->addWidget(gdBuchungen, 1);
  lower->addLayout(historyBar);
  column->addWidget(Panel3, 1);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));

  connect(Image3, &QToolButton::clicked, this, [this] { Image3Click(); });
  connect(Image4, &QToolButton::clicked, this, [this] { Image4Click(); });
  for (TQuickFinder* finder : {Quickfinder1, Quickfinder2})
    connect(finder, &QLineEdit::textChanged, this, [this, finder] { FinderChange(finder); });
  connect(gdMaster, &TMyRXDBGrid::titleClicked, this, [this](kp::TDBGridColumn* Column) { gdMasterTitleClick(Column); });
  connect(gdBuchungen, &TMyRXDBGrid::titleClicked, this,
          [this](kp::TDBGridColumn* Column) { gdBuchungenTitleClick(Column); });

  // Without a parameter file FPanelFillsPage keeps its default, false. Only the flag is set here;
  // CenterMainPanel applies it when the page is shown.
  if (!AppGlobals.IFiles.QuibIni.isEmpty())
    FPanelFillsPage = kp::TIniFile(AppGlobals.IFiles.QuibIni).ReadInteger(Setup.StorageSection, kPanelAlignKey,
                                                                          kAlignNone) == kAlignClient;
}

TListPage::~TListPage() = default;

// Rows are handed out in the order of the calls, so the order in which a page adds its edits is
// their order from top to bottom. As the label's buddy, the edit gets the focus when a shortcut
// marked with & in the caption is pressed.
void TListPage::AddEditRow(const QString& Caption, QWidget* Edit) {
  const int row = FEditRows++;
  auto* label = new QLabel(Caption, Panel2);
  label->setBuddy(Edit);
  // A one-line edit's label stands beside its text, a memo's beside its first line.
  const bool multiLine = Edit->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag;
  if (multiLine) label->setContentsMargins(0, 4, 0, 0);
  FEditFields->addWidget(label, row, 0, Qt::AlignLeft | (multiLine ? Qt::AlignTop : Qt::AlignVCenter));
  FEditFields->addWidget(Edit, row, 1);
}

QAction* TListPage::AddMenuItem(const char* Name, const QString& Caption, std::function<void()> Handler) {
  QAction* item = PopupMenu1->addAction(Caption);
  item->setObjectName(QString::fromLatin1(Name));
  // The page is the connection's context, so the handler, which may capture the page, is
  // disconnected when the page is destroyed.
  connect(item, &QAction::triggered, this, std::move(Handler));
  return item;
}

// The columns are added between BeginUpdate and EndUpdate as one change. A negative width or a
// null title is not passed on, so the column keeps its own; a width of 0 is set. Names and titles
// are read as UTF-8.
void TListPage::AddColumns(TMyRXDBGrid* Grid, std::initializer_list<TPageColumn> Columns) {
  Grid->Columns().BeginUpdate();
  for (const TPageColumn& setup : Columns) {
    kp::TDBGridColumn& column = Grid->Columns().Add();
    column.SetFieldName(QString::fromUtf8(setup.FieldName));
    if (setup.Width >= 0) column.SetWidth(setup.Width);
    if (setup.Title != nullptr) column.SetTitleCaption(QString::fromUtf8(setup.Title));
  }
  Grid->Columns().EndUpdate();
}

bool TListPage::RefreshMaster() {
  // Every state but dsBrowse is refused, so a record being added is left alone just as one being
  // edited is. The result tells FormActivate whether it must read the history itself.
  if (Master().State() != kp::TDataSetState::dsBrowse) return false;
  Master().Refresh();
  return true;
}

// Call it once, after the columns are added, since the stored layouts are applied to the grids
// here. The master is read before the history is opened, so the history starts from the record
// that is current after the refresh. FHistoryCurrent then spares the first activation a second
// reading.
void TListPage::FinishCreate() {
  RefreshMaster();
  if (!FSetup.History->Active()) FSetup.History->Open();
  FHistoryCurrent = true;
  for (TMyRXDBGrid* grid : {gdMaster, gdBuchungen}) {
    RestoreGridColumns(grid, AppGlobals.IFiles.GridsIni);
    ApplyGridDefaults(grid);
    // A right click on a list opens its column dialog.
    grid->SetAllowColumnsDlg(true);
  }
}

// The flag is cleared by the first call whatever the outcome, so only the activation right after
// the making can skip the reading. A later one refreshes the master and stops there if the history
// is open.
void TListPage::FormActivate() {
  kelvor::components::TKELVORQuery& history = *FSetup.History;
  // The page's making has just read it: the activation that follows the
  // making at once (the main window's showing of a new page) keeps it.
  if (std::exchange(FHistoryCurrent, false) && history.Active()) return;
  // An open history follows its master's record: the master read again
  // reads it again.
  if (RefreshMaster() && history.Active()) return;
  // Reached when the master could not be refreshed, for instance during an edit, or when the
  // history is closed. An open history is closed first so that its rows are read anew.
  if (!history.Prepared()) history.Prepare();
  if (history.Active()) history.Close();
  history.Open();
}

// The constructor does not place the panel itself, so the first showing sees to it.
void TListPage::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  CenterMainPanel();
}

void TListPage::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  CenterMainPanel();
}

// The steps run in a fixed order: pending text goes into the record first, then the layouts are
// stored, the history is closed and the finders are emptied. Emptying them runs FinderChange,
// which resets the finder variables along with the filters.
void TListPage::closeEvent(QCloseEvent* Event) {
  // An edit left for another page keeps its text unwritten; the record it
  // belongs to outlives the page (a sign-out, the options page or the
  // shut-down closes it) and is posted later, so the text goes into it now.
  kp::WritePendingValues(*this);
  SaveGridColumns(gdMaster, AppGlobals.IFiles.GridsIni);
  SaveGridColumns(gdBuchungen, AppGlobals.IFiles.GridsIni);
  // Closed before Quickfinder2 is emptied, so the change of its filter meets a closed query.
  if (FSetup.History->Active()) FSetup.History->Close();
  // The master table outlives the page (the login looks users up in it): a
  // finder's filter must not stay behind.
  Quickfinder1->clear();
  Quickfinder2->clear();
  if (!AppGlobals.IFiles.QuibIni.isEmpty())
    kp::TIniFile(AppGlobals.IFiles.QuibIni)
        .WriteInteger(FSetup.StorageSection, kPanelAlignKey, FPanelFillsPage ? kAlignClient : kAlignNone);
  // The page asks nothing and never refuses to close.
  Event->accept();
}

// Calculates the panel's place from the canvas size, the least size and FPanelFillsPage. It keeps
// no other state, so it may be called at any time and as often as needed.
void TListPage::CenterMainPanel() {
  QWidget* canvas = FScroll->Canvas();
  // The panel never shrinks below its least size: the canvas keeps at least
  // that much and scrolls.
  const QSize least = QSize(kPanelMinWidth, kPanelMinHeight).expandedTo(Panel1->minimumSizeHint());
  // A new minimum can resize the canvas and so bring this method back through OnCanvasResize. The
  // comparison ends that round, because the second call finds the minimum already set.
  if (canvas->minimumSize() != least) canvas->setMinimumSize(least);
  // Read after the minimum is set, so that a canvas enlarged by it is measured at its new size.
  const QSize area = canvas->size();
  if (FPanelFillsPage) {
    // The panel's own minimum is lifted, as expandedTo supplies the floor: an area of 1200 by 400
    // with a least size of 876 by 518 gives a panel of 1200 by 518.
    Panel1->setMinimumSize(0, 0);
    Panel1->setGeometry(QRect(QPoint(0, 0), area.expandedTo(least)));
  } else {
    Panel1->setMinimumSize(kPanelMinWidth, kPanelMinHeight);
    // The panel takes its preferred size, cut to the area but not below the least size. With a
    // least size of 876 by 518, a preferred 1000 by 700 and an area of 1200 by 600, it becomes
    // 1000 by 600.
    const QSize size(std::max(least.width(), std::min(area.width(), Panel1->sizeHint().width())),
                     std::max(least.height(), std::min(area.height(), Panel1->sizeHint().height())));
    // Half the spare room goes on each side: 1200 less 1000 puts the left edge at 100. An area
    // smaller than the panel would give a negative offset, so 0 is the least and the top left
    // corner stays reachable by scrolling.
    Panel1->setGeometry(QRect(QPoint(std::max(0, (area.width() - size.width()) / 2),
                                     std::max(0, (area.height() - size.height()) / 2)),
                              size));
  }
}

// Only the flag changes here; closeEvent writes it to the parameter file.
void TListPage::Image3Click() {
  FPanelFillsPage = !FPanelFillsPage;
  CenterMainPanel();
}

// The menu is shown without waiting for a choice, and the chosen entry runs its handler later. A
// shift of 100 with the mouse at 500 opens it at 400.
void TListPage::Image4Click() { PopupMenu1->popup(QCursor::pos() - QPoint(FSetup.MenuShift, 0)); }

// Runs at every change of a finder's text, for both halves. The text and field go into the TQfVars
// that belong to the data set, and an empty text leaves the filter off.
void TListPage::FinderChange(TQuickFinder* Finder) {
  const bool master = Finder == Quickfinder1;
  kp::TDataSet& dataSet = master ? static_cast<kp::TDataSet&>(*FSetup.Master) : *FSetup.History;
  TQfVars& finder = master ? *FSetup.MasterFinder : *FSetup.HistoryFinder;
  // Turned off before the text and field change, so that going from one typed text to the next
  // switches the filter off and on again instead of leaving it on throughout.
  dataSet.SetFiltered(false);
  finder.FinderText = Finder->text();
  // The field is taken over only when the text changes. A title click that sets another field
  // therefore has no effect on the list until something is typed.
  finder.FinderField = Finder->FinderField();
  dataSet.SetFiltered(!Finder->text().isEmpty());
}

// Both finders are emptied before the new field is set, so no old text is searched for in the new
// column. The search goes by the field name, while the hint shows the column's title.
void TListPage::gdMasterTitleClick(kp::TDBGridColumn* Column) {
  Quickfinder2->clear();
  DelayMs(kTitleClickPauseMs);
  Quickfinder1->clear();
  Quickfinder1->SetFinderField(Column->FieldName());
  Quickfinder1->SetTextHint(Column->TitleCaption());
  Quickfinder1->setFocus();
}

// Needs no pause and leaves the master's finder alone, because the master list does not depend on
// the history.
void TListPage::gdBuchungenTitleClick(kp::TDBGridColumn* Column) {
  Quickfinder2->clear();
  Quickfinder2->SetFinderField(Column->FieldName());
  Quickfinder2->SetTextHint(Column->TitleCaption());
  Quickfinder2->setFocus();
}

// Runs before the navigator acts, so the focus is already in the first edit when the new record
// starts. Other buttons, and pages that set no FFirstEdit, leave the focus where it is.
void TListPage::DBNavigator1BeforeAction(kp::TNavigateBtn Button) {
  if (Button == kp::TNavigateBtn::nbInsert && FFirstEdit != nullptr) FFirstEdit->setFocus();
}

}  // namespace quib
