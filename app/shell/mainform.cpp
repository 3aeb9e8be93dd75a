// The frame window: its controls, the pages made on demand, the start-up of
// the data and the shut-down.
#include "app/shell/mainform.h"

#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopeGuard>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStringList>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/appglobals.h"
#include "app/common/dialogs.h"
#include "app/common/formplacement.h"
#include "app/controls/gradpanel.h"
#include "app/controls/hllabel.h"
#include "app/controls/rollpanel.h"
#include "app/data/datamodule.h"
#include "app/pages/login/login.h"
#include "app/shell/look.h"
#include "app/shell/pagefactory.h"
#include "platform/base/controls.h"
#include "platform/base/filedialog.h"
#include "platform/base/folders.h"
#include "platform/base/inifile.h"
#include "platform/base/shell.h"
#include "platform/base/taskdialog.h"

namespace quib {

namespace kp = kelvor::platform;

// Runs the frame window from construction through the opening of the shared data to the orderly
// shut-down, and makes, shows and closes the pages. FormShow finds the control table, opens the
// database and starts the timer that brings up the login page; FStarted then tells closeEvent that
// there is data to shut down. Navigation clicks reach ShowPage through BereicheClick, and ShowPage
// checks the login's rights before it makes or raises a sub-window. Pages are found again by their
// object name. When the data ends a login or its rights, the reaction goes through OutsideDialogs,
// so pages close only after the running code and open dialogs have returned.
TfrmMain* frmMain = nullptr;

namespace {

const QString kCaption = QStringLiteral("vintera:Quib");
const QString kPathSection = QStringLiteral("Pfad");
const QString kSysFileKey = QStringLiteral("SysFile");
const QString kManual = QStringLiteral("vintera-Quib.pdf");

// The buttons of the control-file question.
constexpr int kSearchControlFile = 100;
constexpr int kEndProgram = 101;

// Navigation entries: component name, caption, tag and icon.
struct TEntry {
  const char* Name;
  const char* Caption;
  int Tag;
  QStyle::StandardPixmap Icon;
};
// The row order is the order on screen; the tag alone decides what a click does. Login, for
// example, stands fourth but has tag 6, so rows can be moved freely as long as each tag keeps
// matching its case in BereicheClick.
constexpr TEntry kEntries[] = {
    {"hlBuchungen", "Buchungen", 0, QStyle::SP_FileDialogDetailedView},
    {"hlRessourcen", "Ressourcen", 1, QStyle::SP_DriveNetIcon},
    {"hlBenutzer", "Benutzer", 2, QStyle::SP_DirHomeIcon},
    {"hlLogin", "Login", 6, QStyle::SP_DialogApplyButton},
    {"hlOptionen", "Optionen", 3, QStyle::SP_FileDialogListView},
    {"hlHandbook", "Handbuch", 5, QStyle::SP_DialogHelpButton},
    {"hlInfo", "Info", 4, QStyle::SP_MessageBoxInformation},
};

}  // namespace

TfrmMain::TfrmMain(QWidget* Parent) : QMainWindow(Parent) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(kCaption);
  // Must come before the Build methods, which read the band and background colours from
  // AppGlobals.
  InitAppGlobals(AppGlobals);
  fLockClientWindowUpdateCount = 0;

  auto* central = new QWidget(this);
  auto* rows = new QVBoxLayout(central);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  setCentralWidget(central);
  // Creates GradPanel1, which the next line puts into the layout; BuildNavigation does the same
  // for Panel1.
  BuildTitleBand();
  rows->addWidget(GradPanel1);
  auto* columns = new QHBoxLayout;
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);
  rows->addLayout(columns, 1);
  BuildNavigation();
  columns->addWidget(Panel1);
  FClient = new QMdiArea(central);
  FClient->setObjectName(QStringLiteral("ClientArea"));
  columns->addWidget(FClient, 1);
  BuildStatusBar();

  // FormShow starts this timer, so the login page appears once, about a second after the data was
  // opened.
  TimerHandleUser.setSingleShot(true);
  TimerHandleUser.setInterval(1000);
  connect(&TimerHandleUser, &QTimer::timeout, this, [this] { obLogin(); });

  resize(921, 535);
  frmMain = this;
  // A login or rights the data found lapsed end here once the code that
  // found it has returned: that code may run inside a page about to close.
  SetEndLoginHandler([this] { OutsideDialogs([this] { SignOut(); }); });
  SetEndAdminRightsHandler([this] { OutsideDialogs([this] { EndAdminPages(); }); });
  // The handler replaced here is kept so that the destructor can put it back.
  FPreviousExceptionHandler = kp::SetApplicationExceptionHandler(ShowException);
}

