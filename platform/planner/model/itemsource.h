// What a planner asks of the source of its items (a day source over a
// dataset): keys for new items, writing new, changed and deleted items,
// making an item's row current, rebuilding the items from the data, and
// moving the shown days for the navigator. A planner without a source keeps
// its items in memory only.
#pragma once

#include <QString>

namespace kelvor::platform {

class TPlannerItem;
class TPlannerModel;

class TPlannerItemSource {
 public:
  virtual ~TPlannerItemSource() = default;
  // A key for a new item.
  virtual QString CreateKey() = 0;
  // Writes a new item (its key set) as a new row.
  virtual void InsertItem(TPlannerItem& Item) = 0;
  // Writes the item into its row, found by key, and reads the row back into
  // the item; the row is the current one afterwards. On a failure the item
  // is read back from the row as it is and the error raised.
  virtual void UpdateItem(TPlannerItem& Item) = 0;
  // Deletes the item's row (nothing when there is none).
  virtual void DeleteItem(TPlannerItem& Item) = 0;
  // Makes the item's row the current one.
  virtual void SelectItem(TPlannerItem& Item) = 0;
  // Rebuilds the planner's items from the data.
  virtual void Reload() = 0;
  // The navigator: +1 next, -1 previous.
  virtual void Navigate(int Direction) = 0;
  // The planner goes or takes another source: forget it.
  virtual void PlannerDetached(TPlannerModel& Planner) = 0;
};

}  // namespace kelvor::platform
