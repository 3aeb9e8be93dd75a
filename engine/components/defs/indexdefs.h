// The index definitions a table component describes its table's indexes
// with: the form library's index definition (name, fields, descending
// fields, options) and the engine's key compression and key statistics.
// TKELVORIndexDefs is their collection, with the search for the index that
// serves a list of fields.
#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "platform/data/db/defs.h"

namespace kelvor::components {

// The engine's key compression (KeyCompressionType 0 to 3): none, leading
// duplicate bytes, trailing blanks or zeros, both.
enum class TIndexCompression : uint8_t { icNone, icDuplicateByte, icTrailingByte, icFull };

class TKELVORIndexDef : public platform::TNamedItem {
 public:
  // The field names separated by ";"; empty while ixExpression is set.
  QString Fields() const;
  // Drops ixExpression; stores a different value.
  void SetFields(const QString& Value);
  const QString& DescFields() const { return FDescFields; }
  // A different, non-empty value also sets ixDescending (clearing it keeps
  // the option).
  void SetDescFields(const QString& Value);
  platform::TIndexOptions Options() const { return FOptions; }
  // With ixDescending and no descending fields, every field is descending.
  void SetOptions(platform::TIndexOptions Value);
  TIndexCompression Compression() const { return FCompression; }
  void SetCompression(TIndexCompression Value);
  bool NoKeyStatistics() const { return FNoKeyStatistics; }
  void SetNoKeyStatistics(bool Value);
  // The field list as stored, also while ixExpression is set.
  const QString& FieldExpression() const { return FFieldExpression; }

  // The name; "<Primary>" for an unnamed primary index.
  QString DisplayName() const override;
  // From the form library's index definition: name, fields, descending
  // fields, options, no compression, key statistics kept; from another of
  // these: also its compression and statistics flag.
  void Assign(const platform::TPersistent& Source) override;

 protected:
  // Into the form library's index definition: name, fields, descending
  // fields, options.
  void AssignTo(platform::TPersistent& Dest) const override;

 private:
  friend class TKELVORIndexDefs;

  QString FFieldExpression;
  QString FDescFields;
  platform::TIndexOptions FOptions;
  TIndexCompression FCompression = TIndexCompression::icNone;
  bool FNoKeyStatistics = false;
};

class TKELVORIndexDefs : public platform::TDefCollection {
 public:
  explicit TKELVORIndexDefs(platform::TDataSet* ADataSet);

  TKELVORIndexDef* Items(int Index) const { return static_cast<TKELVORIndexDef*>(Item(Index)); }
  TKELVORIndexDef* AddIndexDef() { return static_cast<TKELVORIndexDef*>(TCollection::Add()); }
  // "Doppelter Indexname '%s'" for a name in use (without letter case).
  TKELVORIndexDef* Add(const QString& Name, const QString& Fields, platform::TIndexOptions Options,
                       const QString& DescFields = QString(),
                       TIndexCompression Compression = TIndexCompression::icNone, bool NoKeyStatistics = false);
  // "Index '%s' wurde nicht gefunden" when there is none.
  TKELVORIndexDef* Find(const QString& Name) const;
  TKELVORIndexDef* FindDef(const QString& Name) const {
    return static_cast<TKELVORIndexDef*>(TDefCollection::Find(Name));
  }
  // After bringing the definitions up to date: the first definition whose
  // fields are Fields (without letter case), else the first whose fields
  // begin with Fields up to a ";", skipping descending and expression
  // indexes and, when CaseInsensitive is asked for, those that are not
  // case-insensitive; nullptr when none.
  TKELVORIndexDef* GetIndexForFields(const QString& Fields, bool CaseInsensitive);
  // The same, or "Kein Index für die Felder '%s' vorhanden".
  TKELVORIndexDef* FindIndexForFields(const QString& Fields);
  // Lets the dataset refresh the definitions unless they are up to date.
  void Update();

 protected:
  std::unique_ptr<platform::TCollectionItem> CreateItem() override;
};

}  // namespace kelvor::components
