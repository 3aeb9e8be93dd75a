// Message dialogs on QMessageBox, with the form library's German texts.
#include "platform/base/messagedialog.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QWidget>

namespace kelvor::platform {

namespace {

struct TButtonText {
  TMsgDlgBtn Button;
  const char* Text;
  QMessageBox::ButtonRole Role;
};

// In the order the form library lays the buttons out.
constexpr TButtonText kButtons[] = {
    {TMsgDlgBtn::mbYes, "&Ja", QMessageBox::YesRole},
    {TMsgDlgBtn::mbNo, "&Nein", QMessageBox::NoRole},
    {TMsgDlgBtn::mbOK, "OK", QMessageBox::AcceptRole},
    {TMsgDlgBtn::mbCancel, "Abbrechen", QMessageBox::RejectRole},
    {TMsgDlgBtn::mbAbort, "&Abbrechen", QMessageBox::RejectRole},
    {TMsgDlgBtn::mbRetry, "&Wiederholen", QMessageBox::AcceptRole},
    {TMsgDlgBtn::mbIgnore, "&Ignorieren", QMessageBox::AcceptRole},
    {TMsgDlgBtn::mbAll, "&Alle", QMessageBox::AcceptRole},
    {TMsgDlgBtn::mbNoToAll, "N&ein f\u00FCr alle", QMessageBox::NoRole},
    {TMsgDlgBtn::mbYesToAll, "Ja f\u00FCr &alle", QMessageBox::YesRole},
    {TMsgDlgBtn::mbHelp, "&Hilfe", QMessageBox::HelpRole},
    {TMsgDlgBtn::mbClose, "&Schlie\u00DFen", QMessageBox::RejectRole},
};

// The width a window needs for its whole title in the title bar: the title
// as the window system shows it (the window's own, then the program's name:
// "Bestätigung — vintera:Quib"), in the title bar's font set bold as window
// managers commonly draw it, and room for the bar's icon, its three buttons
// and their margins, each about two and a half lines of that font wide.
int TitleBarWidth(const QWidget& Window) {
  QString title = Window.windowTitle();
  const QString program = QGuiApplication::applicationDisplayName();
  if (!program.isEmpty() && program != title) title += QStringLiteral(" \u2014 ") + program;
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  const QFontMetrics metrics(font);
  return metrics.horizontalAdvance(title) + 10 * metrics.height();
}

// A message box that centres itself over a form once it knows its own size,
// which it settles only while it is being shown. Qt sizes it by its text and
// the window's own title only, so a short question gets a window narrower
// than its title bar's text: it is widened to the whole title.
class TCenteredMessageBox final : public QMessageBox {
 public:
  explicit TCenteredMessageBox(QWidget* Over) : FOver(Over) {}

 protected:
  void showEvent(QShowEvent* Event) override {
    QMessageBox::showEvent(Event);
    WidenToTitle();
    if (FOver) {
      const QPoint origin = FOver->mapToGlobal(QPoint(0, 0));
      const QSize outer = frameGeometry().size();  // the window with its frame, as move() places it
      move(origin.x() + (FOver->width() - outer.width()) / 2, origin.y() + (FOver->height() - outer.height()) / 2);
    }
  }

  // The box sizes itself again on each layout request (a window system
  // sends them once the window is mapped), back to its text's width.
  bool event(QEvent* Event) override {
    const bool handled = QMessageBox::event(Event);
    if (Event->type() == QEvent::LayoutRequest && isVisible()) WidenToTitle();
    return handled;
  }

 private:
  void WidenToTitle() {
    const int available = screen() != nullptr ? screen()->availableGeometry().width() : width();
    const int needed = std::min(TitleBarWidth(*this), available);
    if (width() < needed) setFixedSize(needed, height());
  }

  QPointer<QWidget> FOver;
};

class TSystemMessageDialogs final : public TMessageDialogs {
 public:
  int Show(const TMessageDialogRequest& Request) override {
    // The window in front before the box takes the keyboard back after it,
    // as a window manager gives it back: without one (a bare X server) no
    // window would take keys until the next click, and an edit whose value
    // was refused would wait for it unfocused.
    const QPointer<QWidget> behind = QApplication::activeWindow();
    const std::unique_ptr<QMessageBox> dialog = CreateMessageDialog(Request);
    dialog->exec();
    if (behind && behind->isVisible()) behind->activateWindow();
    const QAbstractButton* clicked = dialog->clickedButton();
    return clicked ? clicked->property("modalResult").toInt() : mrCancel;
  }
};

}  // namespace

int ModalResultOf(TMsgDlgBtn Button) {
  switch (Button) {
    case TMsgDlgBtn::mbYes: return mrYes;
    case TMsgDlgBtn::mbNo: return mrNo;
    case TMsgDlgBtn::mbOK: return mrOk;
    case TMsgDlgBtn::mbCancel: return mrCancel;
    case TMsgDlgBtn::mbAbort: return mrAbort;
    case TMsgDlgBtn::mbRetry: return mrRetry;
    case TMsgDlgBtn::mbIgnore: return mrIgnore;
    case TMsgDlgBtn::mbAll: return mrAll;
    case TMsgDlgBtn::mbNoToAll: return mrNoToAll;
    case TMsgDlgBtn::mbYesToAll: return mrYesToAll;
    case TMsgDlgBtn::mbHelp: return mrHelp;
    case TMsgDlgBtn::mbClose: return mrClose;
  }
  return mrNone;
}

TMessageDialogs& TMessageDialogs::System() {
  static TSystemMessageDialogs dialogs;
  return dialogs;
}

std::unique_ptr<QMessageBox> CreateMessageDialog(const TMessageDialogRequest& Request) {
  auto dialog = std::make_unique<TCenteredMessageBox>(Request.Over);
  switch (Request.Type) {
    case TMsgDlgType::mtWarning:
      dialog->setIcon(QMessageBox::Warning);
      dialog->setWindowTitle(QStringLiteral("Warnung"));
      break;
    case TMsgDlgType::mtError:
      dialog->setIcon(QMessageBox::Critical);
      dialog->setWindowTitle(QStringLiteral("Fehler"));
      break;
    case TMsgDlgType::mtInformation:
      dialog->setIcon(QMessageBox::Information);
      dialog->setWindowTitle(QStringLiteral("Information"));
      break;
    case TMsgDlgType::mtConfirmation:
      dialog->setIcon(QMessageBox::Question);
      dialog->setWindowTitle(QStringLiteral("Best\u00E4tigung"));
      break;
    case TMsgDlgType::mtCustom:
      dialog->setIcon(QMessageBox::NoIcon);
      break;
  }
  dialog->setText(Request.Text);
  for (const TButtonText& b : kButtons) {
    if (!Request.Buttons.Contains(b.Button)) continue;
    QPushButton* button = dialog->addButton(QString::fromUtf8(b.Text), b.Role);
    button->setProperty("modalResult", ModalResultOf(b.Button));
    if (b.Button == Request.DefaultButton) dialog->setDefaultButton(button);
    if (b.Button == TMsgDlgBtn::mbCancel) dialog->setEscapeButton(button);
  }
  return dialog;
}

}  // namespace kelvor::platform
