/*
 * Pins the key tables to hand-written values and checks that lookups in opposite directions agree.
 * The key code is the hub: list index, table row, virtual key, device usage, entry bytes and text
 * id are each converted to or from it, so a wrong table row tends to show up as a failed round
 * trip. Lookups report a miss in their own way, such as 0 for a code, -1 for a row and nullopt for
 * a parsed id. The tests share no state and can run in any order.
 */
#include "config/keys.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "config/lighting_keys.h"

#include "config/fake_texts.h"

namespace korvel {
namespace {

TEST(Keys, DescriptionTableHasOneRowPerListedKey) {
  int filled = 0;
  for (const KeyDescription& d : KeyDescriptions())
    filled += d.filled() ? 1 : 0;
  // The id test below expects the same 157 plus the G keys, so adding a described key means
  // changing both numbers.
  EXPECT_EQ(filled, 157);

  // Every list position 0..105 names exactly one key, and that key's index leads back.
  std::set<uint16_t> codes;
  // The lookup back shows that index and code agree. The set shows that no two positions share a
  // code, since a duplicate would leave it smaller than kListedKeys.
  for (uint16_t i = 0; i < kListedKeys; ++i) {
    const uint16_t code = CodeOfKeyIndex(i);
    ASSERT_NE(code, 0) << i;
    EXPECT_EQ(KeyIndexOf(code), i) << std::hex << code;
    codes.insert(code);
  }
  EXPECT_EQ(codes.size(), static_cast<std::size_t>(kListedKeys));
  // The fake shift shares Right Shift's contents; the index finds the real one.
  EXPECT_EQ(CodeOfKeyIndex(103), 0x36);
  // Both 0x36 and 0x136 lead to position 103, but the way back gives only 0x36, so going from code
  // to index to code can change the code.
  EXPECT_EQ(KeyIndexOf(0x136), 103);
  // The departures keep their places in the list.
  EXPECT_EQ(KeyIndexOf(0x137), 64);
  EXPECT_EQ(KeyIndexOf(0x045), 65);
  EXPECT_EQ(KeyIndexOf(0x146), 66);
  EXPECT_EQ(KeyIndexOf(0x145), 79);
  EXPECT_EQ(KeyIndexOf(0x056), 96);
  // This result lies far above the list positions, so an index has to be compared with kListedKeys
  // before it is used as one.
  EXPECT_EQ(KeyIndexOf(0x064), 0x802D);
}

TEST(Keys, RowsAndCodes) {
  // Codes 0x1xx land on their low byte with bit 7 set: 0x145 gives 0x45 | 0x80 = 0xC5. G key codes
  // from 0x200 follow at row 256, so 0x211 gives 256 + 17 = 273.
  const struct {
    uint16_t code;
    int row;
  } cases[] = {{0x1E, 0x1E}, {0x45, 0x45}, {0x145, 0xC5}, {0x11D, 0x9D}, {0x15B, 0xDB},
               {0x200, 256}, {0x208, 264}, {0x209, 265},  {0x211, 273}};
  for (const auto& c : cases) {
    EXPECT_EQ(RowOfCode(c.code), c.row) << std::hex << c.code;
    EXPECT_EQ(CodeOfRow(c.row), c.code) << c.row;
  }
  // One past the last G key code, 0x211, so the upper bound of the range is checked exactly.
  EXPECT_EQ(RowOfCode(0x212), -1);
  EXPECT_EQ(RowOfCode(0xFFFF), -1);
  // Codes that share a row with a real key name nothing.
  EXPECT_EQ(DescriptionOf(0x19E), nullptr);
  EXPECT_EQ(DescriptionOf(0x9E), nullptr);
}

TEST(Keys, VirtualKeys) {
  // The side-neutral Shift, Ctrl and Alt virtual keys resolve to the left-hand keys.
  EXPECT_EQ(CodeOfVirtualKey(0x10), 0x2A);
  EXPECT_EQ(CodeOfVirtualKey(0x11), 0x1D);
  EXPECT_EQ(CodeOfVirtualKey(0x12), 0x38);
  EXPECT_EQ(CodeOfVirtualKey(0x2C), 0x137);
  EXPECT_EQ(CodeOfVirtualKey('A'), 0x1E);
  EXPECT_EQ(CodeOfVirtualKey(0x0D), 0x1C);  // Enter before Num Enter
  EXPECT_EQ(CodeOfVirtualKey(0xA1), 0x36);
  EXPECT_EQ(CodeOfVirtualKey(0x00), 0);
  EXPECT_EQ(CodeOfVirtualKey(0xFF), 0);
}

TEST(Keys, DeviceUsages) {
  EXPECT_EQ(DeviceUsageOf(0x1E).usageClass, UsageClass::kKeyboard);
  EXPECT_EQ(DeviceUsageOf(0x1E).byte, 0x04);
  EXPECT_EQ(DeviceUsageOf(0x15E).usageClass, UsageClass::kSystem);
  EXPECT_EQ(DeviceUsageOf(0x171).usageClass, UsageClass::kMouse);
  EXPECT_EQ(DeviceUsageOf(0x064).usageClass, UsageClass::kNone);
  EXPECT_EQ(DeviceUsageOf(0x203).usageClass, UsageClass::kNone);
  EXPECT_EQ(CodeOfDeviceUsage(UsageClass::kKeyboard, 0x48), 0x45);  // Pause before Break
  EXPECT_EQ(CodeOfDeviceUsage(UsageClass::kKeyboard, 0xE5), 0x36);
  EXPECT_EQ(CodeOfDeviceUsage(UsageClass::kKeyboard, 0x00), 0);
  // The usage class is part of the lookup: 0x04 is the A key in the keyboard class but matches
  // nothing here.
  EXPECT_EQ(CodeOfDeviceUsage(UsageClass::kSystem, 0x04), 0);
  EXPECT_EQ(CodeOfDeviceUsage(UsageClass::kConsumer, 0x00E9), 0x130);
  EXPECT_EQ(CodeOfDeviceUsage(UsageClass::kConsumer, 0x1234), 0);
  EXPECT_EQ(MediaIndexOfConsumerUsage(0x00E9), 6);
  // Each multimedia key's device byte leads back through the consumer table to its usage.
  for (int i = 0; i < kMediaKeys; ++i) {
    const MediaKey& m = MediaKeys()[i];
    EXPECT_EQ(CodeOfDeviceUsage(UsageClass::kConsumer, m.consumerUsage), m.code) << i;
  }
}

TEST(Keys, CodeOfEntry) {
  // The first byte picks the kind of entry and the rest is read accordingly. Under 0x02, a second
  // byte of 0x02 makes the third a keyboard usage (0x04 is A), while 0x01 or 0x07 makes it a
  // modifier mask (0x20 is Right Shift). Under 0x03 the last two bytes are a little-endian
  // consumer usage, so 8A 01 is 0x018A. Under 0x06 the third byte counts G keys from 1, so 0x12
  // gives 0x200 + 17 = 0x211.
  const struct {
    std::array<uint8_t, 3> entry;
    uint16_t code;
  } cases[] = {
      {{0x01, 0x01, 0x02}, 0x172}, {{0x01, 0x05, 0xFF}, 0x162}, {{0x01, 0x05, 0x02}, 0},
      {{0x02, 0x02, 0x04}, 0x1E},  {{0x02, 0x01, 0x20}, 0x36},  {{0x02, 0x07, 0x28}, 0x15B},
      {{0x02, 0x01, 0x00}, 0},     {{0x03, 0xE9, 0x00}, 0x130}, {{0x03, 0x8A, 0x01}, 0x16C},
      {{0x04, 0x82, 0x00}, 0x15F}, {{0x04, 0x82, 0x01}, 0},     {{0x06, 0xA2, 0x01}, 0x200},
      {{0x06, 0xA2, 0x12}, 0x211}, {{0x06, 0xA2, 0x13}, 0},     {{0x06, 0xA2, 0x00}, 0},
      {{0x05, 0x01, 0x00}, 0},     {{0x00, 0x00, 0x00}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CodeOfEntry(c.entry), c.code)
        << std::hex << int{c.entry[0]} << " " << int{c.entry[1]} << " " << int{c.entry[2]};
  }
}

TEST(Keys, Names) {
  test::FakeTexts texts;
  EXPECT_EQ(KeyName(texts, 0x1E), "A");
  EXPECT_EQ(KeyName(texts, 0x64), "Key(100)");   // F13 has no language key
  EXPECT_EQ(KeyName(texts, 0x19E), "Key(414)");  // no row
  texts.texts["IDS_KEYBOARD_B"] = "";            // an empty text counts as none
  EXPECT_EQ(KeyName(texts, 0x30), "Key(48)");
  EXPECT_EQ(KeyIndexName(texts, 103), "RShift");
  EXPECT_EQ(KeyIndexName(texts, 200), "");
  // A language file's format never reaches printf: only the first number is filled in.
  texts.texts["UNKNOWN_KEY"] = "%n%x!%%";
  // Code 0x64 is 100, which %x prints as 64. The %n is copied as plain text and %% becomes a
  // single percent sign.
  EXPECT_EQ(KeyName(texts, 0x64), "%n64!%");
}

TEST(Keys, KeyIdsAreUniqueAndRoundTrip) {
  std::set<std::string> seen;
  // Starts at 1 because 0 means no key. Codes without an id are skipped, and the size check after
  // the loop catches ids that went missing.
  for (uint16_t code = 1; code < kFirstGKeyCode + kGKeyCount; ++code) {
    const std::string id = KeyId(code);
    if (id.empty()) continue;
    EXPECT_TRUE(seen.insert(id).second) << id;
    EXPECT_EQ(CodeOfKeyId(id), code) << id;
  }
  EXPECT_EQ(seen.size(), 157u + kGKeyCount);
  EXPECT_EQ(CodeOfKeyId("num 7"), 0x47);
  EXPECT_EQ(CodeOfKeyId("G2B"), 0x20A);
  EXPECT_EQ(CodeOfKeyId("0x1e"), 0x1E);
  EXPECT_EQ(CodeOfKeyId("0x10000"), std::nullopt);
  EXPECT_EQ(CodeOfKeyId("nope"), std::nullopt);
}

// One vocabulary: every alias names one key, no alias shadows a canonical name, and the
// lighting list's short names mean the key they light.
TEST(Keys, AliasesNameOneKeyEach) {
  // Filled completely before any alias is looked at, because an alias may clash with the canonical
  // name of a key that has a higher code.
  std::map<std::string, uint16_t> folded;
  for (uint16_t code = 1; code < kFirstGKeyCode + kGKeyCount; ++code) {
    const std::string id = KeyId(code);
    if (id.empty()) continue;
    EXPECT_TRUE(folded.emplace(FoldKeyName(id), code).second) << id;
  }
  for (uint16_t code = 1; code < kFirstGKeyCode + kGKeyCount; ++code) {
    for (const std::string& alias : KeyAliasesOf(code)) {
      // The alias is looked up as it stands, so KeyAliasesOf must return names already in folded
      // form.
      EXPECT_EQ(folded.count(alias), 0u) << alias << " shadows a canonical name";
      EXPECT_EQ(CodeOfKeyId(alias), code) << alias;
    }
  }
  for (const LightingKey& key : ListKeys())
    EXPECT_EQ(CodeOfKeyId(key.name), key.code) << key.name;
  const std::pair<const char*, uint16_t> cases[] = {
      {"LCtrl", 0x1D}, {"left ctrl", 0x1D}, {"LEFT_CTRL", 0x1D}, {"Minus", 0x0C},
      {"-", 0x0C},     {"Kp1", 0x4F},       {"Num 1", 0x4F},     {"numpad 1", 0x4F},
      {"NUM1", 0x4F},  {"KpEnter", 0x11C},  {"Escape", 0x01},    {"pgdn", 0x151},
      {"Win", 0x15B},  {"g3a", 0x202}};
  for (const auto& [name, code] : cases)
    EXPECT_EQ(CodeOfKeyId(name), code) << name;
  EXPECT_EQ(CodeOfKeyId("kp10"), std::nullopt);
  EXPECT_EQ(CodeOfKeyId("  "), std::nullopt);
}

TEST(Keys, KeyboardKeyOrderHoldsTheKeysOfTheList) {
  std::set<uint16_t> order(KeyboardKeyOrder().begin(), KeyboardKeyOrder().end());
  EXPECT_EQ(order.size(), static_cast<std::size_t>(kKeyboardKeys));
  for (uint16_t code : order)
    EXPECT_LT(KeyIndexOf(code), kListedKeys) << std::hex << code;
  // Break still has list position 66, so being in the list does not imply being in this order.
  EXPECT_EQ(order.count(0x146), 0u);  // Break is not a key of its own
}

TEST(Keys, Modifiers) {
  EXPECT_EQ(CodeOfModifierMask(0x00), 0);
  // 0x28 holds two bits, 0x20 for Right Shift and 0x08 for Left Win, and the Win key is the one
  // returned.
  EXPECT_EQ(CodeOfModifierMask(0x28), 0x15B);
  EXPECT_EQ(CodeOfModifierMask(0x80), 0x15C);
  EXPECT_EQ(ModifierBitOf(0x138), 0x40);
  EXPECT_EQ(ModifierBitOf(0x1E), 0);
}

}  // namespace
}  // namespace korvel