TfrmMain::~TfrmMain() {
  kp::SetApplicationExceptionHandler(std::move(FPreviousExceptionHandler));
  // If another TfrmMain was made meanwhile, frmMain and the two end handlers belong to that window
  // and are left alone.
  if (frmMain != this) return;
  SetEndLoginHandler(nullptr);
  SetEndAdminRightsHandler(nullptr);
  frmMain = nullptr;
}

void TfrmMain::BuildTitleBand() {
  GradPanel1 = TitleBand(this, QStringLiteral("GradPanel1"), 40, AppGlobals.Color4, AppGlobals.Color4);
  Label1 = BandCaption(GradPanel1, QStringLiteral("Label1"), kCaption, 4);
  auto* help = new QToolButton(GradPanel1);
  help->setObjectName(QStringLiteral("Image2"));
  help->setProperty("Tag", 5);
  help->setAutoRaise(true);
  help->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
  help->setIconSize(QSize(24, 24));
  help->setFixedSize(24, 24);
  help->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
  connect(help, &QToolButton::clicked, this, [this] { OpenManual(); });
  Image3 = new QLabel(GradPanel1);
  Image3->setObjectName(QStringLiteral("Image3"));
  Image3->hide();
  // The help icon keeps 32 pixels from the band's right edge as it resizes.
  auto* band = new QHBoxLayout(GradPanel1);
  // The right margin of 8 and the icon's width of 24 make up those 32 pixels.
  band->setContentsMargins(12, 0, 8, 0);
  band->addWidget(Label1);
  band->addStretch(1);
  band->addWidget(help);
}

// Adds one row, an icon button followed by an underlined link, and returns only the link; callers
// reach the button through the link's parent. Both carry the tag, so either can be the Sender of
// BereicheClick.
THLLabel* TfrmMain::AddEntry(QWidget* Parent, const QString& Name, const QString& Caption, int Tag, int Icon) {
  auto* row = new QWidget(Parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(10, 0, 4, 0);
  line->setSpacing(8);
  auto* image = new QToolButton(row);
  image->setProperty("Tag", Tag);
  image->setAutoRaise(true);
  image->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(Icon)));
  image->setIconSize(QSize(16, 16));
  image->setFixedSize(18, 18);
  image->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
  image->setCursor(Qt::PointingHandCursor);
  auto* link = new THLLabel(Caption, row);
  link->setObjectName(Name);
  link->setProperty("Tag", Tag);
  QFont font = link->font();
  font.setUnderline(true);
  link->setFont(font);
  line->addWidget(image);
  line->addWidget(link, 1);
  // Parent must already have a layout, which is why BuildNavigation creates the one of RollPanel1
  // before it adds entries.
  Parent->layout()->addWidget(row);
  return link;
}

