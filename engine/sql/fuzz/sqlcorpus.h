// Statements of every kind and the mutations that turn them into broken ones,
// shared by the fuzz target and the randomized parser test: whole statements
// made of random tokens, and valid statements with tokens dropped, doubled,
// swapped or replaced, cut short, or nested deeply.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kelvor::sqlfuzz {

// Supplies the statement texts that MakeStatement turns into test input. About three quarters of
// its results start from one whole corpus statement, which Tokens splits, a few random edits
// damage and Join writes back with blanks between the tokens. The rest are random words from the
// vocabulary or one deeply nested condition. Both lists are constant, so the text depends on
// nothing but the draws from the random source, and an equal sequence of draws gives an equal
// statement.
inline const std::vector<std::string>& Corpus() {
  // Built at the first call and kept until the program ends, so the returned reference stays
  // valid. Neighbouring literals without a comma between them form one statement: a comma lost
  // between two entries silently joins them.
  static const std::vector<std::string> corpus = {
      "SELECT DISTINCT a, t.b AS x, COUNT(*), SUM(c) / MAX(d) FROM t, u v WHERE a IN (SELECT e FROM w) GROUP BY 1 "
      "HAVING COUNT(*) > 1 ORDER BY 2 DESC NOCASE TOP 5 LOCALE CODE 1031 ENCRYPTED WITH 'p' NOJOINOPTIMIZE",
      "SELECT a FROM (t JOIN u ON t.k = u.k) LEFT OUTER JOIN v ON v.k = u.k RIGHT JOIN w ON w.k = t.k",
      "(SELECT a FROM t) UNION ALL (SELECT b FROM u) INTERSECT SELECT c FROM v EXCEPT SELECT d FROM w ORDER BY 1",
      "SELECT @@IDENTITY", "SELECT LIST(a, '; '), RUNSUM(b), STDDEV(c), AVG(d) INTO x FROM t",
      "INSERT INTO t (a, b) VALUES (?, 'x' || ?)", "INSERT INTO t SELECT * FROM u COMMIT INTERVAL 10 FLUSH",
      "UPDATE t x SET a = a + 1 FROM t x JOIN u ON x.k = u.k WHERE u.b = ? COMMIT FLUSH JOINOPTIMIZECOSTS",
      "DELETE FROM t WHERE a NOT IN (SELECT b FROM u WHERE b IS NOT NULL)",
      "CREATE TABLE IF NOT EXISTS t (a AUTOINC, b VARCHAR(20) DESCRIPTION 'B' NOT NULL UNIQUE DEFAULT 'x' "
      "MIN 'a' MAX 'z' CHARCASE UPPER COMPRESS 6, c DECIMAL(10,2), CONSTRAINT pk PRIMARY KEY (a DESC) COMPRESS FULL "
      "NOKEYSTATS TEXT INDEX (b) STOP WORDS 'a b' SPACE CHARS ' ' INCLUDE CHARS '_' DESCRIPTION 'T' INDEX PAGE SIZE "
      "8192 BLOB BLOCK SIZE 1024 LOCALE CODE 1031 ENCRYPTED WITH 'p' USER MAJOR VERSION 2 LAST AUTOINC 5)",
      "ALTER TABLE IF EXISTS t ADD COLUMN IF NOT EXISTS c INTEGER AT 1 NOT NULL, REDEFINE a b INTEGER, DROP d, "
      "DROP CONSTRAINT pk PRIMARY KEY, ADD PRIMARY KEY (a) NOBACKUP",
      "CREATE UNIQUE NOCASE INDEX IF NOT EXISTS ix ON t (a, b DESC) COMPRESS DUPBYTE",
      "EXPORT TABLE t EXCLUSIVE TO [x.txt] DELIMITER #9 WITH HEADERS COLUMNS (a, b) DATE 'yyyy' TIME 'hh' DECIMAL ','",
      "IMPORT TABLE IF EXISTS t FROM \"y.csv\"", "OPTIMIZE TABLE t ON ix NOBACKUP", "REPAIR TABLE t FORCEINDEXREBUILD",
      "RENAME TABLE t TO u", "DROP INDEX t.ix", "START TRANSACTION WITH a, b", "COMMIT WORK FLUSH", "ROLLBACK",
      "SELECT CASE a WHEN 1 THEN 'x' ELSE 'y' END, CAST(b AS CHAR(10)), EXTRACT(YEAR FROM c) FROM t WHERE d "
      "BETWEEN 1 AND 2 AND e LIKE 'a%' AND f IS NULL",
  };
  return corpus;
}

