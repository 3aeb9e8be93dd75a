// TWebData: the page fetcher of the component pack. Each item names a page
// and how to find a piece of it: the first occurrence of the scan marker,
// then the text between the next start delimiter and the end delimiter after
// it. Execute fetches every item's page through the web service; each item's
// Data holds its piece once its page arrived (empty when the page did not
// arrive or the piece is not on it), and OnCollectDone runs when the last
// item is done.
#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QString>

namespace kelvor::platform {

struct TWebDataItem {
  QString URL;
  QString Scan1;           // the marker the piece follows
  QString StartDelimiter;  // the piece begins after it
  QString EndDelimiter;    // and ends before it
  QString Data;            // the piece found
  bool Done = false;
  QString Error;  // why the page did not arrive, when it did not
};

// The piece of `Page` after `Marker`, between `Start` and `End`; empty when
// one of them is missing.
QString ScanPage(const QString& Page, const QString& Marker, const QString& Start, const QString& End);

class TWebData : public QObject {
 public:
  explicit TWebData(QObject* Parent = nullptr) : QObject(Parent) {}

  TWebDataItem& Add() { return FItems.emplace_back(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TWebDataItem& Items(int Index) { return FItems.at(static_cast<size_t>(Index)); }
  void Clear() { FItems.clear(); }

  // Fetches every item's page; returns at once.
  void Execute();
  bool Busy() const { return FPending > 0; }

  QString Agent;
  int TimeOut = 0;  // milliseconds; 0: none
  std::function<void(TWebData* Sender)> OnCollectDone;

 private:
  std::vector<TWebDataItem> FItems;
  int FPending = 0;
};

}  // namespace kelvor::platform
