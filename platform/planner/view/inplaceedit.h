// The in-place editor of an item's times: the start and the end time
// ("HH:mm") over the item. Enter confirms, Escape cancels.
#pragma once

#include <QFrame>
#include <QTime>

class QTimeEdit;

namespace kelvor::platform {

class TInplaceTimeEdit final : public QFrame {
  Q_OBJECT

 public:
  TInplaceTimeEdit(QWidget* Parent, QTime Start, QTime End);

  QTimeEdit* StartEdit() const { return FStart; }
  QTimeEdit* EndEdit() const { return FEnd; }

 signals:
  void Confirmed(QTime Start, QTime End);
  void Cancelled();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QTimeEdit* FStart;
  QTimeEdit* FEnd;
};

}  // namespace kelvor::platform
