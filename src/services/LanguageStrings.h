#pragma once
// The application's texts, loaded from its string tables in a chosen language, and the
// languages it can offer: those that have string tables and are installed on the system.
// Process-wide state; user-interface thread only.
#include <windows.h>

#include <string>
#include <vector>

// Fills the language state once per process (later calls do nothing): the INI setting,
// the user's default language, the table languages of probeId's string block and the
// installed locales.
void InitLanguages(UINT probeId);
// Current language = the INI "Language" (its low 16 bits), 1033 when that is 0; the probe
// id and both language lists are cleared.
void ReadLanguageSetting();
BOOL CALLBACK EnumResLangProc(HMODULE module, LPCSTR type, LPCSTR name, WORD language,
                              LONG_PTR parameter);
BOOL CALLBACK EnumLocalesProc(LPSTR localeText);

void SetCurrentLanguage(LANGID language);
LANGID GetCurrentLanguage();
LANGID GetUserDefaultLanguage();
// The installed languages that are also table languages, in the installed order.
void GetOfferedLanguages(std::vector<LANGID>& outList);

// Entry id in the current language.
void LoadAppString(UINT id, std::string& out);
// Entry 76 of the probe: the language's own name.
void LoadProbeString(LANGID language, std::string& out);
// Entry id of language's table, converted to the ANSI code page. A language without a
// table falls back to English (U.S.). Returns false, with out empty, when no table holds
// the entry.
bool LoadStringInLanguage(UINT id, LANGID language, std::string& out);
