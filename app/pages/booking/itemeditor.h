// The booking item editor: TSimpleItemEditor, the planner's item editor of
// the booking page (one per planner), and its dialog
// TSimplePlannerItemEditForm with title, date, start and end time, notes,
// colour and shape. The dialog writes the edited booking back at once; the
// booking table's post runs the owner check and the clash check in one
// transaction (the data module), so an edit that would make two bookings of
// one resource overlap never reaches the table. On such a clash the booking
// keeps its times and takes the other edits (title, notes, colour).
//
// Start and end lie on the booking's date: an end time before the start
// time is refused with a message (OK keeps the dialog open) and nothing of
// such an edit is written. The title box takes at most what the title's
// field holds, and a title or notes with characters the tables' code page
// lacks are refused the same way, never stored as '?'.
#pragma once

#include <functional>

#include <QDateTime>
#include <QDialog>
#include <QPointer>

#include "platform/planner/model/itemeditor.h"
#include "platform/planner/model/planneritem.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;

namespace kelvor::platform {
class TField;
}  // namespace kelvor::platform

namespace quib {

class TAdvColorSelector;

enum class TEditState { esEdit, esNew };

// The clock the past warning compares with: local date and time.
using TNowSource = std::function<QDateTime()>;

// Where the dialog's subject box reads from and writes to, when not the
// item's caption (a planner whose caption shows something else).
struct TSubjectBinding {
  std::function<QString(kelvor::platform::TPlannerItem& Item)> Read;
  // Called before the item is written back; the write carries the subject.
  std::function<void(kelvor::platform::TPlannerItem& Item, const QString& Subject)> Write;
  // The field the subject is stored in: the box takes at most what it holds.
  // Unset (or null) for no limit.
  std::function<const kelvor::platform::TField*(kelvor::platform::TPlannerItem& Item)> Field;
  explicit operator bool() const { return Read && Write; }
};

class TSimplePlannerItemEditForm : public QDialog {
 public:
  explicit TSimplePlannerItemEditForm(QWidget* AOwner);

  QLabel* WarningPanel;
  QLabel* lbl_subj;
  QLineEdit* EdSubject;
  QLabel* lbl_date;
  QDateEdit* PlanDate;
  QLabel* lbl_from;
  QTimeEdit* StartTime;
  QLabel* lbl_to;
  QTimeEdit* EndTime;
  QLabel* lbl_color;
  TAdvColorSelector* AdvColorSelector1;
  QLabel* lbl_shape;
  QComboBox* CBShape;
  QLabel* lbl_notes;
  QPlainTextEdit* Notes;
  QPushButton* OKBtn;
  QPushButton* CancBtn;

  // The item's values into the controls, then the past warning.
  virtual void LoadItemToEdits(kelvor::platform::TPlannerItem& Item);
  // The controls' values into the item, written back at once (see above).
  virtual void ApplyEditsToItem(kelvor::platform::TPlannerItem& Item);
  // Loads, shows the dialog modally and applies on OK.
  virtual void EditItem(kelvor::platform::TPlannerItem& Item);
  // The warning shows while the date and start time lie in the past.
  virtual void UpdatePastWarning();

  TEditState EditState() const { return FEditState; }
  // "New appointment" or "Edit appointment" as the caption, when it changes.
  void SetEditState(TEditState Value);
  // EditItem in the edit state; Item must not be null.
  void EditModal(kelvor::platform::TPlannerItem* PlannerItem);

  // The clock of the past warning (the system's unless a test sets one).
  TNowSource Now;
  // The subject's source; unset for the item's caption.
  TSubjectBinding Subject;

  // OK: refused while the end lies before the start, or while the title or
  // the notes hold characters the tables' code page lacks.
  void accept() override;

 private:
  // Shows the refusal and is true while the end lies before the start.
  bool RefuseEndBeforeStart();
  // Shows the refusal, focuses the box and is true while the title or the
  // notes hold a character that would be stored as '?'.
  bool RefuseUnstorableText();
  // An error message over the dialog.
  void ShowRefusal(const QString& Text);
  // The item's start and end from the date and the two times.
  void EditedTimes(double& Start, double& End) const;
  // Date and times still as loaded: the stored span stands as it is (a
  // booking that ends on a later day keeps its end).
  bool TimesAsLoaded() const;
  void ApplyContents(kelvor::platform::TPlannerItem& Item) const;

  TEditState FEditState = TEditState::esNew;
  // What LoadItemToEdits showed, and the span behind it.
  QDate FLoadedDate;
  QTime FLoadedFrom;
  QTime FLoadedTo;
  double FLoadedStart = 0;
  double FLoadedEnd = 0;
};

class TSimpleItemEditor : public kelvor::platform::TPlannerItemEditor {
 public:
  explicit TSimpleItemEditor(kelvor::platform::TComponent* AOwner);
  ~TSimpleItemEditor() override;

  // The dialog while it exists.
  TSimplePlannerItemEditForm* EditForm() const { return FEditForm.data(); }

  bool CenterOnScreen = true;
  int FormLeft = 0;
  int FormTop = 0;
  QString LblWarning = QStringLiteral("Warning: this appointment occurs in the past");
  QString LblSubject = QStringLiteral("&Subject");
  QString LblDate = QStringLiteral("&Date");
  QString LblFrom = QStringLiteral("&From");
  QString LblTo = QStringLiteral("&To");
  QString LblColor = QStringLiteral("&Color");
  QString LblShape = QStringLiteral("S&hape");
  QString LblNotes = QStringLiteral("&Notes");
  bool ShowShape = true;
  bool ShowColor = true;
  // Handed to each dialog; empty for the system's clock.
  TNowSource Now;
  // Handed to each dialog; unset for the item's caption.
  TSubjectBinding Subject;

  void CreateEditor(QWidget* AOwner) override;
  void DestroyEditor() override;
  int Execute() override;
  void PlannerItemToEdit(kelvor::platform::TPlannerItem& Item) override;
  void EditToPlannerItem(kelvor::platform::TPlannerItem& Item) override;

 private:
  // Guarded: the dialog also goes with the window that owns it.
  QPointer<TSimplePlannerItemEditForm> FEditForm;
};

// The booking page's settings of an editor: its caption, German labels,
// no shape and placement by FormLeft and FormTop.
void SetBookingEditorTexts(TSimpleItemEditor& Editor);

}  // namespace quib
