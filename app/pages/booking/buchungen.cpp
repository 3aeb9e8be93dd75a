// The booking page's planners and the road of a booking between planner and table.
#include "app/pages/booking/buchungen.h"

#include <cmath>

#include <QAction>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/appglobals.h"
#include "app/common/dialogs.h"
#include "app/common/graphics.h"
#include "app/common/gridlayout.h"
#include "app/controls/myrxdbgrid.h"
#include "app/data/datamodule.h"
#include "app/pages/booking/itemeditor.h"
#include "app/pages/booking/viewsettings.h"
#include "app/pages/popups/popplanner.h"
#include "app/pages/popups/popplannermr.h"
#include "foundation/os/os.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/formattext.h"
#include "platform/dbcontrols/links/qtvalues.h"
#include "platform/planner/model/itemeditor.h"
#include "platform/planner/model/plannertime.h"

namespace quib {

namespace kp = kelvor::platform;

TfrmBuchungen* frmBuchungen = nullptr;

namespace {

constexpr kp::TColor kSilver = 0x00C0C0C0;
constexpr int kEditorWidth = 412;
constexpr int kEditorHeight = 274;

QString FormatDate(const QString& Format, double Value) {
  QString text;
  kp::TryFormatDateTime(Format, Value, text);
  return text;
}

}  // namespace

TfrmBuchungen::TfrmBuchungen(QWidget* Parent)
    : QWidget(Parent),
      PageControl1(new QTabWidget),
      tabMultiDay(new QWidget),
      tabMultiResso(new QWidget),
      tabData(new QWidget),
      hlbInsertHint(new QLabel(tabMultiDay)),
      HTMLabel1(new QLabel(tabMultiResso)),
      DBPlannerMD(new kp::TPlanner(tabMultiDay)),
      DBPlannerMR(new kp::TPlanner(tabMultiResso)),
      PopupMenuMD(new QMenu(this)),
      PopupMenuMR(new QMenu(this)),
      Edit1(PopupMenuMD->addAction(QStringLiteral("Bearbeiten"))),
      Edit1MR(PopupMenuMR->addAction(QStringLiteral("Bearbeiten"))),
      imHamburger1(new QToolButton(tabMultiDay)),
      imHamburgerMR(new QToolButton(tabMultiResso)) {
  setObjectName(QStringLiteral("frmBuchungen"));
  setWindowTitle(QStringLiteral("Buchungen"));
  tabMultiDay->setObjectName(QStringLiteral("tabMultiDay"));
  tabMultiResso->setObjectName(QStringLiteral("tabMultiResso"));
  struct TPlannerArea {
    QLabel* Hint;
    QToolButton* Icon;
    kp::TPlanner* Planner;
  };
  // Each planner with the insert hint and its settings icon above it.
  const auto plannerArea = [this](const TPlannerArea& Parts) {
    auto* area = new QWidget;
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    Parts.Hint->setTextFormat(Qt::RichText);
    Parts.Hint->setText(QStringLiteral("Hinzufügen mit <b>Einfg </b>, Löschen mit <b>Entf</b>"));
    Parts.Icon->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    Parts.Icon->setAutoRaise(true);
    Parts.Icon->setToolTip(QStringLiteral("Einstellungen"));
    top->addWidget(Parts.Hint, 1);
    top->addWidget(Parts.Icon);
    column->addLayout(top);
    column->addWidget(Parts.Planner, 1);
    return area;
  };
  BuildFrame(plannerArea({hlbInsertHint, imHamburger1, DBPlannerMD}),
             plannerArea({HTMLabel1, imHamburgerMR, DBPlannerMR}));
  imHamburger1->setObjectName(QStringLiteral("imHamburger1"));
  imHamburgerMR->setObjectName(QStringLiteral("imHamburgerMR"));
  QObject::connect(imHamburger1, &QToolButton::clicked, this, [this] { imHamburger1Click(); });
  QObject::connect(imHamburgerMR, &QToolButton::clicked, this, [this] { imHamburgerMRClick(); });
  DBPlannerMD->setObjectName(QStringLiteral("DBPlannerMD"));
  DBPlannerMR->setObjectName(QStringLiteral("DBPlannerMR"));

  FItemEditor1 = MakeItemEditor();
  FItemEditor2 = MakeItemEditor();
  SimpleItemEditor1 = FItemEditor1.get();
  SimpleItemEditor2 = FItemEditor2.get();

  SetUpPlanner(*DBPlannerMD, PopupMenuMD);
  SetUpPlanner(*DBPlannerMR, PopupMenuMR);
  DBPlannerMR->SetNavigatorButtons(false);
  DBPlannerMR->SetHeaderWrap(true);
  DBPlannerMR->CtrlDragCopy = true;
  // The in-place edit of either planner: an end before the start is the next day's.
  for (kp::TPlanner* planner : {DBPlannerMD, DBPlannerMR})
    planner->OnItemControlEditDone = [this](kp::TPlannerModel&, kp::TPlannerItem& Item) {
      DBPlannerMDItemControlEditDone(Item);
    };
  DBPlannerMD->OnPlannerNext = [this](kp::TPlannerModel&) { UpdateHeadersMD(); };
  DBPlannerMD->OnPlannerPrev = [this](kp::TPlannerModel&) { UpdateHeadersMD(); };
  QObject::connect(Edit1, &QAction::triggered, this, [this] { EditPopupItem(*DBPlannerMD); });
  QObject::connect(Edit1MR, &QAction::triggered, this, [this] { EditPopupItem(*DBPlannerMR); });

  SetUpDaySource(DBDaySourceMD);
  DBDaySourceMD.SetDataSource(&dm->dsBuchungenMD);
  DBDaySourceMD.SetMode(kp::TDaySourceMode::dmMultiDay);
  DBDaySourceMD.SetNumberOfDays(3);
  SetUpDaySource(DBDaySourceMR);
  DBDaySourceMR.SetDataSource(&dm->dsBuchungenMR);
  DBDaySourceMR.SetResourceDataSource(&dm->dsRessoMR);
  DBDaySourceMR.ResourceIDField = QStringLiteral("RessourceID");
  DBDaySourceMR.ResourceNameField = QStringLiteral("Bezeichnung");
  DBDaySourceMR.ResourceField = QStringLiteral("RessourceID");
  DBDaySourceMR.SetMode(kp::TDaySourceMode::dmMultiResource);
  DBDaySourceMR.SetDayIncrement(0);
  DBDaySourceMR.OnResourceChange = [this](kp::TDBDaySource&) { DBDaySourceMRResourceChange(); };
  // The page opens on "Planer Tag": the multi-resource planner is read when
  // its tab is shown.
  DBDaySourceMR.SetShown(false);

  dm->DynamicData.OnChange = [this](TDynamicData*, const QString& Key, const QString&) {
    if (Key == QStringLiteral("RessoKat")) UpdateCaption();
  };
  frmBuchungen = this;

  // The resource list's table is the master of the multi-day bookings. The
  // booking list is read when its tab is shown (PageControl1Change).
  if (!dm->tblRessoBuch.Active()) dm->tblRessoBuch.OpenTable();
  DBDaySourceMD.SetPlanner(DBPlannerMD);
  DBDaySourceMR.SetPlanner(DBPlannerMR);
  DBDaySourceMD.SetDay(kelvor::LocalNow());
  DBDaySourceMRResourceChange();
  UpdateHeadersMD();
  UpdateCaption();
  FScrollOffset = 0;
  SetUpLists();
  PageControl1->setCurrentIndex(0);
  ConnectPopups();
}

TfrmBuchungen::~TfrmBuchungen() {
  if (gdResso != nullptr) {
    gdResso->removeEventFilter(this);
    gdResso->viewport()->removeEventFilter(this);
  }
  if (dm != nullptr) dm->DynamicData.OnChange = nullptr;
  if (frmBuchungen == this) frmBuchungen = nullptr;
  // The pop-ups outlive the page: they let go of its planners.
  if (frmPopPlanner != nullptr && frmPopPlanner->Planner() == DBPlannerMD) {
    frmPopPlanner->SetPlanner(nullptr, nullptr);
    frmPopPlanner->OnUpdateHeaders = nullptr;
    frmPopPlanner->OnPrintSettings = nullptr;
    frmPopPlanner->OnIconClick = nullptr;
  }
  if (frmPopPlannerMR != nullptr && frmPopPlannerMR->Planner() == DBPlannerMR) {
    frmPopPlannerMR->SetPlanner(nullptr);
    frmPopPlannerMR->OnPrintSettings = nullptr;
    frmPopPlannerMR->OnIconClick = nullptr;
  }
  // The planners' items go before the sources that fill them.
  DBDaySourceMD.SetPlanner(nullptr);
  DBDaySourceMR.SetPlanner(nullptr);
}

void TfrmBuchungen::SetUpPlanner(kp::TPlanner& Planner, QMenu* Popup) {
  Planner.SetHint(QStringLiteral("|Hinzufügen mit der Taste Einfg, Löschen mit Entf"));
  Planner.SetNavigatorButtons(true);
  Planner.SetSidebarWidth(50);
  Planner.SetDayNames({QStringLiteral("Son"), QStringLiteral("Mon"), QStringLiteral("Die"), QStringLiteral("Mi"),
                       QStringLiteral("Do"), QStringLiteral("Fr"), QStringLiteral("Sa")});
  Planner.Balloons = true;
  Planner.BalloonInitialDelay = 1500;
  Planner.BalloonReshowDelay = 1000;
  Planner.HintPause = 2500;
  Planner.WheelScroll = true;
  Planner.SetIndicateNonVisibleItems(true);
  Planner.SetOverlap(false);
  Planner.DragItem = true;
  Planner.SetInactiveColor(kSilver);
  Planner.HeaderResize = true;
  Planner.SetItemPopup(Popup);
  kp::TItemDefaults& item = Planner.DefaultItem();
  item.AllowOverlap = false;
  item.CaptionType = kp::TCaptionType::ctTimeText;
  item.CaptionText = QStringLiteral("Neue Belegung");
  item.ItemBegin = 16;
  item.ItemEnd = 17;

  Planner.OnItemInsert = [this](kp::TPlannerModel& Sender, int, int, int) { DBPlannerMDItemInsert(Sender); };
  Planner.OnDragOverCell = [](kp::TPlannerModel& Sender, kp::TPlannerItem*, int X, int Y, bool& Accept) {
    Accept = Accept && Sender.ItemAtCell(X, Y) == nullptr;
  };
  Planner.OnDragDropCell = [this](kp::TPlannerModel& Sender, kp::TPlannerItem* Source, int X, int Y) {
    DBPlannerMDDragDropCell(Sender, Source, X, Y);
  };
  Planner.OnItemDelete = [this](kp::TPlannerModel& Sender, kp::TPlannerItem& Item) {
    DBPlannerItemDelete(Sender, Item);
  };
  Planner.OnItemMoving = [this](kp::TPlannerModel& Sender, kp::TPlannerItem&, int, int, int, bool& Allow) {
    if (RefuseForeign(Sender, kNotOwnerEdit)) Allow = false;
  };
  Planner.OnItemSizing = [this](kp::TPlannerModel& Sender, kp::TPlannerItem&, int, int, bool& Allow) {
    if (RefuseForeign(Sender, kNotOwnerEdit)) Allow = false;
  };
  Planner.OnItemStartEdit = [this](kp::TPlannerModel& Sender, kp::TPlannerItem&) {
    if (RefuseForeign(Sender, kNotOwnerEdit)) kp::Abort();
  };
  Planner.OnItemBalloon = [this](kp::TPlannerModel&, kp::TPlannerItem& Item, kp::TBalloon& Balloon) {
    DBPlannerMDItemBalloon(Item, Balloon);
  };
}

std::unique_ptr<TSimpleItemEditor> TfrmBuchungen::MakeItemEditor() {
  auto editor = std::make_unique<TSimpleItemEditor>(nullptr);
  SetBookingEditorTexts(*editor);
  editor->OnBeforeEditShow = [this](kp::TPlannerItemEditor& Sender, kp::TPlannerItem& Item) {
    SimpleItemEditorBeforeEditShow(Sender, Item);
  };
  // The items' caption is the owner's name: the editor's title is the row's.
  editor->Subject.Read = [this](kp::TPlannerItem& Item) {
    return kp::VarToStr(BookingTable(Item.Planner())
                            .Lookup(QStringLiteral("Plannerkey"), kp::TVariant(Item.DBKey()), QStringLiteral("Titel")));
  };
  editor->Subject.Write = [this](kp::TPlannerItem& Item, const QString& Title) {
    FEditedTitleItem = &Item;
    FEditedTitle = Title;
  };
  editor->Subject.Field = [this](kp::TPlannerItem& Item) -> const kp::TField* {
    return BookingTable(Item.Planner()).FindField(QStringLiteral("Titel"));
  };
  return editor;
}

// --- Settings pop-ups ------------------------------------------------------------------

void TfrmBuchungen::ConnectPopups() {
  if (frmPopPlanner != nullptr) {
    frmPopPlanner->SetPlanner(DBPlannerMD, &DBDaySourceMD);
    frmPopPlanner->OnUpdateHeaders = [this] { UpdateHeadersMD(); };
    frmPopPlanner->OnPrintSettings = [this](kp::TPlanner& Planner) { SetPrintSettings(Planner); };
    frmPopPlanner->OnIconClick = [this] { imHamburger1Click(); };
  }
  if (frmPopPlannerMR != nullptr) {
    frmPopPlannerMR->SetPlanner(DBPlannerMR);
    frmPopPlannerMR->OnPrintSettings = [this](kp::TPlanner& Planner) { SetPrintSettings(Planner); };
    frmPopPlannerMR->OnIconClick = [this] { imHamburgerMRClick(); };
  }
}

void TfrmBuchungen::imHamburger1Click() { TogglePopup(frmPopPlanner, imHamburger1, FMenuIsClickedOpen); }

void TfrmBuchungen::imHamburgerMRClick() { TogglePopup(frmPopPlannerMR, imHamburgerMR, FMenuMRIsClickedOpen); }

// Opens the pop-up modally below the icon, its right edge at the icon's
// middle; a click while it is open closes it.
void TfrmBuchungen::TogglePopup(TPlannerPopup* Popup, QToolButton* Icon, bool& IsClickedOpen) {
  if (Popup == nullptr) return;
  if (IsClickedOpen) {
    IsClickedOpen = false;
    Popup->done(QDialog::Rejected);
    return;
  }
  IsClickedOpen = true;
  const QPoint origin = Icon->mapToGlobal(QPoint(0, 0));
  Popup->adjustSize();
  Popup->move(origin.x() + Icon->width() / 2 - Popup->width(), origin.y() + Icon->height());
  Popup->exec();
  IsClickedOpen = false;
}

// The field mapping of both sources. The subject field is not mapped: the
// items' caption shows the booking's owner, which must never be written
// into the title. A new booking's title comes with its INSERT.
void TfrmBuchungen::SetUpDaySource(kp::TDBDaySource& Source) {
  Source.StartTimeField = QStringLiteral("Start");
  Source.EndTimeField = QStringLiteral("Ende");
  Source.KeyField = QStringLiteral("Plannerkey");
  Source.NotesField = QStringLiteral("Notiz");
  Source.DateFormat = QStringLiteral("dd.mm.yyyy");
  Source.AutoHeaderUpdate = true;
  Source.OnFieldsToItem = [this](kp::TDBDaySource& Sender, kp::TFields& Fields, kp::TPlannerItem& Item) {
    DBDaySourceFieldsToItem(Sender, Fields, Item);
  };
  Source.OnItemToFields = [this](kp::TDBDaySource&, kp::TFields& Fields, kp::TPlannerItem& Item) {
    DBDaySourceMDItemToFields(Fields, Item);
  };
  Source.OnInsertItem = [this](kp::TDBDaySource& Sender, kp::TPlannerItem& Item) {
    DBDaySourceInsertItem(Sender, Item);
  };
  // Every write of a booking's row, by whichever road (move, resize, in-place
  // edit, item editor, delete): the user must still exist, asked before the
  // row is looked for, as a deleted user's bookings went with the user. The
  // right to the booking itself is judged in the write's transaction.
  Source.OnBeforeItemWrite = [](kp::TDBDaySource&, kp::TPlannerItem&) {
    if (!dm->CheckLoggedInUser()) kp::Abort();
  };
}

kp::TDBDaySource& TfrmBuchungen::DaySourceOf(const kp::TPlannerModel& Planner) {
  return &Planner == DBPlannerMR ? DBDaySourceMR : DBDaySourceMD;
}

TMPVTable& TfrmBuchungen::BookingTable(const kp::TPlannerModel& Planner) const {
  return &Planner == DBPlannerMR ? dm->tblBuchungenMR : dm->tblBuchungenMD;
}

// --- Showing -----------------------------------------------------------------------

void TfrmBuchungen::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // The page area hides a page while another is in front: coming back is an
  // activation (the main window calls FormActivate), not a new show, and
  // must not read the view settings over the ones changed since.
  if (!Event->spontaneous() && !FShown) {
    FShown = true;
    FormShow();
  }
}

