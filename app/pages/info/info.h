// TfrmInfo: the info page. It shows which version of the program runs and,
// fetched from the configured version page half a second after the page
// opens, which version is the latest official one; the product's web page
// opens from its link. The addresses are settings of the parameter file:
// "VersionURL" and "HomepageURL" in section "Info".
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace kelvor::platform {
class TWebData;
}

namespace quib {

class TGradPanel;
class THLLabel;

class TfrmInfo : public QWidget {
 public:
  explicit TfrmInfo(QWidget* Parent = nullptr);
  ~TfrmInfo() override;

  // The version query: started by the timer once.
  void Timer1Timer();
  void WebData1CollectDone();
  void lbURLClick();
  void CenterPanel();

  QWidget* Panel1;
  TGradPanel* GradPanel1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* lBuild;
  QLabel* Label4;
  QLabel* Image3;
  QLabel* Label11;
  THLLabel* lbURL;
  QTimer Timer1;
  kelvor::platform::TWebData* WebData1;

 protected:
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void ShowLatest();

  QString FVersionUrl;
  QString FHomepageUrl;
};

// The parameter file's section and keys of the page's addresses.
inline const QString kInfoSection = QStringLiteral("Info");
inline const QString kVersionUrlKey = QStringLiteral("VersionURL");
inline const QString kHomepageUrlKey = QStringLiteral("HomepageURL");

// The marker and delimiters that find the latest version on the version
// page: "quib#<version>#".
inline const QString kVersionMarker = QStringLiteral("quib");
inline const QString kVersionDelimiter = QStringLiteral("#");

// How long the version query waits for the page.
inline constexpr int kVersionQueryTimeoutMs = 10000;

}  // namespace quib
