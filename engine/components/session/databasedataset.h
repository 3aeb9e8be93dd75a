// What sessions and databases need of the datasets bound to them by name
// (the dataset layer's database datasets implement it beside the form
// library's TDataSet). A dataset registers with its database's client list
// while it holds the database open; closing the database closes each such
// dataset through CloseForDatabase, and an automatically named session hands
// its name to the datasets of its owner. A dataset made later on such an
// owner takes that session's name in its constructor
// (TKELVORSession::FindAutoSession), as a database component does: the
// owner's notification of a new component comes before the dataset is whole.
#pragma once

#include <QString>

namespace kelvor::components {

class IDatabaseDataSet {
 public:
  virtual ~IDatabaseDataSet() = default;

  // Closes the dataset because its database closes (a query also unprepares);
  // the dataset leaves the database's client list.
  virtual void CloseForDatabase() = 0;
  virtual const QString& SessionName() const = 0;
  virtual void SetSessionName(const QString& Value) = 0;
};

}  // namespace kelvor::components
