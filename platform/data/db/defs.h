// Definitions: what a dataset's columns and indexes are, independent of
// whether it is open. TFieldDefs describes the columns (name, type, size,
// attributes, the dataset's field number) and makes the fields from them;
// TIndexDefs describes the indexes and finds the one that serves a list of
// fields. Both are definition collections owned by their dataset: a change
// reaches the dataset (DefChanged), and unnamed items get names of their own.
#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "platform/data/core/collection.h"
#include "platform/data/db/dbtypes.h"
#include "platform/data/db/fieldkinds.h"

namespace kelvor::platform {

class TDataSet;
class TStrings;

class TNamedItem : public TCollectionItem {
 public:
  const QString& Name() const { return FName; }
  // A name already in the collection (without letter case) is refused with
  // "Doppelter Name '%s' in %s".
  virtual void SetName(const QString& Value);
  QString DisplayName() const override;

 private:
  friend class TDefCollection;
  QString FName;
};

class TDefCollection : public TOwnedCollection {
 public:
  explicit TDefCollection(TDataSet* ADataSet);

  TDataSet* DataSet() const { return FDataSet; }
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool Value) { FUpdated = Value; }
  // The item of that name, without letter case; nullptr when none.
  TNamedItem* Find(const QString& AName) const;
  int IndexOf(const QString& AName) const;
  void GetItemNames(TStrings& List) const;

  TNotifyEvent OnUpdate;

 protected:
  void Update(TCollectionItem* Item) override;
  // An item without a name is named after its class and its ID ("Field1").
  void SetItemName(TCollectionItem* Item) override;
  // Runs Method once (not again while it runs) inside an update bracket and
  // marks the definitions as up to date.
  void UpdateDefs(const std::function<void()>& Method);

 private:
  TDataSet* FDataSet;
  bool FUpdated = false;
  bool FInternalUpdate = false;
};

class TFieldDefs;

class TFieldDef : public TNamedItem {
 public:
  TFieldDef();
  ~TFieldDef() override;

  int FieldNo() const { return FFieldNo; }
  void SetFieldNo(int Value);
  TFieldType DataType() const { return FDataType; }
  // Also sets the type's starting size.
  void SetDataType(TFieldType Value);
  int Size() const { return FSize; }
  void SetSize(int Value);
  int Precision() const { return FPrecision; }
  void SetPrecision(int Value);
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes Value);
  bool Required() const { return FAttributes.Contains(TFieldAttribute::faRequired); }
  void SetRequired(bool Value);
  bool InternalCalcField() const { return FInternalCalcField; }
  void SetInternalCalcField(bool Value);
  // Definitions of the parts of a structured column.
  TFieldDefs& ChildDefs();
  bool HasChildDefs() const;
  TFieldDef* ParentDef() const;

  // The kind of field the dataset makes for the type; nullptr when none.
  TFieldClass FieldClass() const;
  // Makes the field (owned by Owner) for the collection's dataset; a type
  // without a kind raises "Typ für Feld '%s' ist unbekannt".
  TField* CreateField(TComponent* Owner, TField* ParentField = nullptr, const QString& FieldName = QString(),
                      bool CreateChildren = true);

  void Assign(const TPersistent& Source) override;

 private:
  int FFieldNo = 0;
  TFieldType FDataType = TFieldType::ftUnknown;
  int FSize = 0;
  int FPrecision = 0;
  TFieldAttributes FAttributes;
  bool FInternalCalcField = false;
  std::unique_ptr<TFieldDefs> FChildDefs;
};

class TFieldDefs : public TDefCollection {
 public:
  explicit TFieldDefs(TDataSet* ADataSet);
  // Child definitions of a parent definition (same dataset).
  explicit TFieldDefs(TFieldDef* AParent);

  TFieldDef* Items(int Index) const { return static_cast<TFieldDef*>(Item(Index)); }
  TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }
  // "Feldname fehlt" for an empty name.
  TFieldDef* Add(const QString& Name, TFieldType DataType, int Size = 0, bool Required = false);
  // "Das Feld '%s' wurde nicht gefunden" when there is no such definition.
  TFieldDef* Find(const QString& Name) const;
  TFieldDef* ParentDef() const { return FParentDef; }
  // Whether hidden columns get fields too.
  bool HiddenFields() const { return FHiddenFields; }
  void SetHiddenFields(bool Value) { FHiddenFields = Value; }
  // Reads the definitions from the dataset unless they are up to date.
  virtual void Update();

  TPersistent* GetOwner() const override;

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override;

 private:
  TFieldDef* FParentDef = nullptr;
  bool FHiddenFields = false;
};

class TIndexDef : public TNamedItem {
 public:
  // The index's field names separated by ";".
  const QString& Fields() const { return FFields; }
  void SetFields(const QString& Value);
  const QString& DescFields() const { return FDescFields; }
  void SetDescFields(const QString& Value);
  const QString& CaseInsFields() const { return FCaseInsFields; }
  void SetCaseInsFields(const QString& Value);
  const QString& Expression() const { return FExpression; }
  void SetExpression(const QString& Value);
  TIndexOptions Options() const { return FOptions; }
  void SetOptions(TIndexOptions Value);

  void Assign(const TPersistent& Source) override;

 private:
  QString FFields;
  QString FDescFields;
  QString FCaseInsFields;
  QString FExpression;
  TIndexOptions FOptions;
};

class TIndexDefs : public TDefCollection {
 public:
  explicit TIndexDefs(TDataSet* ADataSet);

  TIndexDef* Items(int Index) const { return static_cast<TIndexDef*>(Item(Index)); }
  TIndexDef* AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }
  // "Doppelter Indexname '%s'" for a name in use.
  TIndexDef* Add(const QString& Name, const QString& Fields, TIndexOptions Options);
  // "Index '%s' wurde nicht gefunden" when there is none.
  TIndexDef* Find(const QString& Name) const;
  // The index whose fields are Fields (an exact match first, then one whose
  // fields begin with Fields up to a ";"), skipping descending and expression
  // indexes and, when asked, those that are not case-insensitive; nullptr when none.
  TIndexDef* GetIndexForFields(const QString& Fields, bool CaseInsensitive);
  // The same, or "Kein Index für die Felder '%s' vorhanden".
  TIndexDef* FindIndexForFields(const QString& Fields);
  // Lets the dataset refresh the definitions unless they are up to date.
  virtual void Update();

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override;
};

// The search of GetIndexForFields over any list of (fields, options) pairs:
// the position of the first fitting entry, or -1.
int FindIndexForFieldList(int Count, const std::function<QString(int)>& FieldsOf,
                          const std::function<TIndexOptions(int)>& OptionsOf, const QString& Fields,
                          bool CaseInsensitive);

}  // namespace kelvor::platform
