// TfrmOptionen: the administrators' options page. It keeps the program's two
// pick lists (additional user groups and resource categories, each a list
// file in the lists folder), deletes every booking before or after a day,
// and opens the repair and reorganisation dialogs. List changes are written
// at once and again by a timer a few seconds later; whatever the timer still
// owes is written when the page closes.
#pragma once

#include <initializer_list>
#include <utility>

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QCommandLinkButton;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kelvor::platform {
class TEditListBox;
}

namespace quib {

class TGradPanel;
class TPageScroll;

class TfrmOptionen : public QWidget {
 public:
  // FormCreate: both lists read from their files (a missing file is an empty
  // list; one that cannot be read fails the page).
  explicit TfrmOptionen(QWidget* Parent = nullptr);
  ~TfrmOptionen() override;

  void btnCleanClick();
  void tiRepairClick();
  void tiOptimizeClick();
  void Timer1Timer();
  void CenterPanel();

  // The list files.
  static QString UserGroupsFile();
  static QString ResourceCategoriesFile();

  QWidget* Panel1;
  TGradPanel* GradPanel1;
  QGroupBox* gpTechnik;
  QCommandLinkButton* tiOptimize;
  QCommandLinkButton* tiRepair;
  QGroupBox* gpClean;
  QDateTimeEdit* DateTimePicker1;
  QRadioButton* rbVor;
  QRadioButton* rbNach;
  QPushButton* btnClean;
  QGroupBox* gpNutzer;
  kelvor::platform::TEditListBox* lbxNutzergruppen;
  QGroupBox* gpResourcenKat;
  kelvor::platform::TEditListBox* lbxResourceKat;
  QTimer Timer1;

 protected:
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  TPageScroll* FScroll;
  // Whether the logged-in user is still an administrator by the stored row
  // (a rights end already told is not told again).
  bool MayChangeLists();
  // Writes each list box's entries (Items) to its file when MayChangeLists;
  // false, nothing written, otherwise.
  using TListItems = std::pair<kelvor::platform::TEditListBox*, QStringList>;
  bool SaveLists(std::initializer_list<TListItems> Lists);
  void ListEditDone(kelvor::platform::TEditListBox* Sender, const QString& NewValue, bool& Allow);
  // Writes now what the timer still owes (a deletion): when the page
  // closes, and before a maintenance run takes the database offline, where
  // the timer's save could not ask for the rights.
  void SaveOwedLists();
};

// The options page while it exists.
extern TfrmOptionen* frmOptionen;

}  // namespace quib
