// Window positions per screen size in the parameter file.
#include "app/common/formplacement.h"

#include <optional>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/base/inifile.h"
#include "platform/data/core/numbertext.h"

namespace quib {

namespace {

// Stores a window's rectangle and state as one text value per form and screen size, and puts the
// window back from it. The overloads without a size look up the primary screen and pass its size
// on; with no screen they do nothing. The key starts with the form's object name, so renaming a
// form loses its stored place, and two forms of one name share an entry.
const QString kSection = QStringLiteral("Forms");

QString KeyOf(const QWidget* Form, QSize Screen) {
  return Form->objectName() + QString::number(Screen.width()) + u'x' + QString::number(Screen.height());
}

std::optional<QSize> PrimaryScreenSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  return screen->size();
}

struct TPlacement {
  QRect Bounds;
  int State = 0;
};

// Five whole numbers: left, top, a positive width and height, a state 0 to 2.
std::optional<TPlacement> ParsePlacement(const QString& Value) {
  const QStringList parts = Value.split(u',');
  if (parts.size() != 5) return std::nullopt;
  int32_t n[5];
  for (int i = 0; i < 5; ++i)
    if (!kelvor::platform::TryStrToInt(parts[i].trimmed(), n[i])) return std::nullopt;
  // Checked here so that the caller can use State as an array index. "100,50,800,600,2" gives a
  // rectangle at 100,50 of 800 x 600, maximised; "100,50,0,600,0" is refused for its width.
  if (n[2] <= 0 || n[3] <= 0 || n[4] < 0 || n[4] > 2) return std::nullopt;
  return TPlacement{QRect(n[0], n[1], n[2], n[3]), n[4]};
}

}  // namespace

void SaveFormPosition(QWidget* Form, const QString& FileName, QSize Screen) {
  if (!Form || !Form->isWindow()) return;
  const QRect normal = Form->normalGeometry();
  // Without a valid normal rectangle nothing is written, and an earlier entry stays.
  if (!normal.isValid()) return;
  // Minimised is asked first, so a maximised window that is minimised at the moment is stored as
  // 1.
  const int state = Form->isMinimized() ? 1 : Form->isMaximized() ? 2 : 0;
  const QString value = QStringLiteral("%1,%2,%3,%4,%5")
                            .arg(normal.left())
                            .arg(normal.top())
                            .arg(normal.width())
                            .arg(normal.height())
                            .arg(state);
  kelvor::platform::TIniFile(FileName).WriteString(kSection, KeyOf(Form, Screen), value);
}

void RestoreFormPosition(QWidget* Form, const QString& FileName, QSize Screen) {
  if (!Form) return;
  const QString value = kelvor::platform::TIniFile(FileName).ReadString(kSection, KeyOf(Form, Screen), QString());
  if (const auto placement = ParsePlacement(value)) {
    // The rectangle is set before the state, so a maximised window has its normal place to return
    // to.
    Form->setGeometry(placement->Bounds);
    // The order must match the numbers SaveFormPosition writes: 0 normal, 1 minimised, 2
    // maximised.
    constexpr Qt::WindowState kStates[] = {Qt::WindowNoState, Qt::WindowMinimized, Qt::WindowMaximized};
    Form->setWindowState(kStates[placement->State]);
    return;
  }
  // The frame counts too, so title bar and borders are part of the centring: 800 x 600 on 1920 x
  // 1080 is moved to 560, 240.
  const QSize outer = Form->frameGeometry().size();
  Form->move((Screen.width() - outer.width()) / 2, (Screen.height() - outer.height()) / 2);
}

void SaveFormPosition(QWidget* Form, const QString& FileName) {
  if (const auto screen = PrimaryScreenSize()) SaveFormPosition(Form, FileName, *screen);
}

void RestoreFormPosition(QWidget* Form, const QString& FileName) {
  if (const auto screen = PrimaryScreenSize()) RestoreFormPosition(Form, FileName, *screen);
}

}  // namespace quib
