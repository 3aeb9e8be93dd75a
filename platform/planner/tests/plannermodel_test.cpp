// The planner without its screen: cells and times, columns, the layout of
// items side by side, overlaps, and the user's changes with their events,
// refusals and roll-backs, on items kept in memory.
#include <gtest/gtest.h>

#include "platform/data/core/exceptions.h"
#include "platform/base/messagedialog.h"
#include "platform/planner/model/itemeditor.h"
#include "platform/planner/model/plannermodel.h"
#include "platform/planner/model/plannertime.h"
#include "platform/planner/tests/bookingtables.h"

namespace kelvor::platform::testing {
namespace plannermodel_test {
namespace {

// An item of a multi-day model from hour:minute to hour:minute on a day.
TPlannerItem& AddItem(TPlannerModel& Model, double Start, double End) {
  // The place is set in one call, with the resource CreateItem gave the item kept as it is. Tests
  // hold the returned reference while they add more items, so the model has to keep its items at
  // fixed addresses.
  TPlannerItem& item = Model.CreateItem();
  item.SetPlace(TItemPlace{Start, End, item.Resource()});
  return item;
}

TEST(PlannerCells, DisplayUnitStartEndAndActiveTime) {
  TPlannerModel m;
  // 7 to 19 o'clock at 30 minutes: cells 14 to 37, working time 8 to 17
  // counted from the first shown cell.
  m.SetDisplayUnit(30);
  m.SetDisplayStart(14);
  m.SetDisplayEnd(37);
  // Active cells count from the first shown cell and the end is exclusive: 14 + 2 = 16 is the
  // first active cell, 14 + 20 = 34 the first one after it.
  m.SetActiveStart(2);
  m.SetActiveEnd(20);
  EXPECT_EQ(m.CellsPerDay(), 48);
  // The display end is inclusive, unlike the active end: 37 - 14 + 1 = 24 rows.
  EXPECT_EQ(m.RowCount(), 24);
  EXPECT_FALSE(m.IsActiveCell(15));
  EXPECT_TRUE(m.IsActiveCell(16));  // 08:00
  EXPECT_TRUE(m.IsActiveCell(33));  // 16:30
  EXPECT_FALSE(m.IsActiveCell(34));  // 17:00
  // A coarser unit keeps the cell numbers; the shown cells are held inside
  // the (shorter) day.
  m.SetDisplayUnit(60);
  // Cell 14 now means 14:00 instead of 07:00. The end set to 37 is past the 24 cells of the day,
  // so the last cell is 23.
  EXPECT_EQ(m.DisplayStart(), 14);
  EXPECT_EQ(m.LastCell(), 23);
  EXPECT_EQ(m.TimeToCell(At(2024, 3, 4, 23, 59)), 23);
}

TEST(PlannerCells, ItemCellsFollowTimesAndSetTimesOnTheGrid) {
  TPlannerModel m;
  m.SetDay(At(2024, 3, 4));
  m.SetPositions(3);
  // Begin is inclusive and End_ exclusive, both in half-hour cells from midnight of the start day.
  // An end on the next day counts on past 48, so 01:00 gives 48 + 2 = 50. Pos is the day's offset
  // from SetDay, or -1 outside the three days.
  struct TCase {
    double Start, End;
    int Begin, End_, Pos;
  } cases[] = {
      {At(2024, 3, 4, 8, 0), At(2024, 3, 4, 8, 30), 16, 17, 0},
      {At(2024, 3, 5, 9, 10), At(2024, 3, 5, 9, 50), 18, 20, 1},  // off the grid: covering cells
      {At(2024, 3, 6, 23, 0), At(2024, 3, 7, 1, 0), 46, 50, 2},   // into the next day
      {At(2024, 3, 8, 10, 0), At(2024, 3, 8, 11, 0), 20, 22, -1},  // a day not shown
  };
  for (const TCase& c : cases) {
    TPlannerItem& item = AddItem(m, c.Start, c.End);
    EXPECT_EQ(item.ItemBegin(), c.Begin);
    EXPECT_EQ(item.ItemEnd(), c.End_);
    EXPECT_EQ(item.ItemPos(), c.Pos);
  }
  TPlannerItem& item = m.Items(0);
  // Item 0 still ends at cell 17 here, so its begin passes its end until the next call. The final
  // times depend on the setters coping with that step. SetItemPos then moves both times to the
  // third day.
  item.SetItemBegin(20);
  item.SetItemEnd(23);
  item.SetItemPos(2);
  EXPECT_DOUBLE_EQ(item.ItemStartTime(), At(2024, 3, 6, 10, 0));
  EXPECT_DOUBLE_EQ(item.ItemEndTime(), At(2024, 3, 6, 11, 30));
  EXPECT_EQ(item.CaptionLine(), QStringLiteral("10:00 - 11:30"));
}

TEST(PlannerLayout, OverlappingItemsShareTheColumnAndMidnightSplitsAnItem) {
  TPlannerModel m;
  m.SetDay(At(2024, 3, 4));
  m.SetPositions(2);
  TPlannerItem& a = AddItem(m, At(2024, 3, 4, 8), At(2024, 3, 4, 10));
  TPlannerItem& b = AddItem(m, At(2024, 3, 4, 9), At(2024, 3, 4, 11));
  TPlannerItem& c = AddItem(m, At(2024, 3, 4, 10), At(2024, 3, 4, 12));  // beside b, where a ended
  TPlannerItem& d = AddItem(m, At(2024, 3, 4, 13), At(2024, 3, 4, 14));  // alone
  TPlannerItem& night = AddItem(m, At(2024, 3, 4, 23), At(2024, 3, 5, 1));
  const auto& day0 = m.Layout().Column(0);
  // Gives the lane and the lane count of the item's segment in the first column, or -1 for both if
  // it has none there.
  auto lane = [&](const TPlannerItem& Item) {
    for (const TItemSegment& s : day0)
      if (s.Item == &Item) return std::pair{s.Lane, s.Lanes};
    return std::pair{-1, -1};
  };
  // a and c do not overlap, but b overlaps both, so the three form one group of two lanes. c
  // starts at 10:00, just as a ends, and takes lane 0 again. d starts after the group has ended
  // and gets the full width.
  EXPECT_EQ(lane(a), (std::pair{0, 2}));
  EXPECT_EQ(lane(b), (std::pair{1, 2}));
  EXPECT_EQ(lane(c), (std::pair{0, 2}));
  EXPECT_EQ(lane(d), (std::pair{0, 1}));
  // The night item becomes two segments: cells 46 to 48 in the first column and 0 to 2 in the
  // second. Segment cells restart at midnight, unlike ItemEnd, which counts on.
  const TItemSegment* first = m.Layout().FirstSegmentOf(&night);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Position, 0);
  EXPECT_EQ(first->End, 48);
  EXPECT_TRUE(first->ContinuesAfter);
  ASSERT_EQ(m.Layout().Column(1).size(), 1u);
  const TItemSegment& second = m.Layout().Column(1)[0];
  EXPECT_EQ(second.Begin, 0);
  EXPECT_EQ(second.End, 2);
  EXPECT_TRUE(second.ContinuesBefore);
}

class PlannerChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    m.SetDay(At(2024, 3, 4));
    m.SetPositions(3);
    m.SetOverlap(false);
    // Overlap is off for the model and for the default item before the items are made. The flag of
    // a single item can still permit a clash while the model's switch stays off.
    m.DefaultItem().AllowOverlap = false;
    first = &AddItem(m, At(2024, 3, 4, 9), At(2024, 3, 4, 10));
    second = &AddItem(m, At(2024, 3, 4, 11), At(2024, 3, 4, 12));
  }
  TPlannerModel m;
  // Borrowed pointers; the model owns the items. A reload that drops an item's key removes the
  // item, and its pointer must not be used afterwards.
  TPlannerItem* first = nullptr;
  TPlannerItem* second = nullptr;
};

