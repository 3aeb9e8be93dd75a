// The booking item editor and its dialog.
#include "app/pages/booking/itemeditor.h"

#include <algorithm>
#include <cassert>

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "app/common/german.h"
#include "app/data/datamodule.h"
#include "app/pages/booking/colorselector.h"
#include "platform/base/messagedialog.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"
#include "platform/dbcontrols/controls/dbcontrol.h"
#include "platform/dbcontrols/links/qtvalues.h"
#include "platform/planner/model/plannermodel.h"
#include "platform/planner/model/plannertime.h"
#include "platform/planner/source/daysource.h"

namespace quib {

namespace kp = kelvor::platform;

namespace {

// The label starts empty; CreateEditor sets its text. With the buddy set, an & in that text makes
// Alt and the letter move the focus to Buddy.
QLabel* BuddyLabel(QWidget* Parent, QWidget* Buddy) {
  auto* label = new QLabel(Parent);
  label->setBuddy(Buddy);
  return label;
}

// Typing into a time edit that has just taken the focus starts at the hour,
// wherever a click left the cursor: "1430" gives 14:30.
class TTypedTime : public QObject {
 public:
  // The filter is a child of the edit it watches, so it is deleted with it and FEdit cannot
  // outlive its target.
  explicit TTypedTime(QTimeEdit* Edit) : QObject(Edit), FEdit(Edit), FText(Edit->findChild<QLineEdit*>()) {
    Edit->installEventFilter(this);
    // A click into the text lands on the edit's own line edit.
    if (FText != nullptr) FText->installEventFilter(this);
  }

 protected:
  // FFresh is set by gaining the focus or by a click and cleared by the first key of whatever
  // kind. An arrow key pressed first therefore keeps the section the user moves to, and later
  // digits do not jump back to the hour. The result is false throughout, so the edit still handles
  // each event itself.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == FText && FText != nullptr) {
      if (Event->type() == QEvent::MouseButtonPress) FFresh = true;
      return false;
    }
    if (Watched != FEdit) return false;
    if (Event->type() == QEvent::FocusIn || Event->type() == QEvent::MouseButtonPress) {
      FFresh = true;
    } else if (Event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<const QKeyEvent*>(Event);
      if (FFresh && key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9)
        FEdit->setSelectedSection(QDateTimeEdit::HourSection);
      FFresh = false;
    }
    return false;
  }

 private:
  QTimeEdit* FEdit;
  QLineEdit* FText;
  bool FFresh = false;
};

}  // namespace

// --- The dialog -------------------------------------------------------------------------

