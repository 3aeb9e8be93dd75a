// The text dump and the space statistics of an index tree.
#include "cursor/indexes/treereport.h"

#include <cstring>
#include <string>
#include <vector>

namespace kelvor {

namespace {

// Bounds how often Collect starts over from the root; after 64 abandoned walks the index is
// reported as corrupt.
constexpr int32_t kMaxWalkRestarts = 64;

// Null for a type outside the four; DumpPage then leaves out the page number too and goes straight
// to the rule line.
const char* PageTitle(uint8_t Type) {
  switch (Type) {
    case ptRoot:
      return "\r\n\r\nRoot Page # ";
    case ptInternal:
      return "\r\n\r\nInternal Page # ";
    case ptLeaf:
      return "\r\n\r\nExternal Page # ";
    case ptRootLeaf:
      return "\r\n\r\nRoot/External Page # ";
    default:
      return nullptr;
  }
}

// Decides whether entry numbers may be followed as page numbers. In leaves, a root/external page
// included, they are record numbers and must not be descended into.
bool HasChildren(const TPage& Page) { return Page.PageType() == ptRoot || Page.PageType() == ptInternal; }

}  // namespace

AnsiString TTreeReport::Dump() {
  AnsiString text;
  const int32_t root = FAccess.RootPage(FSlot);
  if (root <= 0) return text;
  TPageWalk walk(FAccess.IndexFile());
  DumpPage(root, walk, text);
  return text;
}

// Child numbers are gathered while the page is held and followed only after the try block, so the
// page has left scope before the recursion starts.
void TTreeReport::DumpPage(int32_t PageNumber, TPageWalk& Walk, AnsiString& Text) {
  std::vector<int32_t> children;
  bool descended = false;
  try {
    Walk.Descend(PageNumber);
    // Set only once Descend has returned, so the handler takes back just a descent that was really
    // made.
    descended = true;
    TPinnedPage page;
    if (!FAccess.FetchPage(FSlot, PageNumber, page, true)) FAccess.RaiseIndexCorrupt();
    const char* title = PageTitle(page->PageType());
    if (title != nullptr) Text.append(title).append(std::to_string(PageNumber));
    const std::string rule(30, '=');
    Text.append("\r\n").append(rule);
    Text.append("\r\nKey Count: ").append(std::to_string(page->NumberOfKeys()));
    Text.append("\r\nTotal Page Size: ").append(std::to_string(page->CompressedSize()));
    Text.append("\r\n").append(rule).append("\r\n");
    const int32_t count = page->IsRaw() ? 0 : page->NumberOfKeys();
    for (int32_t i = 1; i <= count; ++i) {
      const char* key = reinterpret_cast<const char*>(page->GetKey(i));
      // The length is capped at KeySize, so a key without a zero byte is not read past its end.
      Text.append(key, strnlen(key, page->KeySize()));
      Text.append("\r\n\r\nRow/Page Pointer: ").append(std::to_string(page->GetRecordNumber(i))).append("\r\n\r\n");
      if (HasChildren(*page)) children.push_back(page->GetRecordNumber(i));
    }
  } catch (const std::exception&) {
    // What this page gave stays; the dump goes on with its caller.
    if (descended) Walk.Ascend();
    // Children gathered before the failure are not dumped; the parent's loop moves on to the next
    // sibling.
    return;
  }
  for (int32_t child : children) DumpPage(child, Walk, Text);
  Walk.Ascend();
}

// A false result leaves the levels without Ascend, so the walk object is spent. Unlike in
// DumpPage, exceptions pass through to the caller.
template <class TVisit>
bool TTreeReport::WalkPages(int32_t PageNumber, TPageWalk& Walk, TVisit& Visit) {
  Walk.Descend(PageNumber);
  std::vector<int32_t> children;
  {
    TPinnedPage page;
    if (!FAccess.FetchPage(FSlot, PageNumber, page, true)) return false;
    Visit(*page);
    if (HasChildren(*page)) {
      for (int32_t i = 1; i <= page->NumberOfKeys(); ++i) children.push_back(page->GetRecordNumber(i));
    }
  }
  for (int32_t child : children) {
    if (!WalkPages(child, Walk, Visit)) return false;
  }
  Walk.Ascend();
  return true;
}

template <class TVisit>
TIndexSpaceStats TTreeReport::Collect(TVisit&& Visit) {
  for (int32_t attempt = 0; attempt < kMaxWalkRestarts; ++attempt) {
    // Totals, root and walk start anew in each attempt, so pages of an abandoned walk are not
    // counted twice.
    TIndexSpaceStats stats;
    const int32_t root = FAccess.RootPage(FSlot);
    if (root <= 0) return stats;
    TPageWalk walk(FAccess.IndexFile());
    auto visit = [&](const TPage& Page) { Visit(Page, stats); };
    if (WalkPages(root, walk, visit)) return stats;
  }
  FAccess.RaiseIndexCorrupt();
}

TIndexSpaceStats TTreeReport::UsedSpace() {
  return Collect([](const TPage& Page, TIndexSpaceStats& Stats) {
    const int32_t entries = Page.NumberOfKeys();
    if (Page.IsLeaf()) {
      ++Stats.ExternalCount;
      // With KeySize 20, ten entries take 10 x 24 = 240 bytes in an uncompressed leaf and 10 x 28
      // = 280 in an internal page.
      Stats.ExternalSpace += Page.KeyCompressionType() != kcNone ? Page.CompressedSize() : entries * (Page.KeySize() + 4);
      Stats.KeyCount += entries;
    } else if (HasChildren(Page)) {
      ++Stats.InternalCount;
      Stats.InternalSpace += entries * (Page.KeySize() + 8);
    }
  });
}

// KeyCount stays 0 here; only UsedSpace adds up keys.
TIndexSpaceStats TTreeReport::FreeSpace() {
  const int32_t area = FAccess.IndexFile().BufferSize();
  return Collect([area](const TPage& Page, TIndexSpaceStats& Stats) {
    const int32_t entries = Page.NumberOfKeys();
    if (Page.IsLeaf()) {
      ++Stats.ExternalCount;
      // With MaximumKeys 100, a compressed leaf of 80 entries is charged 80 x (KeySize + 4); one
      // of 150 is charged its compressed size.
      const bool byCompressedSize = Page.KeyCompressionType() != kcNone && entries > Page.MaximumKeys();
      Stats.ExternalSpace += area - (byCompressedSize ? Page.CompressedSize() : entries * (Page.KeySize() + 4));
    } else if (HasChildren(Page)) {
      ++Stats.InternalCount;
      Stats.InternalSpace += area - entries * (Page.KeySize() + 8);
    }
  });
}

}  // namespace kelvor
