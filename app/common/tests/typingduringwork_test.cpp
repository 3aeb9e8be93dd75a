// Typing into one field while work runs: what reaches the field during the
// work, and what waits for its end.
#include "app/common/typingduringwork.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace quib {
namespace typingduringwork_test {
namespace {

void PostKey(QObject* Receiver, Qt::Key Key, const QString& Text,
             Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  QCoreApplication::postEvent(Receiver, new QKeyEvent(QEvent::KeyPress, Key, Modifiers, Text));
  QCoreApplication::postEvent(Receiver, new QKeyEvent(QEvent::KeyRelease, Key, Modifiers, Text));
}

// A click of the left button at At (in Receiver's coordinates).
void PostClick(QObject* Receiver, QPointF At, QPointF Global) {
  QCoreApplication::postEvent(Receiver, new QMouseEvent(QEvent::MouseButtonPress, At, Global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(Receiver, new QMouseEvent(QEvent::MouseButtonRelease, At, Global, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
}

// The field takes its keys in the middle of the work; a click, a key for
// another widget, a shortcut key and a timer that came due wait for the work
// to end and then come in their order, with the field's keys typed after
// them (Ctrl+A selects all the finder holds, the keys after it replace it).
TEST(TypingDuringWork, OnlyTheFieldsKeysComeDuringTheWork) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* field = new QLineEdit(&window);
  auto* other = new QLineEdit(&window);
  auto* button = new QPushButton(QStringLiteral("OK"), &window);
  column->addWidget(field);
  column->addWidget(other);
  column->addWidget(button);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
  bool timerFired = false;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [&timerFired] { timerFired = true; });
  {
    TTypingDuringWork typing(field);
    timer.start(1);
    QThread::msleep(5);
    PostKey(field, Qt::Key_A, QStringLiteral("a"));
    PostKey(field, Qt::Key_A, QStringLiteral("a"), Qt::ControlModifier);  // select all: a shortcut
    PostKey(other, Qt::Key_B, QStringLiteral("b"));
    const QPointF middle = button->rect().center();
    PostClick(button, middle, button->mapToGlobal(middle));
    PostKey(field, Qt::Key_C, QStringLiteral("c"));
    typing.Poll();
    EXPECT_EQ(field->text(), QStringLiteral("a"));
    EXPECT_EQ(field->selectedText(), QString());
    EXPECT_EQ(other->text(), QString());
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(timerFired);
    // Polled again at once, nothing is looked at.
    PostKey(field, Qt::Key_D, QStringLiteral("d"));
    typing.Poll();
    EXPECT_EQ(field->text(), QStringLiteral("a"));
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return timerFired; }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }));
  EXPECT_EQ(other->text(), QStringLiteral("b"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return field->text() == QStringLiteral("cd"); }));
}

// Keys come from the window system to the field's window. A click into
// another field during the work waits, and so do the keys typed after it:
// they go where the click put the focus, after it, not into the finder.
TEST(TypingDuringWork, KeysTypedAfterAHeldClickFollowIt) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* field = new QLineEdit(&window);
  auto* other = new QLineEdit(&window);
  column->addWidget(field);
  column->addWidget(other);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  field->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), field);
  QWindow* handle = window.windowHandle();
  {
    TTypingDuringWork typing(field);
    PostKey(handle, Qt::Key_A, QStringLiteral("a"));
    typing.Poll();
    EXPECT_EQ(field->text(), QStringLiteral("a"));
    const QPointF at = other->mapTo(&window, other->rect().center());
    PostClick(handle, at, handle->mapToGlobal(at));
    PostKey(handle, Qt::Key_B, QStringLiteral("b"));
    QThread::msleep(20);
    typing.Poll();
    EXPECT_EQ(field->text(), QStringLiteral("a"));
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return !other->text().isEmpty(); }));
  EXPECT_EQ(other->text(), QStringLiteral("b"));
  EXPECT_EQ(field->text(), QStringLiteral("a"));
}

}  // namespace
}  // namespace typingduringwork_test
}  // namespace quib
