// The roots of the form library's class tree: TObject, which every class that
// travels as a plain object reference derives from (string-list objects,
// event senders), and TPersistent, whose values can be copied from one object
// to another of a compatible class with Assign. A TObject is a QObject, so one
// notify event serves the program's Qt controls and the components alike; the
// QObject's own parent and children stay unused (owners are components').
#pragma once

#include <functional>

#include <QObject>
#include <QString>

namespace kelvor::platform {

class TObject : public QObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  // The class's own name without namespaces ("TFieldDef"), taken from the
  // run-time type, so every class reports its name without repeating it.
  QString ClassName() const;
};

// An event handler with its sender; handlers are called only when assigned.
using TNotifyEvent = std::function<void(QObject* Sender)>;

class TPersistent : public TObject {
 public:
  // Copies the value of Source into this object. The default asks Source to
  // assign itself (AssignTo); a class that knows Source overrides Assign.
  virtual void Assign(const TPersistent& Source);

 protected:
  // Copies this object into Dest. The default refuses with the conversion
  // error "%s kann nicht zu %s zugewiesen werden".
  virtual void AssignTo(TPersistent& Dest) const;

  // The error of an assignment between classes that do not know each other.
  [[noreturn]] void AssignError(const TPersistent* Source) const;
};

}  // namespace kelvor::platform
