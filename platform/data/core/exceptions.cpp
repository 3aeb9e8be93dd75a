// Exception classes, message formatting and the application's exception hook.
#include "platform/data/core/exceptions.h"

#include <utility>

#include <QtGlobal>

#include "platform/data/core/ansitext.h"
#include "platform/data/core/component.h"
#include "platform/data/core/texts.h"

namespace kelvor::platform {

// Gives exceptions a UTF-16 message with a UTF-8 copy, fills message templates and routes
// unhandled exceptions to one replaceable handler. The raising routines build their text and then
// throw, so they never return. At the other end ApplicationHandleCurrentException turns whatever
// is being handled into a std::exception and passes it to ApplicationHandleException, which drops
// EAbort, calls the handler or writes to the log.
Exception::Exception(const QString& Message) : FMessage(Message), FUtf8(FMessage.toUtf8()) {}

void Exception::SetMessage(QString Message) {
  FMessage = std::move(Message);
  // what() points into this copy, so it must be renewed together with the message; pointers taken
  // earlier may no longer be valid.
  FUtf8 = FMessage.toUtf8();
}

EAbort::EAbort() : Exception(QString::fromUtf8(SOperationAborted)) {}

EUpdateError::EUpdateError(QString Message, QString Context, int ErrorCode, int PreviousError,
                           std::exception_ptr OriginalException)
    : EDatabaseError(std::move(Message)),
      FContext(std::move(Context)),
      FErrorCode(ErrorCode),
      FPreviousError(PreviousError),
      FOriginalException(std::move(OriginalException)) {}

// Inserted arguments are not scanned again, so a percent sign in them stays text. "%s: %d%%" with
// "A" and "5" gives "A: 5%". An unknown marker or a final "%" is copied, and surplus arguments are
// ignored.
QString FormatText(const QString& Format, std::initializer_list<QString> Arguments) {
  QString result;
  result.reserve(Format.size() + 32);
  auto next = Arguments.begin();
  for (qsizetype i = 0; i < Format.size(); ++i) {
    const QChar c = Format[i];
    if (c == QLatin1Char('%') && i + 1 < Format.size()) {
      const QChar kind = Format[i + 1];
      if (kind == QLatin1Char('%')) {
        result += QLatin1Char('%');
        ++i;
        continue;
      }
      if ((kind == QLatin1Char('s') || kind == QLatin1Char('d') || kind == QLatin1Char('u') ||
           kind == QLatin1Char('g')) &&
          next != Arguments.end()) {
        result += *next++;
        ++i;
        continue;
      }
    }
    result += c;
  }
  return result;
}

void DatabaseError(const QString& Message, const TComponent* Component) {
  if (Component != nullptr && !Component->Name().isEmpty())
    throw EDatabaseError(Component->Name() + QStringLiteral(": ") + Message);
  throw EDatabaseError(Message);
}

void DatabaseErrorFmt(const QString& Message, std::initializer_list<QString> Arguments, const TComponent* Component) {
  DatabaseError(FormatText(Message, Arguments), Component);
}

void ConvertErrorFmt(const QString& Message, std::initializer_list<QString> Arguments) {
  throw EConvertError(FormatText(Message, Arguments));
}

void Abort() { throw EAbort(); }

QString ExceptionMessage(const std::exception& E) {
  // what() of these exceptions is UTF-8, which FromAnsi would misread, so the stored message is
  // taken instead.
  if (const auto* own = dynamic_cast<const Exception*>(&E)) return own->Message();
  return FromAnsi(E.what());
}

namespace {

TExceptionHandler& Handler() {
  // Built on first use, so a handler can be installed even during static initialisation.
  static TExceptionHandler handler;
  return handler;
}

}  // namespace

TExceptionHandler SetApplicationExceptionHandler(TExceptionHandler NewHandler) {
  return std::exchange(Handler(), std::move(NewHandler));
}

void ApplicationHandleException(const std::exception& E) {
  if (dynamic_cast<const EAbort*>(&E) != nullptr) return;
  if (Handler()) {
    Handler()(E);
    return;
  }
  qWarning("%s", qUtf8Printable(ExceptionMessage(E)));
}

void ApplicationHandleCurrentException() {
  try {
    // Rethrows the exception being handled to learn its type; with none active this would end the
    // program.
    throw;
  } catch (const std::exception& e) {
    ApplicationHandleException(e);
  } catch (...) {
    ApplicationHandleException(Exception(QString::fromUtf8(SUnknownException)));
  }
}

}  // namespace kelvor::platform
