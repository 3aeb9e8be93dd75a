// The info page: its controls, the version texts and the version query.
#include "app/pages/info/info.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QVBoxLayout>

#include "app/common/appglobals.h"
#include "app/controls/gradpanel.h"
#include "app/controls/hllabel.h"
#include "app/pages/info/version.h"
#include "app/shell/look.h"
#include "app/shell/mainform.h"
#include "platform/base/inifile.h"
#include "platform/base/shell.h"
#include "platform/base/webdata.h"

namespace quib {

namespace kp = kelvor::platform;

namespace {

// Builds the info page as a centred panel of fixed size and fills it from three sources: the
// build's version, the parameter file's addresses and a web query. The constructor makes the
// controls, reads both addresses and starts a one-shot timer; the running version is filled in
// when the page is shown. When the timer fires, the version page's address and scan marks go to
// WebData1, and its completion callback leads to ShowLatest, which rewrites the label from the
// first item. This prefix stays in front of the result, so an unanswered query leaves it standing
// alone.
const QString kLatest = QStringLiteral("Letzte offizielle Ausgabe: ");

// A label whose text is never read as markup: what comes from the web
// shows as it stands.
QLabel* PlainLabel(QWidget* Parent, const QString& Name, const QString& Text = QString()) {
  auto* label = new QLabel(Text, Parent);
  label->setObjectName(Name);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The program's picture: its initial on a tile in the program's colour.
QPixmap ProgramPicture(kp::TColor Color) {
  QPixmap picture(64, 64);
  // A new pixmap's content is undefined, so it is cleared first; the corners outside the rounded
  // tile stay transparent.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, 0, 64);
  gradient.setColorAt(0, kp::ToQColor(Color).lighter(160));
  gradient.setColorAt(1, kp::ToQColor(Color));
  painter.setBrush(gradient);
  painter.setPen(Qt::NoPen);
  // Starting at 2 with a size of 60, the tile ends at 62 and leaves a margin of 2 on each side of
  // the 64 pixel picture.
  painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(40);
  painter.setFont(font);
  // The pen was switched off to draw the tile without an outline; text is drawn with the pen, so
  // without a new one the letter would not appear.
  painter.setPen(QColor(0xF0, 0xF0, 0xF0));
  painter.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, QStringLiteral("Q"));
  return picture;
}

}  // namespace

TfrmInfo::TfrmInfo(QWidget* Parent) : QWidget(Parent), WebData1(new kp::TWebData(this)) {
  setObjectName(kPageInfo);
  setWindowTitle(QStringLiteral("Info"));
  SetBackground(this, AppGlobals.Color5);
  QFont font = this->font();
  // The page's former font family stays as the fallback where the first one is not installed.
  font.setFamilies({QStringLiteral("Segoe UI"), font.family()});
  setFont(font);

  const TPagePanel panel = PagePanel(this, QStringLiteral("Über vintera:Quib"), QStyle::SP_MessageBoxInformation);
  Panel1 = panel.Panel;
  QVBoxLayout* column = panel.Column;
  column->setContentsMargins(0, 0, 0, 16);
  GradPanel1 = panel.Band.Band;
  GradPanel1->Gradient()->SetEndColor(kp::clWhite);
  GradPanel1->Gradient()->GradHorizontal = true;
  Label1 = panel.Band.Caption;
  panel.Band.Row->addStretch(1);

  auto* body = new QGridLayout;
  body->setContentsMargins(20, 6, 20, 0);
  body->setHorizontalSpacing(20);
  body->setVerticalSpacing(6);
  Image3 = new QLabel(Panel1);
  Image3->setObjectName(QStringLiteral("Image3"));
  Image3->setPixmap(ProgramPicture(AppGlobals.Color4));
  Image3->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  // The picture spans the five text rows in column 0. The title and version texts span columns 1
  // and 2, while the last row splits them into caption and link.
  body->addWidget(Image3, 0, 0, 5, 1);
  Label2 = PlainLabel(Panel1, QStringLiteral("Label2"), QStringLiteral("vintera:Quib"));
  QFont large = Label2->font();
  large.setBold(true);
  // This relies on a font sized in points: for one set in pixels pointSize() is -1.
  large.setPointSize(large.pointSize() + 10);
  Label2->setFont(large);
  body->addWidget(Label2, 0, 1, 1, 2);
  Label3 = PlainLabel(Panel1, QStringLiteral("Label3"));
  body->addWidget(Label3, 1, 1, 1, 2);
  lBuild = PlainLabel(Panel1, QStringLiteral("lBuild"));
  body->addWidget(lBuild, 2, 1, 1, 2);
  Label4 = PlainLabel(Panel1, QStringLiteral("Label4"), kLatest);
  body->addWidget(Label4, 3, 1, 1, 2);
  Label11 = PlainLabel(Panel1, QStringLiteral("Label11"), QStringLiteral("Homepage:"));
  body->addWidget(Label11, 4, 1);
  lbURL = new THLLabel(QString(), Panel1);
  lbURL->setObjectName(QStringLiteral("lbURL"));
  lbURL->setTextFormat(Qt::PlainText);
  lbURL->NormColor = 0xFF0000;  // blue
  lbURL->HighColor = 0xFF0000;
  kp::SetFontColor(lbURL, lbURL->NormColor);
  kp::SetFontStyles(lbURL, {kp::TFontStyle::fsUnderline});
  lbURL->OnClick = [this](QObject*) { lbURLClick(); };
  body->addWidget(lbURL, 4, 2);
  body->setColumnStretch(2, 1);
  column->addLayout(body);
  // The height is taken from the layout once, so it must follow the last control added; the width
  // stays 480.
  Panel1->setFixedSize(480, Panel1->sizeHint().height());

  // Without a parameter file both addresses stay empty, which leaves the link without text, its
  // click without effect and the query unsent.
  if (!AppGlobals.IFiles.QuibIni.isEmpty()) {
    const kp::TIniFile ini(AppGlobals.IFiles.QuibIni);
    FVersionUrl = ini.ReadString(kInfoSection, kVersionUrlKey, QString()).trimmed();
    FHomepageUrl = ini.ReadString(kInfoSection, kHomepageUrlKey, QString()).trimmed();
  }
  lbURL->setText(FHomepageUrl);

  WebData1->Agent = QStringLiteral("WebData");
  WebData1->TimeOut = kVersionQueryTimeoutMs;
  // Set before the timer starts, so the callback is in place before any query can run.
  WebData1->OnCollectDone = [this](kp::TWebData*) { WebData1CollectDone(); };
  // One shot of 500 ms: the query is put off until the page has had time to appear, and it is sent
  // once per page object, not at each showing.
  Timer1.setSingleShot(true);
  Timer1.setInterval(500);
  connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1.start();
}

TfrmInfo::~TfrmInfo() = default;

void TfrmInfo::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  const QString version = FileVersionText(ProgramVersion());
  lBuild->setText(QStringLiteral("Ausgabe: ") + version);
  Label3->setText(QStringLiteral("Version: ") + version.left(3));
  CenterPanel();
}