void TfrmBuchungen::closeEvent(QCloseEvent* Event) {
  FormClose();
  QWidget::closeEvent(Event);
}

void TfrmBuchungen::FormClose() {
  LoadSaveViewSettings(true);
  // A list never shown keeps the layout it was given.
  if (FListLayoutTaken) SaveGridColumns(gdBuchungen, AppGlobals.IFiles.GridsIni);
  SaveGridColumns(gdResso, AppGlobals.IFiles.GridsIni);
  // The list's result goes with the page, and so does a search still to come.
  ListSearchTimer.stop();
  if (dm->qryBuchRessoUser.Active()) dm->qryBuchRessoUser.Close();
  dm->qryBuchRessoUser.UnPrepare();
  if (dm->tblRessoBuch.Active()) dm->tblRessoBuch.Close();
}

void TfrmBuchungen::LoadSaveViewSettings(bool Save) {
  TBookingViews views{.PlannerMD = DBPlannerMD,
                      .DaySourceMD = &DBDaySourceMD,
                      .PlannerMR = DBPlannerMR,
                      .Panel1Aligned = FPanel1Aligned};
  quib::LoadSaveViewSettings(AppGlobals.IFiles.QuibIni, Save, views);
  FPanel1Aligned = views.Panel1Aligned;
  if (!Save) UpdateHeadersMD();
}