void TfrmMain::BuildNavigation() {
  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedWidth(185);
  auto* column = new QVBoxLayout(Panel1);
  column->setContentsMargins(6, 6, 6, 6);
  RollPanel1 = new TRollPanel(Panel1);
  RollPanel1->setObjectName(QStringLiteral("RollPanel1"));
  RollPanel1->Speed = 10;
  RollPanel1->MaxHeight = 201;
  // Equals the header band's 26 pixels plus the layout's bottom margin of 4, so the header still
  // fits when the panel is at this height.
  RollPanel1->MinHeight = 30;
  RollPanel1->SetPanelHeight(201);
  SetBackground(RollPanel1, AppGlobals.Color1);
  auto* entries = new QVBoxLayout(RollPanel1);
  entries->setContentsMargins(0, 0, 0, 4);
  entries->setSpacing(1);
  GradPanel2 = TitleBand(RollPanel1, QStringLiteral("GradPanel2"), 26, AppGlobals.Color4, AppGlobals.Color4);
  auto* header = new QHBoxLayout(GradPanel2);
  header->setContentsMargins(10, 0, 4, 0);
  header->addWidget(BandCaption(GradPanel2, QStringLiteral("Label2"), QStringLiteral("Bereiche"), 0));
  entries->addWidget(GradPanel2);
  for (const TEntry& entry : kEntries) {
    THLLabel* link = AddEntry(RollPanel1, QString::fromLatin1(entry.Name), QString::fromUtf8(entry.Caption),
                              entry.Tag, entry.Icon);
    link->OnClick = [this](QObject* Sender) { BereicheClick(Sender); };
    // Each row holds exactly one tool button, so this search within the row finds the icon that
    // belongs to the link.
    auto* image = link->parentWidget()->findChild<QToolButton*>();
    connect(image, &QToolButton::clicked, this, [this, image] { BereicheClick(image); });
  }
  THLLabel* exit = AddEntry(RollPanel1, QStringLiteral("hlExit"), QStringLiteral("Beenden"), 0,
                            QStyle::SP_DialogCloseButton);
  kp::SetHint(exit, QStringLiteral("|Programm verlassen"));
  exit->OnClick = [this](QObject*) { close(); };
  auto* exitImage = exit->parentWidget()->findChild<QToolButton*>();
  // Setting an invalid QVariant removes the property. Tag 0 would mean the bookings in
  // BereicheClick; the exit controls do not go there but close the window directly.
  exitImage->setProperty("Tag", QVariant());
  connect(exitImage, &QToolButton::clicked, this, [this] { close(); });
  entries->addStretch(1);
  column->addWidget(RollPanel1);
  column->addStretch(1);
  SetBackground(Panel1, AppGlobals.Color1);
  Panel1->hide();
}

void TfrmMain::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar"));
  FStatusHint = new QLabel(bar);
  FStatusHint->setObjectName(QStringLiteral("StatusPanel0"));
  FStatusHint->setFixedWidth(600);
  FStatusUser = new QLabel(bar);
  FStatusUser->setObjectName(QStringLiteral("StatusPanel1"));
  FStatusUser->setFixedWidth(250);
  FStatusUser->setAlignment(Qt::AlignCenter);
  FStatusUser->setFrameShape(QFrame::StyledPanel);
  bar->addWidget(FStatusHint);
  bar->addWidget(FStatusUser);
}

void TfrmMain::SetUserLine(const QString& Text) { FStatusUser->setText(Text); }
QString TfrmMain::UserLine() const { return FStatusUser->text(); }
QString TfrmMain::HintLine() const { return FStatusHint->text(); }

// Status tips end here instead of in QMainWindow, which would show them as a temporary status bar
// message and so cover both labels, the user's line included. Tips that arrive before FormShow has
// set FShowHints are dropped.
bool TfrmMain::event(QEvent* Event) {
  if (Event->type() == QEvent::StatusTip) {
    // The long part of the hint under the mouse, once the start-up asked for it.
    if (FShowHints) FStatusHint->setText(static_cast<QStatusTipEvent*>(Event)->tip());
    return true;
  }
  return QMainWindow::event(Event);
}

// ---- start-up and shut-down -------------------------------------------------------------------

