// What the expression grammar needs from outside the expression language: the
// SQL statement that owns a parser (its ? parameters and its sub-selects) and
// the catalog of custom functions registered with the engine. Both are narrow
// abstract interfaces, implemented by the SQL engine and the engine's hooks.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/base/codepage.h"

namespace kelvor {

class TExpToken;
class TExpressionParser;

class TSqlParserServices {
 public:
  virtual ~TSqlParserServices() = default;

  // Appends a ? parameter node to the statement's constant parameters; called
  // in text order, so parameters are numbered by their position. The node
  // belongs to the tree being parsed; the statement only refers to it.
  virtual void AddConstantParameter(TExpToken* Parameter) = 0;

  // Creates a query for IN (SELECT ...), owned by the statement and
  // registered as a sub-query of CallingQuery (the parser's object context),
  // marked as a sub-select that wants a live result. Returns the new query.
  virtual void* CreateSubQuery(void* CallingQuery) = 0;

  // Parses one SELECT from Parser, starting at its current token (SELECT),
  // records CallingQuery as the query's parent, and leaves the current token
  // on the first token after the statement. Returns the statement's text, from
  // its first token to the end of its last. Errors are raised through Parser.
  virtual AnsiString ParseSubQuery(void* SubQuery, void* CallingQuery, TExpressionParser& Parser) = 0;
};

// The parts of a custom function's definition that the grammar reads.
struct TCustomFunctionSignature {
  uint8_t ResultType = 0;
  uint8_t ResultSubType = 0;
  int32_t ParameterCount = 0;
};

class TCustomFunctionCatalog {
 public:
  virtual ~TCustomFunctionCatalog() = default;
  // True with the function's signature when a custom function of that name
  // (case ignored) is registered.
  virtual bool FindCustomFunction(std::string_view Name, TCustomFunctionSignature& Signature) = 0;
};

}  // namespace kelvor