void TfrmBuchungen::FormShow() {
  LoadSaveViewSettings(false);
  CenterMainPanel();
  MonthCalendar1Click(kelvor::LocalNow());
  ScrollToActiveHours(*DBPlannerMD);
  ScrollToActiveHours(*DBPlannerMR);
}

void TfrmBuchungen::FormActivate() {
  // The resource lists stay open between the page's visits: they are read
  // again, in place (a row being edited stays as it is). The planners' own
  // reloads read their bookings as stored.
  for (TMPVTable* table : {&dm->tblRessoBuch, &dm->tblRessoMR})
    if (table->Active() && table->State() == kp::TDataSetState::dsBrowse) table->Refresh();
  DBDaySourceMRResourceChange();
  DBDaySourceMD.Reload();
  DBDaySourceMR.Reload();
  UpdateHeadersMD();
  // Users and resources changed on the other pages close the list.
  if (PageControl1->currentIndex() == kListTab) ShowBookingList();
}

void TfrmBuchungen::UpdateHeadersMD() {
  QStringList captions{QString()};
  for (int i = 1; i <= DBPlannerMD->Positions(); ++i)
    captions << FormatDate(QStringLiteral("DDD dd/mm/yyyy"), DBDaySourceMD.Day() + i - 1);
  DBPlannerMD->SetHeaderCaptions(captions);
}