bool TfrmMain::LocateControlFile() {
  TFolders& folders = AppGlobals.Folders;
  const QString stored =
      kp::TIniFile(AppGlobals.IFiles.QuibIni).ReadString(kPathSection, kSysFileKey, QString());
  // File names are simply appended to SysFileDir, so it needs its trailing delimiter: without it
  // the folder "daten" would give "datenquib-sys.dat". When nothing is stored, the folder already
  // in AppGlobals is tried.
  if (!stored.isEmpty()) folders.SysFileDir = kp::IncludeTrailingDelimiter(stored);
  // The question comes back until the file exists or the user ends the program. Cancelling the
  // file dialog leaves SysFileDir as it was and asks again.
  while (!QFileInfo::exists(folders.SysFileDir + kControlFileName)) {
    kp::TTaskDialogRequest question;
    question.Icon = kp::TMsgDlgType::mtError;
    question.Title = QStringLiteral("Steuerdatei nicht gefunden");
    question.Instruction = QStringLiteral("Die notwendige Steuerdatei %1 wurde nicht gefunden.").arg(kControlFileName);
    question.Content = QStringLiteral("Bestimmen Sie wie jetzt weiter verfahren werden soll!");
    question.Buttons = {{QStringLiteral("Steuerdatei suchen"), kSearchControlFile},
                        {QStringLiteral("Programm beenden"), kEndProgram}};
    question.Over = this;
    const int answer = kp::TaskDialogs().Execute(question);
    if (answer == kEndProgram) return false;
    // An answer that is neither button, such as a dismissed dialog, repeats the question rather
    // than ending the program.
    if (answer != kSearchControlFile) continue;
    QString chosen;
    // Only the folder of the chosen file is used. Someone who picks another .dat file is asked
    // again unless quib-sys.dat lies beside it.
    if (kp::FileDialogs().Open({.Title = QStringLiteral("Steuerdatei auswählen"),
                                .Filter = QStringLiteral("Steuerdatei (*.dat)|*.dat"),
                                .DefaultExt = QStringLiteral("dat"),
                                .InitialDir = folders.HomeDir,
                                .FileName = kControlFileName,
                                .Parent = this},
                               chosen))
      folders.SysFileDir = kp::IncludeTrailingDelimiter(QFileInfo(chosen).absolutePath());
  }
  dm->tblSys.SetDatabaseName(folders.SysFileDir);
  dm->tblSys.SetTableName(kControlFileName);
  dm->tblSys.Open();
  return true;
}

bool TfrmMain::FormShow() {
  if (!LocateControlFile()) return false;
  // A connection that is still open is closed before the folders are set, so that DataBaseOpen
  // does not meet one made with earlier folders.
  if (dm->KELVORDatabase1.Connected()) dm->KELVORDatabase1.Close();
  SetDataFolders(AppGlobals.Folders);
  dm->DataBaseOpen();
  // Set only after the database opened: if anything above throws or returns false, closing the
  // window skips FormClose and writes no parameter file.
  FStarted = true;
  FShowHints = true;
  RestoreFormPosition(this, AppGlobals.IFiles.QuibIni);
  TimerHandleUser.start();
  return true;
}

// LocateControlFile reads this entry at the next start, so a folder the user had to search for is
// asked for only once.
void TfrmMain::SaveControlFilePath() {
  kp::TIniFile(AppGlobals.IFiles.QuibIni).WriteString(kPathSection, kSysFileKey, AppGlobals.Folders.SysFileDir);
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
  if (FStarted) {
    FormClose();
    // A further close event must not run the shut-down a second time.
    FStarted = false;
  }
  Event->accept();
}

// The order matters. The timer stops first, so no login page is made during the shut-down; the
// pages close while the database is still open, because their close handlers may write; then the
// database and the control table close, and the path and window position are saved last.
void TfrmMain::FormClose() {
  TimerHandleUser.stop();
  for (const QString& name : {kPageUser, kPageResso, kPageBuchungen, kPageLogin}) ClosePage(name);
  if (dm->KELVORDatabase1.Connected()) dm->KELVORDatabase1.Close();
  dm->tblSys.Close();
  SaveControlFilePath();
  SaveFormPosition(this, AppGlobals.IFiles.QuibIni);
}

// ---- pages ------------------------------------------------------------------------------------

QMdiSubWindow* TfrmMain::SubWindowOf(const QString& Name) const {
  for (QMdiSubWindow* window : FClient->subWindowList())
    if (window->widget() && window->widget()->objectName() == Name) return window;
  return nullptr;
}