TEST_F(PlannerChanges, TouchingItemsFitOverlappingOnesDoNot) {
  // 10:00-11:00 between 9-10 and 11-12 touches both and fits.
  EXPECT_TRUE(m.CanPlace(*second, m.PlaceAt(*second, 0, 20)));
  EXPECT_FALSE(m.CanPlace(*second, m.PlaceAt(*second, 0, 19)));  // 09:30-10:30
  // MoveItem applies the same overlap rule itself, so a caller that skips CanPlace still gets
  // false and an unmoved item.
  EXPECT_FALSE(m.MoveItem(*second, m.PlaceAt(*second, 0, 19)));
  EXPECT_DOUBLE_EQ(second->ItemStartTime(), At(2024, 3, 4, 11));
  // Another day is free; an item may overlap where it says so.
  EXPECT_TRUE(m.MoveItem(*second, m.PlaceAt(*second, 1, 19)));
  EXPECT_DOUBLE_EQ(second->ItemStartTime(), At(2024, 3, 5, 9, 30));
  // The flag on the moved item is enough: cell 18 puts second exactly over first, whose own flag
  // is still off.
  second->SetAllowOverlap(true);
  EXPECT_TRUE(m.CanPlace(*second, m.PlaceAt(*second, 0, 18)));
}

TEST_F(PlannerChanges, InMultiResourceModeOnlyTheSameResourceClashes) {
  m.SetMode(TPlannerMode::pmMultiResource);
  m.SetResources({{TVariant(7), "Raum 7"}, {TVariant(8), "Raum 8"}});
  m.SetPositions(2);
  // Columns now stand for resources in list order, so the resource alone decides ItemPos, and
  // PlaceAt with another position means another resource at the same time.
  first->SetResource(TVariant(7));
  second->SetResource(TVariant(8));
  EXPECT_EQ(first->ItemPos(), 0);
  EXPECT_EQ(second->ItemPos(), 1);
  EXPECT_TRUE(m.CanPlace(*second, m.PlaceAt(*second, 1, 18)));   // 9:00 at resource 8
  EXPECT_FALSE(m.CanPlace(*second, m.PlaceAt(*second, 0, 18)));  // 9:00 at resource 7
  EXPECT_EQ(m.PositionOfResource(TVariant(9)), -1);
}

