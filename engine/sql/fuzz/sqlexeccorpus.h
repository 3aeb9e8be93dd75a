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
#include <initializer_list>
#include <vector>

#include "sqlcorpus.h"

namespace kelvor::sqlfuzz {

// Supplies the statement texts for the fuzz target from a fixed list of statements, a word list
// and a generator that writes new ones from a grammar. MutateStatement ties them together: it
// takes a fresh statement from TSelectMaker, or cuts its input with ExecTokens and edits the
// tokens with pieces of the two lists. Both lists are built on first use and then shared by
// reference, unchanged. Inside the generator, FSources is the scope: From, SubSelect and Change
// set it before they draw expressions, and Column takes its names from it. Every choice is drawn
// from the caller's random source.
inline const std::vector<std::string>& ExecCorpus() {
  // Some entries are two literals with no comma between them, which the compiler joins into one
  // statement. The blank at the end of the first half keeps the words apart, and a comma forgotten
  // elsewhere would silently merge two statements.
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
      "INSERT INTO emp (id, name, dept, note) VALUES (40, 'Neu', 2, 'Notiz')",
      "INSERT INTO book (emp, dept, hours, code) SELECT id, dept, 3, 'C' FROM emp WHERE boss",
      "INSERT INTO dept SELECT * FROM dept",
      "UPDATE emp SET pay = pay * 2, name = UPPER(name), note = note || 'x' WHERE dept IN (SELECT id FROM dept)",
      "UPDATE emp SET id = id + 1",
      "UPDATE book b SET hours = b.hours + d.lvl FROM book b JOIN dept d ON b.dept = d.id WHERE d.lvl > 0",
      "DELETE FROM book WHERE emp NOT IN (SELECT id FROM emp)",
      "DELETE FROM emp WHERE note IS NULL OR pay < 0",
  };
  return corpus;
}

// Entries of several words, such as GROUP BY or a whole sub-select, go in as one token, so a
// single edit adds them complete and with balanced parentheses. Once the text passes through
// ExecTokens again they are cut into their parts. A word listed twice, like dept, is drawn twice
// as often.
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

// Random SELECTs over the tables from the grammar: joins of every kind,
// expressions with functions and casts, conditions with sub-selects,
// grouping with aggregates and HAVING, DISTINCT, TOP, ORDER BY and the set
// operations. Types are mostly right, so most statements prepare and run.
template <class TRandom>
class TSelectMaker {
 public:
  // Keeps only a reference, so the generator must outlive the maker, and draws made here advance
  // the caller's sequence.
  explicit TSelectMaker(TRandom& Random) : R(Random) {}

  // One in eight is a set operation, one in eight a change, and the rest are SELECTs over one to
  // three tables. The two sides of a set operation agree in column count only, not in types. There
  // is at least one column, so ORDER BY 1 has something to refer to.
  std::string Statement() {
    switch (Below(8)) {
      case 0: {
        // Both sides give the same number of columns.
        const size_t columns = 1 + Below(3);
        return Select(1 + Below(2), columns) + " " + SetOperator() + " " + Select(1, columns) +
               (Below(2) == 0 ? " ORDER BY 1" : "");
      }
      case 1: return Change();
      default: return Select(1 + Below(3), 0);
    }
  }

 private:
  struct TColumn {
    const char* Name;
    char Kind;  // i number, s text, f float, d date, b boolean, m memo
  };
  struct TTable {
    const char* Name;
    std::vector<TColumn> Columns;
  };
  // Table points into the static list of Tables(), which never changes, so sources can be copied
  // and kept freely.
  struct TSource {
    const TTable* Table;
    std::string Alias;
  };

  // Gives 0 to N - 1. For N = 0 it gives 0 instead of dividing by zero, so an empty vector must
  // never reach Pick, which would then read element 0.
  size_t Below(size_t N) { return static_cast<size_t>(R() % (N == 0 ? 1 : N)); }
  template <class T>
  const T& Pick(const std::vector<T>& Items) { return Items[Below(Items.size())]; }
  // A braced list cannot match the vector template, so it lands here. The result is a plain const
  // char*, which is why callers wrap it in std::string before adding another literal. Listing an
  // item twice doubles its chance.
  const char* Pick(std::initializer_list<const char*> Items) { return Items.begin()[Below(Items.size())]; }

