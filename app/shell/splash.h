// TSplashForm: the borderless start picture shown while the program starts.
#pragma once

#include <QWidget>

class QLabel;

namespace quib {

class TSplashForm : public QWidget {
 public:
  // 320 x 320, without border, centred on the screen.
  explicit TSplashForm(QWidget* Parent = nullptr);
  QLabel* VersionLabel() const { return FVersion; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

 private:
  QLabel* FVersion;  // hidden; its text is set when the splash shows
};

}  // namespace quib
