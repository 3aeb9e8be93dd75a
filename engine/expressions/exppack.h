// Packed expression trees: the byte form in which a whole tree crosses the
// wire between a client and the database server (a remote filter, the
// expression of a computed result-set column).
//
// Packed node: 19 items, each an int32 byte count followed by that many bytes,
// little-endian throughout:
//
//   #  item                 count       contents
//   1  TokenLiteral         len         literal bytes, no terminator
//   2  TokenType            1           TExpTokenType (older numbering for old peers)
//   3  TokenOperator        1           TExpOperator
//   4  OptimizeLevel        1           TOptimizeLevel
//   5  FieldName            len         name bytes, no terminator
//   6  FieldNumber          2           uint16
//   7  DataSize             4           int32
//   8  Value                DataSize    first DataSize bytes of the value buffer
//   9  IsNull               1           0 or 1
//  10  PartialLength        4           int32
//  11  CaseInsensitive      1           0 or 1
//  12  Descending           1           0 or 1
//  13  DataType             1           field type code
//  14  SubType              1           subtype
//  15  DataDecimals         1           decimals
//  16  LeftPackOffset       4           int32 absolute position of the left operand, 0 = none
//  17  RightPackOffset      4           int32 absolute position of the right operand, 0 = none
//  18  argument count       4           int32
//  19  ArgumentsPackOffset  4           int32 absolute position of the first argument, 0 = none
//
// A node therefore takes 111 bytes + literal + field name + DataSize.
// Packed tree: the root at position 0, then for every node its left subtree,
// its right subtree and each argument's subtree in order: the pre-order of the
// tree. Nothing else of a node travels (alias, line, column, data source and
// other links come back as after construction).
//
// Peers of engine version 4.05 (40500) or lower number the token types
// differently: etEXTBINARY 12, etFIELD 4, etCONST 5, etTUPLE 6, etFUNC 10
// (types 0 to 3 are the same).
//
// Unpacking trusts nothing: every count is checked against the remaining bytes
// and its item's width, sizes, argument counts and nesting depth are capped,
// unknown kinds and operators, offsets that break the pre-order layout, and
// operator nodes missing an operand are refused with KELVOR_SQLPARSE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/engine/wireversions.h"
#include "expressions/exptoken.h"

namespace kelvor {

inline constexpr int32_t PackedItemCount = 19;
// Fixed part of a packed node: 19 counts plus the fixed-width items.
inline constexpr int32_t PackedNodeFixedSize =
    PackedItemCount * 4 + (1 + 1 + 1 + 2 + 4 + 1 + 4 + 1 + 1 + 1 + 1 + 1 + 4 + 4 + 4 + 4);
static_assert(PackedNodeFixedSize == 111, "a packed node has 111 bytes besides its texts and value");

// Limits applied to trees received from a peer.
inline constexpr int32_t MaxPackedTextLength = 65535;          // literal or field name
inline constexpr int32_t MaxPackedValueSize = 16 * 1024 * 1024;  // one node's value
inline constexpr int32_t MaxPackedArgumentCount = 65535;
inline constexpr int32_t MaxPackedTreeDepth = 4096;

// Version meaning "a peer of this engine" (current numbering).
inline constexpr uint32_t CurrentPeerVersion = 0xFFFFFFFF;
// Peers up to wireversion::OldTokenNumberingUpTo number the token types the older way.
constexpr bool PeerUsesOldTokenNumbering(uint32_t PeerVersion) {
  return PeerVersion <= wireversion::OldTokenNumberingUpTo;
}

// Bytes this node alone takes in a packed tree.
int32_t GetTotalPackSize(const TExpToken& Node);

// The packed form of the tree for a peer of `PeerVersion` (empty for nullptr).
// The tree itself is never changed.
std::vector<uint8_t> PackExpression(const TExpToken* Tree, uint32_t PeerVersion = CurrentPeerVersion);

// Builds a new tree from `Size` bytes at `Data` sent by a peer of
// `PeerVersion`; the tree comes back in the current numbering. Returns the
// position after the last node read. A nullptr `Data` gives 0 and leaves `Tree`
// untouched. Raises KELVOR_SQLPARSE for bytes that are not a valid packed
// tree, leaving `Tree` untouched.
int32_t UnpackExpression(const uint8_t* Data, size_t Size, TExpTokenPtr& Tree,
                         uint32_t PeerVersion = CurrentPeerVersion);

// Token type numbering of old peers.
uint8_t OldTokenTypeNumber(TExpTokenType Type);
// The current type for an old number; false when the number means nothing.
bool TokenTypeFromOldNumber(uint8_t Number, TExpTokenType& Type);
// A copy of the tree renumbered for an old peer; the tree itself is left intact.
TExpTokenPtr DowngradeTokenTypes(const TExpToken* Tree);
// Renumbers a tree (one this side owns, such as a downgraded copy) from the
// old numbering back to the current one, in place. Unknown numbers stay.
void UpgradeTokenTypes(TExpToken* Tree);

}  // namespace kelvor
