// The form library's exceptions: a message in the program's text (UTF-16),
// also given to std::exception as UTF-8.
#pragma once

#include <stdexcept>

#include <QString>

namespace kelvor::platform {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const QString& message) : std::runtime_error(message.toStdString()), FMessage(message) {}
  const QString& Message() const { return FMessage; }

 private:
  QString FMessage;
};

// A failed calculation or a calculation asked with unfit arguments.
class EMathError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace kelvor::platform
