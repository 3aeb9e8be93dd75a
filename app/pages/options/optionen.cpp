// The options page: its controls, the pick lists and their saving, the
// booking clean-up and the maintenance dialogs.
#include "app/pages/options/optionen.h"

#include <algorithm>

#include <QCloseEvent>
#include <QCommandLinkButton>
#include <QDateTimeEdit>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/common/appglobals.h"
#include "app/common/dialogs.h"
#include "app/common/german.h"
#include "app/common/picklist.h"
#include "app/controls/gradpanel.h"
#include "app/data/datamodule.h"
#include "app/pages/maintenance/reorg.h"
#include "app/pages/maintenance/repair.h"
#include "app/shell/look.h"
#include "app/shell/mainform.h"
#include "platform/base/controls.h"
#include "platform/base/editlistbox.h"
#include "platform/data/core/ansitext.h"
#include "platform/dbcontrols/links/qtvalues.h"

namespace quib {

namespace kp = kelvor::platform;

// Lets an administrator edit two pick lists, delete bookings by date and start the repair and
// reorganisation dialogs. The lists are read from their files when the page is built; after that
// the list boxes hold the working copy and the files are written from them. A new or changed entry
// is written at once and again by a timer, a deletion by the timer alone. The running timer
// doubles as the mark that a save is owed, and closing the page or opening a maintenance dialog
// settles it first. Each write of a list passes the same administrator check.
TfrmOptionen* frmOptionen = nullptr;

namespace {

const QString kInsertDeleteHint = QStringLiteral("Hinzufügen mit <b>Einfg </b><br>Löschen mit <b>Entf</b>");
// Each change starts the count again: deletions at 0 and 2 seconds lead to one write at 5 seconds.
constexpr int kSaveDelayMs = 3000;

// A group box holding the keys' hint and an edit list box.
QGroupBox* ListGroup(QWidget* Parent, const QString& Name, const QString& Title, const QString& ListName,
                     kp::TEditListBox*& List) {
  auto* group = new QGroupBox(Title, Parent);
  group->setObjectName(Name);
  auto* column = new QVBoxLayout(group);
  auto* hint = new QLabel(kInsertDeleteHint, group);
  hint->setTextFormat(Qt::RichText);
  column->addWidget(hint);
  // List is a reference to the caller's member, set here; the group owns the box as its Qt parent.
  List = new kp::TEditListBox(group);
  List->setObjectName(ListName);
  List->SetSorted(true);
  kp::SetHint(List, QStringLiteral("|Taste Einfg, Taste Entf"));
  column->addWidget(List, 1);
  return group;
}

}  // namespace

// The folder and name are joined without a separator, so CbxDir has to end in a slash.
QString TfrmOptionen::UserGroupsFile() { return AppGlobals.Folders.CbxDir + QStringLiteral("Nutzergruppen.cbx"); }
QString TfrmOptionen::ResourceCategoriesFile() {
  return AppGlobals.Folders.CbxDir + QStringLiteral("Ressourcenkategorie.cbx");
}

TfrmOptionen::TfrmOptionen(QWidget* Parent) : QWidget(Parent) {
  setObjectName(kPageOptionen);
  setWindowTitle(QStringLiteral("Optionen"));
  SetBackground(this, AppGlobals.Color5);

  // A page smaller than its panel scrolls.
  FScroll = new TPageScroll(this);
  // Centring follows the canvas as well as the page, since the panel's position is worked out from
  // the canvas size.
  FScroll->OnCanvasResize = [this] { CenterPanel(); };
  const TPagePanel panel = PagePanel(FScroll->Canvas(), QStringLiteral("Optionen"), QStyle::SP_FileDialogDetailedView);
  Panel1 = panel.Panel;
  GradPanel1 = panel.Band.Band;
  panel.Band.Row->addStretch(1);

  auto* grid = new QGridLayout;
  grid->setContentsMargins(14, 0, 14, 0);
  grid->setSpacing(12);

  gpTechnik = new QGroupBox(QStringLiteral("Datentechnik"), Panel1);
  gpTechnik->setObjectName(QStringLiteral("gpTechnik"));
  auto* tasks = new QVBoxLayout(gpTechnik);
  tiOptimize = TaskItem(gpTechnik, QStringLiteral("tiOptimize"), QStringLiteral("Optimieren"),
                        QStringLiteral("Datenbanken von Überflüssigem befreien"), QStyle::SP_BrowserReload);
  kp::SetHint(tiOptimize, QStringLiteral("|Datenmüll entfernen"));
  tiRepair = TaskItem(gpTechnik, QStringLiteral("tiRepair"), QStringLiteral("Reparieren"),
                      QStringLiteral("Datenbanken von Fehlern befreien"), QStyle::SP_DialogResetButton);
  kp::SetHint(tiRepair, QStringLiteral("|Beschädigte Datenbank reparieren"));
  tasks->addWidget(tiOptimize);
  tasks->addWidget(tiRepair);
  tasks->addStretch(1);
  grid->addWidget(gpTechnik, 0, 0);

  gpClean = new QGroupBox(QStringLiteral("Aufräumen"), Panel1);
  gpClean->setObjectName(QStringLiteral("gpClean"));
  kp::SetHint(gpClean, QStringLiteral("|Löscht alle Ressourcen Buchungen vor oder nach dem Datum"));
  auto* clean = new QGridLayout(gpClean);
  clean->addWidget(new QLabel(QStringLiteral("Alle Buchungen löschen"), gpClean), 0, 0, 1, 2);
  rbVor = new QRadioButton(QStringLiteral("vor dem"), gpClean);
  rbVor->setObjectName(QStringLiteral("rbVor"));
  // Radio buttons with the same parent exclude each other, so the clean-up needs to ask only this
  // one.
  rbVor->setChecked(true);
  rbNach = new QRadioButton(QStringLiteral("nach dem"), gpClean);
  rbNach->setObjectName(QStringLiteral("rbNach"));
  clean->addWidget(rbVor, 1, 0);
  clean->addWidget(rbNach, 2, 0);
  DateTimePicker1 = new QDateTimeEdit(QDateTime::currentDateTime(), gpClean);
  DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
  DateTimePicker1->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  DateTimePicker1->setCalendarPopup(true);
  GermanCalendar(DateTimePicker1);
  clean->addWidget(DateTimePicker1, 1, 1);
  btnClean = new QPushButton(QStringLiteral("Jetzt löschen"), gpClean);
  btnClean->setObjectName(QStringLiteral("btnClean"));
  clean->addWidget(btnClean, 2, 1);
  clean->setRowStretch(3, 1);
  grid->addWidget(gpClean, 0, 1);

  gpNutzer = ListGroup(Panel1, QStringLiteral("gpNutzer"), QStringLiteral("Zusätzliche Nutzergruppen"),
                       QStringLiteral("lbxNutzergruppen"), lbxNutzergruppen);
  grid->addWidget(gpNutzer, 1, 0);
  gpResourcenKat = ListGroup(Panel1, QStringLiteral("gpResourcenKat"), QStringLiteral("Ressourcen Kategorien"),
                             QStringLiteral("lbxResourceKat"), lbxResourceKat);
  grid->addWidget(gpResourcenKat, 1, 1);
  grid->setRowStretch(1, 1);
  panel.Column->addLayout(grid, 1);
  Panel1->setFixedSize(640, 520);
  // Keeps the canvas at 640 by 520 or more, so a smaller page scrolls instead of cutting the panel
  // off.
  FScroll->Canvas()->setMinimumSize(Panel1->size());

  // Sets only the delay; the timer first runs when an entry is edited or deleted.
  Timer1.setInterval(kSaveDelayMs);
  connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(btnClean, &QPushButton::clicked, this, [this] { btnCleanClick(); });
  connect(tiRepair, &QCommandLinkButton::clicked, this, [this] { tiRepairClick(); });
  connect(tiOptimize, &QCommandLinkButton::clicked, this, [this] { tiOptimizeClick(); });
  for (kp::TEditListBox* list : {lbxNutzergruppen, lbxResourceKat}) {
    list->OnEditDone = [this](kp::TEditListBox* Sender, const QString& NewValue, bool& Allow) {
      ListEditDone(Sender, NewValue, Allow);
    };
    list->OnAutoDelete = [this](kp::TEditListBox*, const QString&, bool& AllowDelete) {
      // Written by the timer, which asks again.
      AllowDelete = MayChangeLists();
      // The entry goes only after this handler has allowed it, so writing the list here would put
      // it back into the file.
      if (AllowDelete) Timer1.start();
    };
  }
  // Saves the categories on leaving the box, changed or not, and leaves a running timer alone.
  lbxResourceKat->OnExit = [this](kp::TEditListBox* Sender) { SaveLists({{Sender, Sender->Items()}}); };

  lbxNutzergruppen->SetItems(ReadPickList(UserGroupsFile()));
  lbxResourceKat->SetItems(ReadPickList(ResourceCategoriesFile()));
  frmOptionen = this;
}

TfrmOptionen::~TfrmOptionen() {
  // A page created later may have taken over the pointer, which then must stay.
  if (frmOptionen == this) frmOptionen = nullptr;
}

void TfrmOptionen::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  CenterPanel();
  // Each showing resets the date to 365 days back, replacing an earlier choice: 10 March 2024
  // gives 11 March 2023.
  DateTimePicker1->setDateTime(QDateTime::currentDateTime().addDays(-365));
}