TEST_F(PlannerChanges, EventsAskBeforeAndMayTakeAChangeBackAfter) {
  std::vector<QString> log;
  m.OnItemMoving = [&](TPlannerModel&, TPlannerItem&, int Begin, int End, int Position, bool& Allow) {
    log.push_back(QStringLiteral("moving %1-%2@%3").arg(Begin).arg(End).arg(Position));
    Allow = Position != 2;
  };
  // The handler leaves its last argument untouched and AllowSizing still returns true, so the
  // answer is preset to yes.
  m.OnItemSizing = [&](TPlannerModel&, TPlannerItem&, int Begin, int End, bool&) {
    log.push_back(QStringLiteral("sizing %1-%2").arg(Begin).arg(End));
  };
  bool refuse = true;
  // Runs when the item already stands at its new place; Before carries the old one for the
  // roll-back. The flag refuse is captured by reference, so changing it below changes the answer
  // of this same handler.
  m.OnItemMoved = [&](TPlannerModel&, TPlannerItem& Item, const TItemPlace& Before, bool& Allow) {
    log.push_back(QStringLiteral("moved from %1").arg(m.TimeToCell(Before.Start)));
    EXPECT_DOUBLE_EQ(Item.ItemStartTime(), At(2024, 3, 5, 14));  // the item stands at its new place
    Allow = !refuse;
  };
  EXPECT_TRUE(m.AllowMoving(*first, m.PlaceAt(*first, 1, 28)));
  EXPECT_FALSE(m.AllowMoving(*first, m.PlaceAt(*first, 2, 28)));
  TItemPlace longer = first->Place();
  longer.End = At(2024, 3, 4, 10, 30);
  EXPECT_TRUE(m.AllowSizing(*first, longer));
  // Refused after the move: back where it was.
  EXPECT_FALSE(m.MoveItem(*first, m.PlaceAt(*first, 1, 28)));
  EXPECT_DOUBLE_EQ(first->ItemStartTime(), At(2024, 3, 4, 9));
  refuse = false;
  EXPECT_TRUE(m.MoveItem(*first, m.PlaceAt(*first, 1, 28)));
  // Neither MoveItem call logs a "moving" entry: OnItemMoving is asked through AllowMoving, which
  // a caller has to call itself. Both moves start from cell 18 (09:00), which shows that the
  // refused one was fully undone.
  EXPECT_EQ(log, (std::vector<QString>{"moving 28-30@1", "moving 28-30@2", "sizing 18-21", "moved from 18",
                                       "moved from 18"}));
}

