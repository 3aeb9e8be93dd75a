// The caption bar above a planner's grid: the caption title in the middle
// and, when the navigator is shown, the buttons to the previous and the next
// days at its ends.
#pragma once

#include <QWidget>

class QToolButton;

namespace kelvor::platform {

class TPlannerCaption final : public QWidget {
  Q_OBJECT

 public:
  explicit TPlannerCaption(QWidget* Parent);

  void SetTitle(const QString& Title);
  const QString& Title() const { return FTitle; }
  void SetNavigatorButtons(bool Visible);
  QToolButton* PrevButton() const { return FPrev; }
  QToolButton* NextButton() const { return FNext; }
  QSize sizeHint() const override;

 signals:
  void PrevClicked();
  void NextClicked();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  QString FTitle;
  QToolButton* FPrev;
  QToolButton* FNext;
};

}  // namespace kelvor::platform
