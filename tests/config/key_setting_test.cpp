// The key-setting dialog's rules that need no window: native scan codes, the record a choice
// builds, the macro list reconciliation on store, key capture and the macro editor's model.
#include "config/key_setting.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "config/keys.h"
#include "config/macro_editing.h"
#include "config/native_keys.h"

namespace korvel {
namespace {

// Every key of the key list (key index 0..105): its code, its Linux evdev code and what
// Windows reports as the native scan code (set-1 code, extended flag as 0x100). X11 and
// Wayland report evdev + 8. Break is Pause with Ctrl held on Linux.
struct NativeRow {
  uint16_t code;
  // Stored without the X11 offset; the test adds the 8.
  uint16_t evdev;
  uint16_t windows;
  // Pause and Break share evdev code 119, so this flag is what tells the two rows apart there.
  bool ctrl = false;
};
// The order matters: a row's place must equal the key index of its code, so a row inserted or
// moved shifts the ones after it and fails the test.
constexpr NativeRow kKeyList[] = {
    {0x1E, 30, 0x1E},          {0x30, 48, 0x30},    {0x2E, 46, 0x2E},
    {0x20, 32, 0x20},          {0x12, 18, 0x12},    {0x21, 33, 0x21},
    {0x22, 34, 0x22},          {0x23, 35, 0x23},    {0x17, 23, 0x17},
    {0x24, 36, 0x24},          {0x25, 37, 0x25},    {0x26, 38, 0x26},
    {0x32, 50, 0x32},          {0x31, 49, 0x31},    {0x18, 24, 0x18},
    {0x19, 25, 0x19},          {0x10, 16, 0x10},    {0x13, 19, 0x13},
    {0x1F, 31, 0x1F},          {0x14, 20, 0x14},    {0x16, 22, 0x16},
    {0x2F, 47, 0x2F},          {0x11, 17, 0x11},    {0x2D, 45, 0x2D},
    {0x15, 21, 0x15},          {0x2C, 44, 0x2C},  // A..Z
    {0x02, 2, 0x02},           {0x03, 3, 0x03},     {0x04, 4, 0x04},
    {0x05, 5, 0x05},           {0x06, 6, 0x06},     {0x07, 7, 0x07},
    {0x08, 8, 0x08},           {0x09, 9, 0x09},     {0x0A, 10, 0x0A},
    {0x0B, 11, 0x0B},  // 1..0
    {0x1C, 28, 0x1C},          {0x01, 1, 0x01},     {0x0E, 14, 0x0E},
    {0x0F, 15, 0x0F},          {0x39, 57, 0x39},    {0x0C, 12, 0x0C},
    {0x0D, 13, 0x0D},          {0x1A, 26, 0x1A},    {0x1B, 27, 0x1B},
    {0x2B, 43, 0x2B},          {0x27, 39, 0x27},    {0x28, 40, 0x28},
    {0x29, 41, 0x29},          {0x33, 51, 0x33},    {0x34, 52, 0x34},
    {0x35, 53, 0x35},          {0x3B, 59, 0x3B},    {0x3C, 60, 0x3C},
    {0x3D, 61, 0x3D},          {0x3E, 62, 0x3E},    {0x3F, 63, 0x3F},
    {0x40, 64, 0x40},          {0x41, 65, 0x41},    {0x42, 66, 0x42},
    {0x43, 67, 0x43},          {0x44, 68, 0x44},    {0x57, 87, 0x57},
    {0x58, 88, 0x58},           // F1..F12
    {0x137, 99, 0x137},         // Print Screen
    {0x045, 119, 0x045},        // Pause
    {0x146, 119, 0x146, true},  // Break
    {0x152, 110, 0x152},       {0x153, 111, 0x153}, {0x147, 102, 0x147},
    {0x14F, 107, 0x14F},       {0x149, 104, 0x149}, {0x151, 109, 0x151},
    {0x148, 103, 0x148},       {0x150, 108, 0x150}, {0x14B, 105, 0x14B},
    {0x14D, 106, 0x14D},                                                 // navigation
    {0x046, 70, 0x046},        {0x03A, 58, 0x03A},  {0x145, 69, 0x145},  // Scroll, Caps, Num Lock
    {0x135, 98, 0x135},        {0x037, 55, 0x037},  {0x04A, 74, 0x04A},
    {0x04E, 78, 0x04E},        {0x11C, 96, 0x11C},  {0x04F, 79, 0x04F},
    {0x050, 80, 0x050},        {0x051, 81, 0x051},  {0x04B, 75, 0x04B},
    {0x04C, 76, 0x04C},        {0x04D, 77, 0x04D},  {0x047, 71, 0x047},
    {0x048, 72, 0x048},        {0x049, 73, 0x049},  {0x052, 82, 0x052},
    {0x053, 83, 0x053},   // keypad
    {0x056, 86, 0x056},   // K45
    {0x15D, 127, 0x15D},  // App (Menu)
    {0x01D, 29, 0x01D},        {0x02A, 42, 0x02A},  {0x038, 56, 0x038},
    {0x15B, 125, 0x15B},       {0x11D, 97, 0x11D},  {0x036, 54, 0x036},
    {0x138, 100, 0x138},       {0x15C, 126, 0x15C},
};

TEST(NativeKeys, EveryKeyOfTheKeyListOnBothSystems) {
  // A missing or extra row stops the test here, before the loop compares indexes that would be
  // off.
  ASSERT_EQ(std::size(kKeyList), static_cast<std::size_t>(kListedKeys));
  for (std::size_t i = 0; i < std::size(kKeyList); ++i) {
    const NativeRow& k = kKeyList[i];
    SCOPED_TRACE("key index " + std::to_string(i));
    EXPECT_EQ(KeyIndexOf(k.code), i);
    EXPECT_EQ(KeyCodeOfNativeKey(NativeKeySystem::kXkb, k.evdev + 8u, 0, k.ctrl), k.code);
    EXPECT_EQ(KeyCodeOfNativeKey(NativeKeySystem::kWindows, k.windows, 0, k.ctrl), k.code);
  }
  // The three the issue names by number.
  EXPECT_EQ(KeyCodeOfNativeKey(NativeKeySystem::kXkb, 125 + 8), 347);
  EXPECT_EQ(KeyCodeOfNativeKey(NativeKeySystem::kXkb, 126 + 8), 348);
  EXPECT_EQ(KeyCodeOfNativeKey(NativeKeySystem::kXkb, 127 + 8), 349);
  EXPECT_EQ(KeyCodeOfNativeKey(NativeKeySystem::kXkb, 99 + 8), 311);
  // Multimedia keys convert to their codes (the dialog lets them pass), unknown codes to 0.
  EXPECT_TRUE(IsMediaCode(KeyCodeOfNativeKey(NativeKeySystem::kXkb, 113 + 8)));  // mute
  EXPECT_TRUE(IsMediaCode(KeyCodeOfNativeKey(NativeKeySystem::kXkb, 164 + 8)));  // play
  EXPECT_EQ(KeyCodeOfNativeKey(NativeKeySystem::kXkb, 0), 0);
  // Evdev codes start at 8 in this numbering, so 0 and 7 would fall below zero when the offset is
  // taken off.
  EXPECT_EQ(KeyCodeOfNativeKey(NativeKeySystem::kXkb, 7), 0);
  // This code lies inside the table's range but has no key; 400 below lies past the listed ones.
  EXPECT_EQ(KeyCodeOfNativeKey(NativeKeySystem::kXkb, 84 + 8), 0);
  EXPECT_EQ(KeyCodeOfNativeKey(NativeKeySystem::kXkb, 400), 0);
  // Windows: keys made up by software have scan code 0: the virtual key decides.
  EXPECT_EQ(KeyCodeOfNativeKey(NativeKeySystem::kWindows, 0, 0x5B), 0x15B);
  // The virtual key for Shift does not say which side, and the left one is taken.
  EXPECT_EQ(KeyCodeOfNativeKey(NativeKeySystem::kWindows, 0, 0x10), 0x2A);
  // A scan code that is nonzero but unknown also falls back to the virtual key, here the letter A.
  EXPECT_EQ(KeyCodeOfNativeKey(NativeKeySystem::kWindows, 0x1FF, 0x41), 0x1E);
  EXPECT_EQ(KeyCodeOfNativeKey(NativeKeySystem::kWindows, 0, 0), 0);
}

// Serves as key code and as row, which are the same number for this key. Extended keys differ:
// Right Ctrl has code 0x11D and row 0x9D.
constexpr int kKeyA = 0x1E;

TEST(KeySetting, BuildsTheRecordOfEachPage) {
  // The 77 and 5 are there to be dropped: a kept launch record comes back with its type alone.
  KeyFunction launch{KF_LAUNCH, 0, 77, 5, 0};
  // For a type the dialog does not know, the second and third fields survive and the last two are
  // cleared.
  KeyFunction odd{42, 9, 0x1234, 3, 1};
  // A choice for `row` on `page`, then `set` changes what the case needs.
  auto choice = [](int row, int page, const std::function<void(KeySettingChoice&)>& set = {}) {
    KeySettingChoice c;
    c.row = row;
    c.page = page;
    // An empty function tests as false, so a case without a setter keeps the defaults of the
    // choice.
    if (set) set(c);
    return c;
  };
  // The second field of the expected record depends on the type: a macro puts its cycle count
  // there, even on a G key, while the function and default records of G keys carry the G id.
  // Assigning a key to itself, capturing nothing or choosing no macro gives the default record.
  const struct {
    const char* what;
    KeySettingChoice choice;
    KeyFunction expected;
  } cases[] = {
      {"captured key",
       choice(kKeyA, 2, [](auto& c) { c.captured = 0x30; }),
       {KF_KEY, 0, 0x30, 0, 0}},
      {"Left Win", choice(kKeyA, 2, [](auto& c) { c.captured = 347; }), {KF_KEY, 0, 347, 0, 0}},
      {"the key itself", choice(kKeyA, 2, [](auto& c) { c.captured = kKeyA; }), {}},
      {"Right Ctrl to itself", choice(0x9D, 2, [](auto& c) { c.captured = 0x11D; }), {}},
      {"nothing captured", choice(kKeyA, 2), {}},
      {"mouse",
       choice(kKeyA, 2,
              [](auto& c) {
                c.mouse = true;
                // Index 4 of the mouse list becomes 0x162, wheel down.
                c.mouseIndex = 4;
              }),
       {KF_KEY, 0, 0x162, 0, 0}},
      {"mouse ignores the capture",
       choice(kKeyA, 2,
              [](auto& c) {
                c.mouse = true;
                // The mouse index stays at its default, which gives 0x171; the captured 0x30 must
                // not show up in the result.
                c.captured = 0x30;
              }),
       {KF_KEY, 0, 0x171, 0, 0}},
      {"macro",
       choice(kKeyA, 4,
              [](auto& c) {
                c.macroId = 7;
                c.cycles = 3;
              }),
       {KF_MACRO, 3, 7, 0, 0}},
      {"macro on G1 of bank B: the cycles, clamped",
       choice(265, 4,
              [](auto& c) {
                c.macroId = 2;
                // 300 is cut to 255, and the count takes the place where this row's G id would be.
                c.cycles = 300;
              }),
       {KF_MACRO, 255, 2, 0, 0}},
      {"no macro", choice(kKeyA, 4), {}},
      {"media", choice(kKeyA, 7, [](auto& c) { c.mediaIndex = 17; }), {KF_MEDIA, 0, 17, 0, 0}},
      {"media index the list cannot show, kept",
       choice(kKeyA, 7,
              [](auto& c) {
                // The media index is left unset, so the value of the record the dialog was opened
                // with is written back.
                c.opened = {KF_MEDIA, 0, 40, 0, 0};
              }),
       {KF_MEDIA, 0, 40, 0, 0}},
      {"function on G9 of bank A",
       choice(264, 8, [](auto& c) { c.functionIndex = 10; }),
       {KF_DEVICE_FUNCTION, 0x309, 10, 0, 0}},
      {"cleared G3 of bank B", choice(267, 0), {KF_DEFAULT, 0x1303, 0, 0, 0}},
      {"kept launch",
       choice(kKeyA, 3, [&](auto& c) { c.opened = launch; }),
       {KF_LAUNCH, 0, 0, 0, 0}},
      {"kept text", choice(kKeyA, 6), {KF_TEXT, 0, 0, 0, 0}},
      {"kept stop macro", choice(kKeyA, 5), {KF_STOP_MACRO, 0, 0, 0, 0}},
      {"unknown type", choice(kKeyA, 42, [&](auto& c) { c.opened = odd; }), {42, 9, 0x1234, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BuildKeySetting(c.choice), c.expected);
  }
  // Macro and device function records open on the page with their own number; the types in the
  // loop below, unknown ones included, open on page 2.
  EXPECT_EQ(PageShownFor(KF_MACRO), 4);
  EXPECT_EQ(PageShownFor(KF_DEVICE_FUNCTION), 8);
  for (uint16_t type : {0, 1, 2, 3, 5, 6, 9, 0xFFFF})
    EXPECT_EQ(PageShownFor(type), 2) << type;
}

TEST(KeySetting, CycleCountIsClamped) {
  // Zero and negative counts rise to 1, so a macro plays at least once; the upper end is 255.
  EXPECT_EQ(ClampCycles(0), 1);
  EXPECT_EQ(ClampCycles(-5), 1);
  EXPECT_EQ(ClampCycles(1), 1);
  EXPECT_EQ(ClampCycles(255), 255);
  EXPECT_EQ(ClampCycles(300), 255);
}

TEST(KeySetting, StoreReconcilesTheKeysWithTheEditedMacroList) {
  ConfigStore store;
  Configuration c = EmptyConfiguration();
  // The ids matter more than the names: the edited list below keeps 1, drops 2 and brings in 3.
  c.macros = {NewMacroRecord(u"one", 1), NewMacroRecord(u"two", 2)};
  for (MacroRecord& m : c.macros)
    m.newFlag = 0;
  c.At(0, 0x10) = {KF_MACRO, 1, 2, 0, 0};    // plays "two", which is deleted below
  c.At(1, 0x11) = {KF_MACRO, 1, 1, 0, 0};    // plays "one", which stays
  c.At(2, 0x12) = {KF_MACRO, 1, 0, 0, 0};    // id 0: takes the first macro
  c.At(2, 0x13) = {KF_MACRO, 1, 3, 0, 0};    // id 3: given to a new macro below
  // Launch is a string record, so replacing it with a macro must also release the string set
  // below.
  c.At(0, kKeyA) = {KF_LAUNCH, 0, 0, 9, 0};  // the edited record, with a string
  c.SetString(RecordIndex(0, kKeyA), u"/usr/bin/true");
  store.Install(std::move(c));

  MacroList edited = {NewMacroRecord(u"one", 1), NewMacroRecord(u"new", 3)};
  // Only "new" keeps its flag. The flag is what shows that older records with id 3 meant another
  // macro and must not start playing this one.
  edited[0].newFlag = 0;
  // The two 7s are leftovers that storing must clear, as the expected record shows.
  StoreKeySetting(store, 0, kKeyA, {KF_MACRO, 4, 3, 7, 7}, edited);

  std::lock_guard lock(store.configLock());
  const Configuration& w = store.working();
  EXPECT_EQ(w.At(0, 0x10).type, KF_DEFAULT);
  EXPECT_EQ(w.At(1, 0x11), (KeyFunction{KF_MACRO, 1, 1, 0, 0}));
  // Id 0 is replaced by the id of the first macro in the edited list, which is 1.
  EXPECT_EQ(w.At(2, 0x12), (KeyFunction{KF_MACRO, 1, 1, 0, 0}));
  EXPECT_EQ(w.At(2, 0x13).type, KF_DEFAULT);
  // The edited record is written after the reconciliation: it plays the new macro.
  EXPECT_EQ(w.At(0, kKeyA), (KeyFunction{KF_MACRO, 4, 3, 0, 0}));
  // The size and the total both return to 0, so the string is gone and no longer counted.
  EXPECT_EQ(w.stringSizes[RecordIndex(0, kKeyA)], 0u);
  EXPECT_EQ(w.stringTotal, 0u);
  ASSERT_EQ(w.macros.size(), 2u);
  // Storing clears the flag, so at the next store this macro counts as an existing one and keeps
  // its keys.
  EXPECT_EQ(w.macros[1].newFlag, 0);
  EXPECT_TRUE(MacroInUse(w.keys, 1));
  // The one key that played id 2 went back to its default, and deleting the macro left no other
  // reference.
  EXPECT_FALSE(MacroInUse(w.keys, 2));
}

TEST(KeySetting, StoreWithoutAnEditedListLeavesTheOtherRecords) {
  ConfigStore store;
  Configuration c = EmptyConfiguration();
  c.At(0, 0x10) = {KF_MACRO, 1, 9, 0, 0};  // dangling, but the list was not edited
  store.Install(std::move(c));
  // Passing no list skips the reconciliation. An empty list would be something else: an edit that
  // deleted the macros.
  StoreKeySetting(store, 1, kKeyA, {KF_KEY, 0, 0x30, 0, 0}, std::nullopt);
  EXPECT_EQ(store.Record(0, 0x10).type, KF_MACRO);
  EXPECT_EQ(store.Record(1, kKeyA), (KeyFunction{KF_KEY, 0, 0x30, 0, 0}));
}

TEST(KeySetting, CaptureTakesPressesOnceAndLetsMediaKeysPass) {
  using A = CaptureAction;
  EXPECT_EQ(ClassifyCapture(0x1E, true, false, true), A::kCapture);
  EXPECT_EQ(ClassifyCapture(0x1E, true, true, true), A::kSwallow);  // auto-repeat
  EXPECT_EQ(ClassifyCapture(0x1E, false, false, true), A::kSwallow);
  EXPECT_EQ(ClassifyCapture(0x137, false, false, true), A::kCapture);  // Print Screen release
  EXPECT_EQ(ClassifyCapture(0x1E, true, false, false), A::kSwallow);   // "MOU" checked
  // The Win and Menu keys are captured whatever the check boxes say.
  for (uint16_t code : {0x15B, 0x15C, 0x15D}) {
    EXPECT_EQ(ClassifyCapture(code, true, false, false), A::kCapture) << code;
    EXPECT_EQ(ClassifyCapture(code, false, false, false), A::kSwallow) << code;
  }
  EXPECT_EQ(ClassifyCapture(0x120, true, false, true), A::kPass);  // mute
  EXPECT_EQ(ClassifyCapture(0, true, false, true), A::kPass);
}

TEST(MacroEditing, AddRenameAndDeleteNameMacros) {
  const std::u16string p = u"Macro ";
  // One editor is shared by the steps below, so each starts from the names the earlier ones left
  // and their order cannot change.
  MacroEditor e;
  struct Step {
    const char* what;
    std::function<std::u16string()> run;
    std::u16string expected;
  };
  // The automatic number moves on and does not return to gaps: after two adds an emptied name
  // becomes "Macro 3", although "Macro 2" is free by then. While typing, an empty or duplicate
  // name is refused and the old one stays; when typing is done, it is replaced by the next
  // automatic name.
  const Step steps[] = {
      {"first add", [&] { return e.At(e.Add(p)).Name(); }, u"Macro 1"},
      {"second add", [&] { return e.At(e.Add(p)).Name(); }, u"Macro 2"},
      {"rename", [&] { return e.Rename(1, u"Jump", p, false); }, u"Jump"},
      {"duplicate while typing keeps the name", [&] { return e.Rename(1, u"Macro 1", p, false); },
       u"Jump"},
      {"prefix of a longer name", [&] { return e.Rename(1, u"Macro 12", p, false); }, u"Macro 12"},
      {"empty while typing", [&] { return e.Rename(1, u"", p, false); }, u"Macro 12"},
      {"empty when done: next automatic name", [&] { return e.Rename(1, u"", p, true); },
       u"Macro 3"},
      {"duplicate when done", [&] { return e.Rename(0, u"Macro 3", p, true); }, u"Macro 4"},
      {"add skips taken names",
       [&] {
         // This takes the number that is due next, so the add that follows has to skip 5 and use
         // 6.
         e.Rename(0, u"Macro 5", p, true);
         return e.At(e.Add(p)).Name();
       },
       u"Macro 6"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // The step runs here, not when the table is built, so the edits happen in table order.
    EXPECT_EQ(s.run(), s.expected);
  }
  // Ids: the smallest free one; new macros carry the new-macro flag.
  EXPECT_EQ(e.At(0).id, 1);
  // At this point the three macros have ids 1, 2 and 3 in list order.
  EXPECT_EQ(e.At(2).id, 3);
  EXPECT_EQ(e.At(2).newFlag, 1);
  EXPECT_EQ(e.At(2).repeat, 1);
  e.Remove(0);
  // Removing the first macro freed id 1. The new one goes to the end of the list and still gets
  // that id, so ids do not follow positions.
  EXPECT_EQ(e.At(e.Add(p)).id, 1);

  // The number starts again with an empty list; typing into an empty list creates a macro.
  while (e.count() > 0)
    e.Remove(0);
  EXPECT_EQ(e.At(e.Add(p)).Name(), u"Macro 1");
  e.Remove(0);
  // Index -1 stands for no selection; with an empty list the rename adds a macro and gives it the
  // typed name.
  EXPECT_EQ(e.Rename(-1, u"Typed", p, false), u"Typed");
  EXPECT_EQ(e.count(), 1);
  e.Remove(0);
  // With nothing typed the created macro takes an automatic name, even while typing is not done.
  EXPECT_EQ(e.Rename(-1, u"", p, false), u"Macro 1");

  // At most 100 macros.
  while (!e.full())
    ASSERT_GE(e.Add(p), 0);
  EXPECT_EQ(e.Add(p), -1);
  EXPECT_EQ(e.count(), 100);
  // 0 is never handed out as an id, so it can report that none is free.
  EXPECT_EQ(e.SmallestFreeId(), 0);

  // A long prefix still leaves room for the number.
  MacroEditor longNames;
  const std::u16string prefix(300, u'x');
  // If the name were cut after the number was added, both names would be the same run of x.
  EXPECT_NE(longNames.At(longNames.Add(prefix)).Name(), longNames.At(longNames.Add(prefix)).Name());
}

// The tests below work on this single macro, always at index 0.
MacroEditor OneMacro() {
  MacroEditor e;
  e.Add(u"M");
  return e;
}

std::vector<uint32_t> Delays(const MacroEditor& e) {
  std::vector<uint32_t> d;
  // Limited to the rows in use, because the action array also has unused places after the count.
  for (const MacroAction& a : e.At(0).UsedActions())
    d.push_back(a.delay);
  return d;
}

TEST(MacroEditing, InsertedDelaysBelongToTheGapBefore) {
  MacroEditor e = OneMacro();
  // The second argument is the row to insert after, with -1 for the end, and the result is the new
  // row. Nothing comes before a first row, so its 500 is dropped.
  EXPECT_EQ(e.InsertAction(0, -1, {500, 0x1E, kPress}), 0);  // a first row gets 0
  EXPECT_EQ(e.InsertAction(0, -1, {120, 0x1E, kRelease}), 1);
  EXPECT_EQ(e.InsertAction(0, -1, {80, 0x30, kPress}), 2);
  // A row stores the wait after it: inserting 120 sets row 0 and inserting 80 sets row 1, while
  // the last row stays at 0.
  EXPECT_EQ(Delays(e), (std::vector<uint32_t>{120, 80, 0}));
  // After row 0: row 0 takes the new delay, the new row the delay row 0 had.
  EXPECT_EQ(e.InsertAction(0, 0, {30, 0x2E, kPress}), 1);
  EXPECT_EQ(Delays(e), (std::vector<uint32_t>{30, 120, 80, 0}));
  EXPECT_EQ(e.At(0).actions[1].code, 0x2E);

  EXPECT_EQ(e.MoveAction(0, 3, 0), 0);
  EXPECT_EQ(e.At(0).actions[0].code, 0x30);
  // A target past the end is limited to the last row, here 3.
  EXPECT_EQ(e.MoveAction(0, 0, 99), 3);
  EXPECT_EQ(e.At(0).actions[3].code, 0x30);
  e.RemoveAction(0, 0);
  EXPECT_EQ(e.At(0).actionCount, 3);
  // The place freed at the end is cleared, so no old action remains behind the count.
  EXPECT_EQ(e.At(0).actions[3], MacroAction{});
  // Delays are limited to 40000 and rounded down to a multiple of ten, as 12345 becoming 12340
  // shows; the value actually stored is returned.
  EXPECT_EQ(e.SetActionDelay(0, 0, 40005), 40000u);
  EXPECT_EQ(e.SetActionDelay(0, 0, 12345), 12340u);
  EXPECT_EQ(e.At(0).actions[0].delay, 12340u);
  e.ClearActions(0);
  EXPECT_EQ(e.At(0).actionCount, 0);
}

TEST(MacroEditing, TheTwoThousandthActionIsTheLast) {
  MacroEditor e = OneMacro();
  // Fills all places but one.
  for (int i = 0; i < kMaxMacroActions - 1; ++i)
    ASSERT_GE(e.InsertAction(0, -1, {10, 0x1E, static_cast<uint16_t>(i % 2)}), 0);
  // An insertion in the middle also fits while one place is left, and returns the row after row 5.
  EXPECT_EQ(e.InsertAction(0, 5, {10, 0x30, kPress}), 6);  // the 2000th
  // A full macro refuses the action with -1 and, as the count below shows, stays as it was.
  EXPECT_EQ(e.InsertAction(0, -1, {10, 0x30, kPress}), -1);
  EXPECT_EQ(e.At(0).actionCount, kMaxMacroActions);
}

// Records a script of (code, press, autoRepeat, time) and inserts at the end.
std::vector<MacroAction> Record(bool delays,
                                std::initializer_list<std::tuple<uint16_t, bool, bool, int>> keys) {
  MacroEditor e = OneMacro();
  MacroRecorder r;
  // Recording starts at time 1000, so the script's times are absolute and not gaps.
  r.Start(1000, delays);
  for (const auto& [code, press, repeat, t] : keys) {
    const MacroRecorder::Result res = r.OnKey(code, press, repeat, static_cast<uint64_t>(t));
    // One key event can yield no action, as for an auto-repeat, or two, as for a Print Screen
    // release without a press.
    for (int i = 0; i < res.count; ++i)
      e.InsertAction(0, -1, res.actions[i]);
  }
  const auto used = e.At(0).UsedActions();
  // Copied out because the editor that holds the actions ends with this function.
  return {used.begin(), used.end()};
}

TEST(MacroEditing, RecordingWithAndWithoutDelays) {
  const auto withDelays = Record(true, {{0x2A, true, false, 1100},
                                        {0x1E, true, false, 1250},
                                        {0x1E, false, true, 1300},   // auto-repeat: a
                                        {0x1E, true, true, 1300},    // release and a press
                                        {0x1E, true, false, 1310},   // still held
                                        {0x120, true, false, 1320},  // mute: not recorded
                                        {0x1E, false, false, 1400},
                                        {0x2A, false, false, 99999}});
  EXPECT_EQ(
      withDelays,
      (std::vector<MacroAction>{
          {150, 0x2A, kPress}, {150, 0x1E, kPress}, {40000, 0x1E, kRelease}, {0, 0x2A, kRelease}}));
  // Delays are kept in the keyboard's 10 ms steps, as it stores them.
  const auto steps = Record(true, {{0x1E, true, false, 1137}, {0x1E, false, false, 1384}});
  EXPECT_EQ(steps, (std::vector<MacroAction>{{240, 0x1E, kPress}, {0, 0x1E, kRelease}}));
  const auto fixed = Record(false, {{0x1E, true, false, 1100}, {0x1E, false, false, 9000}});
  EXPECT_EQ(fixed, (std::vector<MacroAction>{{50, 0x1E, kPress}, {0, 0x1E, kRelease}}));
  // Print Screen reported only on release gets its press first.
  const auto print = Record(true, {{0x1E, true, false, 1010}, {0x137, false, false, 1500}});
  EXPECT_EQ(print, (std::vector<MacroAction>{
                       {2, 0x1E, kPress}, {490, 0x137, kPress}, {0, 0x137, kRelease}}));
  // Reported with both transitions, it is recorded as it comes.
  const auto both = Record(true, {{0x137, true, false, 1010}, {0x137, false, false, 1020}});
  EXPECT_EQ(both, (std::vector<MacroAction>{{10, 0x137, kPress}, {0, 0x137, kRelease}}));

  // The window system's time stamps tell a repeat it did not mark: a release held back and a
  // press of the same key and stamp.
  MacroRecorder stamped;
  stamped.Start(1000, true);
  std::vector<MacroAction> got;
  auto key = [&](uint16_t code, bool press, int t, uint64_t stamp) {
    const MacroRecorder::Result res =
        stamped.OnKey(code, press, false, static_cast<uint64_t>(t), stamp);
    got.insert(got.end(), res.actions, res.actions + res.count);
  };
  key(0x1E, true, 1100, 5100);
  key(0x1E, false, 1700, 5700);  // a repeat's release, unmarked: held back
  EXPECT_TRUE(stamped.holding());
  key(0x1E, true, 1700, 5700);  // ... and its press
  EXPECT_FALSE(stamped.holding());
  key(0x1E, false, 1800, 5800);  // the real release: recorded when the next key comes
  key(0x30, true, 1900, 5900);
  key(0x30, false, 2000, 6000);
  const MacroRecorder::Result flushed = stamped.Flush();
  got.insert(got.end(), flushed.actions, flushed.actions + flushed.count);
  key(0x2E, true, 2100, 6100);
  key(0x2E, false, 2150, 6150);
  const MacroRecorder::Result stopped = stamped.Stop();
  got.insert(got.end(), stopped.actions, stopped.actions + stopped.count);
  EXPECT_EQ(got, (std::vector<MacroAction>{{100, 0x1E, kPress},
                                           {700, 0x1E, kRelease},
                                           {100, 0x30, kPress},
                                           {100, 0x30, kRelease},
                                           {100, 0x2E, kPress},
                                           {50, 0x2E, kRelease}}));

  MacroRecorder idle;
  EXPECT_FALSE(idle.OnKey(0x1E, true, false, 0).taken);
  idle.Start(0, true);
  EXPECT_FALSE(idle.OnKey(0x120, true, false, 5).taken);
  EXPECT_TRUE(idle.OnKey(0x1E, true, true, 5).taken);
}

}  // namespace
}  // namespace korvel
