// The form library's exceptions and the routines that raise them: Exception
// with its UTF-16 message (also given to std::exception as UTF-8), the kinds
// the program side raises or catches (EAbort, EConvertError, EMathError,
// EDatabaseError, EUpdateError, stream and list errors), message formatting,
// and the application's exception hook, which shows an exception that no
// caller handles (a silent abort is never shown).
#pragma once

#include <exception>
#include <functional>
#include <initializer_list>

#include <QByteArray>
#include <QString>

namespace kelvor::platform {

class TComponent;

// std::exception is a virtual base, so that the engine's exception can be
// extended into this family (the component layer's engine error is both an
// EDatabaseError and the engine's own exception) and still be caught once as
// a std::exception.
class Exception : public virtual std::exception {
 public:
  explicit Exception(const QString& Message);
  const QString& Message() const noexcept { return FMessage; }
  void SetMessage(QString Message);
  // The message in UTF-8, for logs and test output.
  const char* what() const noexcept override { return FUtf8.constData(); }

 private:
  QString FMessage;
  QByteArray FUtf8;
};

// The silent exception: it ends an operation without a message.
class EAbort : public Exception {
 public:
  EAbort();
};

class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A failed calculation or a calculation asked with unfit arguments.
class EMathError : public Exception {
 public:
  using Exception::Exception;
};

class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// A failure while applying one record's update, with the code of the failure
// and of the update error before it.
class EUpdateError : public EDatabaseError {
 public:
  EUpdateError(QString Message, QString Context, int ErrorCode, int PreviousError,
               std::exception_ptr OriginalException);
  const QString& Context() const noexcept { return FContext; }
  int ErrorCode() const noexcept { return FErrorCode; }
  int PreviousError() const noexcept { return FPreviousError; }
  const std::exception_ptr& OriginalException() const noexcept { return FOriginalException; }

 private:
  QString FContext;
  int FErrorCode;
  int FPreviousError;
  std::exception_ptr FOriginalException;
};

class EListError : public Exception {
 public:
  using Exception::Exception;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// Replaces each "%s", "%d", "%u" or "%g" of Format, in order, with the next
// argument as given ("%%" is one "%"); missing arguments leave the marker.
QString FormatText(const QString& Format, std::initializer_list<QString> Arguments);

// Raises EDatabaseError. A named component prefixes the message with its name
// and ": ", so the user sees which dataset or field failed.
[[noreturn]] void DatabaseError(const QString& Message, const TComponent* Component = nullptr);
[[noreturn]] void DatabaseErrorFmt(const QString& Message, std::initializer_list<QString> Arguments,
                                   const TComponent* Component = nullptr);
[[noreturn]] void ConvertErrorFmt(const QString& Message, std::initializer_list<QString> Arguments);
// Raises the silent EAbort.
[[noreturn]] void Abort();

// The message of any exception: the text of this library's exceptions, and the
// 8-bit engine text (Windows-1252) of every other one, such as the engine's.
QString ExceptionMessage(const std::exception& E);

// The application's handler of exceptions that no caller handles. The program
// installs one that shows the message; without one the message is logged.
using TExceptionHandler = std::function<void(const std::exception& E)>;
// Installs Handler and returns the one it replaces.
TExceptionHandler SetApplicationExceptionHandler(TExceptionHandler Handler);
// Hands E to the handler; an EAbort is dropped silently.
void ApplicationHandleException(const std::exception& E);
// The same for the exception being handled (inside a catch block); objects
// that are not exceptions go to the handler as an unknown exception.
void ApplicationHandleCurrentException();

// Runs the data work of an event handler and hands any exception it raises to
// the application's handler, as the form library's message loop does: a
// refused post shows its message, a silent abort shows nothing, and no
// exception crosses Qt's event dispatch. True when Action ran to its end.
template <class TAction>
bool RunGuarded(TAction&& Action) {
  try {
    Action();
    return true;
  } catch (...) {
    ApplicationHandleCurrentException();
    return false;
  }
}

}  // namespace kelvor::platform
