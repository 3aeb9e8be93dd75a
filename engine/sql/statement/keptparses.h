// The parsed trees of a database's most recent statement texts. A program
// that makes a new statement for every run of the same SQL text would parse
// that text every time; instead the first parse is kept (as a copy taken
// before preparation rewrites the statement's own trees), and a statement of
// the database given an equal text starts from a copy of the kept parse.
//
// A parse is found again only under the same key: the text's bytes, the
// line and column offsets its positions were counted from, and everything
// outside the text the parse reads: the stamp of the engine's custom
// function table (which also changes when the engine restarts with a new
// locale list) and the data extension table names drop. A text that failed
// to parse, and a parse that is not copyable (see parsedcopy.h), is never
// kept. At most kCapacity parses are kept; the one used least recently goes
// first. The database owns its kept parses; they go with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/database/datadirectory.h"
#include "sql/model/dataquery.h"
#include "sql/model/parsedcopy.h"
#include "sql/model/statementcontext.h"

namespace kelvor {

// What a parse is kept under.
struct TKeptParseKey {
  std::string_view Text;
  int32_t LineOffset = 0;
  int32_t ColumnOffset = 0;
  uint64_t FunctionsStamp = 0;
  std::string_view DataExtension;
};

// One kept parse: a query model that only holds the parse (it is never
// prepared or run), the ? markers among its nodes, and the error contexts
// the parse gave the statement's parser and type checker.
class TKeptParse final : private TStatementContext {
 public:
  TKeptParse(TDataDirectory& Database, const TKeptParseKey& Key, const AnsiString& ParserContext,
             const AnsiString& VerifierContext);
  TKeptParse(const TKeptParse&) = delete;
  TKeptParse& operator=(const TKeptParse&) = delete;

  bool Matches(const TKeptParseKey& Key) const;
  // Takes a copy of Query's parse (Parameters: its ? markers in text order);
  // false when it is not copyable.
  bool Take(const TDataQuery& Query, const std::vector<TExpToken*>& Parameters);
  // Copies the parse into Query (a new query that has parsed nothing), its
  // nodes in one block; Parameters receives the copies of the ? markers in
  // text order.
  void CopyTo(TDataQuery& Query, std::vector<TExpToken*>& Parameters) const;
  const AnsiString& ParserContext() const { return FParserContext; }
  const AnsiString& VerifierContext() const { return FVerifierContext; }

 private:
  // The kept query's statement: it names the database and nothing else.
  TDataDirectory& DataDirectory() const override { return FDatabase; }
  TExpressionParser* ExpressionParser() const override { return nullptr; }
  TExpressionVerifier* ExpressionVerifier() const override { return nullptr; }
  bool GeneratePlan() const override { return false; }
  bool StoreRowHashes() const override { return false; }
  bool RowsAsRead() const override { return false; }
  std::vector<AnsiString>& PlanLines() override { return FNoLines; }
  int32_t ParametersCount() const override { return 0; }
  const std::vector<TExpToken*>& ConstantParameters() const override { return FNoNodes; }
  uint16_t ProgressPercent() const override { return 0; }
  const TStatementCallbacks& Callbacks() const override { return FNoCallbacks; }
  [[noreturn]] void ExecuteError(const AnsiString& ErrorMessage) const override;

  TDataDirectory& FDatabase;
  std::string FText;
  int32_t FLineOffset;
  int32_t FColumnOffset;
  uint64_t FFunctionsStamp;
  AnsiString FDataExtension;
  AnsiString FParserContext;
  AnsiString FVerifierContext;
  TDataQuery FQuery;
  TFollowedNodes FParameters;
  size_t FNodeCount = 0;  // nodes of the kept trees: every copy makes them in one block
  std::vector<AnsiString> FNoLines;
  std::vector<TExpToken*> FNoNodes;
  TStatementCallbacks FNoCallbacks;
};

class TKeptParses final : public TDirectoryStatementKeep {
 public:
  static constexpr size_t kCapacity = 16;

  // The kept parses of Database (an empty store is made at the first call).
  static TKeptParses& Of(TDataDirectory& Database);

  // The parse kept under Key, now the most recent; nullptr when none.
  const TKeptParse* Find(const TKeptParseKey& Key);
  // Keeps a copy of Query's parse under Key as the most recent (see
  // TKeptParse); a parse kept under an equal key goes, and beyond kCapacity
  // the least recent one. A parse that is not copyable is not kept.
  void Keep(TDataDirectory& Database, const TKeptParseKey& Key, const TDataQuery& Query,
            const std::vector<TExpToken*>& Parameters, const AnsiString& ParserContext,
            const AnsiString& VerifierContext);
  size_t Count() const { return FParses.size(); }

 private:
  std::vector<std::unique_ptr<TKeptParse>> FParses;  // the most recent first
};

}  // namespace kelvor
