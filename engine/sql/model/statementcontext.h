// What the query model needs of the statement that owns it: the database it
// works on, the expression parser and type checker shared by all its
// queries, whether a plan is being written, the progress step, the callbacks
// its notifications go to, and the statement's run-time error. The statement
// object implements it.
#pragma once

#include <cstdint>
#include <vector>

#include "cursor/base/reportcallbacks.h"
#include "foundation/base/codepage.h"

namespace kelvor {

class TDataDirectory;
class TExpToken;
class TExpressionParser;
class TExpressionVerifier;

// Row loops of SELECT, INSERT, UPDATE and DELETE report through the
// abort-progress callback (pAbortProgressCallback: setting Abort stops the
// statement), and so do the filters' passes of a SELECT's canned road.

// The callbacks of a statement, each a routine and its client data; a nullptr
// routine is switched off. Row loops report through the abort-progress
// callback; table-wide work (ALTER TABLE, OPTIMIZE, EXPORT, IMPORT, CREATE
// INDEX, saving a result) through the progress callback; VERIFY, REPAIR and
// UPGRADE through the stepped-progress and log callbacks; ALTER TABLE and
// CREATE INDEX ask the data-lost callback when a change would lose data.
struct TStatementCallbacks {
  void* AbortProgressClientData = nullptr;
  pAbortProgressCallback AbortProgress = nullptr;
  void* ProgressClientData = nullptr;
  pProgressCallback Progress = nullptr;
  void* SteppedProgressClientData = nullptr;
  pSteppedProgressCallback SteppedProgress = nullptr;
  void* DataLostClientData = nullptr;
  pDataLostCallback DataLost = nullptr;
  void* LogClientData = nullptr;
  pLogCallback Log = nullptr;
};

class TStatementContext {
 public:
  virtual TDataDirectory& DataDirectory() const = 0;
  // The statement's parser and type checker (they live as long as its query model).
  virtual TExpressionParser* ExpressionParser() const = 0;
  virtual TExpressionVerifier* ExpressionVerifier() const = 0;
  virtual bool GeneratePlan() const = 0;
  // The result's rows leave the engine as bytes: their hashes are stored as
  // they are appended.
  virtual bool StoreRowHashes() const = 0;
  // A plain result may be made as it is read (TExecuteOptions::RowsAsRead).
  virtual bool RowsAsRead() const = 0;
  // The lines of the plan being written (one entry per plan line, wrapped).
  virtual std::vector<AnsiString>& PlanLines() = 0;
  // The ? markers of the statement (their values are given at each run).
  virtual int32_t ParametersCount() const = 0;
  // The nodes of the query's trees that hold the markers' values, in text order.
  virtual const std::vector<TExpToken*>& ConstantParameters() const = 0;
  virtual uint16_t ProgressPercent() const = 0;
  virtual const TStatementCallbacks& Callbacks() const = 0;
  // Raises the run-time error KELVOR_SQLEXEC "SQL execution error - <message>" naming
  // the statement's database.
  [[noreturn]] virtual void ExecuteError(const AnsiString& ErrorMessage) const = 0;

 protected:
  ~TStatementContext() = default;
};

}  // namespace kelvor
