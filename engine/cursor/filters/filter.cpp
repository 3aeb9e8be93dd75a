// One filter of a cursor.
#include "cursor/filters/filter.h"

#include "cursor/filters/compoundrange.h"

namespace kelvor {

// Sets a filter up as callback or expression, and caches compiled tree nodes by address, so a node
// must not be freed while its entry remains.
TFilter::TFilter(TFilterHandle Handle, void* ClientData, pFilterFunction Callback, bool UseExisting)
    : FHandle(Handle),
      FClientData(ClientData),
      FCallbackFunction(Callback),
      FIsCallbackFilter(true),
      FUseExistingBitmaps(UseExisting) {}

TFilter::TFilter(TFilterHandle Handle, const AnsiString& Expression, TExpToken* Tree, bool FreeTokens,
                 bool UseExisting)
    : FHandle(Handle), FFilterExpr(Expression), FFilterTokens(Tree), FUseExistingBitmaps(UseExisting) {
  // Without FreeTokens only the plain pointer is kept, so the caller's tree must outlive the
  // filter.
  if (FreeTokens) FOwnedTokens.reset(Tree);
}

TFilter::~TFilter() {
  // Prepared forms refer to the tree: they go first.
  FPrepared.clear();
}

TCompiledExpression& TFilter::Prepared(TExpToken& Node, const TEvaluationContext& Context) {
  std::unique_ptr<TCompiledExpression>& slot = FPrepared[&Node];
  // Context counts only on a node's first call; later calls return the form already made.
  if (!slot) slot = std::make_unique<TCompiledExpression>(Node, Context);
  return *slot;
}

// Defined here because replacing a held chain deletes it, which needs the complete type the header
// only forward-declares.
void TFilter::SetWeighedChain(std::unique_ptr<TKeptChainRange> Chain) { FWeighedChain = std::move(Chain); }

// Updates the forms in place, so references returned by Prepared stay valid, unlike after
// DropPrepared.
void TFilter::RefreshPrepared() {
  for (auto& [node, prepared] : FPrepared) prepared->RefreshConstants();
}

}  // namespace kelvor
