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

const QString kSection = QStringLiteral("Forms");

QString KeyOf(const QWidget* form, QSize screen) {
  return form->objectName() + QString::number(screen.width()) + u'x' + QString::number(screen.height());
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
std::optional<TPlacement> ParsePlacement(const QString& value) {
  const QStringList parts = value.split(u',');
  if (parts.size() != 5) return std::nullopt;
  int32_t n[5];
  for (int i = 0; i < 5; ++i)
    if (!kelvor::platform::TryStrToInt(parts[i].trimmed(), n[i])) return std::nullopt;
  if (n[2] <= 0 || n[3] <= 0 || n[4] < 0 || n[4] > 2) return std::nullopt;
  return TPlacement{QRect(n[0], n[1], n[2], n[3]), n[4]};
}

}  // namespace

void SaveFormPosition(QWidget* form, const QString& fileName, QSize screen) {
  if (!form || !form->isWindow()) return;
  const QRect normal = form->normalGeometry();
  if (!normal.isValid()) return;
  const int state = form->isMinimized() ? 1 : form->isMaximized() ? 2 : 0;
  const QString value = QStringLiteral("%1,%2,%3,%4,%5")
                            .arg(normal.left())
                            .arg(normal.top())
                            .arg(normal.width())
                            .arg(normal.height())
                            .arg(state);
  kelvor::platform::TIniFile(fileName).WriteString(kSection, KeyOf(form, screen), value);
}

void RestoreFormPosition(QWidget* form, const QString& fileName, QSize screen) {
  if (!form) return;
  const QString value = kelvor::platform::TIniFile(fileName).ReadString(kSection, KeyOf(form, screen), QString());
  if (const auto placement = ParsePlacement(value)) {
    form->setGeometry(placement->Bounds);
    constexpr Qt::WindowState kStates[] = {Qt::WindowNoState, Qt::WindowMinimized, Qt::WindowMaximized};
    form->setWindowState(kStates[placement->State]);
    return;
  }
  const QSize outer = form->frameGeometry().size();
  form->move((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2);
}

void SaveFormPosition(QWidget* form, const QString& fileName) {
  if (const auto screen = PrimaryScreenSize()) SaveFormPosition(form, fileName, *screen);
}

void RestoreFormPosition(QWidget* form, const QString& fileName) {
  if (const auto screen = PrimaryScreenSize()) RestoreFormPosition(form, fileName, *screen);
}

}  // namespace quib
