// The fixed locale table. Names follow the English language names and the
// abbreviations that Windows reports for these identifiers.
#include "foundation/base/localetable.h"

#include <array>

namespace kelvor {

namespace {

// Each ID is a Windows locale identifier: the low 10 bits give the language, the next 6 the
// country variant and the bits from 16 up the sort order. So 0x0807 is language 7, variant 2, and
// 0x10407 is 0x0407 with sort order 1. The @collation part of a name is ICU's way to ask for such
// an order. Texts are single-byte Windows-1252, as \xE5 in the Norwegian row shows. The array size
// must follow the rows: more rows than 58 do not compile, fewer leave default entries at the end
// that a lookup would still pass over.
constexpr std::array<TLocaleTableEntry, 58> kLocales = {{
    // Western European and other languages written in the Windows-1252 code page.
    {0x0409, "en_US", "English (United States)", "ENU"},
    {0x0809, "en_GB", "English (United Kingdom)", "ENG"},
    {0x0C09, "en_AU", "English (Australia)", "ENA"},
    {0x1009, "en_CA", "English (Canada)", "ENC"},
    {0x1409, "en_NZ", "English (New Zealand)", "ENZ"},
    {0x1809, "en_IE", "English (Ireland)", "ENI"},
    {0x1C09, "en_ZA", "English (South Africa)", "ENS"},
    {0x4009, "en_IN", "English (India)", "ENN"},
    {0x4809, "en_SG", "English (Singapore)", "ENE"},
    {0x0407, "de_DE", "German (Germany)", "DEU"},
    {0x10407, "de_DE@collation=phonebook", "German (German Phone Book)", "DEP"},
    {0x0807, "de_CH", "German (Switzerland)", "DES"},
    {0x0C07, "de_AT", "German (Austria)", "DEA"},
    {0x1007, "de_LU", "German (Luxembourg)", "DEL"},
    {0x1407, "de_LI", "German (Liechtenstein)", "DEC"},
    {0x040C, "fr_FR", "French (France)", "FRA"},
    {0x080C, "fr_BE", "French (Belgium)", "FRB"},
    {0x0C0C, "fr_CA", "French (Canada)", "FRC"},
    {0x100C, "fr_CH", "French (Switzerland)", "FRS"},
    {0x140C, "fr_LU", "French (Luxembourg)", "FRL"},
    {0x180C, "fr_MC", "French (Monaco)", "FRM"},
    {0x0410, "it_IT", "Italian (Italy)", "ITA"},
    {0x0810, "it_CH", "Italian (Switzerland)", "ITS"},
    {0x040A, "es_ES@collation=traditional", "Spanish (Spain, Traditional Sort)", "ESP"},
    {0x0C0A, "es_ES", "Spanish (Spain, International Sort)", "ESN"},
    {0x080A, "es_MX", "Spanish (Mexico)", "ESM"},
    {0x2C0A, "es_AR", "Spanish (Argentina)", "ESS"},
    {0x340A, "es_CL", "Spanish (Chile)", "ESL"},
    {0x240A, "es_CO", "Spanish (Colombia)", "ESO"},
    {0x540A, "es_US", "Spanish (United States)", "EST"},
    {0x0413, "nl_NL", "Dutch (Netherlands)", "NLD"},
    {0x0813, "nl_BE", "Dutch (Belgium)", "NLB"},
    {0x0416, "pt_BR", "Portuguese (Brazil)", "PTB"},
    {0x0816, "pt_PT", "Portuguese (Portugal)", "PTG"},
    {0x0406, "da_DK", "Danish (Denmark)", "DAN"},
    {0x041D, "sv_SE", "Swedish (Sweden)", "SVE"},
    {0x081D, "sv_FI", "Swedish (Finland)", "SVF"},
    {0x0414, "nb_NO", "Norwegian, Bokm\xE5l (Norway)", "NOR"},
    {0x0814, "nn_NO", "Norwegian, Nynorsk (Norway)", "NON"},
    {0x040B, "fi_FI", "Finnish (Finland)", "FIN"},
    {0x040F, "is_IS", "Icelandic (Iceland)", "ISL"},
    {0x0438, "fo_FO", "Faroese (Faroe Islands)", "FOS"},
    {0x0403, "ca_ES", "Catalan (Catalan)", "CAT"},
    {0x042D, "eu_ES", "Basque (Basque)", "EUQ"},
    {0x0456, "gl_ES", "Galician (Galician)", "GLC"},
    {0x0436, "af_ZA", "Afrikaans (South Africa)", "AFK"},
    {0x0421, "id_ID", "Indonesian (Indonesia)", "IND"},
    {0x043E, "ms_MY", "Malay (Malaysia)", "MSL"},
    {0x0441, "sw_KE", "Kiswahili (Kenya)", "SWK"},
    // Central European languages: their own letters lie outside the code page,
    // but Latin text still sorts by their rules.
    {0x0415, "pl_PL", "Polish (Poland)", "PLK"},
    {0x0405, "cs_CZ", "Czech (Czech Republic)", "CSY"},
    {0x041B, "sk_SK", "Slovak (Slovakia)", "SKY"},
    {0x040E, "hu_HU", "Hungarian (Hungary)", "HUN"},
    {0x0424, "sl_SI", "Slovenian (Slovenia)", "SLV"},
    {0x041A, "hr_HR", "Croatian (Croatia)", "HRV"},
    {0x0418, "ro_RO", "Romanian (Romania)", "ROM"},
    {0x041F, "tr_TR", "Turkish (Turkey)", "TRK"},
    {0x0425, "et_EE", "Estonian (Estonia)", "ETI"},
}};

}  // namespace

// The span views the table itself, without a copy. The table has static storage, so the span and
// pointers into it stay valid while the program runs. Rows come in the order written above, not by
// ID.
std::span<const TLocaleTableEntry> LocaleTable() { return kLocales; }

// The whole ID has to match, sort order included: an ID with sort bits that has no row gives null
// and does not fall back to the plain language.
const TLocaleTableEntry* FindLocaleEntry(uint32_t Id) {
  // The rows are not sorted by ID, so the search is linear and the first match wins; IDs should
  // stay unique. The loop variable must be a reference, since its address is returned and a copy
  // would be gone by then.
  for (const auto& e : kLocales)
    if (e.ID == Id) return &e;
  // An unlisted ID, 0 included, ends here, so callers have to test the pointer before using it.
  return nullptr;
}

bool IsKnownLocaleID(uint32_t Id) { return FindLocaleEntry(Id) != nullptr; }

}  // namespace kelvor
