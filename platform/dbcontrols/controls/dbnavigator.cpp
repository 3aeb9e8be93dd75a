// The dataset navigator.
#include "platform/dbcontrols/controls/dbnavigator.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "platform/base/controls.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/db/dataset.h"
#include "platform/data/db/datasource.h"
#include "platform/dbcontrols/links/dbtexts.h"
#include "platform/dbcontrols/links/deletequestion.h"

namespace kelvor::platform {

namespace {

// Indexed by the integer value of TNavigateBtn, as are kObjectNames and FButtons. A button added
// or moved in the enumeration must be added or moved in both tables, and kNavButtonCount must
// follow.
constexpr const char* kHints[kNavButtonCount] = {SFirstRecord, SPriorRecord, SNextRecord, SLastRecord,
                                                 SInsertRecord, SDeleteRecord, SEditRecord, SPostEdit,
                                                 SCancelEdit, SRefreshRecord};
constexpr const char* kObjectNames[kNavButtonCount] = {"First", "Prior", "Next", "Last", "Insert",
                                                       "Delete", "Edit", "Post", "Cancel", "Refresh"};

// The button's glyph, drawn in a 16 x 16 square: arrows to move, plus and
// minus to insert and delete, a triangle up to edit, a tick to post, a cross
// to cancel and a turning arrow to refresh.
QIcon Glyph(TNavigateBtn Button) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(0x20, 0x20, 0x20);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  auto triangle = [&p](QPointF A, QPointF B, QPointF C) { p.drawPolygon(QPolygonF({A, B, C})); };
  switch (Button) {
    case TNavigateBtn::nbFirst:
      p.drawRect(QRectF(3, 3, 2, 10));
      triangle({12, 3}, {12, 13}, {6, 8});
      break;
    case TNavigateBtn::nbPrior: triangle({11, 3}, {11, 13}, {5, 8}); break;
    case TNavigateBtn::nbNext: triangle({5, 3}, {5, 13}, {11, 8}); break;
    case TNavigateBtn::nbLast:
      triangle({4, 3}, {4, 13}, {10, 8});
      p.drawRect(QRectF(11, 3, 2, 10));
      break;
    case TNavigateBtn::nbInsert:
      p.drawRect(QRectF(3, 7, 10, 2));
      p.drawRect(QRectF(7, 3, 2, 10));
      break;
    case TNavigateBtn::nbDelete: p.drawRect(QRectF(3, 7, 10, 2)); break;
    case TNavigateBtn::nbEdit: triangle({3, 12}, {13, 12}, {8, 4}); break;
    case TNavigateBtn::nbPost:
    case TNavigateBtn::nbCancel:
    case TNavigateBtn::nbRefresh: {
      QPen pen(Button == TNavigateBtn::nbPost ? QColor(0x10, 0x70, 0x10)
               : Button == TNavigateBtn::nbCancel ? QColor(0xA0, 0x10, 0x10)
                                                  : ink,
               2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      if (Button == TNavigateBtn::nbPost) {
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(6.5, 12), QPointF(13, 4)}));
      } else if (Button == TNavigateBtn::nbCancel) {
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
      } else {
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc starts at the top, (8, 3), and sweeps 270 degrees to (13, 8), which leaves the
        // upper right quarter open. The triangle sits on the start point as the arrow head.
        p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        triangle({8, 0.5}, {8, 5.5}, {11.5, 3});
      }
      break;
    }
  }
  return QIcon(pixmap);
}

}  // namespace

// The navigator's view of its dataset: every notice re-enables the buttons.
class TDBNavigator::TNavDataLink final : public TDataLink {
 public:
  explicit TNavDataLink(TDBNavigator& Navigator) : FNavigator(Navigator) {}

 protected:
  void ActiveChanged() override { FNavigator.UpdateButtons(); }
  void DataSetChanged() override { FNavigator.UpdateButtons(); }
  void EditingChanged() override { FNavigator.UpdateButtons(); }

 private:
  // The navigator owns the link through FDataLink, so the reference is good for as long as the
  // link exists.
  TDBNavigator& FNavigator;
};

TDBNavigator::TDBNavigator(QWidget* Parent) : QWidget(Parent), FDataLink(std::make_unique<TNavDataLink>(*this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < kNavButtonCount; ++i) {
    const auto button = static_cast<TNavigateBtn>(i);
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(kObjectNames[i]));
    b->setIcon(Glyph(button));
    b->setAutoRaise(false);
    // A click leaves the focus in the control being edited. If the button took it, that control
    // would write its text on leaving, before Cancel had a chance to drop it.
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    SetHint(b, QString::fromUtf8(kHints[i]));
    connect(b, &QToolButton::clicked, this, [this, button] { BtnClick(button); });
    layout->addWidget(b);
    FButtons[i] = b;
  }
  // Needs the buttons to exist, since it goes through the whole of FButtons.
  SetVisibleButtons({TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext, TNavigateBtn::nbLast,
                     TNavigateBtn::nbInsert, TNavigateBtn::nbDelete, TNavigateBtn::nbEdit, TNavigateBtn::nbPost,
                     TNavigateBtn::nbCancel, TNavigateBtn::nbRefresh});
  // As wide as the form makes it, as high as a button.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  resize(241, 25);
  UpdateButtons();
}