TEST_F(PlannerChanges, ARefusedCopyLeavesNoItemBehind) {
  bool allow = false;
  // Copy is already at its target while the handler runs, and Source is the place of the original.
  m.OnItemCopied = [&](TPlannerModel&, TPlannerItem& Copy, const TItemPlace& Source, bool& Allow) {
    EXPECT_DOUBLE_EQ(Source.Start, At(2024, 3, 4, 9));
    EXPECT_DOUBLE_EQ(Copy.ItemStartTime(), At(2024, 3, 5, 15));
    Allow = allow;
  };
  first->SetCaptionText(QStringLiteral("Teamrunde"));
  EXPECT_EQ(m.CopyItem(*first, m.PlaceAt(*first, 1, 30)), nullptr);
  EXPECT_EQ(m.ItemCount(), 2);
  // Cells 21 to 23 are 10:30 to 11:30 and clash with second. This is refused before OnItemCopied
  // is called; otherwise the handler's check for 15:00 on the next day would fail.
  EXPECT_EQ(m.CopyItem(*first, m.PlaceAt(*first, 0, 21)), nullptr);  // onto the other item
  allow = true;
  TPlannerItem* copy = m.CopyItem(*first, m.PlaceAt(*first, 1, 30));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->CaptionText(), QStringLiteral("Teamrunde"));
  EXPECT_DOUBLE_EQ(copy->ItemEndTime(), At(2024, 3, 5, 16));
  EXPECT_EQ(m.ItemCount(), 3);
}

TEST_F(PlannerChanges, AnInPlaceEditPassesTheEditDoneHandler) {
  // The handler moves an end before the start to the next day.
  m.OnItemControlEditDone = [](TPlannerModel&, TPlannerItem& Item) {
    // Times are in days, so adding 1 turns 01:00 on 4 March into 01:00 on 5 March.
    if (Item.ItemEndTime() < Item.ItemStartTime()) Item.SetItemEndTime(Item.ItemEndTime() + 1);
  };
  second->SetItemStartTime(At(2024, 3, 4, 22));
  second->SetItemEndTime(At(2024, 3, 4, 23));
  // EndEdit puts the new times into the item, lets the handler correct them and checks the order
  // after that. Checking first would refuse an edit past midnight.
  EXPECT_TRUE(m.EndEdit(*second, At(2024, 3, 4, 23), At(2024, 3, 4, 1)));
  EXPECT_DOUBLE_EQ(second->ItemEndTime(), At(2024, 3, 5, 1));
  // Without it such an end, or one equal to the start, is refused.
  m.OnItemControlEditDone = nullptr;
  for (double end : {At(2024, 3, 4, 1), At(2024, 3, 4, 23)}) {
    EXPECT_FALSE(m.EndEdit(*second, At(2024, 3, 4, 23), end));
    EXPECT_DOUBLE_EQ(second->ItemStartTime(), At(2024, 3, 4, 23));
    EXPECT_DOUBLE_EQ(second->ItemEndTime(), At(2024, 3, 5, 1));
  }
  // A refused start leaves the item alone.
  m.OnItemStartEdit = [](TPlannerModel&, TPlannerItem&) { Abort(); };
  // The event has no Allow argument. It refuses through Abort(), which StartEdit turns into false
  // instead of passing it on.
  EXPECT_FALSE(m.StartEdit(*second));
}

