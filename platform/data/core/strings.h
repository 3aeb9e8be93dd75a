// String lists: TStrings, the list of texts with attached objects that the
// form library hands around (table names, SQL text, name=value stores), and
// TStringList, its one storage, optionally sorted, with change events that
// an update bracket (BeginUpdate/EndUpdate) holds back to one.
#pragma once

#include <vector>

#include <QString>

#include "platform/data/core/object.h"

namespace kelvor::platform {

class TStrings : public TPersistent {
 public:
  virtual int Count() const = 0;
  virtual QString Get(int Index) const = 0;
  virtual void Put(int Index, const QString& S);
  virtual TObject* GetObject(int Index) const;
  virtual void PutObject(int Index, TObject* AObject);
  virtual void Insert(int Index, const QString& S) = 0;
  virtual void Delete(int Index) = 0;
  virtual void Clear() = 0;

  QString operator[](int Index) const { return Get(Index); }
  virtual int Add(const QString& S);  // the new item's index
  int AddObject(const QString& S, TObject* AObject);
  void AddStrings(const TStrings& Strings);
  void InsertObject(int Index, const QString& S, TObject* AObject);
  void Move(int CurIndex, int NewIndex);

  // Searches compare without letter case unless the list says otherwise.
  virtual int IndexOf(const QString& S) const;
  int IndexOfName(const QString& Name) const;
  int IndexOfObject(const TObject* AObject) const;

  // Name=value items.
  QChar NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(QChar Separator) { FNameValueSeparator = Separator; }
  QString Names(int Index) const;
  QString ValueFromIndex(int Index) const;
  QString Values(const QString& Name) const;
  // Sets the value of Name; an empty value removes the item.
  void SetValues(const QString& Name, const QString& Value);

  // The items as lines ending in CR LF; setting splits at CR LF, CR or LF.
  QString Text() const;
  virtual void SetText(const QString& Text);

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  void Assign(const TPersistent& Source) override;
  bool Equals(const TStrings& Other) const;

 protected:
  virtual int CompareStrings(const QString& S1, const QString& S2) const;
  // Called when the first update bracket opens (true) and the last closes (false).
  virtual void SetUpdateState(bool Updating);
  [[noreturn]] void ListIndexError(int Index) const;

 private:
  int FUpdateCount = 0;
  QChar FNameValueSeparator = QLatin1Char('=');
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TStrings {
 public:
  TStringList() = default;
  ~TStringList() override;

  int Count() const override { return static_cast<int>(FList.size()); }
  QString Get(int Index) const override;
  void Put(int Index, const QString& S) override;
  TObject* GetObject(int Index) const override;
  void PutObject(int Index, TObject* AObject) override;
  void Insert(int Index, const QString& S) override;
  void Delete(int Index) override;
  void Clear() override;
  int Add(const QString& S) override;
  int IndexOf(const QString& S) const override;

  // In a sorted list Add places by CompareStrings; Insert and Put are refused.
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);
  // The list deletes its objects when they leave it.
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }
  void Sort();
  // Binary search of a sorted list: true when found; Index is where S is or would be.
  bool Find(const QString& S, int& Index) const;

  TNotifyEvent OnChanging;
  TNotifyEvent OnChange;

 protected:
  int CompareStrings(const QString& S1, const QString& S2) const override;
  void SetUpdateState(bool Updating) override;
  void Changing();
  void Changed();

 private:
  struct TItem {
    QString S;
    TObject* Object = nullptr;
  };
  void InsertItem(int Index, const QString& S, TObject* AObject);
  void CheckIndex(int Index) const;

  std::vector<TItem> FList;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
  TDuplicates FDuplicates = TDuplicates::dupIgnore;
};

}  // namespace kelvor::platform