  // Must match the tables the target creates. Each table needs at least one 'i' and one 's'
  // column, because the join link in From picks from those without a check for none. The first
  // column must be a number, because Change may add 1 to it.
  static const std::vector<TTable>& Tables() {
    static const std::vector<TTable> tables = {
        {"emp",
         {{"id", 'i'}, {"name", 's'}, {"dept", 'i'}, {"pay", 'f'}, {"born", 'd'}, {"boss", 'b'}, {"note", 'm'}}},
        {"dept", {{"id", 'i'}, {"title", 's'}, {"lvl", 'i'}}},
        {"book", {{"nr", 'i'}, {"emp", 'i'}, {"dept", 'i'}, {"hours", 'i'}, {"code", 's'}}},
    };
    return tables;
  }

  // A column of one of the sources, of Kind where one exists (0: any).
  std::string Column(char Kind) {
    std::vector<std::string> fitting;
    for (const TSource& source : FSources)
      for (const TColumn& column : source.Table->Columns)
        if (Kind == 0 || column.Kind == Kind) fitting.push_back(source.Alias + "." + column.Name);
    if (fitting.empty()) return Literal(Kind);
    return Pick(fitting);
  }
  // Kinds 'i', 'm' and 0 share the last case, so a memo gets a number, NULL or a parameter mark.
  // Those two come only from there.
  std::string Literal(char Kind) {
    switch (Kind) {
      case 's': return Pick({"'Anna'", "'a'", "''", "'Lager'", "'A1'", "'%'", "'zz'"});
      case 'f': return Pick({"0.5", "100.25", "-3.75", "10000000000.0", "0"});
      case 'd': return Pick({"CAST('2000-01-01' AS DATE)", "CAST('1999-12-31' AS DATE)"});
      case 'b': return Pick({"TRUE", "FALSE"});
      default: return Pick({"0", "1", "2", "3", "-1", "7", "2147483647", "NULL", "?"});
    }
  }
  // Depth limits the nesting: at 0 only a column or literal is left, and above that one in three
  // stops early. Operators add no parentheses of their own, so the text groups by SQL precedence
  // and not by the calls: a = "t1.id + 1" and b = "2" under case 2 give "t1.id + 1 * 2".
  std::string Number(int Depth) {
    if (Depth <= 0 || Below(3) == 0) return Below(4) == 0 ? Literal('i') : Column(Below(3) == 0 ? 'f' : 'i');
    // Both operands are drawn before the form is chosen, so forms that use one or neither, such as
    // LENGTH, still advance the random source.
    const std::string a = Number(Depth - 1), b = Number(Depth - 1);
    switch (Below(14)) {
      case 0: return a + " + " + b;
      case 1: return a + " - " + b;
      case 2: return a + " * " + b;
      case 3: return a + " / " + b;
      case 4: return "ABS(" + a + ")";
      case 5: return "ROUND(" + a + " TO " + Pick({"0", "1", "2"}) + ")";
      case 6: return "MOD(" + a + ", " + b + ")";
      case 7: return "LENGTH(" + Text(Depth - 1) + ")";
      case 8: return "CAST(" + Any(Depth - 1) + " AS " + Pick({"INTEGER", "SMALLINT", "LARGEINT", "FLOAT", "DECIMAL(8,2)"}) + ")";
      case 9: return "IFNULL(" + a + ", " + b + ", " + a + ")";
      case 10: return "EXTRACT(" + std::string(Pick({"YEAR", "MONTH", "DAY", "DAYOFWEEK"})) + " FROM " + Column('d') + ")";
      case 11: return "POS(" + Text(0) + " IN " + Text(Depth - 1) + ")";
      case 12: return "CASE WHEN " + Condition(Depth - 1) + " THEN " + a + " ELSE " + b + " END";
      default: return "(" + a + ")";
    }
  }
  // Follows the same depth rule as Number. Number, Text, Any and Condition call one another, and
  // passing Depth - 1 is what keeps casts and CASE from growing without end.
  std::string Text(int Depth) {
    if (Depth <= 0 || Below(3) == 0) return Below(4) == 0 ? Literal('s') : Column('s');
    const std::string a = Text(Depth - 1);
    switch (Below(10)) {
      case 0: return "UPPER(" + a + ")";
      case 1: return "LOWER(" + a + ")";
      case 2: return a + " || " + Text(Depth - 1);
      case 3: return "SUBSTRING(" + a + " FROM " + Pick({"1", "2", "0", "30"}) + " FOR " + Pick({"1", "3", "0"}) + ")";
      case 4: return "TRIM(BOTH 'a' FROM " + a + ")";
      case 5: return "CAST(" + Any(Depth - 1) + " AS " + Pick({"VARCHAR(3)", "CHAR(10)", "VARCHAR(40)"}) + ")";
      case 6: return "COALESCE(" + a + ", " + Text(Depth - 1) + ", 'x')";
      case 7: return "LEFT(" + a + " FOR 2)";
      case 8: return "REPLACE('a' WITH 'bb' IN " + a + ")";
      // The only form here that asks for a memo. Without emp in scope Column gives a numeric
      // literal, and the cast still makes it text.
      default: return "CAST(" + Column('m') + " AS VARCHAR(12))";
    }
  }
  // For places where the type does not matter, such as a cast or IS NULL. The last case may give a
  // column of whatever kind is in scope.
  std::string Any(int Depth) {
    switch (Below(6)) {
      case 0: case 1: return Number(Depth);
      case 2: case 3: return Text(Depth);
      case 4: return Column('d');
      default: return Column(0);
    }
  }
  // Depth limits AND, OR and NOT only. A sub-select can hold another Condition(0), so that nesting
  // ends by chance.
  std::string Condition(int Depth) {
    if (Depth > 0 && Below(3) == 0) {
      switch (Below(3)) {
        case 0: return Condition(Depth - 1) + " AND " + Condition(Depth - 1);
        // OR always carries its parentheses, so Select can append this condition to join links
        // with AND and the links still apply to both branches.
        case 1: return "(" + Condition(Depth - 1) + " OR " + Condition(Depth - 1) + ")";
        default: return "NOT (" + Condition(Depth - 1) + ")";
      }
    }
    switch (Below(9)) {
      case 0: return Text(1) + " LIKE " + Pick({"'A%'", "'%a%'", "'_'", "'%'"});
      case 1: return Any(0) + Pick({" IS NULL", " IS NOT NULL"});
      case 2: return Number(1) + " BETWEEN " + Literal('i') + " AND " + Literal('i');
      // The NULL in the list is there for three-valued logic: in standard SQL, NOT IN over such a
      // list is never true.
      case 3: return Number(0) + Pick({" IN ", " NOT IN "}) + "(1, 3, NULL, 5)";
      case 4: return Number(0) + Pick({" IN ", " NOT IN "}) + "(" + SubSelect() + ")";
      case 5: return Text(1) + Pick({" = ", " <> ", " < ", " >= "}) + Text(1);
      case 6: return Column('b');
      default: return Number(1) + Pick({" = ", " <> ", " < ", " > ", " <= "}) + Number(1);
    }
  }
  // Swaps the scope for one table of its own while it draws, then puts the outer one back. Its
  // columns therefore never refer to the outer query, and the caller goes on with its own tables.
  // Without the restore, later columns would use an alias unknown outside the parentheses.
  std::string SubSelect() {
    const std::vector<TSource> outer = FSources;
    FSources = {{&Pick(Tables()), "s" + std::to_string(++FAliases)}};
    std::string text = "SELECT " + Column('i') + " FROM " + FSources[0].Table->Name + " " + FSources[0].Alias;
    if (Below(2) == 0) text += " WHERE " + Condition(0);
    FSources = outer;
    return text;
  }
  std::string SetOperator() {
    return std::string(Pick({"UNION", "INTERSECT", "EXCEPT"})) + (Below(2) == 0 ? " ALL" : "");
  }
  // Starts a new scope, leaves all tables of the FROM clause in FSources and returns the clause
  // text. Links for comma joins come back through FWhereLinks. A table is added only when its turn
  // comes, so an ON condition never names one that is joined later.
  std::string From(size_t Count) {
    FSources.clear();
    std::string from;
    std::vector<std::string> links;
    for (size_t i = 0; i < Count; ++i) {
      const TSource source{&Pick(Tables()), "t" + std::to_string(++FAliases)};
      const std::string item = std::string(source.Table->Name) + " " + source.Alias;
      if (i == 0) {
        FSources.push_back(source);
        from = item;
        continue;
      }
      const std::string join = Pick({", ", " JOIN ", " LEFT OUTER JOIN ", " RIGHT OUTER JOIN ", " INNER JOIN "});
      // Added before earlier is taken, because push_back may move the elements and leave a
      // reference dangling. The size - 1 below then keeps the pick off the new table itself.
      FSources.push_back(source);
      // A link between the new table and an earlier one.
      const TSource& earlier = FSources[Below(FSources.size() - 1)];
      // Compares columns of the same kind, text in a quarter of the cases. Equality is listed
      // twice among four operators, so half the links are equi-joins.
      const auto link = [&] {
        const char* kinds = Below(4) == 0 ? "s" : "i";
        std::vector<std::string> a, b;
        for (const TColumn& c : earlier.Table->Columns)
          if (c.Kind == kinds[0]) a.push_back(earlier.Alias + "." + c.Name);
        for (const TColumn& c : source.Table->Columns)
          if (c.Kind == kinds[0]) b.push_back(source.Alias + "." + c.Name);
        return Pick(a) + Pick({" = ", " = ", " < ", " <> "}) + Pick(b);
      };
      // A comma join has no ON, so its link waits for the WHERE clause. One in four gets none and
      // gives a cross product.
      if (join == ", ") {
        from += ", " + item;
        if (Below(4) != 0) links.push_back(link());
      } else {
        from += join + item + " ON " + link() + (Below(4) == 0 ? " AND " + Condition(0) : "");
      }
    }
    FWhereLinks = links;
    return from;
  }
  // A SELECT over Count tables; one of a set operation (Columns > 0) gives
  // that many columns and has no ORDER BY or TOP of its own.
  std::string Select(size_t Count, size_t Columns) {
    const std::string from = From(Count);
    std::vector<std::string> where = FWhereLinks;
    if (Below(2) == 0) where.push_back(Condition(2));
    std::string text = "SELECT ";
    const size_t kind = Below(6);
    std::vector<std::string> aggregates;
    std::vector<std::string> items;
    std::vector<std::string> groups;
    if (kind == 0) {
      // Grouped, with aggregates and maybe HAVING.
      const size_t keys = Columns > 0 ? Below(Columns) : Below(3);
      for (size_t i = 0; i < keys; ++i) groups.push_back(Below(3) == 0 ? Text(1) : Column(0));
      items = groups;
      const size_t count = Columns > 0 ? Columns - keys : 1 + Below(3);
      for (size_t i = 0; i < count; ++i) aggregates.push_back(Aggregate());
      items.insert(items.end(), aggregates.begin(), aggregates.end());
    } else {
      if (kind == 1) text += "DISTINCT ";
      const size_t count = Columns > 0 ? Columns : 1 + Below(4);
      // A star appears only when the count is free, since it would expand to an unknown number of
      // columns and upset a set operation.
      for (size_t i = 0; i < count; ++i) items.push_back(Columns == 0 && Below(8) == 0 ? "*" : Any(2));
      if (Columns == 0 && Below(10) == 0) items = {"*"};
    }
    for (size_t i = 0; i < items.size(); ++i)
      text += (i > 0 ? ", " : "") + items[i] + (items[i] != "*" && Below(5) == 0 ? " AS c" + std::to_string(i) : "");
    text += " FROM " + from;
    for (size_t i = 0; i < where.size(); ++i) text += (i == 0 ? " WHERE " : " AND ") + where[i];
    if (!groups.empty()) {
      text += " GROUP BY ";
      // The keys are the first items of the select list, so key i may also be written as position
      // i + 1: with keys dept and boss, "GROUP BY 1, boss" names both.
      for (size_t i = 0; i < groups.size(); ++i) text += (i > 0 ? ", " : "") + (Below(2) == 0 ? std::to_string(i + 1) : groups[i]);
    }
    // Repeats the text of an aggregate already in the select list.
    if (!groups.empty() && Below(2) == 0) text += " HAVING " + Pick(aggregates) + Pick({" > 1", " < 3", " IS NULL", " = 0"});
    if (Columns > 0) return text;
    if (Below(3) == 0) {
      // The position counts the listed items. A star counts as one, and position 1 exists in any
      // case.
      text += " ORDER BY " + std::to_string(1 + Below(items.size())) + Pick({"", " DESC", " NOCASE"});
      if (Below(2) == 0) text += ", 1";
    }
    if (Below(5) == 0) text += " TOP " + std::string(Pick({"0", "1", "3", "100"}));
    if (Below(10) == 0) text += " NOJOINOPTIMIZE";
    return text;
  }
  // An INSERT, UPDATE or DELETE on one of the tables.
  std::string Change() {
    const TTable& table = Pick(Tables());
    // The table's own name serves as alias, so columns read emp.pay and fit an UPDATE or DELETE
    // without an alias.
    FSources = {{&table, table.Name}};
    // Drawn while the target is the scope. Both INSERT forms ignore it, and the one with a query
    // draws its own over the source table.
    std::string where = Below(3) == 0 ? "" : " WHERE " + Condition(1);
    switch (Below(6)) {
      case 0: {
        // Some of the columns, a value each (of the column's kind mostly).
        std::string columns, values;
        for (const TColumn& column : table.Columns) {
          if (Below(3) == 0) continue;
          columns += std::string(columns.empty() ? "" : ", ") + column.Name;
          values += std::string(values.empty() ? "" : ", ") + (Below(6) == 0 ? Literal(0) : Literal(column.Kind));
        }
        // Each column is skipped one time in three, so all may be missing. An empty column list
        // would not parse, so a single value without a list is used.
        if (columns.empty()) return "INSERT INTO " + std::string(table.Name) + " VALUES (1)";
        return "INSERT INTO " + std::string(table.Name) + " (" + columns + ") VALUES (" + values + ")";
      }
      case 1: {
        // Rows of another query, as many columns as the target has.
        std::string text = "INSERT INTO " + std::string(table.Name) + " SELECT ";
        const TTable& from = Pick(Tables());
        // From here on the columns must come from the source table, which may be the target
        // itself. A kind it lacks becomes a literal, so the number of values still matches the
        // target's columns.
        FSources = {{&from, "c1"}};
        for (size_t i = 0; i < table.Columns.size(); ++i)
          text += (i > 0 ? ", " : "") + (Below(4) == 0 ? Any(1) : Column(table.Columns[i].Kind));
        return text + " FROM " + from.Name + " c1" + (Below(2) == 0 ? " WHERE " + Condition(1) : "");
      }
      case 2:
      case 3: {
        std::string text = "UPDATE " + std::string(table.Name) + " SET ";
        size_t count = 0;
        for (const TColumn& column : table.Columns) {
          if (Below(3) != 0) continue;
          std::string value;
          switch (column.Kind) {
            case 's': value = Text(2); break;
            case 'i': case 'f': value = Number(2); break;
            default: value = Below(2) == 0 ? Literal(column.Kind) : Column(column.Kind);
          }
          text += (count++ > 0 ? ", " : "") + std::string(column.Name) + " = " + value;
        }
        // Each column is set one time in three, so for the three columns of dept none is chosen in
        // 8 of 27 cases. SET needs at least one assignment, so the first column is raised by 1.
        if (count == 0) text += std::string(table.Columns[0].Name) + " = " + table.Columns[0].Name + " + 1";
        return text + where;
      }
      default:
        return "DELETE FROM " + std::string(table.Name) + where;
    }
  }
  // The arguments never lead back here, so aggregates are not nested in one another.
  std::string Aggregate() {
    switch (Below(9)) {
      case 0: return "COUNT(*)";
      case 1: return "COUNT(" + Any(0) + ")";
      case 2: return "SUM(" + Number(1) + ")";
      case 3: return "AVG(" + Number(1) + ")";
      case 4: return std::string(Pick({"MIN", "MAX"})) + "(" + Any(1) + ")";
      case 5: return "STDDEV(" + Number(0) + ")";
      case 6: return "LIST(" + Text(0) + ")";
      case 7: return "RUNSUM(" + Number(0) + ")";
      default: return "COUNT(" + Column(0) + ")";
    }
  }

