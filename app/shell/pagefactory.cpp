// The registry of page makers and the empty stand-in page.
#include "app/shell/pagefactory.h"

#include <map>

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "app/common/appglobals.h"
#include "app/controls/gradpanel.h"
#include "app/shell/look.h"

namespace quib {

namespace {

std::map<QString, TPageCreator>& Creators() {
  static std::map<QString, TPageCreator> creators;
  return creators;
}

// A page that is not built yet: the title band with its caption on the page
// colour.
QWidget* EmptyPage(const QString& Name, const QString& Caption) {
  auto* page = new QWidget;
  page->setObjectName(Name);
  page->setWindowTitle(Caption);
  SetBackground(page, AppGlobals.Color5);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  TGradPanel* band = TitleBand(page, QStringLiteral("GradPanel1"), 40, AppGlobals.Color4, AppGlobals.Color5);
  QLabel* title = BandCaption(band, QStringLiteral("lblCaption"), Caption, 2);
  title->move(12, 9);
  title->adjustSize();
  layout->addWidget(band);
  layout->addStretch(1);
  return page;
}

}  // namespace

void RegisterPage(const QString& Name, TPageCreator Create) { Creators()[Name] = std::move(Create); }

QWidget* CreatePage(const QString& Name, const QString& Caption) {
  const auto found = Creators().find(Name);
  if (found != Creators().end() && found->second) return found->second();
  return EmptyPage(Name, Caption);
}

}  // namespace quib