void TfrmBuchungen::UpdateCaption() {
  DBPlannerMD->SetCaptionTitle(QLatin1Char(' ') + dm->DynamicData.GetDataValue(QStringLiteral("RessoKat")));
}

void TfrmBuchungen::MonthCalendar1Click(double Date) {
  MonthCalendar1->setSelectedDate(kp::DayCountToDateTime(Date).date());
  DBDaySourceMR.SetDay(Date);
  DBPlannerMR->SetCaptionTitle(FormatDate(QStringLiteral("DDDD, dd/mm/yyyy"), DBDaySourceMR.Day()));
}

void TfrmBuchungen::DBDaySourceMRResourceChange() {
  DBDaySourceMR.SetNumberOfResources(dm->tblRessoMR.Active() ? dm->tblRessoMR.RecordCount() : 0);
}

// The planner's first row: the whole hour at which the active time begins.
void TfrmBuchungen::ScrollToActiveHours(kp::TPlanner& APlanner) {
  const int cellsPerHour = std::max(1, 60 / APlanner.DisplayUnit());
  const int hour = (APlanner.DisplayStart() + APlanner.ActiveStart()) / cellsPerHour;
  APlanner.SetTopRow(hour * cellsPerHour);
}

void TfrmBuchungen::SetPrintSettings(kp::TPlanner& APlanner) {
  kp::TPlannerPrintOptions& options = APlanner.PrintOptions();
  options.LeftMargin = 100;
  options.RightMargin = 100;
  options.TopMargin = 100;
  options.HeaderSize = 550;
  options.HeaderAlignment = kp::TPrintAlignment::paLeft;
  options.HeaderFontSize = 12;
  options.Header = QStringList{QStringLiteral("vintera:Quib"), APlanner.CaptionTitle()};
  options.FooterSize = 100;
  options.FooterAlignment = kp::TPrintAlignment::paRight;
  options.Footer = QStringList{kp::DateTimeToStr(kelvor::LocalNow())};
  options.JobName = QStringLiteral("vintera:Quib PrintOut");
  options.Orientation = kp::TPrintOrientation::poPortrait;
  options.SidebarWidth = 0;
}

