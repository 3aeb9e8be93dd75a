// TMaintenanceDialog: what the repair and the reorganisation dialogs share:
// a fixed-size modal dialog with a title band, a bold heading, the word-
// wrapped explanation, the start button, the run's log, the progress of the
// current table and the close button.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace quib {

class TGradPanel;

struct TMaintenanceTexts {
  QString WindowTitle;  // the dialog's caption
  QString BandCaption;  // on the title band
  QString Heading;
  QStringList Paragraphs;  // of the explanation
  QString StartCaption;    // of the start button
};

class TMaintenanceDialog : public QDialog {
 public:
  TMaintenanceDialog(QWidget* Parent, const TMaintenanceTexts& Texts);

  // The log as its lines, joined by CR LF.
  QString LogText() const;

  TGradPanel* Panel3;
  QLabel* Label1;
  QLabel* Heading;
  QLabel* Explanation;
  QPushButton* StartButton;
  QPlainTextEdit* Log;
  QLabel* CurrentLabel;
  QProgressBar* ProgressBar1;
  QPushButton* tbnClose;

 protected:
  // Whether the run may start: the logged-in user still an administrator by
  // the stored row (Tdm::CheckRight). Otherwise, after the reason, the
  // dialog closes and nothing is touched.
  bool MayRun();
  void ClearLog();
  // Adds the text to the log as lines: a text ending in CR LF leaves an
  // empty line after it.
  void AddToLog(const QString& Text);
  // Lets the screen catch up during a run.
  static void ProcessMessages();
};

// The wait cursor while it lives.
class TWaitCursor {
 public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace quib
