// The balloon over a planner item: an icon, a bold title and the text as
// plain lines, in a small window that floats above the planner like a
// tooltip. Its texts come from the data (owners, notes), so they are never
// read as markup.
#pragma once

#include <QFrame>

class QLabel;

namespace kelvor::platform {

struct TBalloon;

class TBalloonWindow final : public QFrame {
 public:
  explicit TBalloonWindow(QWidget* Parent);

  void ShowBalloon(const TBalloon& Balloon, const QPoint& GlobalPos);
  QString Title() const;
  QString Text() const;

 private:
  QLabel* FIcon;
  QLabel* FTitle;
  QLabel* FText;
};

}  // namespace kelvor::platform