// --- Ownership ------------------------------------------------------------------------

bool TfrmBuchungen::RefuseForeign(const kp::TPlannerModel& Planner, const QString& Warning) const {
  // The planner made the item's row the current one. The user's right to it
  // is asked of the stored user row before the planner changes anything: a
  // user deleted or demoted on another workstation learns it here, not from
  // the write's failure.
  return !dm->CheckBookingRight(BookingTable(Planner).FieldByName(QStringLiteral("BenutzerID"))->AsInteger(), Warning);
}

void TfrmBuchungen::SimpleItemEditorBeforeEditShow(kp::TPlannerItemEditor& Sender, kp::TPlannerItem& Item) {
  FEditedTitleItem = nullptr;
  if (RefuseForeign(Item.Planner(), kNotOwnerEdit)) kp::Abort();
  if (auto* editor = dynamic_cast<TSimpleItemEditor*>(&Sender)) {
    const QPoint origin = EditorOrigin(&Item.Planner() == DBPlannerMR ? *DBPlannerMR : *DBPlannerMD);
    editor->FormLeft = origin.x();
    editor->FormTop = origin.y();
  }
}

QPoint TfrmBuchungen::EditorOrigin(const kp::TPlanner& Planner) {
  const QPoint origin = Planner.mapToGlobal(QPoint(0, 0));
  return QPoint(origin.x() + (Planner.width() - kEditorWidth) / 2, origin.y() + (Planner.height() - kEditorHeight) / 2);
}

