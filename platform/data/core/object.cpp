// Run-time class names and the default assignment protocol.
#include "platform/data/core/object.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"

namespace kelvor::platform {

// Takes class names from the run-time type and supplies the default assignment by double dispatch.
// Assign hands over to the source's AssignTo, which, unless overridden, makes the destination
// raise EConvertError.
QString TObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  // The demangler allocates its result, which must go back through free.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
  // Drop the namespaces, keep the class's own name.
  const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
  if (colons >= 0) name = name.mid(colons + 2);
  return name;
}

void TPersistent::Assign(const TPersistent& Source) { Source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent& Dest) const { Dest.AssignError(this); }

// Runs on the destination, so ClassName() here is the target class.
void TPersistent::AssignError(const TPersistent* Source) const {
  const QString sourceName = Source != nullptr ? Source->ClassName() : QStringLiteral("nil");
  throw EConvertError(FormatText(SAssignError, {sourceName, ClassName()}));
}

}  // namespace kelvor::platform
