// What the pages' tests type and click as a person does: text key by key,
// numbers over a spin edit's text, dates and times section by section, radio
// buttons on their circle (a click beside a short caption hits nothing).
#pragma once

#include <QApplication>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

namespace quib::testing {

// Typed as the keyboard sends it: letters outside ASCII come as the text of
// a key without a code (QTest::keyClicks cannot map them to keys).
inline void TypeText(QWidget* Widget, const QString& Text) {
  for (const QChar c : Text) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(Widget, static_cast<char>(c.unicode()));
      continue;
    }
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(Widget, &press);
    QApplication::sendEvent(Widget, &release);
  }
}

inline void TypeInto(QSpinBox* Spin, int Value) {
  Spin->setFocus();
  Spin->selectAll();
  QTest::keyClicks(Spin, QString::number(Value));
}

// "10:30" has two sections, "01.03.2024" three: each selected and typed over.
inline void TypeInto(QDateTimeEdit* Edit, const QString& Text) {
  Edit->setFocus();
  const QStringList parts = Text.split(QRegularExpression(QStringLiteral("[:.]")));
  for (int i = 0; i < parts.size(); ++i) {
    Edit->setSelectedSection(Edit->sectionAt(i));
    QTest::keyClicks(Edit, parts[i]);
  }
}

inline void ClickRadio(QRadioButton* Button) {
  QTest::mouseClick(Button, Qt::LeftButton, Qt::NoModifier, QPoint(8, Button->height() / 2));
}

}  // namespace quib::testing
