// What the pages' tests type and click as a person does: numbers over a spin
// edit's text, dates and times section by section, radio buttons on their
// circle (a click beside a short caption hits nothing).
#pragma once

#include <QDateTimeEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

namespace quib::testing {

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
