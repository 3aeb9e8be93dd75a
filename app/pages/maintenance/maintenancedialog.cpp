// The layout the maintenance dialogs share, their log and the wait cursor.
#include "app/pages/maintenance/maintenancedialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/common/appglobals.h"
#include "app/controls/gradpanel.h"
#include "app/data/datamodule.h"
#include "app/shell/look.h"

namespace quib {

// Builds the common window of the maintenance dialogs from the texts a derived dialog passes in,
// and gives that dialog its helpers for rights, log and screen updates. The derived class connects
// the start button itself; only the close button is connected here. During a run it calls MayRun
// first, then writes through AddToLog and lets events through with ProcessMessages, while a
// TWaitCursor on the stack shows the wait cursor.
TMaintenanceDialog::TMaintenanceDialog(QWidget* Parent, const TMaintenanceTexts& Texts) : QDialog(Parent) {
  setWindowTitle(Texts.WindowTitle);
  SetBackground(this, 0xF4F4F4);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 12);
  column->setSpacing(8);

  const TCaptionBand band = CaptionBand(this, Texts.BandCaption, QStyle::SP_DriveHDIcon, AppGlobals.Color5);
  Panel3 = band.Band;
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Label1 = band.Caption;
  band.Row->addStretch(1);
  column->addWidget(Panel3);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 4, 16, 0);
  body->setSpacing(8);
  Heading = new QLabel(Texts.Heading, this);
  Heading->setObjectName(QStringLiteral("Heading"));
  QFont bold = Heading->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 2);
  Heading->setFont(bold);
  body->addWidget(Heading);
  Explanation = new QLabel(Texts.Paragraphs.join(QStringLiteral("\n\n")), this);
  Explanation->setObjectName(QStringLiteral("Explanation"));
  // Keeps the line breaks between the paragraphs and stops the text from being read as markup.
  Explanation->setTextFormat(Qt::PlainText);
  Explanation->setWordWrap(true);
  body->addWidget(Explanation);

  StartButton = new QPushButton(Texts.StartCaption, this);
  // Push buttons in a QDialog are auto-default, so the Enter key could otherwise start the run.
  StartButton->setAutoDefault(false);
  auto* start = new QHBoxLayout;
  start->addWidget(StartButton);
  start->addStretch(1);
  body->addLayout(start);

  Log = new QPlainTextEdit(this);
  Log->setReadOnly(true);
  Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Log->setMinimumHeight(140);
  body->addWidget(Log, 1);

  auto* progress = new QHBoxLayout;
  CurrentLabel = new QLabel(QStringLiteral("Aktuell:"), this);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  progress->addWidget(CurrentLabel);
  progress->addWidget(ProgressBar1, 1);
  body->addLayout(progress);

  tbnClose = new QPushButton(QStringLiteral("Schliessen"), this);
  tbnClose->setObjectName(QStringLiteral("tbnClose"));
  tbnClose->setAutoDefault(false);
  auto* close = new QHBoxLayout;
  close->addStretch(1);
  close->addWidget(tbnClose);
  body->addLayout(close);
  column->addLayout(body, 1);
  connect(tbnClose, &QPushButton::clicked, this, &QDialog::reject);

  // Has to come before the centring, which reads width() and height().
  setFixedSize(560, 600);
  // Centred on the main window.
  if (Parent != nullptr) {
    const QWidget* top = Parent->window();
    // A dialog is moved in screen coordinates, hence the mapping. With a main window 1000 wide,
    // the left edge lies (1000 - 560) / 2 = 220 inside it.
    move(top->mapToGlobal(QPoint((top->width() - width()) / 2, (top->height() - height()) / 2)));
  }
}

QString TMaintenanceDialog::LogText() const {
  // The text box separates lines by LF alone; this restores the CR LF that AddToLog took out.
  return Log->toPlainText().split(QLatin1Char('\n')).join(QStringLiteral("\r\n"));
}

bool TMaintenanceDialog::MayRun() {
  // Without a data module the rights cannot be checked, which counts as a refusal.
  if (dm != nullptr && dm->CheckRight(Tdm::TRight::rtAdministrator, kMaintenanceRefused)) return true;
  reject();
  return false;
}

void TMaintenanceDialog::ClearLog() { Log->clear(); }

void TMaintenanceDialog::AddToLog(const QString& Text) {
  QString lines = Text;
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Log->appendPlainText(lines);
}

void TMaintenanceDialog::ProcessMessages() { QApplication::processEvents(); }

// Qt keeps override cursors on a stack, so scopes may be nested: each destructor takes off one
// cursor, also when an exception ends the run.
TWaitCursor::TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
TWaitCursor::~TWaitCursor() { QApplication::restoreOverrideCursor(); }

}  // namespace quib
