// The highlighting label: colours and styles on entering and leaving, events,
// the click with its popup menu.
#include "app/controls/hllabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>

namespace quib {
namespace hllabel_test {
namespace {

namespace kp = kelvor::platform;
using kp::TFontStyle;

// The event is sent, not posted, so the label's handlers have run by the time this returns and a
// test can check the result on its next line. The real mouse pointer takes no part.
void Enter(QWidget& W) {
  QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QCoreApplication::sendEvent(&W, &event);
}
void Leave(QWidget& W) {
  QEvent event(QEvent::Leave);
  QCoreApplication::sendEvent(&W, &event);
}
// A whole click is a press and a release at the same spot. The release carries no held button,
// since Qt reports the buttons as they are after the event.
void Click(QWidget& W) {
  const QPointF at(2, 2);
  QMouseEvent press(QEvent::MouseButtonPress, at, W.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, W.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&W, &press);
  QCoreApplication::sendEvent(&W, &release);
}

TEST(HLLabel, Defaults) {
  THLLabel label("Ressourcen");
  // Colours hold red in the lowest byte, so 255 is pure red.
  EXPECT_EQ(label.HighColor, 255u);
  EXPECT_EQ(label.NormColor, kp::FontColorOf(&label));
  EXPECT_EQ(label.HighStyle, kp::TFontStyles{TFontStyle::fsUnderline});
  EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
}

// The normal look is not saved on entering. Entering replaces italic with HighStyle; leaving takes
// HighStyle away again and sets NormColor, so the italic is gone and no style is left.
TEST(HLLabel, HighlightsWhileTheMouseIsOverIt) {
  THLLabel label("Benutzer");
  label.NormColor = 0x112233;
  kp::SetFontStyles(&label, {TFontStyle::fsItalic});
  std::vector<std::string> log;
  label.OnMouseEnter = [&](QObject* S) { log.push_back(S == &label ? "enter" : "?"); };
  label.OnMouseExit = [&](QObject* S) { log.push_back(S == &label ? "exit" : "?"); };
  Enter(label);
  EXPECT_EQ(kp::FontColorOf(&label), 0x0000FFu);
  EXPECT_EQ(kp::FontStylesOf(label.font()), kp::TFontStyles{TFontStyle::fsUnderline});  // exactly HighStyle
  Leave(label);
  EXPECT_EQ(kp::FontColorOf(&label), 0x112233u);
  EXPECT_TRUE(kp::FontStylesOf(label.font()).Empty());
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "exit"}));

  // The log still holds the two entries of the first pass, so a size of 2 means that neither call
  // added one.
  label.setEnabled(false);
  Enter(label);
  Leave(label);
  EXPECT_EQ(log.size(), 2u);  // no events while disabled
}

// Leaving without having entered shows the rule by itself: bold and underline, less the underline
// of HighStyle, leaves bold.
TEST(HLLabel, LeavingKeepsTheStylesThatAreNotHighStyle) {
  THLLabel label("Optionen");
  kp::SetFontStyles(&label, {TFontStyle::fsBold, TFontStyle::fsUnderline});
  Leave(label);
  EXPECT_EQ(kp::FontStylesOf(label.font()), kp::TFontStyles{TFontStyle::fsBold});
}

TEST(HLLabel, AClickRunsOnClickThenPopsTheMenuUpAtTheBottomLeftCorner) {
  QWidget form;
  form.setGeometry(100, 100, 300, 200);
  THLLabel label("Buchungen", &form);
  label.setGeometry(20, 30, 120, 18);
  QMenu menu;
  menu.addAction("Neu");
  form.show();
  bool clicked = false;
  // This runs on both clicks. On the second one the menu is already assigned, so the check inside
  // proves that OnClick comes before the popup.
  label.OnClick = [&](QObject*) {
    clicked = true;
    EXPECT_FALSE(menu.isVisible());
  };
  Click(label);
  EXPECT_TRUE(clicked);  // without a menu just the click
  label.PopupMenu = &menu;
  Click(label);
  ASSERT_TRUE(menu.isVisible());
  // The label is 18 high, so the menu's top left corner belongs at (0, 18) in the label, turned
  // into screen coordinates. Click has returned with the menu still open, so the popup does not
  // block.
  EXPECT_EQ(menu.pos(), label.mapToGlobal(QPoint(0, label.height())));
  menu.hide();
}

}  // namespace
}  // namespace hllabel_test
}  // namespace quib