  TRandom& R;
  // The tables in scope for the expression being drawn. Code that changes it in the middle of a
  // query must restore it, as SubSelect does.
  std::vector<TSource> FSources;
  // Set at the end of From and copied by Select right after the call.
  std::vector<std::string> FWhereLinks;
  // Only counts up, so aliases stay unique across sub-selects and both sides of a set operation.
  int FAliases = 0;
};

// The text split into tokens: blanks separate, parentheses and commas stand
// alone, a quoted text stays whole, and a dot stays inside its word (e.id, 2.5).
inline std::vector<std::string> ExecTokens(const std::string& Text) {
  std::vector<std::string> tokens;
  std::string current;
  char quote = 0;
  // Does nothing when no word is pending, so runs of blanks or a blank after a comma give no empty
  // tokens.
  auto flush = [&] {
    if (!current.empty()) tokens.push_back(current);
    current.clear();
  };
  for (char c : Text) {
    // A doubled quote needs no special case: in 'it''s' the second quote closes the text and the
    // third opens it again with no flush between, so it stays one token. A text left open takes in
    // everything to the end, and the last flush keeps it.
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
  auto below = [&](size_t Limit) { return static_cast<size_t>(Random() % (Limit == 0 ? 1 : Limit)); };
  const auto& corpus = ExecCorpus();
  const auto& words = ExecVocabulary();
  // A third are new statements from the grammar, some untouched.
  if (Text.empty() || below(3) == 0) {
    TSelectMaker<TRandom> maker(Random);
    const std::string made = maker.Statement();
    if (below(2) == 0) return made;
    // The call may itself choose a new statement, so the recursion ends by chance. Counting the
    // repeats, 1/6 + 1/36 and so on, about one result in five is untouched grammar output.
    return MutateStatement(made, Random);
  }
  std::vector<std::string> tokens = ExecTokens(Text);
  // One time in sixteen the input is dropped for a corpus statement.
  if (tokens.empty() || below(16) == 0) tokens = ExecTokens(corpus[below(corpus.size())]);
  const size_t edits = 1 + below(2);
  for (size_t e = 0; e < edits; ++e) {
    // May equal the size, which is a valid place to insert but not to erase or read. The cases
    // that need a token check for this, and otherwise the edit passes without effect.
    const size_t at = below(tokens.size() + 1);
    const auto position = tokens.begin() + static_cast<std::ptrdiff_t>(at);
    switch (below(7)) {
      case 0:
        if (at < tokens.size()) tokens.erase(position);
        break;
      case 1:
        // Inserting a vector's own element is allowed, since insert must cope with a reference
        // into the same vector.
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
        // Takes up to 8 tokens, clipped at the end of the other statement: with 10 tokens, from =
        // 8 and length = 5, end is 10 and two are copied.
        const size_t from = below(other.size()), length = 1 + below(8);
        const size_t end = std::min(other.size(), from + length);
        // Removes 0 to 3 tokens, but no more than follow: at = 5 of 7 leaves at most 2. The run
        // put in may be longer, so the statement can grow.
        const size_t cut = std::min(tokens.size() - std::min(at, tokens.size()), below(4));
        tokens.erase(position, position + static_cast<std::ptrdiff_t>(cut));
        // The place is worked out again from at, because the erase invalidates position.
        tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), other.begin() + static_cast<std::ptrdiff_t>(from),
                      other.begin() + static_cast<std::ptrdiff_t>(end));
        break;
      }
      case 5:
        // Two statements joined by a set operation.
        if (tokens.size() > 60) break;
        // UNION comes half the time, the other two a quarter each.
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
