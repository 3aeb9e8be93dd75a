// String lists.
#include "platform/data/core/strings.h"

#include <algorithm>

#include "platform/data/core/exceptions.h"
#include "platform/data/core/formattext.h"
#include "platform/data/core/texts.h"
#include "platform/data/core/updatescope.h"
#include "platform/data/core/numbertext.h"

namespace kelvor::platform {

// --- TStrings ----------------------------------------------------------------

void TStrings::Put(int Index, const QString& S) {
  // The object must be read before Delete removes the entry, so that InsertObject can attach it
  // again.
  TObject* object = GetObject(Index);
  TUpdateScope<TStrings> update(*this);
  Delete(Index);
  InsertObject(Index, S, object);
}

// By default no objects are kept: a list that stores them needs its own GetObject and PutObject,
// or AddObject drops the pointer.
TObject* TStrings::GetObject(int) const { return nullptr; }
void TStrings::PutObject(int, TObject*) {}

int TStrings::Add(const QString& S) {
  const int index = Count();
  Insert(index, S);
  return index;
}

int TStrings::AddObject(const QString& S, TObject* AObject) {
  const int index = Add(S);
  // Uses the index Add returns, since a sorted list chooses the place itself; with dupIgnore it is
  // the existing entry, whose object is replaced.
  PutObject(index, AObject);
  return index;
}

void TStrings::AddStrings(const TStrings& Strings) {
  TUpdateScope<TStrings> update(*this);
  for (int i = 0; i < Strings.Count(); ++i) AddObject(Strings.Get(i), Strings.GetObject(i));
}

void TStrings::InsertObject(int Index, const QString& S, TObject* AObject) {
  Insert(Index, S);
  PutObject(Index, AObject);
}

void TStrings::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  TUpdateScope<TStrings> update(*this);
  const QString s = Get(CurIndex);
  TObject* object = GetObject(CurIndex);
  PutObject(CurIndex, nullptr);
  Delete(CurIndex);
  // NewIndex counts without the moved entry: in A, B, C, moving 0 to 2 gives B, C, A.
  InsertObject(NewIndex, s, object);
}

int TStrings::IndexOf(const QString& S) const {
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(Get(i), S) == 0) return i;
  return -1;
}

