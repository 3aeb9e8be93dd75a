// Statements over the small fixed tables of the execution fuzz target, the
// words its mutator puts into them, and the mutator itself: statements are
// cut into tokens and edited a few tokens at a time (words of the tables and
// the grammar, clauses spliced from other statements, edge numbers), so most
// of what it makes still parses and reaches preparation and execution.
//
// The tables (see sqlexec_fuzz.cpp):
//   emp  (id INTEGER primary, name VARCHAR(20) indexed NOCASE, dept INTEGER
//         indexed and NULL-able, pay FLOAT, born DATE, boss BOOLEAN, note MEMO)
//   dept (id INTEGER primary, title VARCHAR(20), lvl SMALLINT)
//   book (nr AUTOINC, emp INTEGER, dept INTEGER, hours LARGEINT, code CHAR(6))
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sqlcorpus.h"

namespace kelvor::sqlfuzz {

inline const std::vector<std::string>& ExecCorpus() {
  static const std::vector<std::string> corpus = {
      "SELECT * FROM emp",
      "SELECT id, name FROM emp WHERE dept = 2 ORDER BY name DESC",
      "SELECT e.name, d.title FROM emp e JOIN dept d ON e.dept = d.id WHERE d.lvl > 1",
      "SELECT e.name, d.title, b.hours FROM emp e LEFT OUTER JOIN dept d ON e.dept = d.id "
      "LEFT JOIN book b ON b.emp = e.id ORDER BY e.id, b.nr",
      "SELECT d.title, e.name FROM dept d RIGHT OUTER JOIN emp e ON d.id = e.dept WHERE e.pay > 100.5",
      "SELECT e.id, b.nr FROM emp e, book b WHERE e.id = b.emp AND b.hours BETWEEN 2 AND 7",
      "SELECT dept, COUNT(*), SUM(pay), AVG(pay), MIN(name), MAX(born) FROM emp GROUP BY dept HAVING COUNT(*) > 1",
      "SELECT dept, COUNT(DISTINCT name), STDDEV(pay), LIST(name, '; ') FROM emp GROUP BY 1 ORDER BY 2 DESC",
      "SELECT COUNT(*), SUM(hours), AVG(hours), RUNSUM(hours) FROM book WHERE dept IS NULL",
      "SELECT DISTINCT dept, boss FROM emp ORDER BY dept",
      "SELECT DISTINCT e.dept, d.lvl FROM emp e INNER JOIN dept d ON d.id = e.dept",
      "SELECT TOP 3 id, name FROM emp ORDER BY pay DESC",
      "SELECT id, pay FROM emp ORDER BY pay, id TOP 5",
      "SELECT name FROM emp UNION SELECT title FROM dept ORDER BY 1",
      "SELECT dept FROM emp UNION ALL SELECT id FROM dept UNION ALL SELECT dept FROM book",
      "SELECT dept FROM emp INTERSECT SELECT dept FROM book",
      "SELECT dept FROM emp INTERSECT ALL SELECT dept FROM book",
      "SELECT id FROM dept EXCEPT SELECT dept FROM emp",
      "SELECT emp FROM book EXCEPT ALL SELECT id FROM emp WHERE pay < 50",
      "SELECT name FROM emp WHERE dept IN (SELECT id FROM dept WHERE lvl = 2)",
      "SELECT name FROM emp WHERE id NOT IN (SELECT emp FROM book WHERE emp IS NOT NULL)",
      "SELECT title FROM dept WHERE id IN (SELECT dept FROM emp WHERE id IN (SELECT emp FROM book))",
      "SELECT id, CAST(pay AS INTEGER), CAST(id AS VARCHAR(10)), CAST(born AS CHAR(12)) FROM emp",
      "SELECT UPPER(name), LOWER(title), SUBSTRING(name FROM 2 FOR 3), TRIM(BOTH ' ' FROM name) FROM emp, dept "
      "WHERE emp.dept = dept.id",
      "SELECT LENGTH(name), POS('a' IN name), REPLACE('a' WITH 'b' IN name), LEFT(name FOR 2) FROM emp",
      "SELECT ROUND(pay TO 1), TRUNC(pay), ABS(hours - 5), MOD(hours, 3), POWER(2 TO lvl) FROM book, dept",
      "SELECT EXTRACT(YEAR FROM born), EXTRACT(DAY FROM born), born + 1 FROM emp WHERE born > '2000-01-01'",
      "SELECT CASE WHEN pay > 100 THEN 'hoch' WHEN pay IS NULL THEN 'leer' ELSE 'tief' END FROM emp",
      "SELECT IF(boss THEN name ELSE 'x'), IFNULL(dept, -1), COALESCE(dept, id, 0), NULLIF(dept, 1) FROM emp",
      "SELECT note, LENGTH(note) FROM emp WHERE note LIKE '%Zeile%'",
      "SELECT dept, LIST(note) FROM emp GROUP BY dept",
      "SELECT name || '-' || title AS both FROM emp e JOIN dept d ON e.dept = d.id ORDER BY both",
      "SELECT code, COUNT(*) AS n FROM book GROUP BY code HAVING n > 1 AND MIN(hours) >= 0 ORDER BY n DESC, code",
      "SELECT MAX(id), MIN(id) FROM emp WHERE name = 'Anna'",
      "SELECT id FROM emp WHERE name LIKE 'B%' OR dept = 3 AND NOT boss",
      "SELECT e1.name, e2.name FROM emp e1 JOIN emp e2 ON e1.dept = e2.dept AND e1.id < e2.id",
      "SELECT b.nr, e.name, d.title FROM book b JOIN emp e ON b.emp = e.id JOIN dept d ON b.dept = d.id "
      "WHERE d.lvl * 2 > e.dept NOJOINOPTIMIZE",
      "SELECT * FROM emp WHERE pay / 0 > 1",
      "SELECT COUNT(*) FROM emp e, dept d, book b WHERE e.dept = d.id OR b.emp = e.id",
      "SELECT ?, id FROM emp WHERE dept = ?",
      "SELECT 1 + 2, 'x', NULL, CURRENT_DATE",
      "SELECT id, name FROM emp WHERE id = 7 LOCALE CODE 1031",
      "SELECT (SELECT COUNT(*) FROM book) FROM dept",
      "SELECT dept, SUM(pay) FROM emp WHERE dept IN (1, 2, 4) GROUP BY dept ORDER BY 2 TOP 1",
  };
  return corpus;
}

inline const std::vector<std::string>& ExecVocabulary() {
  static const std::vector<std::string> words = {
      "emp", "dept", "book", "e", "d", "b", "id", "name", "dept", "pay", "born", "boss", "note", "title", "lvl",
      "nr", "emp", "hours", "code", "e.id", "d.id", "b.emp", "e.dept", "b.dept", "e.note", "*", "SELECT",
      "FROM", "WHERE", "GROUP BY", "HAVING", "ORDER BY", "DESC", "DISTINCT", "TOP 2", "TOP 0", "UNION", "UNION ALL",
      "INTERSECT", "EXCEPT", "ALL", "JOIN", "LEFT OUTER JOIN", "RIGHT JOIN", "INNER JOIN", "ON", "AS", "IN",
      "NOT IN", "(SELECT id FROM dept)", "(SELECT emp FROM book)", "IS NULL", "IS NOT NULL", "AND", "OR", "NOT",
      "LIKE", "BETWEEN", "COUNT(*)", "COUNT", "SUM", "AVG", "MIN", "MAX", "STDDEV", "LIST", "RUNSUM", "CAST",
      "INTEGER", "SMALLINT", "LARGEINT", "FLOAT", "DECIMAL(5,2)", "VARCHAR(3)", "CHAR(1)", "DATE", "TIME",
      "TIMESTAMP", "BOOLEAN", "MEMO", "BLOB", "CASE", "WHEN", "THEN", "ELSE", "END", "IF", "IFNULL", "COALESCE",
      "NULLIF", "UPPER", "LOWER", "SUBSTRING", "TRIM", "LENGTH", "POS", "OCCURS", "REPLACE", "LEFT", "RIGHT",
      "REPEAT", "CONCAT", "ROUND", "TRUNC", "MOD", "ABS", "SIGN", "POWER", "SQRT", "LOG", "EXTRACT", "YEAR",
      "CURRENT_TIMESTAMP", "NOJOINOPTIMIZE", "NOCASE", "=", "<>", "<", ">=", "+", "-", "*", "/", "||", "(", ")",
      ",", ".", "?", "NULL", "TRUE", "FALSE", "0", "1", "-1", "2", "3", "7", "2147483647", "-2147483648",
      "9223372036854775807", "1e308", "0.5", "''", "'x'", "'%'", "'Anna'", "'2000-01-01'", "'12:00'",
      "'2000-01-01 12:00'",
  };
  return words;
}

// The text split into tokens: blanks separate, parentheses and commas stand
// alone, a quoted text stays whole, and a dot stays inside its word (e.id, 2.5).
inline std::vector<std::string> ExecTokens(const std::string& Text) {
  std::vector<std::string> tokens;
  std::string current;
  char quote = 0;
  auto flush = [&] {
    if (!current.empty()) tokens.push_back(current);
    current.clear();
  };
  for (char c : Text) {
    if (quote != 0) {
      current += c;
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      current += c;
      quote = c;
    } else if (c == ' ' || c == '\n' || c == '\t') {
      flush();
    } else if (c == '(' || c == ')' || c == ',') {
      flush();
      tokens.emplace_back(1, c);
    } else {
      current += c;
    }
  }
  flush();
  return tokens;
}

// Edits Text a few tokens at a time. Random() yields uniform 32-bit values.
template <class TRandom>
std::string MutateStatement(const std::string& Text, TRandom& Random) {
  auto below = [&](size_t n) { return static_cast<size_t>(Random() % (n == 0 ? 1 : n)); };
  const auto& corpus = ExecCorpus();
  const auto& words = ExecVocabulary();
  std::vector<std::string> tokens = ExecTokens(Text);
  if (tokens.empty() || below(16) == 0) tokens = ExecTokens(corpus[below(corpus.size())]);
  const size_t edits = 1 + below(3);
  for (size_t e = 0; e < edits; ++e) {
    const size_t at = below(tokens.size() + 1);
    const auto position = tokens.begin() + static_cast<std::ptrdiff_t>(at);
    switch (below(7)) {
      case 0:
        if (at < tokens.size()) tokens.erase(position);
        break;
      case 1:
        if (at < tokens.size()) tokens.insert(position, tokens[at]);
        break;
      case 2:
        if (!tokens.empty()) std::swap(tokens[below(tokens.size())], tokens[below(tokens.size())]);
        break;
      case 3:
        tokens.insert(position, words[below(words.size())]);
        break;
      case 4: {
        // A run of tokens from another statement takes the place of a run here.
        const std::vector<std::string> other = ExecTokens(corpus[below(corpus.size())]);
        const size_t from = below(other.size()), length = 1 + below(8);
        const size_t end = std::min(other.size(), from + length);
        const size_t cut = std::min(tokens.size() - std::min(at, tokens.size()), below(4));
        tokens.erase(position, position + static_cast<std::ptrdiff_t>(cut));
        tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), other.begin() + static_cast<std::ptrdiff_t>(from),
                      other.begin() + static_cast<std::ptrdiff_t>(end));
        break;
      }
      case 5:
        // Two statements joined by a set operation.
        tokens.push_back(below(2) == 0 ? "UNION" : below(2) == 0 ? "INTERSECT" : "EXCEPT");
        for (const std::string& token : ExecTokens(corpus[below(corpus.size())])) tokens.push_back(token);
        break;
      default:
        if (at < tokens.size()) tokens[at] = words[below(words.size())];
        break;
    }
  }
  return Join(tokens);
}

}  // namespace kelvor::sqlfuzz
