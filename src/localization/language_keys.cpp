/*
 * Holds the tables of language keys and joins them, on first use, into the lists that callers get.
 * Each list is a function-local static, built once and handed out by const reference, so later
 * calls return the same object. The lists hold string_views, so the characters behind them must
 * live as long: most views point at string literals, while the numbered names are put together at
 * run time and point into the vector that NumberNames keeps. CanonicalLanguageKeys draws on the
 * other lists and adds the section to each key.
 */
#include "localization/language_keys.h"

#include <string>

namespace korvel {

namespace {

// Standard keys in key-index order 0..105 (HID usage order, the non-US '#' key left out).
constexpr std::string_view kStandardKeyNames[] = {
    "IDS_KEYBOARD_A",         "IDS_KEYBOARD_B",      "IDS_KEYBOARD_C",       "IDS_KEYBOARD_D",
    "IDS_KEYBOARD_E",         "IDS_KEYBOARD_F",      "IDS_KEYBOARD_G",       "IDS_KEYBOARD_H",
    "IDS_KEYBOARD_I",         "IDS_KEYBOARD_J",      "IDS_KEYBOARD_K",       "IDS_KEYBOARD_L",
    "IDS_KEYBOARD_M",         "IDS_KEYBOARD_N",      "IDS_KEYBOARD_O",       "IDS_KEYBOARD_P",
    "IDS_KEYBOARD_Q",         "IDS_KEYBOARD_R",      "IDS_KEYBOARD_S",       "IDS_KEYBOARD_T",
    "IDS_KEYBOARD_U",         "IDS_KEYBOARD_V",      "IDS_KEYBOARD_W",       "IDS_KEYBOARD_X",
    "IDS_KEYBOARD_Y",         "IDS_KEYBOARD_Z",      "IDS_KEYBOARD_1",       "IDS_KEYBOARD_2",
    "IDS_KEYBOARD_3",         "IDS_KEYBOARD_4",      "IDS_KEYBOARD_5",       "IDS_KEYBOARD_6",
    "IDS_KEYBOARD_7",         "IDS_KEYBOARD_8",      "IDS_KEYBOARD_9",       "IDS_KEYBOARD_0",
    "IDS_KEYBOARD_ENTER",     "IDS_KEYBOARD_ESC",    "IDS_KEYBOARD_BS",      "IDS_KEYBOARD_TAB",
    "IDS_KEYBOARD_SPACE",     "IDS_KEYBOARD_MINUS",  "IDS_KEYBOARD_EQU",     "IDS_KEYBOARD_SB1",
    "IDS_KEYBOARD_SB2",       "IDS_KEYBOARD_AV",     "IDS_KEYBOARD_SEM",     "IDS_KEYBOARD_QUOT",
    "IDS_KEYBOARD_AID1",      "IDS_KEYBOARD_COMMA",  "IDS_KEYBOARD_PER",     "IDS_KEYBOARD_VIR",
    "IDS_KEYBOARD_F1",        "IDS_KEYBOARD_F2",     "IDS_KEYBOARD_F3",      "IDS_KEYBOARD_F4",
    "IDS_KEYBOARD_F5",        "IDS_KEYBOARD_F6",     "IDS_KEYBOARD_F7",      "IDS_KEYBOARD_F8",
    "IDS_KEYBOARD_F9",        "IDS_KEYBOARD_F10",    "IDS_KEYBOARD_F11",     "IDS_KEYBOARD_F12",
    "IDS_KEYBOARD_PRINT",     "IDS_KEYBOARD_PAUSE",  "IDS_KEYBOARD_BREAK",   "IDS_KEYBOARD_INSERT",
    "IDS_KEYBOARD_DELETE",    "IDS_KEYBOARD_HOME",   "IDS_KEYBOARD_END",     "IDS_KEYBOARD_PAGE_UP",
    "IDS_KEYBOARD_PAGE_DOWN", "IDS_KEYBOARD_UP",     "IDS_KEYBOARD_DOWN",    "IDS_KEYBOARD_LEFT",
    "IDS_KEYBOARD_RIGHT",     "IDS_KEYBOARD_SCROLL", "IDS_KEYBOARD_CAPS",    "IDS_KEYBOARD_NUM",
    "IDS_KEYBOARD_S_VIR",     "IDS_KEYBOARD_S_AST",  "IDS_KEYBOARD_S_MINUS", "IDS_KEYBOARD_S_PLUS",
    "IDS_KEYBOARD_S_ENTER",   "IDS_KEYBOARD_S_1",    "IDS_KEYBOARD_S_2",     "IDS_KEYBOARD_S_3",
    "IDS_KEYBOARD_S_4",       "IDS_KEYBOARD_S_5",    "IDS_KEYBOARD_S_6",     "IDS_KEYBOARD_S_7",
    "IDS_KEYBOARD_S_8",       "IDS_KEYBOARD_S_9",    "IDS_KEYBOARD_S_0",     "IDS_KEYBOARD_S_DEL",
    "IDS_KEYBOARD_K45",       "IDS_KEYBOARD_APP",    "IDS_KEYBOARD_LCTRL",   "IDS_KEYBOARD_LSHIFT",
    "IDS_KEYBOARD_LALT",      "IDS_KEYBOARD_LWIN",   "IDS_KEYBOARD_RCTRL",   "IDS_KEYBOARD_RSHIFT",
    "IDS_KEYBOARD_RALT",      "IDS_KEYBOARD_RWIN",
};
// A position in this table is the key index, so a key added or lost in the middle would shift the
// names of all keys after it: entry 36 has to be IDS_KEYBOARD_ENTER, behind 26 letters and 10
// digits. The count catches such a slip, but not two entries that changed places.
static_assert(std::size(kStandardKeyNames) == 106);

// Keys outside the standard rule, and the mouse, pointer and office functions.
constexpr std::string_view kOtherKeyNames[] = {
    "IDS_KEYBOARD_SYSREQ",
    "IDS_KEYBOARD_ROMA",
    "IDS_KEYBOARD_KL",
    "IDS_KEYBOARD_KR",
    "IDS_KEYBOARD_K56",
    "IDS_KEYBOARD_CHG",
    "IDS_KEYBOARD_N_CHG",
    "IDS_KEYBOARD_K14",
    "IDS_KEYBOARD_K107",
    "IDS_KEYBOARD_POWER",
    "IDS_KEYBOARD_SLEEP",
    "IDS_KEYBOARD_WAKE",
    "IDS_KEYBOARD_MOU_LEFT",
    "IDS_KEYBOARD_MOU_RIGHT",
    "IDS_KEYBOARD_MOU_MIDDLE",
    "IDS_KEYBOARD_ROLL_UP",
    "IDS_KEYBOARD_ROLL_DOWN",
    "IDS_KEYBOARD_MOU_DBCLICK",
    "IDS_KEYBOARD_MOU_PANLEFT",
    "IDS_KEYBOARD_MOU_PANRIGHT",
    "IDS_KEYBOARD_FUNC_ZOOMOUT",
    "IDS_KEYBOARD_FUNC_ZOOMIN",
    "IDS_KEYBOARD_FUNC_WORD",
    "IDS_KEYBOARD_FUNC_EXCEL",
    "IDS_KEYBOARD_FUNC_COPY",
    "IDS_KEYBOARD_FUNC_CUT",
    "IDS_KEYBOARD_FUNC_PASTE",
    "IDS_KEYBOARD_FUNC_MINI",
    "IDS_KEYBOARD_FUNC_MAXI",
    "IDS_KEYBOARD_FUNC_POWERPOINT",
    "IDS_KEYBOARD_FUNC_CALENDAR",
};

// Spelled as the files written for the original program spell them.
constexpr std::string_view kMediaNames[] = {
    "MEDIA_PALYER_1",       "MEDIA_PALY_PAUSE_2",    "MEDIA_STOP_PALY_3",   "MEDIA_PREV_TRACK_4",
    "MEDIA_Next_TRACK_5",   "MEDIA_V_LOW_6",         "MEDIA_V_ADD_7",       "MEDIA_MUTE_8",
    "MEDIA_WWW_HOME_9",     "MEDIA_WWW_REFRESH_10",  "MEDIA_WWW_STOP_11",   "MEDIA_WWW_BACK_12",
    "MEDIA_WWW_FORWARD_13", "MEDIA_WWW_FAVORITE_14", "MEDIA_WWW_SEARCH_15", "MEDIA_MY_PC_16",
    "MEDIA_CALC_17",        "MEDIA_MAIL_18",
};
// The position is the multimedia index, one less than the number that ends the name: MEDIA_MUTE_8
// is entry 7. Only the count is checked here, so keep the order by hand.
static_assert(std::size(kMediaNames) == 18);

// The fixed "TEXT" keys, by the window that uses them. Misspellings ("CANCLE", "SEELCT",
// "INPORT") are the keys' real names.
constexpr std::string_view kTextKeys[] = {
    // main window
    "MAIN_CAPTION",
    "MAIN_HELP_PROMPT",
    "MAIN_CLOSE_PROMPT",
    "MAIN_MINIMIZE_PROMPT",
    "MAIN_MENU_PROMPT",
    "MAIN_PROMPT_DEFAULT",
    "MAIN_PROMPT_INPORT",
    "PROFILE_1",
    "PROFILE_2",
    "PROFILE_3",
    "PROFILE_MACRO",
    "PROFILE_DEFAULT",
    "PROFILE_OK",
    "PROFILE_CANCLE",
    "PROFILE_APPLY",
    // instance control, tray, menus, about box
    "MAIN_NO_DEVICE_PROMPT",
    "KEYBOARD_TRAY_DESC",
    "MENU_11",
    "MENU_22",
    "MENU_33",
    "MENU_1",
    "MENU_2",
    "MENU_3",
    "MENU_4",
    "LANG_ABOUT_TITLE",
    "LANG_ABOUT_OK",
    "GUANYU_BANQUAN",
    "GUANYU_JIESHAO",
    // keyboard attached
    "MAIN_DEFAULT_MATRIX_PROMPT",
    // key names and key-button captions
    "UNKNOWN_KEY",
    "KEY_PROMPT_SET",
    "KEY_PROMPT_SINGLE",
    "KEY_PROMPT_MEDIA",
    "KEY_PROMPT_FUNCTION",
    "KEY_PROMPT_MACRO",
    // writing to the keyboard
    "EXTRA_MACRO_TOO_LONG",
    "EXTRA_PROFILE_SPACE_TIGHT",
    // composite key-setting dialog
    "COMPOSITE_PROMPT_CLEAR",
    "COMPOSITE_PROMPT_OSK",
    "SINGLE_KEY",
    "SINGLE_STATIC",
    "MULTI_MEDIA",
    "FUNCTION_KEY",
    "MACRO_SETTING",
    "MACRO_NAME_SETTING",
    "MACRO_CYCLES",
    "RECORD_DELAY",
    "MACRO_OK",
    "MACRO_CANCLE",
    "KEY_SETTING_TISHI",
    "MACRO_EDIT_TISHI",
    "MEDIA_EDIT_TISHI",
    "FUNCTION_TISHI",
    "IDS_MACRO_KB_KEY",
    "IDS_MACRO_MOU_KEY",
    "A_TOP",
    "A_UP",
    "A_DOWN",
    "A_BOTTOM",
    "A_RECORD",
    "A_DELETE",
    "A_CLEAR",
    "MACRO_KEYS_TISHI",
    "MACRO_ACTION_TISHI",
    "MACRO_DELAY_MS",
    "MACRO_DELETE_CONFIRM_OF_KEYS",
    // macro editing
    "MACRO_NEW_PREFIX",
    "MACRO_DEFAULT_NAME",
    "MACRO_ERR_MAX",
    "MACRO_ACTION_RECORD",
    "MACRO_ACTION_STOP_RECORD",
    "MACRO_ACTION_RECORD_DELAY",
    "MACRO_ACTION_ERR_DELAY_MAX",
    "MACRO_ACTION_ERR_MODIFY",
    "MACRO_ACTION_CLEAR_CONFIRM",
    // profile files and the profile manager
    "PROFILE_NEW",
    "PROFILE_TIP",
    "DEFAULT_PROFILE_NAME",
    "PROFILE_FORMAT_ERROR",
    "PROFILE_SELECT_PROMPT",
    "PROFILE_SEELCT_PROMPT2",
    // the profile manager's column headers, which the original showed in Chinese only
    "PROFILE_LIST_ACTIVE",
    "PROFILE_LIST_NAME",
    "PROFILE_LIST_PATH",
};

// These go under kLightSection, while the tables above go under kTextSection, so they cannot
// simply be merged into kTextKeys.
constexpr std::string_view kLightKeys[] = {"Usb",   "Deng",   "Light", "FX",  "Speed",
                                           "Color", "JColor", "DC",    "Tool"};

// Names of numbers built once; string_views into them stay valid for the program's life.
const std::vector<std::string>& NumberNames() {
  // Must stay unchanged once built. Growth would move the strings, and a short string may keep its
  // characters inside the object itself, so views taken earlier would dangle.
  static const std::vector<std::string> names = [] {
    // Reallocation while filling does no harm, because no view is taken before the finished vector
    // is in the static.
    std::vector<std::string> n;
    for (int i = 1; i <= 20; ++i)
      n.push_back(std::to_string(i));
    for (int i = 1; i <= 11; ++i)
      n.push_back("FUNC_KEY_DESC" + std::to_string(i));
    return n;
  }();
  return names;
}

}  // namespace

// The standard keys come first so that their key index is also their position here. The other
// names follow from 106 on, starting with IDS_KEYBOARD_SYSREQ; a new one added at the end of its
// table leaves the existing positions alone.
const std::vector<std::string_view>& KeyNameLanguageKeys() {
  static const std::vector<std::string_view> keys = [] {
    // Copies the views, not the characters. The literals have static storage, so the views stay
    // valid.
    std::vector<std::string_view> k(std::begin(kStandardKeyNames), std::end(kStandardKeyNames));
    k.insert(k.end(), std::begin(kOtherKeyNames), std::end(kOtherKeyNames));
    return k;
  }();
  return keys;
}

const std::vector<std::string_view>& MediaLanguageKeys() {
  // The language guarantees that a local static is initialised once even when several threads
  // arrive together, so no caller sees a half-filled list.
  static const std::vector<std::string_view> keys(std::begin(kMediaNames), std::end(kMediaNames));
  return keys;
}

// The order is fixed text, key names, multimedia names, function descriptions, light labels, mode
// numbers. Duplicates are not removed, so a key entered in two tables of the same section would be
// listed twice.
const std::vector<LanguageKey>& CanonicalLanguageKeys() {
  static const std::vector<LanguageKey> keys = [] {
    std::vector<LanguageKey> k;
    for (std::string_view key : kTextKeys)
      k.push_back({kTextSection, key});
    // Goes through the accessor instead of the raw tables, so a name added to either of the two
    // key-name tables arrives here too.
    for (std::string_view key : KeyNameLanguageKeys())
      k.push_back({kTextSection, key});
    for (std::string_view key : MediaLanguageKeys())
      k.push_back({kTextSection, key});
    // The reference matters: plain auto would copy the vector, the copy would die with the lambda,
    // and the views pushed below would point at destroyed strings.
    const auto& numbers = NumberNames();
    // Runs to the end of the vector, so further FUNC_KEY_DESC names are picked up without a change
    // here.
    for (std::size_t i = 20; i < numbers.size(); ++i)
      k.push_back({kTextSection, numbers[i]});  // FUNC_KEY_DESC1..11
    for (std::string_view key : kLightKeys)
      k.push_back({kLightSection, key});
    // Reads the front of the same vector: index 0 is the key "1", index 19 the key "20". Such bare
    // numbers identify a text only together with kModeSection.
    for (std::size_t i = 0; i < 20; ++i)
      k.push_back({kModeSection, numbers[i]});  // modes 1..20
    return k;
  }();
  // Statics are destroyed in the reverse order of their completion. NumberNames finished its
  // vector while this one was being built, so the strings outlive the views.
  return keys;
}

}  // namespace korvel
