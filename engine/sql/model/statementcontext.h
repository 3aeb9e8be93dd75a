// What the query model needs of the statement that owns it: the database it
// works on, the expression parser and type checker shared by all its
// queries, whether a plan is being written, the progress step, and the
// statement's run-time error. The statement object implements it.
#pragma once

#include <cstdint>

#include "foundation/base/codepage.h"

namespace kelvor {

class TDataDirectory;
class TExpressionParser;
class TExpressionVerifier;

class TStatementContext {
 public:
  virtual TDataDirectory& DataDirectory() const = 0;
  // The statement's parser and type checker (they live as long as its query model).
  virtual TExpressionParser* ExpressionParser() const = 0;
  virtual TExpressionVerifier* ExpressionVerifier() const = 0;
  virtual bool GeneratePlan() const = 0;
  virtual uint16_t ProgressPercent() const = 0;
  // Raises the run-time error 11950 "SQL execution error - <message>" naming
  // the statement's database.
  [[noreturn]] virtual void ExecuteError(const AnsiString& ErrorMessage) const = 0;

 protected:
  ~TStatementContext() = default;
};

}  // namespace kelvor