int TStrings::IndexOfName(const QString& Name) const {
  for (int i = 0; i < Count(); ++i) {
    const QString s = Get(i);
    const qsizetype at = s.indexOf(FNameValueSeparator);
    if (at >= 0 && CompareStrings(s.left(at), Name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const TObject* AObject) const {
  for (int i = 0; i < Count(); ++i)
    if (GetObject(i) == AObject) return i;
  return -1;
}

QString TStrings::Names(int Index) const {
  const QString s = Get(Index);
  const qsizetype at = s.indexOf(FNameValueSeparator);
  return at >= 0 ? s.left(at) : QString();
}

QString TStrings::ValueFromIndex(int Index) const {
  const QString s = Get(Index);
  const qsizetype at = s.indexOf(FNameValueSeparator);
  // The first separator splits the entry: with '=' as separator, "a=b=c" has the name "a" and the
  // value "b=c".
  return at >= 0 ? s.mid(at + 1) : QString();
}

QString TStrings::Values(const QString& Name) const {
  const int i = IndexOfName(Name);
  return i >= 0 ? ValueFromIndex(i) : QString();
}

void TStrings::SetValues(const QString& Name, const QString& Value) {
  int i = IndexOfName(Name);
  if (Value.isEmpty()) {
    if (i >= 0) Delete(i);
    return;
  }
  if (i < 0) i = Add(QString());
  Put(i, Name + FNameValueSeparator + Value);
}

QString TStrings::Text() const {
  QString text;
  // The last line gets its break too, so SetText restores a trailing empty entry.
  for (int i = 0; i < Count(); ++i) text += Get(i) + QStringLiteral("\r\n");
  return text;
}

void TStrings::SetText(const QString& Text) {
  TUpdateScope<TStrings> update(*this);
  Clear();
  qsizetype start = 0;
  const qsizetype n = Text.size();
  while (start < n) {
    qsizetype end = start;
    while (end < n && Text[end] != QLatin1Char('\r') && Text[end] != QLatin1Char('\n')) ++end;
    Add(Text.mid(start, end - start));
    // CR, LF and CR LF each end one line, so CR LF makes no extra empty entry; two of them in a
    // row after text give one. A break at the very end adds nothing.
    if (end < n && Text[end] == QLatin1Char('\r')) ++end;
    if (end < n && Text[end] == QLatin1Char('\n')) ++end;
    start = end;
  }
}

void TStrings::BeginUpdate() {
  // Announced before the count rises, because TStringList's Changing is silent while the count is
  // above 0.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  // The count drops first so that Changed sees 0 and reports once for the outermost pair; a
  // surplus call does nothing.
  if (FUpdateCount > 0 && --FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::Assign(const TPersistent& Source) {
  if (const auto* strings = dynamic_cast<const TStrings*>(&Source)) {
    // Without this check Clear would empty the source as well.
    if (strings == this) return;
    TUpdateScope<TStrings> update(*this);
    Clear();
    FNameValueSeparator = strings->FNameValueSeparator;
    AddStrings(*strings);
    return;
  }
  TPersistent::Assign(Source);
}

bool TStrings::Equals(const TStrings& Other) const {
  if (Count() != Other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Get(i) != Other.Get(i)) return false;
  return true;
}

int TStrings::CompareStrings(const QString& S1, const QString& S2) const {
  return QString::compare(S1, S2, Qt::CaseInsensitive);
}

void TStrings::SetUpdateState(bool) {}

void TStrings::ListIndexError(int Index) const {
  throw EListError(FormatText(SListIndexError, {IntToStr(Index)}));
}

// --- TStringList -------------------------------------------------------------

TStringList::~TStringList() {
  // No handler may run for a list that is being destroyed.
  OnChanging = nullptr;
  OnChange = nullptr;
  if (FOwnsObjects)
    for (TItem& item : FList) delete std::exchange(item.Object, nullptr);
}

void TStringList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
}

QString TStringList::Get(int Index) const {
  CheckIndex(Index);
  return FList[static_cast<size_t>(Index)].S;
}

void TStringList::Put(int Index, const QString& S) {
  if (FSorted) throw EListError(QString::fromUtf8(SSortedListError));
  CheckIndex(Index);
  Changing();
  FList[static_cast<size_t>(Index)].S = S;
  Changed();
}

TObject* TStringList::GetObject(int Index) const {
  CheckIndex(Index);
  return FList[static_cast<size_t>(Index)].Object;
}

void TStringList::PutObject(int Index, TObject* AObject) {
  CheckIndex(Index);
  Changing();
  TObject*& slot = FList[static_cast<size_t>(Index)].Object;
  // Storing the same pointer again must not delete the object.
  if (FOwnsObjects && slot != AObject) delete slot;
  slot = AObject;
  Changed();
}

void TStringList::InsertItem(int Index, const QString& S, TObject* AObject) {
  Changing();
  FList.insert(FList.begin() + Index, TItem{S, AObject});
  Changed();
}

void TStringList::Insert(int Index, const QString& S) {
  if (FSorted) throw EListError(QString::fromUtf8(SSortedListError));
  if (Index < 0 || Index > Count()) ListIndexError(Index);
  InsertItem(Index, S, nullptr);
}

int TStringList::Add(const QString& S) {
  if (!FSorted) {
    const int index = Count();
    InsertItem(index, S, nullptr);
    return index;
  }
  int index = 0;
  // Find sets index even without a match, to the place that keeps the order. Accepted duplicates
  // go in front of their equals.
  if (Find(S, index)) {
    if (FDuplicates == TDuplicates::dupIgnore) return index;
    if (FDuplicates == TDuplicates::dupError) throw EListError(QString::fromUtf8(SDuplicateString));
  }
  InsertItem(index, S, nullptr);
  return index;
}

void TStringList::Delete(int Index) {
  CheckIndex(Index);
  Changing();
  TObject* object = FList[static_cast<size_t>(Index)].Object;
  FList.erase(FList.begin() + Index);
  // The entry is gone before the object dies, so its destructor sees a list without it.
  if (FOwnsObjects) delete object;
  Changed();
}

void TStringList::Clear() {
  if (FList.empty()) return;
  Changing();
  // The entries are moved out first, so the list is already empty while owned objects are
  // destroyed.
  std::vector<TItem> old;
  old.swap(FList);
  if (FOwnsObjects)
    for (TItem& item : old) delete item.Object;
  Changed();
}

int TStringList::IndexOf(const QString& S) const {
  if (!FSorted) return TStrings::IndexOf(S);
  int index = 0;
  return Find(S, index) ? index : -1;
}

void TStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  // The order must exist before the flag is set, as lookups then switch to binary search; existing
  // duplicates stay.
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (FCaseSensitive == Value) return;
  FCaseSensitive = Value;
  // Find needs the order of the comparison in use, so the list is sorted again.
  if (FSorted) Sort();
}

void TStringList::Sort() {
  Changing();
  // Stable: equal strings keep their order, and objects move with their strings.
  std::stable_sort(FList.begin(), FList.end(),
                   [this](const TItem& A, const TItem& B) { return CompareStrings(A.S, B.S) < 0; });
  Changed();
}

// Binary search that needs a list sorted by CompareStrings. Index receives the match or the
// insertion point: for "D" in A, C, E the bounds close at 2, so it returns false with Index 2.
bool TStringList::Find(const QString& S, int& Index) const {
  int low = 0, high = Count() - 1;
  bool found = false;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const int c = CompareStrings(FList[static_cast<size_t>(mid)].S, S);
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (c == 0) {
        found = true;
        // Ends the loop with Index on this match. With dupAccept the search goes on to the left,
        // so "B" in A, B, B, B gives 1.
        if (FDuplicates != TDuplicates::dupAccept) low = mid;
      }
    }
  }
  Index = low;
  return found;
}

int TStringList::CompareStrings(const QString& S1, const QString& S2) const {
  return QString::compare(S1, S2, FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

void TStringList::SetUpdateState(bool Updating) {
  if (Updating) Changing();
  else Changed();
}

void TStringList::Changing() {
  // Inside an update it stays silent; SetUpdateState reports once at each end.
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

}  // namespace kelvor::platform
