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

// Input that may move the focus or act on the field (a click, a key, a
// window closing): keys typed after it must not overtake it. Hovering and
// the wheel change neither.
bool KeysWaitBehind(const QEvent& Event) {
  switch (Event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::Close:
      return true;
    default:
      return IsKey(Event);
  }
}

}  // namespace

TTypingDuringWork::TTypingDuringWork(QWidget* Field) : FField(Field) { qApp->installEventFilter(this); }

TTypingDuringWork::~TTypingDuringWork() {
  // Input still waiting in the queue would overtake what is held: it joins
  // the held input first, behind it.
  if (!FHeld.empty())
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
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
  if (!HeldBack(*Event)) return false;
  // Once a click or a key waits, the keys after it wait behind it: a click
  // that moves the focus elsewhere comes before the keys typed after it,
  // which then go where it put the focus, not into the field.
  if (!FKeysWait && TypedIntoField(Receiver, *Event)) return false;
  FKeysWait = FKeysWait || KeysWaitBehind(*Event);
  FHeld.emplace_back(Receiver, std::unique_ptr<QEvent>(Event->clone()));
  return true;
}

}  // namespace quib
