// Typing into one field while work runs: what reaches the field during the
// work, and what waits for its end.
#include "app/common/typingduringwork.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace quib {
namespace typingduringwork_test {
namespace {

void PostKey(QWidget* Receiver, Qt::Key Key, const QString& Text,
             Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  QCoreApplication::postEvent(Receiver, new QKeyEvent(QEvent::KeyPress, Key, Modifiers, Text));
  QCoreApplication::postEvent(Receiver, new QKeyEvent(QEvent::KeyRelease, Key, Modifiers, Text));
}

// The field takes its keys in the middle of the work; a click, a key for
// another widget, a shortcut key and a timer that came due wait for the work
// to end and then come in their order.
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
    QTest::mouseClick(button, Qt::LeftButton);
    PostKey(field, Qt::Key_C, QStringLiteral("c"));
    typing.Poll();
    EXPECT_EQ(field->text(), QStringLiteral("ac"));
    EXPECT_EQ(field->selectedText(), QString());
    EXPECT_EQ(other->text(), QString());
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(timerFired);
    // Polled again at once, nothing is looked at.
    PostKey(field, Qt::Key_D, QStringLiteral("d"));
    typing.Poll();
    EXPECT_EQ(field->text(), QStringLiteral("ac"));
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return timerFired; }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }));
  EXPECT_EQ(other->text(), QStringLiteral("b"));
  EXPECT_EQ(field->text(), QStringLiteral("acd"));
}

}  // namespace
}  // namespace typingduringwork_test
}  // namespace quib
