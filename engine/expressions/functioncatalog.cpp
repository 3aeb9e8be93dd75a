// The engine's custom function definitions seen through the grammar's catalog.
#include "expressions/functioncatalog.h"

#include "foundation/engine/dataengine.h"
#include "foundation/engine/hooks.h"

namespace kelvor {

bool TEngineFunctionCatalog::FindCustomFunction(std::string_view Name, TCustomFunctionSignature& Signature) {
  const TFunctionDefinition* definition = FEngine.Hooks().GetFunctionDefinitionByName(Name);
  if (definition == nullptr) return false;
  Signature.ResultType = definition->ResultType;
  Signature.ResultSubType = definition->ResultSubType;
  Signature.ParameterCount = definition->ParamCount;
  return true;
}

}  // namespace kelvor