// --- New bookings ---------------------------------------------------------------------

void TfrmBuchungen::DBPlannerMDItemInsert(kp::TPlannerModel& Sender) {
  NewBookingAtSelection(Sender);
  UpdateHeadersMD();
}

// One new booking is one transaction, one clash check and one write: the
// source's insert handler checks the span and writes the whole row (times,
// resource, owner, title, notes, colour, key); the planner then shows the
// row as stored. A refused booking leaves neither row nor item.
void TfrmBuchungen::NewBookingAtSelection(kp::TPlannerModel& Planner) {
  kp::TPlannerItem* item = nullptr;
  try {
    item = Planner.CreateItemAtSelection();
  } catch (const kp::EAbort&) {
    // Refused by the owner or clash check, which said why.
    DaySourceOf(Planner).Reload();
    return;
  } catch (...) {
    // The engine refused the row: no item stays without one.
    DaySourceOf(Planner).Reload();
    throw;
  }
  if (item != nullptr) DaySourceOf(Planner).Reload();
}

// The new booking's row: a parameterised INSERT, after the user and clash
// checks, all in one checked write on "Buchungen". The resource is the
// column's in the multi-resource planner and the selected resource's in the
// multi-day planner; a copy takes the dragged booking's title, notes and colour.
void TfrmBuchungen::DBDaySourceInsertItem(kp::TDBDaySource& Sender, kp::TPlannerItem& Item) {
  int resource = 0;
  if (&Sender == &DBDaySourceMR) {
    resource = Item.Resource().AsInteger();
  } else {
    TMPVTable& resources = dm->tblRessoBuch;
    if (!resources.Active() || resources.IsEmpty())
      kp::DatabaseError(QStringLiteral("Es ist keine Ressource ausgewählt."));
    resource = resources.FieldByName(QStringLiteral("RessourceID"))->AsInteger();
  }
  const kp::TPlannerItem& looks = FCopy.Source != nullptr ? *FCopy.Source : Item;
  {
    TCheckedWrite write(dm->KELVORDatabase1, {QStringLiteral("Buchungen")});
    if (!dm->CheckLoggedInUser() || dm->CheckForDouble(0, resource, Item.ItemStartTime(), Item.ItemEndTime()))
      kp::Abort();
    kelvor::components::TKELVORQuery& query = dm->Qry;
    if (query.Active()) query.Close();
    query.SetSQLText(QStringLiteral(
        "INSERT INTO buchungen (Start,Ende,Notiz,Titel,BenutzerID,RessourceID,PlannerKey,Color) "
        "Values(:Start, :Ende, :Notiz, :Titel, :BenutzerID, :RessourceID, :PlannerKey, :Color)"));
    query.ParamByName(QStringLiteral("Start"))->SetAsDateTime(Item.ItemStartTime());
    query.ParamByName(QStringLiteral("Ende"))->SetAsDateTime(Item.ItemEndTime());
    query.ParamByName(QStringLiteral("Notiz"))->SetAsString(looks.Text());
    query.ParamByName(QStringLiteral("Titel"))
        ->SetAsString(FCopy.Source != nullptr ? FCopy.Title : Item.CaptionText());
    query.ParamByName(QStringLiteral("BenutzerID"))->SetAsInteger(AppGlobals.Benutzer.ID);
    query.ParamByName(QStringLiteral("RessourceID"))->SetAsInteger(resource);
    query.ParamByName(QStringLiteral("PlannerKey"))->SetAsString(Item.DBKey());
    query.ParamByName(QStringLiteral("Color"))->SetAsFloat(static_cast<double>(looks.Color()));
    query.ExecSQL();
    query.SetSQLText(QString());
    write.Commit();
  }
  // The booking list is closed while the planners are shown: it is read
  // again when its tab comes up, not at each booking.
  if (dm->qryBuchRessoUser.Active()) {
    dm->qryBuchRessoUser.Close();
    dm->qryBuchRessoUser.Open();
  }
  for (TMPVTable* table : {&dm->tblBuchungenMD, &dm->tblBuchungenMR})
    if (table->Active()) table->Refresh();
}