bool TfrmMain::IsChildFormMissing(const QString& Name) const { return SubWindowOf(Name) == nullptr; }

QWidget* TfrmMain::Page(const QString& Name) const {
  QMdiSubWindow* window = SubWindowOf(Name);
  return window ? window->widget() : nullptr;
}

void TfrmMain::ClosePage(const QString& Name) {
  if (QMdiSubWindow* window = SubWindowOf(Name)) {
    window->close();
    // The page is gone when its close handlers ran, not at some later turn
    // of the event loop: the shut-down closes the database right after.
    if (window->testAttribute(Qt::WA_DeleteOnClose)) delete window;
  }
}

void TfrmMain::SignOut() {
  // The pages close while the login still holds (unless the data ended it):
  // what a page still owes (the options page's list deletion) is written
  // with that login's rights.
  QStringList others;
  // The names are collected before anything closes, because each ClosePage removes a window from
  // the list. The login page is left out and is reused below.
  for (QMdiSubWindow* window : FClient->subWindowList())
    if (window->widget() && window->widget()->objectName() != kPageLogin) others << window->widget()->objectName();
  for (const QString& name : others) ClosePage(name);
  // Must run before LoggedIn is cleared, since it is told whether the login still holds.
  dm->SettleLeftEdits(LoggedIn());
  AppGlobals.Benutzer.LoggedIn = false;
  Panel1->hide();
  SetUserLine(QStringLiteral("Angemeldet:"));
  obLogin();
  if (frmLogin != nullptr) frmLogin->ShowSignedOut();
}

void TfrmMain::EndAdminPages() {
  // What the pages left in edit is no longer this login's to write.
  dm->tblResso.Browse(false);
  dm->tblBenutzer.Browse(false);
  // The tables have left edit mode by now, so a closing page finds no pending change to write.
  for (const QString& name : kAdminPages) ClosePage(name);
  Panel1->hide();
  // Without a login ShowPage would refuse the booking page anyway.
  if (LoggedIn()) obBuchungen();
}

// Each turn of the event loop closes at most one modal window and then queues the check again.
// With two nested dialogs the first turn rejects the inner one, the second the outer one, and the
// third runs Action. Because the call is queued on this window, Qt drops it if the window is
// destroyed first.
void TfrmMain::OutsideDialogs(std::function<void()> Action) {
  QMetaObject::invokeMethod(
      this,
      [this, Action = std::move(Action)] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
          if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
          else
            modal->close();
          // Its loop ends before the next turn of the one below it.
          OutsideDialogs(Action);
          return;
        }
        Action();
      },
      Qt::QueuedConnection);
}

void TfrmMain::CloseDataPages() {
  for (const QString& name : {kPageUser, kPageResso, kPageBuchungen}) ClosePage(name);
}

void TfrmMain::LockClientRedraw() {
  // Only the step from 0 to 1 switches drawing off and only the step from 1 to 0 switches it on
  // again, so with two nested locks the first unlock (2 to 1) changes nothing. Each lock needs its
  // own unlock.
  if (fLockClientWindowUpdateCount++ == 0) FClient->setUpdatesEnabled(false);
}

void TfrmMain::UnlockClientRedraw() {
  Q_ASSERT(fLockClientWindowUpdateCount > 0);
  if (--fLockClientWindowUpdateCount == 0) {
    FClient->setUpdatesEnabled(true);
    FClient->update();
    FClient->viewport()->update();
  }
}

