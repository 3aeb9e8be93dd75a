// The kept parses of a database: lookup by key, the most recent first, and
// the copies in and out.
#include "sql/statement/keptparses.h"

#include <algorithm>
#include <utility>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"

namespace kelvor {

// Stores copies of parsed queries for a database and copies them out again for later statements. A
// caller gets the store through Of and asks Find; a hit is copied into the new query by CopyTo,
// while after a miss Keep builds an entry that Take fills. Find and Keep both maintain the list in
// order of use, which eviction relies on.
TKeptParse::TKeptParse(TDataDirectory& Database, const TKeptParseKey& Key, const AnsiString& ParserContext,
                       const AnsiString& VerifierContext)
    : FDatabase(Database),
      FText(Key.Text),
      FLineOffset(Key.LineOffset),
      FColumnOffset(Key.ColumnOffset),
      FFunctionsStamp(Key.FunctionsStamp),
      FDataExtension(Key.DataExtension),
      FParserContext(ParserContext),
      FVerifierContext(VerifierContext),
      FQuery(*this) {}

bool TKeptParse::Matches(const TKeptParseKey& Key) const {
  // Lengths and numbers come first, so the text bytes are compared only when these agree.
  return Key.Text.size() == FText.size() && Key.FunctionsStamp == FFunctionsStamp &&
         Key.LineOffset == FLineOffset && Key.ColumnOffset == FColumnOffset && Key.Text == FText &&
         Key.DataExtension == FDataExtension;
}

bool TKeptParse::Take(const TDataQuery& Query, const std::vector<TExpToken*>& Parameters) {
  if (!IsCopyableParse(Query)) return false;
  std::vector<TExpToken*> copies;
  FNodeCount = CopyParsedQuery(Query, FQuery, TFollowedNodes(Parameters), copies);
  // Every marker must be found in the trees, or a copy could not be bound.
  if (std::find(copies.begin(), copies.end(), nullptr) != copies.end()) return false;
  // From here on the list names the markers in the kept trees, which CopyTo follows to their
  // counterparts in each new query.
  FParameters = TFollowedNodes(copies);
  return true;
}

void TKeptParse::CopyTo(TDataQuery& Query, std::vector<TExpToken*>& Parameters) const {
  CopyParsedQuery(FQuery, Query, FParameters, Parameters, FNodeCount);
}

void TKeptParse::ExecuteError(const AnsiString& ErrorMessage) const {
  FDatabase.DataEngine().RaiseError(
      KELVOR_SQLEXEC,
      TErrorContext().WithMessage(ErrorMessage).WithDatabase(FDatabase.ProperDataDirectoryName()));
}

TKeptParses& TKeptParses::Of(TDataDirectory& Database) {
  if (auto* kept = static_cast<TKeptParses*>(Database.StatementKeep())) return *kept;
  auto kept = std::make_unique<TKeptParses>();
  // The reference outlives the move: only ownership passes to the database, the object stays where
  // it is.
  TKeptParses& parses = *kept;
  Database.SetStatementKeep(std::move(kept));
  return parses;
}

const TKeptParse* TKeptParses::Find(const TKeptParseKey& Key) {
  for (auto at = FParses.begin(); at != FParses.end(); ++at) {
    if (!(*at)->Matches(Key)) continue;
    // Moves the hit to the front and keeps the order of the rest: a hit on C in A, B, C gives C,
    // A, B.
    std::rotate(FParses.begin(), at, at + 1);
    return FParses.front().get();
  }
  return nullptr;
}

void TKeptParses::Keep(TDataDirectory& Database, const TKeptParseKey& Key, const TDataQuery& Query,
                       const std::vector<TExpToken*>& Parameters, const AnsiString& ParserContext,
                       const AnsiString& VerifierContext) {
  auto parse = std::make_unique<TKeptParse>(Database, Key, ParserContext, VerifierContext);
  // Copying comes before any change to the list, so a refused or throwing copy leaves the earlier
  // entries in place.
  if (!parse->Take(Query, Parameters)) return;
  // Equal keys go before the capacity check, so replacing one of 16 entries leaves 15 and pushes
  // out no other.
  std::erase_if(FParses, [&](const auto& Kept) { return Kept->Matches(Key); });
  if (FParses.size() >= kCapacity) FParses.pop_back();
  FParses.insert(FParses.begin(), std::move(parse));
}

}  // namespace kelvor