// A copy of the dragged booking at the drop cell: same length, notes, colour
// and title, owned by whoever dropped it. The dragged one stays.
void TfrmBuchungen::DBPlannerMDDragDropCell(kp::TPlannerModel& Sender, kp::TPlannerItem* Source, int X, int Y) {
  if (Source == nullptr) return;
  const int length = Source->ItemEnd() - Source->ItemBegin();
  const kp::TVariant title = BookingTable(Sender).Lookup(QStringLiteral("Plannerkey"), kp::TVariant(Source->DBKey()),
                                                         QStringLiteral("Titel"));
  FCopy = TCopy{Source, kp::VarToStr(title)};
  struct TEndCopy {
    TCopy& Copy;
    ~TEndCopy() { Copy = TCopy{}; }
  } endCopy{FCopy};
  // The whole span is selected, so the row is checked and written where the
  // copy will stand.
  Sender.SetSelection(X, Y, Y + std::max(1, length) - 1);
  NewBookingAtSelection(Sender);
}

// --- Record and item ---------------------------------------------------------------------

void TfrmBuchungen::DBDaySourceFieldsToItem(kp::TDBDaySource& Sender, kp::TFields& Fields, kp::TPlannerItem& Item) {
  Item.SetEditor(&Sender == &DBDaySourceMR ? SimpleItemEditor2 : SimpleItemEditor1);
  // A row without a colour keeps the default item's.
  kp::TField* colour = Fields.FieldByName(QStringLiteral("Color"));
  if (!colour->IsNull()) {
    const auto value = static_cast<kp::TColor>(std::llround(colour->AsFloat()));
    Item.SetColor(value);
    Item.SetColorTo(value);
  }
  Item.SetCaptionText(OwnerName(Fields.FieldByName(QStringLiteral("BenutzerID"))->AsInteger()));
  Item.SetFontColor(ContrastTextColor(Item.Color()));
}