void TfrmMain::ShowPage(const QString& Name, const QString& Caption) {
  // Every page but the login page reads or changes data: not without a login,
  // and the administrators' pages not without those rights.
  if (Name != kPageLogin && !LoggedIn()) return;
  if (kAdminPages.contains(Name) && !AdminLoggedIn()) return;
  const QMdiSubWindow* current = FClient->currentSubWindow();
  // The page is already in front: returning here also means that its FormActivate does not run
  // again.
  if (current && current->widget() && current->widget()->objectName() == Name) return;
  LockClientRedraw();
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // Restores the cursor and the drawing on every way out, also when CreatePage throws; otherwise
  // the page area would stay frozen under a wait cursor.
  const auto restore = qScopeGuard([this] {
    QGuiApplication::restoreOverrideCursor();
    UnlockClientRedraw();
  });
  QMdiSubWindow* window = SubWindowOf(Name);
  if (!window) {
    QWidget* page = CreatePage(Name, Caption);
    // SubWindowOf searches by this name. A page with a different one would not be found again, and
    // each visit would make another.
    Q_ASSERT(page->objectName() == Name);
    page->setAttribute(Qt::WA_DeleteOnClose);
    // Pages fill the page area without a frame of their own, as maximised
    // pages merge into the main window.
    window = FClient->addSubWindow(page, Qt::SubWindow | Qt::FramelessWindowHint);
    // ClosePage tests this attribute to decide whether it deletes the sub-window at once.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // A click on the page's background leaves the focus in the edit that has
    // it, as on a form: the frame taking it would make the edit write its
    // value, and a button's action (a navigator's post) write it again.
    window->setFocusPolicy(Qt::NoFocus);
  }
  // Also applies when the options page already existed. The closed pages are made anew the next
  // time they are asked for.
  if (Name == kPageOptionen) CloseDataPages();
  window->showMaximized();
  window->widget()->show();
  FClient->setActiveSubWindow(window);
  window->raise();
  // A page that brings its data up to date when it comes to the front has
  // an invokable FormActivate.
  QWidget* page = window->widget();
  // Pages without the method are passed over. The call is made directly, while drawing is still
  // locked, so the refreshed page appears in one go when the guard unlocks.
  if (page->metaObject()->indexOfMethod("FormActivate()") >= 0) QMetaObject::invokeMethod(page, "FormActivate");
}

void TfrmMain::obBuchungen() { ShowPage(kPageBuchungen, QStringLiteral("Buchungen")); }
void TfrmMain::obLogin() { ShowPage(kPageLogin, QStringLiteral("Login")); }
void TfrmMain::ShowResourcePage() { ShowPage(kPageResso, QStringLiteral("Ressourcen")); }
void TfrmMain::ShowUserPage() { ShowPage(kPageUser, QStringLiteral("Benutzer")); }
void TfrmMain::ShowInfoPage() { ShowPage(kPageInfo, QStringLiteral("Info")); }
void TfrmMain::ShowOptionsPage() { ShowPage(kPageOptionen, QStringLiteral("Optionen")); }

void TfrmMain::BereicheClick(QObject* Sender) {
  const QVariant tag = Sender ? Sender->property("Tag") : QVariant();
  // A sender that is null or has no Tag must stop here, because an invalid QVariant converts to 0
  // and would open the bookings.
  if (!tag.isValid()) return;
  switch (tag.toInt()) {
    case 0: obBuchungen(); break;
    case 1: ShowResourcePage(); break;
    case 2: ShowUserPage(); break;
    case 3: ShowOptionsPage(); break;
    case 4: ShowInfoPage(); break;
    case 5: OpenManual(); break;
    case 6: obLogin(); break;
    default: break;
  }
}

void TfrmMain::OpenManual() {
  const QString manual = AppGlobals.Folders.HilfeDir + kManual;
  // The shell gets the path as stored; the native separators below are only for the message.
  if (kp::Shell().OpenDocument(manual)) return;
  // Nothing opened it: the user learns why.
  const QString shown = QDir::toNativeSeparators(manual);
  // Tells two causes apart: the file is there but could not be opened, or there is no such file. A
  // folder of that name counts as not found.
  const QString failure =
      QFileInfo(manual).isFile()
          ? QStringLiteral("Das Handbuch \"%1\" konnte nicht geöffnet werden: auf diesem Rechner ist kein "
                           "Programm eingerichtet, das PDF-Dateien anzeigt.")
                .arg(shown)
          : QStringLiteral("Das Handbuch \"%1\" wurde nicht gefunden.").arg(shown);
  CenteredMessageDlg(failure, TMsgDlgType::mtWarning, TMsgDlgButtons{TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

}  // namespace quib
