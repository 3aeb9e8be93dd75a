// Hints on widgets: the short part pops up, the long part goes to the status bar.
#include "platform/base/controls.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace kelvor::platform {
namespace controls_test {
namespace {

TEST(Hints, SplitAtTheBarIntoToolTipAndStatusTip) {
  const struct {
    const char* Hint;
    const char* Short;
    const char* Long;
  } cases[] = {
      {"Klick mich|Farbe auswählen", "Klick mich", "Farbe auswählen"},
      {"|Spaltenname klicken, um Suchfeld auszuwählen", "", "Spaltenname klicken, um Suchfeld auszuwählen"},
      {"Erster Datensatz", "Erster Datensatz", "Erster Datensatz"},
      {"a|b|c", "a", "b|c"},
  };
  for (const auto& c : cases) {
    QWidget widget;
    SetHint(&widget, QString::fromUtf8(c.Hint));
    EXPECT_EQ(widget.toolTip(), QString::fromUtf8(c.Short)) << c.Hint;
    EXPECT_EQ(widget.statusTip(), QString::fromUtf8(c.Long)) << c.Hint;
  }
}

}  // namespace
}  // namespace controls_test
}  // namespace kelvor::platform