void TfrmBuchungen::DBDaySourceMDItemToFields(kp::TFields& Fields, kp::TPlannerItem& Item) {
  Fields.FieldByName(QStringLiteral("Color"))->SetAsFloat(static_cast<double>(Item.Color()));
  // The title the editor gave this item goes with this write only; a
  // refused write leaves the row's title as it is.
  if (FEditedTitleItem == &Item) {
    FEditedTitleItem = nullptr;
    Fields.FieldByName(QStringLiteral("Titel"))->SetAsString(FEditedTitle);
  }
}

// The name of a booking's owner ("Besitzer").
QString TfrmBuchungen::OwnerName(int BenutzerID) const {
  TMPVTable& users = dm->tblBenutzerLocate;
  if (!users.Active()) return QString();
  return kp::VarToStr(users.Lookup(QStringLiteral("BenutzerID"), kp::TVariant(BenutzerID), QStringLiteral("Name")));
}

// --- Deleting, editing, balloons --------------------------------------------------------------

void TfrmBuchungen::DBPlannerItemDelete(kp::TPlannerModel& Sender, kp::TPlannerItem& Item) {
  if (RefuseForeign(Sender, kNotOwnerDelete)) return;
  if (CenteredMessageDlg(QStringLiteral("Eintrag löschen?"), TMsgDlgType::mtConfirmation,
                         TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo) != kp::mrYes)
    return;  // No, or a question closed without an answer (the program ending): nothing deleted
  Sender.FreeItem(Item);
}

void TfrmBuchungen::DBPlannerMDItemControlEditDone(kp::TPlannerItem& Item) {
  if (kp::DateTimeToMs(Item.ItemEndTime()) < kp::DateTimeToMs(Item.ItemStartTime()))
    Item.SetItemEndTime(Item.ItemEndTime() + 1);
}

void TfrmBuchungen::DBPlannerMDItemBalloon(kp::TPlannerItem& Item, kp::TBalloon& Balloon) {
  const QString format = QStringLiteral("dd.mm.yyyy hh:nn");
  const QString crlf = QStringLiteral("\r\n");
  Balloon.Icon = 1;
  Balloon.Text = FormatDate(format, Item.ItemStartTime()) + crlf + FormatDate(format, Item.ItemEndTime()) + crlf +
                 QStringLiteral("Besitzer: ") + Item.CaptionText() + crlf + QStringLiteral("___ ") + crlf +
                 Item.Text();
}

void TfrmBuchungen::EditPopupItem(kp::TPlanner& Planner) {
  kp::TPlannerItem* item = Planner.PopupPlannerItem();
  if (item != nullptr && Planner.Contains(item)) kp::RunGuarded([&] { Planner.EditItem(*item, this); });
}

}  // namespace quib
