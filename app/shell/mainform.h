// TfrmMain: the program's frame window. A title band, the navigation column
// (shown while an administrator is logged in), the page area where the pages
// live as sub-windows made on demand, and a status bar with the long hints
// and the logged-in user's line. Its start-up finds the shared data through
// the control table and opens the database; its close is the program's
// orderly shut-down.
#pragma once

#include <functional>

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "platform/data/core/exceptions.h"

class QLabel;
class QMdiArea;
class QMdiSubWindow;

namespace quib {

class TGradPanel;
class TRollPanel;
class THLLabel;

// Component names of the pages.
inline const QString kPageBuchungen = QStringLiteral("frmBuchungen");
inline const QString kPageResso = QStringLiteral("frmResso");
inline const QString kPageUser = QStringLiteral("frmUser");
inline const QString kPageOptionen = QStringLiteral("frmOptionen");
inline const QString kPageInfo = QStringLiteral("frmInfo");
inline const QString kPageLogin = QStringLiteral("frmLogin");
// The pages only an administrator opens.
inline const QStringList kAdminPages{kPageResso, kPageUser, kPageOptionen};

// The control table that marks the base folder of the shared data.
inline const QString kControlFileName = QStringLiteral("quib-sys.dat");

class TfrmMain : public QMainWindow {
 public:
  // FormCreate: the program-wide record filled afresh, colours set. While the
  // window lives, an exception that no handler of a page or control catches
  // (a typed value a field refuses, a post that fails) shows its message at
  // once over the active page (ShowException).
  explicit TfrmMain(QWidget* Parent = nullptr);
  ~TfrmMain() override;

  // The start-up of the data: the control table located (false when the user
  // chose to end the program there: nothing else was done), the database
  // opened, hints to the status bar, the window position restored and the
  // login timer started. Failures to open the data propagate.
  bool FormShow();

  // Pages (each made once, brought to the front when it exists).
  void obBuchungen();
  void obLogin();
  void ShowResourcePage();
  void ShowUserPage();
  void ShowInfoPage();
  void ShowOptionsPage();
  // The page for a navigation entry's tag: 0 bookings, 1 resources, 2 users,
  // 3 options, 4 info, 5 the manual, 6 login; other tags do nothing.
  void BereicheClick(QObject* Sender);
  // The manual with the desktop's program for PDF files.
  void OpenManual();

  // Ends the login: no right holds from here on; every page but the login
  // page closes, the navigation hides, the user's line reads "Angemeldet:",
  // and the login page comes to the front showing nobody logged in. While
  // nobody is logged in no other page opens.
  void SignOut();
  // Ends the administrator's rights of the login, the user's group changed
  // meanwhile: the pages only an administrator opens (resources, users,
  // options) close and drop what they left in edit, the navigation hides,
  // and the booking page comes to the front. The user stays logged in.
  void EndAdminPages();

  // True when no page has the component name `Name`.
  bool IsChildFormMissing(const QString& Name) const;
  // The page of that name, or none.
  QWidget* Page(const QString& Name) const;
  // Closes the user, resource and booking pages that exist.
  void CloseDataPages();

  // Counted switch-off of the page area's drawing; the last unlock redraws it
  // with all its pages.
  void LockClientRedraw();
  void UnlockClientRedraw();

  // Finds and opens the control table: false when the user ends the program.
  bool LocateControlFile();
  void SaveControlFilePath();

  QMdiArea* ClientArea() const { return FClient; }
  QWidget* NavigationPanel() const { return Panel1; }
  // Status panel 1: the logged-in user's line.
  void SetUserLine(const QString& Text);
  QString UserLine() const;
  QString HintLine() const;
  // True once the start-up opened the data: only then does closing the window
  // shut the data down and write the parameter file.
  bool Started() const { return FStarted; }

  QTimer TimerHandleUser;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  bool event(QEvent* Event) override;

 private:
  void BuildTitleBand();
  void BuildNavigation();
  void BuildStatusBar();
  THLLabel* AddEntry(QWidget* Parent, const QString& Name, const QString& Caption, int Tag, int Icon);
  void ShowPage(const QString& Name, const QString& Caption);
  void ClosePage(const QString& Name);
  // Runs Action from the event loop once no dialog runs a loop of its own:
  // a page must not go while a dialog on it waits further up the stack. An
  // open dialog is closed (rejected) first.
  void OutsideDialogs(std::function<void()> Action);
  QMdiSubWindow* SubWindowOf(const QString& Name) const;
  void FormClose();

  TGradPanel* GradPanel1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Image3 = nullptr;
  QWidget* Panel1 = nullptr;
  TRollPanel* RollPanel1 = nullptr;
  TGradPanel* GradPanel2 = nullptr;
  QMdiArea* FClient = nullptr;
  QLabel* FStatusHint = nullptr;
  QLabel* FStatusUser = nullptr;
  int fLockClientWindowUpdateCount = 0;
  bool FStarted = false;
  bool FShowHints = false;
  // The application's exception handler before this window installed its own.
  kelvor::platform::TExceptionHandler FPreviousExceptionHandler;
};

// The main window while it lives.
extern TfrmMain* frmMain;

}  // namespace quib
