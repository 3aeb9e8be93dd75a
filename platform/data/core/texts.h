// The form library's German texts: every message this base raises and every
// text of it that a user sees, in one place, so the component layer and the
// program quote them from here. "%s" marks where FormatText puts an argument.
#pragma once

namespace kelvor::platform {

// --- Datasets, fields and definitions ----------------------------------------
inline constexpr const char* SDataSetOpen = "Operation bei geöffneter Datenmenge nicht ausführbar";
inline constexpr const char* SDataSetClosed = "Operation bei geschlossener Datenmenge nicht ausführbar";
inline constexpr const char* SDataSetEmpty = "Operation bei leerer Datenmenge nicht ausführbar";
inline constexpr const char* SDataSetReadOnly = "Schreibgeschützte Datenmenge kann nicht geändert werden";
inline constexpr const char* SNotEditing = "Datenmenge ist nicht im Bearbeitungs- oder Einfügemodus";
inline constexpr const char* SRecordNotFound = "Datensatz nicht gefunden";
// One message for two outcomes, a record that is gone and one that another user has changed, where
// SRecordNotFound speaks of the first alone.
inline constexpr const char* SRecordChanged = "Datensatz nicht gefunden oder von einem anderen Benutzer geändert";
inline constexpr const char* SCircularDataLink = "Zirkuläre Datenverknüpfungen sind nicht erlaubt";

inline constexpr const char* SFieldNameMissing = "Feldname fehlt";
inline constexpr const char* SDuplicateFieldName = "Doppelter Feldname '%s'";
inline constexpr const char* SFieldNotFound = "Das Feld '%s' wurde nicht gefunden";
inline constexpr const char* SFieldIndexError = "Feldindex außerhalb des gültigen Bereichs";
// CheckTypeSize raises this for byte-array fields below size 1 and for BLOB fields below size 0.
inline constexpr const char* SInvalidFieldSize = "Ungültige Feldgröße";
inline constexpr const char* SUnknownFieldType = "Typ für Feld '%s' ist unbekannt";
inline constexpr const char* SUnsupportedFieldType = "Der Typ von Feld '%s' wird nicht unterstützt";
// The arguments go in the order field, expected type, present type. Swapping the last two would
// still format, but the message would then state the reverse.
inline constexpr const char* SFieldTypeMismatch = "Feld '%s' hat nicht den erwarteten Typ: erwartet %s, vorhanden %s";
inline constexpr const char* SFieldSizeMismatch = "Größe von Feld '%s' stimmt nicht überein: erwartet %s, vorhanden %s";
inline constexpr const char* SFieldAccessError = "Zugriff auf Feld '%s' als Typ %s nicht möglich";
// Names the field but not the value. TBinaryField::SetAsBytes raises it when it is given more
// bytes than DataSize().
inline constexpr const char* SFieldValueError = "Ungültiger Wert für Feld '%s'";
// Here the rejected value comes before the field, followed by the lower and the upper bound: 300,
// Menge, 0 and 255 read "300 ist kein gültiger Wert für Feld 'Menge'. Der zulässige Bereich ist 0
// bis 255".
inline constexpr const char* SFieldRangeError = "%s ist kein gültiger Wert für Feld '%s'. Der zulässige Bereich ist %s bis %s";
// This text and the next two take the offending input first and the field name second.
// SInvalidInteger, SInvalidFloat and SInvalidBoolean further down are their counterparts for
// conversions that know no field.
inline constexpr const char* SInvalidIntegerValue = "'%s' ist kein gültiger Integerwert für Feld '%s'";
inline constexpr const char* SInvalidFloatValue = "'%s' ist kein gültiger Gleitkommawert für Feld '%s'";
inline constexpr const char* SInvalidBoolValue = "'%s' ist kein gültiger boolescher Wert für Feld '%s'";
inline constexpr const char* SFieldRequired = "Feld '%s' muss einen Wert haben";
inline constexpr const char* SFieldTextNotStorable =
    "Das Feld '%s' enthält Zeichen, die nicht gespeichert werden können: %s";
// The limit is marked "%s" like any other argument, so a number has to be turned into text before
// it is passed.
inline constexpr const char* SFieldTextTooLong = "Der Text für das Feld '%s' ist zu lang: es fasst höchstens %s Zeichen";
inline constexpr const char* SFieldReadOnly = "Feld '%s' kann nicht geändert werden";
// OpenBlob and TBlobField::AsBytes raise this before they use the dataset pointer, because a field
// can exist without a dataset.
inline constexpr const char* SDataSetMissing = "Feld '%s' hat keine Datenmenge";
inline constexpr const char* SInvalidCalcType = "Feld '%s' kann nicht als berechnetes Feld oder Lookup-Feld verwendet werden";
inline constexpr const char* SLookupInfoError = "Lookup-Information für Feld '%s' ist unvollständig";
inline constexpr const char* SDuplicateName = "Doppelter Name '%s' in %s";
inline constexpr const char* SDuplicateIndexName = "Doppelter Indexname '%s'";
inline constexpr const char* SIndexNotFound = "Index '%s' wurde nicht gefunden";
// There is a single mark for the whole field list, so several names have to be joined into one
// argument.
inline constexpr const char* SNoIndexForFields = "Kein Index für die Felder '%s' vorhanden";
inline constexpr const char* SParameterNotFound = "Parameter '%s' nicht gefunden";

// The default display texts of a boolean field.
inline constexpr const char* STextTrue = "Wahr";
// TVariant::AsBoolean also compares its input with this word and with STextTrue, ignoring letter
// case and decoding both as UTF-8. Changing either one therefore changes which texts convert to a
// boolean, not just what is displayed.
inline constexpr const char* STextFalse = "Falsch";

// --- Conversions, lists, streams --------------------------------------------
inline constexpr const char* SOperationAborted = "Operation abgebrochen";
inline constexpr const char* SUnknownException = "Unbekannte Exception";
inline constexpr const char* SInvalidInteger = "'%s' ist kein gültiger Integerwert";
inline constexpr const char* SInvalidFloat = "'%s' ist kein gültiger Gleitkommawert";
inline constexpr const char* SInvalidDate = "'%s' ist kein gültiges Datum";
inline constexpr const char* SInvalidTime = "'%s' ist keine gültige Zeit";
inline constexpr const char* SInvalidDateTime = "'%s' ist kein gültiges Datum und Uhrzeit";
inline constexpr const char* SInvalidBoolean = "'%s' ist kein gültiger boolescher Wert";
// The source kind comes first and the target second: Null read by AsInteger gives "Variante des
// Typs (Null) konnte nicht in Typ (Integer) konvertiert werden".
inline constexpr const char* SVarTypeCastError = "Variante des Typs (%s) konnte nicht in Typ (%s) konvertiert werden";
// For a kind that can convert but whose value does not fit, such as the double 1e10 read by
// AsInteger. The argument order is that of SVarTypeCastError.
inline constexpr const char* SVarOverflow = "Überlauf bei der Konvertierung einer Variante des Typs (%s) in Typ (%s)";
inline constexpr const char* SAssignError = "%s kann nicht zu %s zugewiesen werden";
inline constexpr const char* SListIndexError = "Listenindex überschreitet das Maximum (%s)";
inline constexpr const char* SDuplicateString = "Stringliste erlaubt keine Duplikate";
inline constexpr const char* SSortedListError = "Operation bei sortierten Stringlisten nicht erlaubt";
inline constexpr const char* SReadError = "Stream-Lesefehler";
inline constexpr const char* SWriteError = "Stream-Schreibfehler";
inline constexpr const char* SFOpenError = "Datei %s kann nicht geöffnet werden";
inline constexpr const char* SFCreateError = "Datei %s kann nicht erstellt werden";

}  // namespace kelvor::platform
