// The custom functions the host registered with the engine, as the expression
// grammar looks them up while it parses a statement or a filter text.
#pragma once

#include <string_view>

#include "expressions/parserservices.h"

namespace kelvor {

class TDataEngine;

class TEngineFunctionCatalog final : public TCustomFunctionCatalog {
 public:
  explicit TEngineFunctionCatalog(const TDataEngine& Engine) : FEngine(Engine) {}
  // The first definition of that name (case ignored) loaded when the engine started.
  bool FindCustomFunction(std::string_view Name, TCustomFunctionSignature& Signature) override;

 private:
  const TDataEngine& FEngine;
};

}  // namespace kelvor