TEST_F(PlannerChanges, AReloadKeepsTheItemsOfRowsThatStay) {
  first->SetDBKey(QStringLiteral("A"));
  second->SetDBKey(QStringLiteral("B"));
  m.SelectItem(second);
  // Between BeginReload and EndReload, ReloadItem returns the item that has the key or makes a new
  // one. EndReload drops items whose key was not asked for: A goes, B stays the same object and
  // selected, C is new, so the count remains 2.
  m.BeginReload();
  TPlannerItem& b = m.ReloadItem(QStringLiteral("B"));
  TPlannerItem& c = m.ReloadItem(QStringLiteral("C"));
  m.EndReload();
  EXPECT_EQ(&b, second);
  EXPECT_EQ(m.ItemCount(), 2);
  EXPECT_EQ(m.FindItemByKey(QStringLiteral("A")), nullptr);
  EXPECT_EQ(m.FindItemByKey(QStringLiteral("C")), &c);
  EXPECT_EQ(m.SelectedItem(), second);
}

// An editor that answers as a person would and records the protocol.
class TScriptedEditor final : public TPlannerItemEditor {
 public:
  using TPlannerItemEditor::TPlannerItemEditor;
  void CreateEditor(QWidget*) override { Log.push_back("create"); }
  void DestroyEditor() override { Log.push_back("destroy"); }
  int Execute() override {
    Log.push_back("execute");
    return Answer;
  }
  void PlannerItemToEdit(TPlannerItem& Item) override {
    Log.push_back("load");
    Title = Item.CaptionText();
  }
  // Uses the Title stored by PlannerItemToEdit, so loading has to come before applying. The suffix
  // makes the write-back visible in the caption.
  void EditToPlannerItem(TPlannerItem& Item) override {
    Log.push_back("apply");
    Item.SetCaptionText(Title + QStringLiteral(" (neu)"));
  }
  std::vector<std::string> Log;
  int Answer = mrOk;
  QString Title;
};

TEST_F(PlannerChanges, TheEditorProtocolRunsInOrderAndEndsInEveryCase) {
  TScriptedEditor editor(nullptr);
  first->SetEditor(&editor);
  first->SetCaptionText(QStringLiteral("Besprechung"));
  EXPECT_TRUE(m.EditItem(*first, nullptr));
  EXPECT_EQ(first->CaptionText(), QStringLiteral("Besprechung (neu)"));
  EXPECT_EQ(editor.Log, (std::vector<std::string>{"create", "load", "execute", "apply", "destroy"}));
  editor.Log.clear();
  editor.Answer = mrCancel;
  EXPECT_FALSE(m.EditItem(*first, nullptr));
  // Cancel skips the apply step, but the editor is still destroyed.
  EXPECT_EQ(editor.Log, (std::vector<std::string>{"create", "load", "execute", "destroy"}));
  editor.Log.clear();
  // This event comes before CreateEditor. An Abort() here ends the edit with nothing created, so
  // there is no destroy call either and the log stays empty.
  editor.OnBeforeEditShow = [](TPlannerItemEditor&, TPlannerItem&) { Abort(); };
  EXPECT_FALSE(m.EditItem(*first, nullptr));
  EXPECT_TRUE(editor.Log.empty());
}

}  // namespace
}  // namespace plannermodel_test
}  // namespace kelvor::platform::testing