inline const std::vector<std::string>& Vocabulary() {
  // An entry listed twice, as each parenthesis is, is drawn twice as often. The line comment
  // brings its own line end, since Join adds just a blank and the comment would otherwise swallow
  // the tokens after it.
  static const std::vector<std::string> words = {
      "SELECT", "FROM", "WHERE", "GROUP", "BY", "ORDER", "HAVING", "UNION", "ALL", "INTERSECT", "EXCEPT", "INTO",
      "INSERT", "VALUES", "UPDATE", "SET", "DELETE", "CREATE", "ALTER", "DROP", "TABLE", "INDEX", "UNIQUE", "NOCASE",
      "JOIN", "LEFT", "RIGHT", "INNER", "OUTER", "FULL", "ON", "AS", "EXCLUSIVE", "IN", "NOT", "NULL", "AND", "OR",
      "COMMIT", "INTERVAL", "FLUSH", "TOP", "LOCALE", "CODE", "ENCRYPTED", "WITH", "PRIMARY", "KEY", "CONSTRAINT",
      "DEFAULT", "MIN", "MAX", "CHARCASE", "COMPRESS", "TEXT", "STOP", "WORDS", "USER", "MAJOR", "VERSION", "LAST",
      "AUTOINC", "ADD", "REDEFINE", "COLUMN", "AT", "EXPORT", "IMPORT", "TO", "DELIMITER", "HEADERS", "COLUMNS",
      "START", "TRANSACTION", "ROLLBACK", "COUNT", "SUM", "LIST", "CASE", "WHEN", "THEN", "END", "CAST", "INTEGER",
      "CHAR", "a", "t", "u", "x", "*", ",", "(", ")", "(", ")", ".", ";", "?", "=", "<", ">", "+", "-", "/", "\\",
      "@", "'s'", "''", "\"q\"", "[b c]", "1", "0", "2.5", "99999999999", "#9", "--c\n", "/*c*/", "\n", "\r\n",
  };
  return words;
}

// The text split into rough tokens (blanks separate, punctuation stands alone).
inline std::vector<std::string> Tokens(const std::string& Text) {
  std::vector<std::string> tokens;
  std::string current;
  for (char c : Text) {
    // Quotes are not respected: 'a b' becomes the tokens 'a and b'. Tabs and line ends stay inside
    // a token.
    if (c == ' ') {
      if (!current.empty()) tokens.push_back(current);
      current.clear();
    } else if (c == '(' || c == ')' || c == ',' || c == '.') {
      // The word before the punctuation goes in first, which keeps the order: COUNT(*) gives
      // COUNT, (, * and ).
      if (!current.empty()) tokens.push_back(current);
      current.clear();
      tokens.emplace_back(1, c);
    } else {
      current += c;
    }
  }
  // The last word has no separator after it to push it.
  if (!current.empty()) tokens.push_back(current);
  return tokens;
}

inline std::string Join(const std::vector<std::string>& Tokens) {
  std::string text;
  for (const std::string& token : Tokens) text += token + " ";
  return text;
}

// One statement from the random source: random tokens, a mutated statement
// of the corpus, or a deeply nested one.
template <class TRandom>
std::string MakeStatement(TRandom& Random) {
  // A number from 0 to N - 1. For N = 0 it answers 0 instead of dividing by zero, which is no
  // valid index into an empty list, so callers must rule that out.
  auto below = [&](size_t N) { return static_cast<size_t>(Random() % (N == 0 ? 1 : N)); };
  const auto& words = Vocabulary();
  switch (below(8)) {
    case 0: {
      std::vector<std::string> tokens;
      const size_t count = 1 + below(30);
      for (size_t i = 0; i < count; ++i) tokens.push_back(words[below(words.size())]);
      return Join(tokens);
    }
    case 1: {
      // Sub-selects or parentheses nested deeper than the parser takes.
      const bool selects = below(2) == 0;
      const size_t depth = 1 + below(400);
      std::string text = "SELECT a FROM t WHERE ";
      for (size_t i = 0; i < depth; ++i) text += selects ? "a IN (SELECT a FROM t WHERE " : "(";
      text += "a = 1";
      // Both forms open one parenthesis a level, so depth closing ones balance either.
      text += std::string(depth, ')');
      return text;
    }
    default: {
      std::vector<std::string> tokens = Tokens(Corpus()[below(Corpus().size())]);
      const size_t edits = 1 + below(4);
      // Dropping the last token or cutting at 0 leaves nothing to index, so the edits end there.
      for (size_t e = 0; e < edits && !tokens.empty(); ++e) {
        const size_t at = below(tokens.size());
        switch (below(5)) {
          case 0: tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at)); break;
          case 1: tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), tokens[at]); break;
          // May pick the same position twice, which changes nothing.
          case 2: std::swap(tokens[at], tokens[below(tokens.size())]); break;
          case 3: tokens[at] = words[below(words.size())]; break;
          // Keeps the tokens before at: with at = 2, the first two.
          default: tokens.resize(at); break;
        }
      }
      return Join(tokens);
    }
  }
}

}  // namespace kelvor::sqlfuzz
