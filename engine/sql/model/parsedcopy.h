// Copies of a query as the parser left it. A statement prepared again from a
// text its database parsed before starts from such a copy instead of a new
// parse: the copy has the same items, names, trees, positions and flags, and
// every tree node is new (binding and preparation write into the nodes, so
// two statements never share one).
//
// Only what a parse of SELECT, INSERT, UPDATE or DELETE builds on its own is
// copied. A query that holds more (sub-queries, merge partners, hidden
// aggregate columns linked from its trees, a value the parse evaluated, a
// password) is not copyable; IsCopyableParse tells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kelvor {

class TDataQuery;
class TExpToken;

// Nodes of a query's trees followed through a copy (the ? markers of a
// statement): each with its position in the list its copy goes to.
class TFollowedNodes {
 public:
  TFollowedNodes() = default;
  explicit TFollowedNodes(const std::vector<TExpToken*>& Nodes);
  size_t Count() const { return FNodes.size(); }
  // The position of Node in the list; -1 when it is not followed.
  int32_t Find(const TExpToken* Node) const;

 private:
  std::vector<std::pair<const TExpToken*, uint32_t>> FNodes;  // sorted by node
};

// Whether Query, as the parser left it, can be copied by CopyParsedQuery.
bool IsCopyableParse(const TDataQuery& Query);

// Copies the parse of From (a copyable parse) into To, a new query of a
// statement of the same database that has parsed nothing. Copies receives, at
// each followed node's position, the node's copy (nullptr for a followed
// node found in no tree of From). The first BlockNodes nodes share one block
// of memory (expnodeblock.h), the rest come from the heap; the count of
// nodes copied is returned, so a caller that copies From again can ask for
// a block that holds them all.
size_t CopyParsedQuery(const TDataQuery& From, TDataQuery& To, const TFollowedNodes& Followed,
                       std::vector<TExpToken*>& Copies, size_t BlockNodes = 0);

}  // namespace kelvor