void TfrmOptionen::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  CenterPanel();
}

void TfrmOptionen::closeEvent(QCloseEvent* Event) {
  // Without this, a change less than three seconds old could be lost with the page. The page
  // closes even when the save is refused.
  SaveOwedLists();
  Event->accept();
}

void TfrmOptionen::CenterPanel() {
  // Centred on the canvas, which is never smaller than the panel.
  const QSize area = FScroll->Canvas()->size();
  // A canvas of 800 by 600 puts the panel at 80, 40. The lower bound of 0 keeps its top left
  // corner reachable.
  Panel1->move(std::max(0, (area.width() - Panel1->width()) / 2), std::max(0, (area.height() - Panel1->height()) / 2));
}

bool TfrmOptionen::MayChangeLists() {
  // With no administrator logged in the answer is no at once, and CheckRight is not called.
  return AdminLoggedIn() && dm->CheckRight(Tdm::TRight::rtAdministrator, kListsRefused);
}

bool TfrmOptionen::SaveLists(std::initializer_list<TListItems> Lists) {
  // Asked once before the first write, so a refusal leaves all the given files untouched.
  if (!MayChangeLists()) return false;
  // Any list other than lbxNutzergruppen goes to the categories file; a third list would need a
  // case of its own here.
  for (const auto& [list, items] : Lists)
    WritePickList(list == lbxNutzergruppen ? UserGroupsFile() : ResourceCategoriesFile(), items);
  return true;
}