TSimplePlannerItemEditForm::TSimplePlannerItemEditForm(QWidget* AOwner) : QDialog(AOwner) {
  setObjectName(QStringLiteral("SimplePlannerItemEditForm"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

  WarningPanel = new QLabel(this);
  WarningPanel->setObjectName(QStringLiteral("WarningPanel"));
  WarningPanel->setAutoFillBackground(true);
  WarningPanel->setBackgroundRole(QPalette::ToolTipBase);
  WarningPanel->setForegroundRole(QPalette::ToolTipText);
  WarningPanel->setContentsMargins(8, 4, 8, 4);
  WarningPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
  WarningPanel->hide();

  EdSubject = new QLineEdit(this);
  EdSubject->setObjectName(QStringLiteral("EdSubject"));
  PlanDate = new QDateEdit(this);
  PlanDate->setObjectName(QStringLiteral("PlanDate"));
  PlanDate->setCalendarPopup(true);
  PlanDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  GermanCalendar(PlanDate);
  StartTime = new QTimeEdit(this);
  StartTime->setObjectName(QStringLiteral("StartTime"));
  StartTime->setDisplayFormat(QStringLiteral("HH:mm"));
  EndTime = new QTimeEdit(this);
  EndTime->setObjectName(QStringLiteral("EndTime"));
  EndTime->setDisplayFormat(QStringLiteral("HH:mm"));
  // Each filter belongs to its edit, so no pointer to it is kept.
  for (QTimeEdit* edit : {StartTime, EndTime}) new TTypedTime(edit);
  AdvColorSelector1 = new TAdvColorSelector(this);
  CBShape = new QComboBox(this);
  CBShape->setObjectName(QStringLiteral("CBShape"));
  // The index in this list is cast to and from TItemShape in LoadItemToEdits and ApplyContents, so
  // the entries must stay in the order of that enumeration.
  CBShape->addItems({QStringLiteral("Rechteck"), QStringLiteral("Abgerunded"), QStringLiteral("Hexagon"),
                     QStringLiteral("Custom")});
  Notes = new QPlainTextEdit(this);
  Notes->setObjectName(QStringLiteral("Notes"));
  // Tab moves on to the next field instead of putting a tab character into the notes.
  Notes->setTabChangesFocus(true);
  lbl_subj = BuddyLabel(this, EdSubject);
  lbl_date = BuddyLabel(this, PlanDate);
  lbl_from = BuddyLabel(this, StartTime);
  lbl_to = BuddyLabel(this, EndTime);
  lbl_color = BuddyLabel(this, AdvColorSelector1);
  lbl_shape = BuddyLabel(this, CBShape);
  lbl_notes = BuddyLabel(this, Notes);
  lbl_notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  CancBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
  CancBtn->setObjectName(QStringLiteral("CancBtn"));
  // accept is virtual, so the click reaches this class's override and its checks.
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->addWidget(lbl_subj, 0, 0);
  grid->addWidget(EdSubject, 0, 1, 1, 4);
  grid->addWidget(lbl_date, 1, 0);
  grid->addWidget(PlanDate, 1, 1);
  grid->addWidget(lbl_color, 1, 2);
  grid->addWidget(AdvColorSelector1, 1, 3);
  grid->addWidget(lbl_from, 2, 0);
  grid->addWidget(StartTime, 2, 1);
  grid->addWidget(lbl_to, 2, 2);
  grid->addWidget(EndTime, 2, 3);
  grid->addWidget(lbl_shape, 3, 0);
  grid->addWidget(CBShape, 3, 1);
  grid->addWidget(lbl_notes, 4, 0);
  grid->addWidget(Notes, 4, 1, 1, 4);
  grid->setColumnStretch(4, 1);
  // The notes row takes up the height that is left, which changes as the warning above is shown or
  // hidden in the fixed-size dialog.
  grid->setRowStretch(4, 1);
  for (QWidget* field : {static_cast<QWidget*>(PlanDate), static_cast<QWidget*>(StartTime),
                         static_cast<QWidget*>(EndTime), static_cast<QWidget*>(AdvColorSelector1),
                         static_cast<QWidget*>(CBShape)})
    field->setFixedWidth(120);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancBtn);
  auto* outer = new QVBoxLayout(this);
  // No side margins here, so that the warning spans the full width; the body below brings its own.
  outer->setContentsMargins(0, 0, 0, 8);
  outer->setSpacing(6);
  outer->addWidget(WarningPanel);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(10, 6, 10, 0);
  body->addLayout(grid, 1);
  body->addLayout(buttons);
  outer->addLayout(body, 1);
  setFixedSize(405, 245);

  // The warning follows the date and the start time as they are changed.
  connect(PlanDate, &QDateEdit::dateChanged, this, [this] { UpdatePastWarning(); });
  connect(StartTime, &QTimeEdit::timeChanged, this, [this] { UpdatePastWarning(); });
}

// Fills the boxes from the item and remembers what they showed, which TimesAsLoaded and
// EditedTimes need later. It must run before the edits are applied, or there is nothing valid to
// compare with.
void TSimplePlannerItemEditForm::LoadItemToEdits(kp::TPlannerItem& Item) {
  // The limit first: setting it cuts the text already in the box.
  kp::LimitEditToField(*EdSubject, Subject && Subject.Field ? Subject.Field(Item) : nullptr);
  EdSubject->setText(Subject ? Subject.Read(Item) : Item.CaptionText());
  // With RealTime set the item's real times count, otherwise its times in the planner.
  // ApplyEditsToItem writes both alike and clears the flag.
  const double start = Item.RealTime ? Item.ItemRealStartTime : Item.ItemStartTime();
  const double end = Item.RealTime ? Item.ItemRealEndTime : Item.ItemEndTime();
  const QDateTime from = kp::DayCountToDateTime(start);
  PlanDate->setDate(from.date());
  StartTime->setTime(from.time());
  EndTime->setTime(kp::DayCountToDateTime(end).time());
  // Read back from the boxes rather than taken from the item, so that the later comparison is
  // between like values.
  FLoadedDate = PlanDate->date();
  FLoadedFrom = StartTime->time();
  FLoadedTo = EndTime->time();
  // The exact times are kept as well, because the boxes show one date and only hours and minutes.
  FLoadedStart = start;
  FLoadedEnd = end;
  Notes->setPlainText(Item.Text());
  AdvColorSelector1->SetAutomaticColor(Item.Planner().DefaultItem().Color);
  AdvColorSelector1->SetColor(Item.Color());
  CBShape->setCurrentIndex(static_cast<int>(Item.Shape()));
  // The change signals stay silent if the boxes already held these values, so the warning is
  // brought up to date here in any case.
  UpdatePastWarning();
}

// The end's milliseconds into the booking's date: 00:00 after a later start
// is the date's end (24:00), where the planner's last row ends.
static int64_t EndOfDayMs(const QTime& From, const QTime& To) {
  // From 22:00 to 00:00 gives kMsPerDay, while 00:00 to 00:00 stays 0, an empty span at the start
  // of the date.
  const int to = To.msecsSinceStartOfDay();
  return to == 0 && From.msecsSinceStartOfDay() > 0 ? kp::kMsPerDay : to;
}

// Compares values, not whether the user typed: a time changed and then set back counts as loaded.
bool TSimplePlannerItemEditForm::TimesAsLoaded() const {
  return PlanDate->date() == FLoadedDate && StartTime->time() == FLoadedFrom && EndTime->time() == FLoadedTo;
}

// Untouched times come back exactly as they were loaded. A booking from 22:00 to 02:00 of the next
// day thus keeps its end on that day when only its title is edited, although the single date box
// cannot show it.
void TSimplePlannerItemEditForm::EditedTimes(double& Start, double& End) const {
  if (TimesAsLoaded()) {
    Start = FLoadedStart;
    End = FLoadedEnd;
    return;
  }
  // The sums are made in whole milliseconds and converted to day counts last. For 09:30 to 10:15
  // the offsets are 34,200,000 and 36,900,000.
  const int64_t day = kp::DateTimeToMs(kp::DateTimeToDayCount(PlanDate->date().startOfDay()));
  const int from = StartTime->time().msecsSinceStartOfDay();
  const int64_t to = EndOfDayMs(StartTime->time(), EndTime->time());
  // Both on the booking's date.
  Start = kp::MsToDateTime(day + from);
  End = kp::MsToDateTime(day + to);
}

// An end equal to the start is allowed. Untouched times are not checked, since a loaded booking
// that runs past midnight would look reversed here and could not even have its title changed.
// Returns true after showing the message.
bool TSimplePlannerItemEditForm::RefuseEndBeforeStart() {
  if (TimesAsLoaded() || EndOfDayMs(StartTime->time(), EndTime->time()) >= StartTime->time().msecsSinceStartOfDay())
    return false;
  ShowRefusal(kEndBeforeStart);
  return true;
}

// Stops at the first box with such characters, the subject before the notes, so one message is
// shown at a time. Returns true if it refused.
bool TSimplePlannerItemEditForm::RefuseUnstorableText() {
  struct TBox {
    QLabel* Label;
    QWidget* Box;
    QString Text;
  };
  for (const TBox& box : {TBox{lbl_subj, EdSubject, EdSubject->text()}, TBox{lbl_notes, Notes, Notes->toPlainText()}}) {
    const QString unstorable = kp::UnstorableCharacters(box.Text);
    if (unstorable.isEmpty()) continue;
    // The label's text names the box in the message, without the & that marks its shortcut letter:
    // "&Titel" becomes "Titel".
    ShowRefusal(kp::FormatText(QString::fromUtf8(kp::SFieldTextNotStorable),
                               {box.Label->text().remove(u'&'), unstorable}));
    box.Box->setFocus();
    return true;
  }
  return false;
}

// Over this dialog, which is the window in front while it is open.
void TSimplePlannerItemEditForm::ShowRefusal(const QString& Text) {
  kp::MessageDialogs().Show({.Text = Text,
                             .Type = kp::TMsgDlgType::mtError,
                             .Buttons = kp::TMsgDlgButtons{kp::TMsgDlgBtn::mbOK},
                             .DefaultButton = kp::TMsgDlgBtn::mbOK,
                             .Over = this});
}

// OK with an end before the start keeps the dialog open on the end time,
// with a character that cannot be stored on its box.
void TSimplePlannerItemEditForm::accept() {
  if (RefuseEndBeforeStart()) {
    EndTime->setFocus();
    return;
  }
  if (RefuseUnstorableText()) return;
  QDialog::accept();
}

// Writes everything but the times, which ApplyEditsToItem sets through the item's place.
void TSimplePlannerItemEditForm::ApplyContents(kp::TPlannerItem& Item) const {
  // With a Subject set, the title goes through its Write and the caption is not set here, matching
  // the way LoadItemToEdits reads it.
  if (Subject)
    Subject.Write(Item, EdSubject->text());
  else
    Item.SetCaptionText(EdSubject->text());
  Item.SetText(Notes->toPlainText());
  Item.SetColor(AdvColorSelector1->Color());
  Item.SetColorTo(AdvColorSelector1->Color());
  // The box has index -1 if the loaded shape was not in its list; that becomes 0, the first shape.
  Item.SetShape(static_cast<kp::TItemShape>(std::max(0, CBShape->currentIndex())));
}

// The checks of accept are repeated because EditToPlannerItem can call this without the dialog
// having been accepted. After an accepted dialog with unchanged boxes they pass again without a
// message.
void TSimplePlannerItemEditForm::ApplyEditsToItem(kp::TPlannerItem& Item) {
  // Nothing of an edit whose end lies before its start, or whose texts
  // cannot be stored, is written.
  if (RefuseEndBeforeStart() || RefuseUnstorableText()) return;
  double start = 0;
  double end = 0;
  EditedTimes(start, end);
  // Starts from the item's present place, so that only its start and end change.
  kp::TItemPlace place = Item.Place();
  place.Start = start;
  place.End = end;
  Item.SetPlace(place);
  // The real times follow the new place, and with RealTime off the next load reads the planner's
  // times.
  Item.ItemRealStartTime = start;
  Item.ItemRealEndTime = end;
  Item.RealTime = false;
  ApplyContents(Item);
  try {
    Item.Update();
    return;
  } catch (const kp::EAbort&) {
    // The post refused the edit (owner or clash) and said why: nothing of
    // it is written, and the planner shows the booking as it is stored.
  }
  // The item in memory already carries the edit at this point, so the source is read again to
  // bring back the stored state. A planner without a source has nothing to reload.
  if (kp::TPlannerItemSource* source = Item.Planner().ItemSource()) source->Reload();
}

// exec blocks until the dialog is closed; on Cancel or Escape the item is left untouched.
void TSimplePlannerItemEditForm::EditItem(kp::TPlannerItem& Item) {
  LoadItemToEdits(Item);
  if (exec() == QDialog::Accepted) ApplyEditsToItem(Item);
}

void TSimplePlannerItemEditForm::UpdatePastWarning() {
  // A Now function, when set, takes the place of the system clock.
  const QDateTime now = Now ? Now() : QDateTime::currentDateTime();
  const QDate date = PlanDate->date();
  // Only the start counts, not the end. The clock's seconds count too: at 14:30:20 a start of
  // 14:30 on the same date is past, one of 14:31 is not.
  WarningPanel->setVisible(now.date() > date || (now.date() == date && now.time() > StartTime->time()));
}

void TSimplePlannerItemEditForm::SetEditState(TEditState Value) {
  // The title is set only when the state changes, so with an equal state the title already there
  // stays.
  if (Value == FEditState) return;
  FEditState = Value;
  setWindowTitle(Value == TEditState::esNew ? QStringLiteral("New appointment") : QStringLiteral("Edit appointment"));
}

void TSimplePlannerItemEditForm::EditModal(kp::TPlannerItem* PlannerItem) {
  // The assertion stops a debug build; with assertions disabled the next line turns null into a
  // call that does nothing.
  assert(PlannerItem != nullptr && "Must pass a non-nil planner item for editing");
  if (PlannerItem == nullptr) return;
  SetEditState(TEditState::esEdit);
  EditItem(*PlannerItem);
}

// --- The editor component ------------------------------------------------------------------

TSimpleItemEditor::TSimpleItemEditor(kp::TComponent* AOwner) : kp::TPlannerItemEditor(AOwner) {}

TSimpleItemEditor::~TSimpleItemEditor() { DestroyEditor(); }

// Replaces an earlier form with a new one and fills it from this editor's settings. The label
// texts are handed over once, so changing them later shows only after the next call. It has to
// come before Execute, PlannerItemToEdit and EditToPlannerItem, which use the form without testing
// for it.
void TSimpleItemEditor::CreateEditor(QWidget* AOwner) {
  DestroyEditor();
  FEditForm = new TSimplePlannerItemEditForm(AOwner);
  FEditForm->Now = Now;
  FEditForm->Subject = Subject;
  FEditForm->move(FormLeft, FormTop);
  FEditForm->WarningPanel->setText(LblWarning);
  FEditForm->lbl_subj->setText(LblSubject);
  FEditForm->lbl_date->setText(LblDate);
  FEditForm->lbl_from->setText(LblFrom);
  FEditForm->lbl_to->setText(LblTo);
  FEditForm->lbl_color->setText(LblColor);
  FEditForm->lbl_shape->setText(LblShape);
  FEditForm->lbl_notes->setText(LblNotes);
  FEditForm->lbl_shape->setVisible(ShowShape);
  FEditForm->CBShape->setVisible(ShowShape);
  FEditForm->lbl_color->setVisible(ShowColor);
  // Centring overrides the FormLeft and FormTop position set above. It uses the owner's screen, so
  // the dialog appears on the same monitor as the window it belongs to.
  if (CenterOnScreen) {
    const QScreen* screen = AOwner != nullptr ? AOwner->screen() : FEditForm->screen();
    if (screen != nullptr) {
      QRect frame = FEditForm->frameGeometry();
      frame.moveCenter(screen->geometry().center());
      FEditForm->move(frame.topLeft());
    }
  }
  FEditForm->setWindowTitle(Caption());
}

// Deleting null does nothing, so this can be called with no form there, as CreateEditor does the
// first time.
void TSimpleItemEditor::DestroyEditor() { delete FEditForm.data(); }

// Only runs the dialog. The caller loads the item with PlannerItemToEdit beforehand and, on mrOk,
// writes it back with EditToPlannerItem.
int TSimpleItemEditor::Execute() { return FEditForm->exec() == QDialog::Accepted ? kp::mrOk : kp::mrCancel; }

void TSimpleItemEditor::PlannerItemToEdit(kp::TPlannerItem& Item) { FEditForm->LoadItemToEdits(Item); }

void TSimpleItemEditor::EditToPlannerItem(kp::TPlannerItem& Item) { FEditForm->ApplyEditsToItem(Item); }

// To be called before CreateEditor, which passes these values on to the form. The shortcut letters
// differ from one another: "Form" uses its o because F belongs to "Farbe".
void SetBookingEditorTexts(TSimpleItemEditor& Editor) {
  Editor.SetCaption(QStringLiteral("Eintrag bearbeiten"));
  // Leaves the position to FormLeft and FormTop.
  Editor.CenterOnScreen = false;
  Editor.LblWarning = QStringLiteral("Warnung: Ereignis liegt in der Vergangenheit");
  Editor.LblSubject = QStringLiteral("&Titel");
  Editor.LblDate = QStringLiteral("&Datum");
  Editor.LblFrom = QStringLiteral("&von");
  Editor.LblTo = QStringLiteral("&Bis");
  Editor.LblColor = QStringLiteral("&Farbe");
  Editor.LblShape = QStringLiteral("F&orm");
  Editor.LblNotes = QStringLiteral("&Notiz");
  // The hidden shape box is still filled on loading and written back on OK, so a shape from its
  // list survives the edit.
  Editor.ShowShape = false;
  Editor.ShowColor = true;
}

}  // namespace quib
