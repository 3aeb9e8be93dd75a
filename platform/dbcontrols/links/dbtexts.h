// The German texts the data-aware controls show: the navigator's hints and
// the question before a record is deleted.
#pragma once

namespace kelvor::platform {

inline constexpr const char* SFirstRecord = "Erster Datensatz";
inline constexpr const char* SPriorRecord = "Vorheriger Datensatz";
inline constexpr const char* SNextRecord = "Nächster Datensatz";
inline constexpr const char* SLastRecord = "Letzter Datensatz";
inline constexpr const char* SInsertRecord = "Datensatz einfügen";
inline constexpr const char* SDeleteRecord = "Datensatz löschen";
inline constexpr const char* SEditRecord = "Datensatz bearbeiten";
inline constexpr const char* SPostEdit = "Änderungen speichern";
inline constexpr const char* SCancelEdit = "Änderungen verwerfen";
inline constexpr const char* SRefreshRecord = "Daten aktualisieren";

inline constexpr const char* SDeleteRecordQuestion = "Datensatz löschen?";

}  // namespace kelvor::platform
