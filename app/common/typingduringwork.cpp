// Typing into one field while a long piece of work runs on the GUI thread.
#include "app/common/typingduringwork.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>

namespace quib {

namespace {

// Between two looks at the waiting events: often enough that a key stops
// the work at once to the eye, seldom enough to cost the work nothing.
constexpr qint64 kPollSpacingMs = 15;

bool HeldBack(const QEvent& Event) { return Event.isInputEvent() || Event.type() == QEvent::Close; }

bool IsKey(const QEvent& Event) {
  return Event.type() == QEvent::KeyPress || Event.type() == QEvent::KeyRelease ||
         Event.type() == QEvent::ShortcutOverride;
}

}  // namespace

TTypingDuringWork::TTypingDuringWork(QWidget* Field) : FField(Field) { qApp->installEventFilter(this); }

TTypingDuringWork::~TTypingDuringWork() {
  qApp->removeEventFilter(this);
  for (auto& [receiver, event] : FHeld)
    if (receiver != nullptr) QCoreApplication::postEvent(receiver, event.release());
}

void TTypingDuringWork::Poll() {
  if (FSincePoll.isValid() && FSincePoll.elapsed() < kPollSpacingMs) return;
  QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
  FSincePoll.start();
}

bool TTypingDuringWork::TypedIntoField(QObject* Receiver, const QEvent& Event) const {
  if (FField == nullptr || !IsKey(Event)) return false;
  constexpr Qt::KeyboardModifiers kShortcut = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
  if ((static_cast<const QKeyEvent&>(Event).modifiers() & kShortcut) != 0) return false;
  if (Receiver == FField) return true;
  // A key from the window system comes to the field's window first.
  const QWidget* window = FField->window();
  return Receiver->isWindowType() && QApplication::focusWidget() == FField && window != nullptr &&
         window->windowHandle() == Receiver;
}

bool TTypingDuringWork::eventFilter(QObject* Receiver, QEvent* Event) {
  if (!HeldBack(*Event) || TypedIntoField(Receiver, *Event)) return false;
  FHeld.emplace_back(Receiver, std::unique_ptr<QEvent>(Event->clone()));
  return true;
}

}  // namespace quib