void TfrmOptionen::ListEditDone(kp::TEditListBox* Sender, const QString& NewValue, bool& Allow) {
  // The lists are Windows-1252 files and their entries become field values:
  // a character the code page lacks would be written as "?" without a word.
  const QString unstorable = kp::UnstorableCharacters(NewValue);
  // "Räume" passes, as the code page has "ä"; "Żaba" is turned down because of its "Ż", and no
  // file is written.
  if (!unstorable.isEmpty()) {
    Allow = false;
    CenteredMessageDlg(
        QStringLiteral("Der Eintrag '%1' enthält Zeichen, die nicht gespeichert werden können: %2")
            .arg(NewValue, unstorable),
        TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    return;
  }
  // The list box takes the new text once this handler allowed it: the file
  // gets the entries as they will stand.
  Allow = SaveLists({{Sender, Sender->ItemsAfterEdit(NewValue)}});
  // The write above used a forecast of the entries; the timer later writes both lists as the boxes
  // then hold them.
  if (Allow) Timer1.start();
}

void TfrmOptionen::Timer1Timer() {
  // A QTimer repeats until stopped. Stopping it before the save also ends the owed state, so a
  // refused save is not tried again until the next change.
  Timer1.stop();
  // Both lists are written because the timer does not record which one changed.
  SaveLists({{lbxNutzergruppen, lbxNutzergruppen->Items()}, {lbxResourceKat, lbxResourceKat->Items()}});
}

void TfrmOptionen::btnCleanClick() {
  // No is the default button, and any answer but Yes leaves the bookings alone.
  if (CenteredMessageDlg(QStringLiteral("Buchungen ermitteln und löschen?\r\nDer Vorgang kann nicht rückgängig gemacht "
                                        "werden!"),
                         TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                         TMsgDlgBtn::mbNo) != kp::mrYes)
    return;
  // The flag picks the side of the date: true for bookings before it, false for those after it.
  dm->BuchungenCleanDate(kp::DateTimeToDayCount(DateTimePicker1->dateTime()), rbVor->isChecked());
}

void TfrmOptionen::tiRepairClick() {
  // exec keeps handling events, so a timer left running could fire in the middle of a repair,
  // while the database is offline.
  SaveOwedLists();
  TfrmRepair dialog(this);
  dialog.exec();
}

void TfrmOptionen::tiOptimizeClick() {
  // Settles the owed save for the same reason as before a repair: the reorganisation also takes
  // the database offline.
  SaveOwedLists();
  TfrmReorg dialog(this);
  dialog.exec();
}

void TfrmOptionen::SaveOwedLists() {
  // Timer1Timer stops the timer itself, so the change is not written a second time when the delay
  // would have ended.
  if (Timer1.isActive()) Timer1Timer();
}

}  // namespace quib
