// Typing into one field while a long piece of work runs on the GUI thread
// (the booking list's search pass inside the engine). The work calls Poll
// now and then; Poll lets the waiting events through, so the keys typed into
// the field reach it (and its handlers may ask the work to stop), while every
// other input (mouse and wheel, keys for other widgets or with Ctrl or Alt,
// a window closing) is held back, as are timers and sockets, and so is every
// key after a click or key held. When the scope ends, the held input is
// posted again in its order: nothing typed or clicked is lost or overtaken,
// and nothing but the field acts in the middle of the work.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

class QEvent;

namespace quib {

class TTypingDuringWork : public QObject {
 public:
  explicit TTypingDuringWork(QWidget* Field);
  ~TTypingDuringWork() override;
  TTypingDuringWork(const TTypingDuringWork&) = delete;
  TTypingDuringWork& operator=(const TTypingDuringWork&) = delete;

  // Lets the waiting events through, at most every few milliseconds (the
  // first call always).
  void Poll();

 protected:
  bool eventFilter(QObject* Receiver, QEvent* Event) override;

 private:
  // A key for the field itself (or for its window while the field has the
  // focus), without Ctrl or Alt: typing, not a shortcut.
  bool TypedIntoField(QObject* Receiver, const QEvent& Event) const;

  QPointer<QWidget> FField;
  QElapsedTimer FSincePoll;
  // A click or a key is held: the field's keys wait behind it too.
  bool FKeysWait = false;
  std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> FHeld;
};

}  // namespace quib
