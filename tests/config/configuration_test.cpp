#include "config/configuration.h"

#include <gtest/gtest.h>

#include "config/fake_texts.h"
#include "config/keys.h"
#include "device/default_key_table.h"
#include "sim/virtual_keyboard.h"

namespace korvel {
namespace {

// A small default table: a few keys at known positions, the rest empty.
DeviceKeyTable SmallDefaults() {
  // The braces zero the table, so a position that is not put below holds 0, 0, 0.
  DeviceKeyTable t{};
  auto put = [&t](std::size_t i, uint8_t a, uint8_t b, uint8_t c) {
    t[3 * i] = a;
    t[3 * i + 1] = b;
    t[3 * i + 2] = c;
  };
  put(0, 0x02, 0x02, 0x04);  // A
  put(1, 0x02, 0x01, 0x20);  // Right Shift
  put(2, 0x06, 0xA2, 0x01);  // G1 of bank A
  put(3, 0x06, 0xA2, 0x0A);  // G1 of bank B
  // Position 4 starts at byte 12, the offset the decoding test overwrites.
  put(4, 0x02, 0x02, 0x05);  // B
  put(5, 0x05, 0x00, 0x00);  // no key
  return t;
}

std::array<uint8_t, 3> Entry(const DeviceKeyTable& t, std::size_t i) {
  return {t[3 * i], t[3 * i + 1], t[3 * i + 2]};
}

// Ids run from 1 and positions from 0, so id 3 is found at position 2.
MacroList ThreeMacros() {
  return {NewMacroRecord(u"one", 1), NewMacroRecord(u"two", 2), NewMacroRecord(u"three", 3)};
}

TEST(KeyTables, EncodesEachKindOfRecord) {
  const DeviceKeyTable defaults = SmallDefaults();
  const MacroList macros = ThreeMacros();
  // The encoder asks this callback for the list position of a macro id. It holds the list by
  // reference, so the list has to outlive it.
  auto position = [&macros](uint16_t id) { return MacroPosition(macros, id); };
  // Each record goes to key B, whose factory entry is 02 02 05; a result equal to that means the
  // factory output was kept. Id 44 is not in the list and encodes as position 0, the same entry
  // the first macro would get. Media values come out low byte first: mail, usage 0x018A, becomes
  // 8A 01.
  const struct {
    KeyFunction record;
    std::array<uint8_t, 3> entry;
  } cases[] = {
      {{KF_DEFAULT, 0, 0, 0, 0}, {0x02, 0x02, 0x05}},
      {{KF_KEY, 0, 0x1E, 0, 0}, {0x02, 0x02, 0x04}},   // key A
      {{KF_KEY, 0, 0x36, 0, 0}, {0x02, 0x01, 0x20}},   // Right Shift
      {{KF_KEY, 0, 0x15B, 0, 0}, {0x02, 0x01, 0x08}},  // Left Win
      {{KF_KEY, 0, 0x162, 0, 0}, {0x01, 0x05, 0xFF}},  // wheel down
      {{KF_KEY, 0, 0x172, 0, 0}, {0x01, 0x01, 0x02}},  // right button
      {{KF_KEY, 0, 0x15E, 0, 0}, {0x02, 0x02, 0x00}},  // power: no keyboard usage
      {{KF_KEY, 0, 0x170, 0, 0}, {0x02, 0x02, 0x00}},  // pointer-only function
      {{KF_MEDIA, 0, 17, 0, 0}, {0x03, 0x8A, 0x01}},   // mail
      {{KF_MEDIA, 0, 18, 0, 0}, {0x00, 0x00, 0x00}},   // no such media key
      {{KF_MACRO, 5, 3, 0, 0}, {0x05, 0x01, 0x02}},    // third macro of the list
      {{KF_MACRO, 0, 44, 0, 0}, {0x05, 0x01, 0x00}},   // a macro that is gone
      {{KF_STOP_MACRO, 0, 0, 0, 0}, {0x05, 0x02, 0x00}},
      {{KF_DEVICE_FUNCTION, 0, 7, 0, 0}, {0x05, 0x05, 0x07}},
      {{KF_DEVICE_FUNCTION, 0, 0x10C, 0, 0}, {0x05, 0x05, 0x0C}},  // from a file: low byte
      {{KF_DISABLED, 0, 0, 0, 0}, {0x00, 0x00, 0x00}},
      {{KF_TEXT, 0, 0, 0, 0}, {0x00, 0x00, 0x00}},    // text blocks send nothing
      {{KF_LAUNCH, 0, 0, 0, 0}, {0x02, 0x02, 0x05}},  // launch keeps the factory output
      {{9, 0, 0, 0, 0}, {0x02, 0x02, 0x05}},          // unknown types too
  };
  for (const auto& c : cases) {
    // Records left at zero encode as the factory entries, which lets the checks below compare
    // untouched keys with the defaults.
    KeyFunctionTable keys{};
    keys[RecordIndex(1, RowOfCode(0x30))] = c.record;  // key B of profile 1
    const DeviceKeyTable out = EncodeDeviceTable(keys, 1, defaults, position);
    EXPECT_EQ(Entry(out, 4), c.entry) << c.record.type << " " << c.record.value;
    EXPECT_EQ(Entry(out, 0), Entry(defaults, 0));
    // Position 5 belongs to no key, so no record can describe it and its bytes must pass through.
    EXPECT_EQ(Entry(out, 5), Entry(defaults, 5));
  }
}

TEST(KeyTables, DecodesWhatTheKeyboardHolds) {
  const DeviceKeyTable defaults = SmallDefaults();
  // Decoding compares with the factory entry first: 02 02 05 is key B's own, so it gives
  // KF_DEFAULT and not a key record. A macro's id is its position plus 1, without a list to
  // consult. Modifier byte 0x0C has two bits set, and the lower one, Left Alt, is taken. An
  // unknown wheel value still gives KF_KEY, with value 0, while the other unknown entries here
  // give KF_DISABLED.
  const struct {
    std::array<uint8_t, 3> entry;
    KeyFunction record;
  } cases[] = {
      {{0x02, 0x02, 0x05}, {KF_DEFAULT, 0, 0, 0, 0}},
      {{0x05, 0x01, 0x02}, {KF_MACRO, 0, 3, 0, 0}},
      {{0x05, 0x02, 0x07}, {KF_STOP_MACRO, 0, 0, 0, 0}},
      {{0x05, 0x05, 0x04}, {KF_DEVICE_FUNCTION, 0, 4, 0, 0}},
      {{0x05, 0x09, 0x04}, {KF_DISABLED, 0, 0, 0, 0}},
      {{0x03, 0xE9, 0x00}, {KF_MEDIA, 0, 6, 0, 0}},
      {{0x03, 0x34, 0x12}, {KF_DISABLED, 0, 0, 0, 0}},
      {{0x01, 0x01, 0x04}, {KF_KEY, 0, 0x173, 0, 0}},
      {{0x01, 0x05, 0x07}, {KF_KEY, 0, 0, 0, 0}},
      {{0x02, 0x02, 0x04}, {KF_KEY, 0, 0x1E, 0, 0}},
      {{0x02, 0x02, 0xFE}, {KF_DISABLED, 0, 0, 0, 0}},
      {{0x02, 0x02, 0x00}, {KF_DISABLED, 0, 0, 0, 0}},
      {{0x02, 0x01, 0x0C}, {KF_KEY, 0, 0x38, 0, 0}},
      {{0x02, 0x03, 0x01}, {KF_DISABLED, 0, 0, 0, 0}},
      {{0x00, 0x00, 0x00}, {KF_DISABLED, 0, 0, 0, 0}},
      {{0x04, 0x81, 0x00}, {KF_DISABLED, 0, 0, 0, 0}},
      {{0x06, 0xA2, 0x03}, {KF_DISABLED, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    DeviceKeyTable table = defaults;
    // 12 is position 4 times three bytes, the place of key B.
    std::copy(c.entry.begin(), c.entry.end(), table.begin() + 12);
    KeyFunctionTable keys{};
    keys[RecordIndex(2, 0x30)].type = KF_KEY;  // whatever was there goes
    DecodeDeviceTable(keys, 2, table, defaults);
    EXPECT_EQ(keys[RecordIndex(2, RowOfCode(0x30))], c.record)
        << std::hex << int{c.entry[0]} << " " << int{c.entry[1]} << " " << int{c.entry[2]};
    // The table started at zero, so this id was written by the decoding itself.
    EXPECT_EQ(keys[RecordIndex(2, kGKeyRowB)].aux, 0x1301);
  }
  // G keys decode into their rows.
  DeviceKeyTable table = defaults;
  // Bytes 6 to 8 are position 2. Once overwritten, the entry no longer says which G key it belongs
  // to.
  table[6] = 0x05, table[7] = 0x02, table[8] = 0x00;  // G1A: stop macro
  KeyFunctionTable keys{};
  DecodeDeviceTable(keys, 0, table, defaults);
  // The G id stays in the record's second field even when the key is no longer on its default.
  EXPECT_EQ(keys[RecordIndex(0, kGKeyRowA)], (KeyFunction{KF_STOP_MACRO, 0x301, 0, 0, 0}));
}

TEST(KeyTables, DefaultTablesRoundTrip) {
  for (const KeyTable& defaults : {BuiltInDefaultKeyTable(), sim::SimDefaultKeyTable()}) {
    KeyFunctionTable keys{};
    // A leftover record shows that decoding also resets rows which already hold something.
    keys[5].type = KF_KEY;
    DecodeDeviceTable(keys, 0, defaults, defaults);
    for (int row = 0; row < kRowsPerSlot; ++row)
      EXPECT_EQ(keys[RecordIndex(0, row)].type, KF_DEFAULT) << row;
    // With each record on its default no macro position is asked for, so an empty callback is
    // enough.
    EXPECT_EQ(EncodeDeviceTable(keys, 0, defaults, {}), defaults);
  }
}

TEST(KeyTables, EncodeThenDecodeKeepsTheAssignments) {
  const DeviceKeyTable defaults = sim::SimDefaultKeyTable();
  const MacroList macros = ThreeMacros();
  KeyFunctionTable keys{};
  // Decoding fills in the G ids, so the expected slot needs them too, or the comparison of all
  // rows would fail.
  ResetSlot(keys, 1);
  keys[RecordIndex(1, RowOfCode(0x1E))] = {KF_KEY, 0, 0x30, 0, 0};
  keys[RecordIndex(1, RowOfCode(0x11D))] = {KF_KEY, 0, 0x171, 0, 0};
  // The cycle count must be 0 here: the entry has no room for it, so any other value would be lost
  // on the way back.
  keys[RecordIndex(1, RowOfCode(0x02))] = {KF_MACRO, 0, 2, 0, 0};
  keys[RecordIndex(1, RowOfCode(0x45))] = {KF_MEDIA, 0, 4, 0, 0};
  // G keys are counted from 0 across both banks of nine: 12 is 9 + 3, the fourth key of bank B.
  keys[RecordIndex(1, kGKeyRowB + 3)] = {KF_DEVICE_FUNCTION, GKeyId(12), 10, 0, 0};
  keys[RecordIndex(1, RowOfCode(0x3A))] = {KF_DISABLED, 0, 0, 0, 0};
  const DeviceKeyTable table = EncodeDeviceTable(
      keys, 1, defaults, [&macros](uint16_t id) { return MacroPosition(macros, id); });
  KeyFunctionTable decoded{};
  DecodeDeviceTable(decoded, 1, table, defaults);
  for (int row = 0; row < kRowsPerSlot; ++row)
    EXPECT_EQ(decoded[RecordIndex(1, row)], keys[RecordIndex(1, row)]) << row;
}

// Given what the keyboard holds, an entry goes back byte for byte while its key keeps the
// record it was read as, and where the position has no key; macro entries follow their macro.
TEST(KeyTables, EntriesGoBackAsHeldWhileTheirRecordIsUnchanged) {
  const DeviceKeyTable defaults = SmallDefaults();
  DeviceKeyTable table = defaults;
  auto put = [&table](std::size_t i, std::array<uint8_t, 3> e) {
    std::copy(e.begin(), e.end(), table.begin() + 3 * i);
  };
  put(0, {0x06, 0xA2, 0x03});  // A acts as G3: no record says that
  put(1, {0x05, 0x01, 0x00});  // Right Shift plays the first macro
  put(4, {0x02, 0x02, 0xE1});  // B sends Left Shift in its usage form
  put(5, {0x05, 0x05, 0x01});  // a position without a key
  KeyFunctionTable keys{};
  DecodeDeviceTable(keys, 1, table, defaults);
  const HeldKeyTable held = HoldKeyTable(keys, 1, table, defaults);
  // The first macro is now the third of the list.
  const MacroList macros = {NewMacroRecord(u"x", 7), NewMacroRecord(u"y", 8),
                            NewMacroRecord(u"one", 1)};
  auto position = [&macros](uint16_t id) { return MacroPosition(macros, id); };

  DeviceKeyTable expected = table;
  expected[5] = 0x02;
  EXPECT_EQ(EncodeDeviceTable(keys, 1, defaults, position, &held), expected);

  keys[RecordIndex(1, RowOfCode(0x1E))] = {KF_KEY, 0, 0x30, 0, 0};  // A now sends B
  keys[RecordIndex(1, RowOfCode(0x30))] = KeyFunction{};            // B back to its own
  const DeviceKeyTable changed = EncodeDeviceTable(keys, 1, defaults, position, &held);
  EXPECT_EQ(Entry(changed, 0), (std::array<uint8_t, 3>{0x02, 0x02, 0x05}));
  EXPECT_EQ(Entry(changed, 4), Entry(defaults, 4));
  EXPECT_EQ(Entry(changed, 5), (std::array<uint8_t, 3>{0x05, 0x05, 0x01}));
}

TEST(KeyTables, ResetsKeepTheGIds) {
  KeyFunctionTable keys{};
  // Fields that start out nonzero show which ones a reset really touches.
  for (auto& k : keys)
    k = {KF_KEY, 1, 2, 3, 4};
  ResetSlot(keys, 3);
  EXPECT_EQ(keys[RecordIndex(3, 0)], KeyFunction{});
  EXPECT_EQ(keys[RecordIndex(3, kGKeyRowA)].aux, 0x301);
  // Offset 8 is the ninth and last G key of the bank, hence the 9 in 0x1309.
  EXPECT_EQ(keys[RecordIndex(3, kGKeyRowB + 8)].aux, 0x1309);
  EXPECT_EQ(keys[RecordIndex(2, 0)].type, KF_KEY);

  // Visible keys of bank B: the 105 keys and rows 265..273 go, bank A and other rows stay.
  for (auto& k : keys)
    k = {KF_KEY, 1, 2, 3, 4};
  ResetVisibleKeys(keys, 0, 1);
  EXPECT_TRUE(keys[RecordIndex(0, RowOfCode(0x11D))].IsZero());
  EXPECT_TRUE(keys[RecordIndex(0, kGKeyRowB)].IsZero());
  EXPECT_EQ(keys[RecordIndex(0, kGKeyRowA)].type, KF_KEY);
  EXPECT_EQ(keys[RecordIndex(0, RowOfCode(0x146))].type, KF_KEY);  // Break is not on the map
  EXPECT_EQ(keys[RecordIndex(1, 0x1E)].type, KF_KEY);
}

TEST(KeyTables, Captions) {
  test::FakeTexts texts;
  const MacroList macros = ThreeMacros();
  // Text keys count from 1 while record values count from 0: media 17 reads MEDIA_MAIL_18 and
  // function 2 reads FUNC_KEY_DESC3. A macro id missing from the list leaves the name empty but
  // still counts as assigned.
  const struct {
    KeyFunction record;
    std::string text;
    bool assigned;
  } cases[] = {
      {{KF_DEFAULT, 0, 0, 0, 0}, "A", false},
      {{KF_KEY, 0, 0x36, 0, 0}, "A [key(RShift)", true},
      {{KF_MACRO, 0, 2, 0, 0}, "A [macro(two)", true},
      {{KF_MACRO, 0, 9, 0, 0}, "A [macro()", true},
      {{KF_MEDIA, 0, 17, 0, 0}, "A [media(Mail)", true},
      {{KF_DEVICE_FUNCTION, 0, 2, 0, 0}, "A [function(Lights)", true},
      {{KF_DISABLED, 0, 0, 0, 0}, "A [", true},
  };
  for (const auto& c : cases) {
    const Caption caption = DescribeKey(texts, 0x1E, c.record, macros);
    EXPECT_EQ(caption.text, c.text);
    EXPECT_EQ(caption.assigned, c.assigned);
  }
  // The id is one of bank B, yet the caption carries no bank.
  EXPECT_EQ(DescribeGKey(texts, 1, {KF_DEFAULT, 0x1301, 0, 0, 0}, macros).text, "G1");
}

TEST(Captions, TooltipNamesTheKeyWithItsShiftedSymbolAndWhatItDoes) {
  test::FakeTexts texts;
  texts.texts["IDS_KEYBOARD_PER"] = ".";
  texts.texts["KEY_PROMPT_OWN"] = "own";
  const MacroList macros = ThreeMacros();
  // The key's name equals the first symbol of the legend ".>", so the second symbol is added after
  // it.
  EXPECT_EQ(DescribeKeyTooltip(texts, 0x34, ".>", {KF_DEFAULT, 0, 0, 0, 0}, macros).text,
            ". > [own");
  const Caption assigned = DescribeKeyTooltip(texts, 0x34, ".>", {KF_MACRO, 0, 2, 0, 0}, macros);
  EXPECT_EQ(assigned.text, ". > [macro(two)");
  EXPECT_TRUE(assigned.assigned);
  // A name longer than the legend's first symbol stays as it is.
  EXPECT_EQ(DescribeKeyTooltip(texts, 0x1E, "A", {KF_KEY, 0, 0x36, 0, 0}, macros).text,
            "A [key(RShift)");
}

TEST(ConfigStore, AppliedCopyKeepsOnlyTheStringsOfStringRecords) {
  ConfigStore store;
  {
    // The inner scope releases this lock before the copy is made.
    std::lock_guard lock(store.configLock());
    Configuration& w = store.working();
    w.At(0, 5).type = KF_LAUNCH;
    w.SetString(RecordIndex(0, 5), u"/bin/true");
    w.SetString(RecordIndex(0, 6), u"stale");  // its record is not a string record
    w.macros = ThreeMacros();
  }
  store.MakeAppliedCopy();
  std::lock_guard lock(store.appliedLock());
  EXPECT_EQ(store.applied().strings[RecordIndex(0, 5)], u"/bin/true");
  EXPECT_EQ(store.applied().stringSizes[RecordIndex(0, 6)], 0u);
  // Nine characters and a terminator at two bytes each make 20, so the total counts bytes and
  // leaves the stale string out.
  EXPECT_EQ(store.applied().stringTotal, 20u);
  EXPECT_EQ(store.AppliedMacroPosition(3, false), 2);
}

}  // namespace
}  // namespace korvel
