// Which language keys the program looks up, so that a test can prove every shipped language
// file has all of them (tests/localization/language_files_test.cpp).
//
// The set is the union of two sources:
//
//  1. CanonicalLanguageKeys() below: keys that code builds at run time or takes from tables
//     (key names "IDS_KEYBOARD_…", multimedia names "MEDIA_…", "FUNC_KEY_DESC1".."11", the
//     "MODE" numbers, the "LIGHT" labels) and every key of the fixed "TEXT" list, whether or
//     not the code that uses it exists yet.
//
//  2. A scan of src/ for keys written as string literals in one of these forms:
//
//       LangKey("KEY")                          section "TEXT"
//       LangKey("LIGHT", "Usb")                 any section
//       Text("TEXT", "KEY"), x.Text(kLightSection, "Usb")    a TextSource lookup with literals
//       LookupText(folder, "TEXT", "KEY", ...)  the direct file lookup
//       Prompt{"KEY", ...}, Show({"KEY", ...})  a prompt for the Prompter
//
//     So when you add a lookup, write its key as a literal in one of these forms (LangKey()
//     costs nothing: it returns its argument), and add the key to data/Lang0409.ini,
//     Lang0804.ini and Lang0C04.ini. When a key is assembled at run time (a prefix and a
//     number, a table of names), add the keys to CanonicalLanguageKeys() instead.
//
// The test also fails on keys in the language files that neither source knows (a typo there
// would otherwise show "#Error" to users), and on a text whose printf-style conversions differ
// from the English one.
#pragma once

#include <string_view>
#include <vector>

namespace korvel {

inline constexpr std::string_view kTextSection = "TEXT";
inline constexpr std::string_view kLightSection = "LIGHT";
inline constexpr std::string_view kModeSection = "MODE";

struct LanguageKey {
  std::string_view section;
  std::string_view key;
  bool operator==(const LanguageKey&) const = default;
};

// Marks a string literal as a language key (see above); returns the key unchanged.
consteval std::string_view LangKey(std::string_view key) {
  return key;
}
consteval std::string_view LangKey(std::string_view /*section*/, std::string_view key) {
  return key;
}

// Every key the program knows without scanning its sources, in a stable order.
const std::vector<LanguageKey>& CanonicalLanguageKeys();

// The language keys of the key names (section "TEXT"): the 106 standard keys in key-index
// order 0..105, then the other named keys, the mouse, pointer and office functions.
const std::vector<std::string_view>& KeyNameLanguageKeys();

// The eighteen multimedia names, in multimedia-table order (index 0..17).
const std::vector<std::string_view>& MediaLanguageKeys();

}  // namespace korvel
