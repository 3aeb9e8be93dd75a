// The system's message dialog: German texts, modal results, the default button,
// and its place centred over a form, checked on the dialog while it is shown.
#include "platform/base/messagedialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace kelvor::platform {
namespace messagedialog_test {
namespace {

QStringList ButtonTexts(const QMessageBox& Box) {
  QStringList texts;
  // The ampersand in a button's text marks its shortcut letter and is kept here, so expected texts
  // need it too. Sorting makes the comparison independent of the order in which the box lists its
  // buttons.
  for (const QAbstractButton* b : Box.buttons()) texts.append(b->text());
  texts.sort();
  return texts;
}

TEST(MessageDialog, IsBuiltWithGermanTextsAndTheDefaultButton) {
  // The box is only built here, not run, so its properties can be checked without an event loop.
  const auto box = CreateMessageDialog({.Text = QStringLiteral("Wirklich l\u00F6schen?"),
                                        .Type = TMsgDlgType::mtConfirmation,
                                        .Buttons = {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                                        .DefaultButton = TMsgDlgBtn::mbNo});
  EXPECT_EQ(box->windowTitle(), QStringLiteral("Best\u00E4tigung"));
  EXPECT_EQ(box->text(), QStringLiteral("Wirklich l\u00F6schen?"));
  EXPECT_EQ(box->icon(), QMessageBox::Question);
  EXPECT_EQ(ButtonTexts(*box), QStringList({"&Ja", "&Nein"}));
  // This must be an ASSERT: the lines below dereference the pointer.
  ASSERT_NE(box->defaultButton(), nullptr);
  EXPECT_EQ(box->defaultButton()->text(), "&Nein");
  // Each button carries its result as a dynamic property, which ties the clicked button to the
  // number the caller gets.
  EXPECT_EQ(box->defaultButton()->property("modalResult").toInt(), mrNo);

  const auto error = CreateMessageDialog({.Text = "x", .Type = TMsgDlgType::mtError, .Buttons = {TMsgDlgBtn::mbOK}});
  EXPECT_EQ(error->windowTitle(), "Fehler");
  EXPECT_EQ(error->icon(), QMessageBox::Critical);
}

TEST(MessageDialog, ButtonsGiveTheFormLibrarysModalResults) {
  // Plain numbers are used in place of the mr constants, so a changed constant would fail here.
  // The sequence has a gap: after 9 comes 12.
  const std::pair<TMsgDlgBtn, int> results[] = {
      {TMsgDlgBtn::mbOK, 1},  {TMsgDlgBtn::mbCancel, 2}, {TMsgDlgBtn::mbAbort, 3},  {TMsgDlgBtn::mbRetry, 4},
      {TMsgDlgBtn::mbIgnore, 5}, {TMsgDlgBtn::mbYes, 6}, {TMsgDlgBtn::mbNo, 7},      {TMsgDlgBtn::mbClose, 8},
      {TMsgDlgBtn::mbHelp, 9}, {TMsgDlgBtn::mbAll, 12},  {TMsgDlgBtn::mbNoToAll, 13}, {TMsgDlgBtn::mbYesToAll, 14},
  };
  for (const auto& [button, result] : results) EXPECT_EQ(ModalResultOf(button), result);
}

// Runs `Inspect` on the modal dialog once it is up.
void WhenShown(std::function<void(QMessageBox&)> Inspect) {
  // Show blocks in the dialog's own event loop, so the check has to be queued before the call. A
  // timer of 0 ms then fires inside that loop, when the dialog is the active modal widget.
  QTimer::singleShot(0, [inspect = std::move(Inspect)] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // ASSERT leaves just this callback, not the test that queued it.
    ASSERT_NE(box, nullptr);
    inspect(*box);
  });
}

TEST(MessageDialog, IsCentredOverTheFormAndAnswersWithTheClickedButton) {
  QWidget form;
  form.setGeometry(120, 60, 640, 420);
  form.show();
  QRect shown;
  WhenShown([&](QMessageBox& Box) {
    // The geometry is copied while the box is open, and the frame with its title bar is what gets
    // centred. The click below then ends the dialog.
    shown = Box.frameGeometry();
    for (QAbstractButton* b : Box.buttons())
      if (b->text() == "&Nein") b->click();
  });
  // The default button is Yes while the callback clicks No, so mrNo can come only from the click.
  const int result = MessageDialogs().Show({.Text = QStringLiteral("Konflikt! Doppelte Belegung gefunden."),
                                            .Type = TMsgDlgType::mtWarning,
                                            .Buttons = {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                                            .DefaultButton = TMsgDlgBtn::mbYes,
                                            .Over = &form});
  EXPECT_EQ(result, mrNo);
  // An empty rectangle would mean that the callback never saw the dialog, and the positions below
  // would say nothing.
  ASSERT_FALSE(shown.isEmpty());
  // Both positions are compared in screen coordinates. For a frame 300 wide over the form's 640,
  // the left edge lies (640 - 300) / 2 = 170 to the right of the form's.
  const QPoint origin = form.mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(shown.x(), origin.x() + (form.width() - shown.width()) / 2);
  EXPECT_EQ(shown.y(), origin.y() + (form.height() - shown.height()) / 2);
}

// A short question's window is as wide as its title bar needs: the whole
// title as the window system shows it, the program's name after the
// dialog's, with room beside it for the bar's icon and buttons.
TEST(MessageDialog, TheWindowIsWideEnoughForItsWholeTitle) {
  // The display name belongs to the whole application, so it is kept here and put back after the
  // dialog closes, before the checks.
  const QString program = QGuiApplication::applicationDisplayName();
  QGuiApplication::setApplicationDisplayName(QStringLiteral("vintera:Quib"));
  int width = 0;
  WhenShown([&](QMessageBox& Box) {
    // The width is read before reject, while the window still has the size it was shown with.
    width = Box.width();
    Box.grab().save(QStringLiteral(KELVOR_TEST_BIN_DIR "/messagedialog-title.png"));
    Box.reject();
  });
  MessageDialogs().Show({.Text = QStringLiteral("Eintrag l\u00F6schen?"),
                         .Type = TMsgDlgType::mtConfirmation,
                         .Buttons = {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                         .DefaultButton = TMsgDlgBtn::mbNo});
  QGuiApplication::setApplicationDisplayName(program);
  // Measured bold, as window managers draw titles, it still fits.
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  const QFontMetrics metrics(font);
  // The expected text joins the dialog's title and the program's name with a dash. Eight font
  // heights are added for the icon and buttons: with a height of 16 the window must be at least
  // 128 pixels wider than the text.
  EXPECT_GE(width, metrics.horizontalAdvance(QStringLiteral("Best\u00E4tigung \u2014 vintera:Quib")) +
                       8 * metrics.height());
}

TEST(MessageDialog, ClosedWithoutAButtonIsCancel) {
  WhenShown([](QMessageBox& Box) { Box.reject(); });
  // The result is mrCancel although the box offers only Yes and No, so callers must expect it from
  // a question without a cancel button.
  EXPECT_EQ(MessageDialogs().Show({.Text = "x", .Buttons = {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}}), mrCancel);
}

}  // namespace
}  // namespace messagedialog_test
}  // namespace kelvor::platform