void TfrmInfo::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  CenterPanel();
}

void TfrmInfo::CenterPanel() {
  // Half the spare room on each side: a page 800 wide puts the 480 wide panel at x = 160. A page
  // narrower than the panel gives a negative position, cutting both sides equally.
  Panel1->move((width() - Panel1->width()) / 2, (height() - Panel1->height()) / 2);
}

void TfrmInfo::Timer1Timer() {
  Timer1.stop();
  // Without a configured page there is nothing to ask: the latest version
  // stays unknown, as without a network.
  if (FVersionUrl.isEmpty()) return;
  // The item is filled through the reference before Execute runs the query; the same delimiter
  // opens and closes the piece to cut out.
  kp::TWebDataItem& item = WebData1->Add();
  item.URL = FVersionUrl;
  item.Scan1 = kVersionMarker;
  item.StartDelimiter = kVersionDelimiter;
  item.EndDelimiter = kVersionDelimiter;
  WebData1->Execute();
  ShowLatest();
}

void TfrmInfo::WebData1CollectDone() { ShowLatest(); }

void TfrmInfo::ShowLatest() {
  // The count is checked first because no item exists until the timer has added one.
  Label4->setText(kLatest + (WebData1->Count() > 0 ? WebData1->Items(0).Data : QString()));
}

void TfrmInfo::lbURLClick() {
  // An empty address means none was configured, so the click does nothing.
  if (!FHomepageUrl.isEmpty()) kp::Shell().OpenUrl(FHomepageUrl);
}

}  // namespace quib
