#include "config/macro.h"

#include <gtest/gtest.h>

#include "config/fake_texts.h"
#include "platform/utf.h"

namespace korvel {
namespace {

MacroRecord Macro(uint16_t id, std::u16string name, std::vector<MacroAction> actions,
                  uint8_t repeat = 1) {
  MacroRecord r = NewMacroRecord(name, id);
  r.newFlag = 0;
  r.repeat = repeat;
  r.actionCount = static_cast<uint16_t>(actions.size());
  std::copy(actions.begin(), actions.end(), r.actions.begin());
  return r;
}

// One macro "Ab", repeat 3: Right Shift press after 5 ms, left button release after 40000 ms,
// A press after 123 ms.
MacroList GoldenList() {
  return {Macro(7, u"Ab", {{5, 0x36, kPress}, {40000, 0x171, kRelease}, {123, 0x1E, kPress}}, 3)};
}

const std::vector<uint8_t> kGoldenArea = {
    0xAA, 0x55, 0x26, 0x00, 0x01, 0x00, 0x01, 0x00,  // signature, total 38, one macro, names
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // reserved
    0x12, 0x00,                                      // entry at 18
    0x03, 0x00, 0x03, 0x02,                          // 3 actions, repeat 3, name length 2
    0x00, 0xA0, 0x01, 0x20,                          // 0 ms, keyboard, press: modifier 0x20
    0xA0, 0x1F, 0x01, 0x01,                          // 4000 units, mouse, release: left button
    0x0C, 0xA0, 0x02, 0x04,                          // 12 units, keyboard, press: usage 04
    0x41, 0x00, 0x62, 0x00,                          // "Ab"
};

TEST(Macro, PacksTheGoldenArea) {
  const MacroList list = GoldenList();
  EXPECT_EQ(PackMacroArea(list, true), kGoldenArea);
  const MacroAreaSizes sizes = SizeMacroArea(list);
  EXPECT_EQ(sizes.full, 38u);
  EXPECT_EQ(sizes.compact, 34u);
}

TEST(Macro, UnpacksTheGoldenArea) {
  test::FakeTexts texts;
  const UnpackResult r = UnpackMacroArea(kGoldenArea, texts);
  EXPECT_EQ(r.status, UnpackStatus::kComplete);
  EXPECT_EQ(r.stoppedAt, kGoldenArea.size());
  ASSERT_EQ(r.macros.size(), 1u);
  const MacroRecord& m = r.macros[0];
  EXPECT_EQ(m.id, 1);  // ids are positions + 1
  EXPECT_EQ(m.repeat, 3);
  EXPECT_EQ(m.Name(), u"Ab");
  EXPECT_EQ(m.newFlag, 0);
  ASSERT_EQ(m.actionCount, 3);
  EXPECT_EQ(m.actions[0], (MacroAction{0, 0x36, kPress}));
  EXPECT_EQ(m.actions[1], (MacroAction{40000, 0x171, kRelease}));
  EXPECT_EQ(m.actions[2], (MacroAction{120, 0x1E, kPress}));
}

TEST(Macro, ANameIsReadWheneverItsLengthIsAboveZero) {
  // The golden area with its names flag 0 (or 2): the entry's name length still says "Ab".
  for (uint8_t flag : {0, 2}) {
    std::vector<uint8_t> area = kGoldenArea;
    area[6] = flag;
    test::FakeTexts texts;
    const UnpackResult r = UnpackMacroArea(area, texts);
    EXPECT_EQ(r.status, UnpackStatus::kComplete);
    ASSERT_EQ(r.macros.size(), 1u);
    EXPECT_EQ(r.macros[0].Name(), u"Ab") << int{flag};
  }
}

TEST(Macro, EmptyListIsASixteenByteArea) {
  test::FakeTexts texts;
  const std::vector<uint8_t> area = PackMacroArea({}, true);
  EXPECT_EQ(area, (std::vector<uint8_t>{0xAA, 0x55, 0x10, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const UnpackResult r = UnpackMacroArea(area, texts);
  EXPECT_EQ(r.status, UnpackStatus::kComplete);
  EXPECT_TRUE(r.macros.empty());
}

TEST(Macro, LongNamesAndCompactAreas) {
  test::FakeTexts texts;
  const std::u16string name(249, u'\x4E2D');
  MacroList list = {Macro(1, name, {{10, 0x1E, kPress}}), Macro(2, u"two", {}),
                    Macro(3, u"three", {{20, 0x1E, kRelease}})};
  const std::vector<uint8_t> full = PackMacroArea(list, true);
  EXPECT_EQ(full[16 + 6 + 3], 249);  // L of the first entry
  EXPECT_EQ(UnpackMacroArea(full, texts).macros[0].Name(), name);

  // Without names every L is 0 and the names are made from the prefix and the position.
  const std::vector<uint8_t> compact = PackMacroArea(list, false);
  EXPECT_EQ(compact.size(), SizeMacroArea(list).compact);
  const UnpackResult r = UnpackMacroArea(compact, texts);
  ASSERT_EQ(r.macros.size(), 3u);
  EXPECT_EQ(r.macros[0].Name(), u"Macro 1");
  EXPECT_EQ(r.macros[2].Name(), u"Macro 3");
  EXPECT_EQ(r.macros[2].actions[0], (MacroAction{20, 0x1E, kRelease}));
}

TEST(Macro, ActionPacking) {
  const struct {
    MacroAction action;
    std::array<uint8_t, 4> packed;
  } cases[] = {
      {{5, 0x36, kPress}, {0x00, 0xA0, 0x01, 0x20}},      // 5 ms rounds down to 0
      {{40000, 0x1E, kPress}, {0xA0, 0xAF, 0x02, 0x04}},  // 4000 units
      {{40001, 0x1E, kPress}, {0xA0, 0xAF, 0x02, 0x04}},  // 4000 units
      {{40950, 0x1E, kPress}, {0xFF, 0xAF, 0x02, 0x04}},  // 4095 units, the field's largest
      {{40959, 0x1E, kPress}, {0xFF, 0xAF, 0x02, 0x04}},  // rounds down to 4095 units
      {{90000, 0x1E, kPress}, {0xFF, 0xAF, 0x02, 0x04}},  // clamped to 40950 ms, no wrap
      {{0, 0x171, kRelease}, {0x00, 0x10, 0x01, 0x01}},   // left button release
      {{0, 0x162, 7}, {0x00, 0x90, 0x05, 0xFF}},          // odd direction counts as press
      {{0, 0x15F, kPress}, {0x00, 0xC0, 0x82, 0x00}},     // system: sleep
      {{0, 0x130, kPress}, {0x00, 0xA0, 0x02, 0xC0}},     // volume up as keyboard byte C0
      {{0, 0x064, kPress}, {0x00, 0x80, 0x00, 0x00}},     // F13: no usage, type 0
      {{0, 0x203, kPress}, {0x00, 0x80, 0x00, 0x00}},     // G key: no usage
  };
  for (const auto& c : cases)
    EXPECT_EQ(PackAction(c.action), c.packed) << c.action.code;

  // Unpacking accepts consumer usages (type 3) and maps unknown data to key 0.
  const std::array<uint8_t, 4> consumer = {0x00, 0xB0, 0xE9, 0x00};
  EXPECT_EQ(UnpackAction(consumer), (MacroAction{0, 0x130, kPress}));
  const std::array<uint8_t, 4> unknown = {0x00, 0x10, 0x07, 0x07};
  EXPECT_EQ(UnpackAction(unknown).code, 0);
  EXPECT_EQ(RoundMacroDelay(5), 0u);
  EXPECT_EQ(RoundMacroDelay(40009), 40000u);
  EXPECT_EQ(RoundMacroDelay(1234), 1230u);
}

TEST(Macro, UnpackingNeverTrustsTheArea) {
  test::FakeTexts texts;
  MacroList list = GoldenList();
  list.push_back(Macro(8, u"second", {{30, 0x1E, kPress}}));
  const std::vector<uint8_t> area = PackMacroArea(list, true);
  const std::size_t secondEntry = area[18] | area[19] << 8;
  // Every cut keeps exactly the entries that were read whole.
  for (std::size_t cut = 0; cut <= area.size(); ++cut) {
    const std::vector<uint8_t> part(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(cut));
    const UnpackResult r = UnpackMacroArea(part, texts);
    ASSERT_LE(r.stoppedAt, cut);
    std::size_t expected = 0;
    if (cut >= 20 && cut >= secondEntry) expected = 1;
    if (cut == area.size()) expected = 2;
    EXPECT_EQ(r.macros.size(), expected) << cut;
  }
  // Offsets that point outside, and counts far beyond the bytes.
  std::vector<uint8_t> bad = area;
  bad[18] = 0xFF;
  bad[19] = 0xFF;
  EXPECT_EQ(UnpackMacroArea(bad, texts).status, UnpackStatus::kTruncated);
  bad = area;
  bad[4] = 0xFF;
  bad[5] = 0xFF;
  EXPECT_EQ(UnpackMacroArea(bad, texts).status, UnpackStatus::kTruncated);
  bad = area;
  bad[0] = 0;
  EXPECT_EQ(UnpackMacroArea(bad, texts).status, UnpackStatus::kNoSignature);
}

TEST(Macro, RecordsKeepEveryByte) {
  MacroRecord r = Macro(42, u"x", {{1, 2, 3}});
  r.name[100] = u'z';  // after the terminator
  r.reserved501 = 9;
  r.reserved510 = 0xBEEF;
  r.playMode = 2;
  r.actions[1999] = {0xFFFFFFFF, 0xFFFF, 0xFFFF};  // beyond the count
  std::vector<uint8_t> bytes(kMacroRecordSize);
  WriteMacroRecord(r, std::span<uint8_t, kMacroRecordSize>(bytes.data(), kMacroRecordSize));
  EXPECT_EQ(bytes[0], 'x');
  EXPECT_EQ(bytes[500], 1);
  EXPECT_EQ(bytes[506], 42);
  EXPECT_EQ(bytes[508], 1);
  EXPECT_EQ(bytes[512], 1);
  EXPECT_EQ(bytes[516], 2);
  EXPECT_EQ(bytes[518], 3);
  EXPECT_EQ(
      ReadMacroRecord(std::span<const uint8_t, kMacroRecordSize>(bytes.data(), kMacroRecordSize)),
      r);
}

TEST(Macro, Lookups) {
  test::FakeTexts texts;
  const MacroList list = {Macro(4, u"a", {}), Macro(9, u"b", {}), Macro(2, u"c", {})};
  EXPECT_EQ(MacroPosition(list, 2), 2);
  EXPECT_EQ(MacroPosition(list, 5), 0);
  EXPECT_EQ(MacroIdAt(list, 1), 9);
  EXPECT_EQ(MacroIdAt(list, 3), 0);
  EXPECT_EQ(MacroNameForId(texts, list, 9), "b");
  EXPECT_EQ(MacroNameForId(texts, list, 9, true), "(none)");
  EXPECT_EQ(MacroNameForId(texts, list, 0), "(none)");
  EXPECT_EQ(MacroNameForId(texts, list, 77), "(none)");
}

}  // namespace
}  // namespace korvel