// Defined here because the unique_ptr needs the complete TNavDataLink to delete it, and the header
// just declares that class.
TDBNavigator::~TDBNavigator() = default;

TDataSource* TDBNavigator::DataSource() const { return FDataLink->DataSource(); }

void TDBNavigator::SetDataSource(TDataSource* Value) {
  FDataLink->SetDataSource(Value);
  // Brings the buttons up to date whether or not the link sends a notice for the change of source.
  UpdateButtons();
}

// Showing and enabling are separate: a hidden button still gets its enabled state from
// UpdateButtons().
void TDBNavigator::SetVisibleButtons(TNavButtonSet Value) {
  FVisibleButtons = Value;
  for (int i = 0; i < kNavButtonCount; ++i) FButtons[i]->setVisible(Value.Contains(static_cast<TNavigateBtn>(i)));
}

void TDBNavigator::SetHandledButtons(TNavButtonSet Value) {
  FHandledButtons = Value;
  UpdateButtons();
}

QToolButton* TDBNavigator::Button(TNavigateBtn Button) const { return FButtons[static_cast<int>(Button)]; }

// Works out the state of the whole row from the dataset as it stands, so it can be called after
// any change. An inactive link counts as no dataset and disables every button.
void TDBNavigator::UpdateButtons() {
  TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
  const bool up = ds != nullptr && !ds->Bof();
  const bool down = ds != nullptr && !ds->Eof();
  const bool canModify = ds != nullptr && ds->CanModify();
  const bool editing = FDataLink->Editing();
  Button(TNavigateBtn::nbFirst)->setEnabled(up);
  Button(TNavigateBtn::nbPrior)->setEnabled(up);
  Button(TNavigateBtn::nbNext)->setEnabled(down);
  Button(TNavigateBtn::nbLast)->setEnabled(down);
  Button(TNavigateBtn::nbInsert)->setEnabled(canModify);
  // Delete handled by BeforeAction does not need a dataset that can be modified, but it still
  // needs a record to act on.
  const bool deletable = canModify || FHandledButtons.Contains(TNavigateBtn::nbDelete);
  // Bof and Eof together mean an empty dataset. At the first of several records Bof alone is true,
  // and Delete stays enabled.
  Button(TNavigateBtn::nbDelete)->setEnabled(ds != nullptr && deletable && !(ds->Bof() && ds->Eof()));
  // Edit and Post/Cancel exclude each other: a modifiable dataset that is being browsed has Edit
  // enabled and the other two disabled, and in edit state it is the other way round.
  Button(TNavigateBtn::nbEdit)->setEnabled(canModify && !editing);
  Button(TNavigateBtn::nbPost)->setEnabled(canModify && editing);
  Button(TNavigateBtn::nbCancel)->setEnabled(canModify && editing);
  Button(TNavigateBtn::nbRefresh)->setEnabled(ds != nullptr);
}

void TDBNavigator::BtnClick(TNavigateBtn Button) {
  TDataSet* ds = FDataLink->DataSet();
  // Code may call this directly, past the disabled buttons, so a missing or closed dataset is
  // caught here again.
  if (ds == nullptr || !FDataLink->Active()) return;
  const bool done = RunGuarded([&] {
    // Inside the guard, so an exception raised here skips both the action below and the clicked()
    // signal. A handler that carries out the action itself uses this to stop the built-in one.
    if (BeforeAction) BeforeAction(Button);
    switch (Button) {
      case TNavigateBtn::nbFirst: ds->First(); break;
      case TNavigateBtn::nbPrior: ds->Prior(); break;
      case TNavigateBtn::nbNext: ds->Next(); break;
      case TNavigateBtn::nbLast: ds->Last(); break;
      case TNavigateBtn::nbInsert: ds->Insert(); break;
      case TNavigateBtn::nbEdit: ds->Edit(); break;
      case TNavigateBtn::nbPost: ds->Post(); break;
      case TNavigateBtn::nbCancel: ds->Cancel(); break;
      case TNavigateBtn::nbRefresh: ds->Refresh(); break;
      case TNavigateBtn::nbDelete:
        if (!FConfirmDelete || ConfirmRecordDelete(this)) ds->Delete();
        break;
    }
  });
  // Sent after the guard has ended, so an exception from a connected slot is not handled by this
  // RunGuarded().
  if (done) emit clicked(Button);
}

}  // namespace kelvor::platform
