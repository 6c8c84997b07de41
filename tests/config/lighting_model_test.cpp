// The lighting model: mode list, block fields, the bytes each change writes, per-key chunks.
#include <gtest/gtest.h>

#include <set>

#include "config/keys.h"
#include "config/lighting_keys.h"
#include "config/lighting_model.h"

namespace korvel {
namespace {

using Patches = std::vector<BlockPatch>;

TEST(LightingModes, ListSkipsEmptySlotsAndKeepsOrder) {
  LightingState s;
  std::array<uint8_t, 32> bytes{};
  bytes[0] = 1;
  bytes[1] = 2;
  bytes[2] = 20;
  s.SetModes(bytes);
  ASSERT_EQ(s.listMap.size(), 3u);
  EXPECT_EQ(s.ModeAt(0), 1);
  EXPECT_EQ(s.ModeAt(1), 2);
  EXPECT_EQ(s.ModeAt(2), 20);
  EXPECT_EQ(s.ModeAt(3), -1);
  EXPECT_EQ(s.ListPositionOf(20), 2);
  EXPECT_EQ(s.ListPositionOf(5), -1);

  // Zeros between modes are empty slots, not the end of the list.
  bytes = {};
  bytes[3] = 7;
  bytes[31] = 4;
  // A second call replaces the list instead of adding to it, which is why mode 20 is no longer
  // supported below.
  s.SetModes(bytes);
  ASSERT_EQ(s.listMap.size(), 2u);
  EXPECT_EQ(s.ModeAt(0), 7);
  EXPECT_EQ(s.ModeAt(1), 4);
  EXPECT_TRUE(s.Supports(4));
  EXPECT_FALSE(s.Supports(20));
}

TEST(LightingModes, ListTextsComeFromTheModeSection) {
  class Texts : public TextSource {
   public:
    std::string Text(std::string_view section, std::string_view key) const override {
      if (section == "MODE" && key == "2") return "Breathing";
      if (section == "MODE" && key == "20") return "Custom";
      return "#Error";
    }
  } texts;
  LightingState s;
  // The input may be shorter than 32 bytes. Mode 7 has no text here but keeps its entry, so text
  // positions still match list positions.
  s.SetModes(std::vector<uint8_t>{2, 0, 20, 7});
  EXPECT_EQ(ModeListTexts(s, texts), (std::vector<std::string>{"Breathing", "Custom", "#Error"}));
}

TEST(LightingBlockFields, ReadWithTheirRules) {
  LightingState s;
  // A reference into the state's own memory: later writes through b change the stored block, but
  // the decoded fields stay as they were until TakeCurrentBlock reads it again.
  LightingBlock& b = s.memory[1];
  // In order: mode, brightness, speed, direction, multicolour flag, then red, green and blue. The
  // flag is 9 to show that values other than 1 also count as on.
  const uint8_t head[] = {7, 3, 1, 255, 9, 10, 20, 30};
  std::copy(std::begin(head), std::end(head), b.bytes.begin());
  b[15] = 7;  // report-rate index above 3
  b[17] = 2;
  b[18] = 1;
  b[19] = 1;
  b[25] = 1, b[26] = 2, b[27] = 3, b[28] = 0;
  // Byte 33 is the rainbow flag after the third colour, as byte 28 is for the second. Here 8 reads
  // as on and 0 as off.
  b[30] = 4, b[31] = 5, b[32] = 6, b[33] = 8;
  s.SetProfile(1);
  EXPECT_EQ(s.mode, 7);
  EXPECT_EQ(s.brightness, 3);
  EXPECT_EQ(s.speed, 1);
  EXPECT_EQ(s.direction, 255);
  EXPECT_TRUE(s.multicolour);
  EXPECT_EQ(s.colour, (Rgb{10, 20, 30}));
  EXPECT_EQ(s.reportRate, 3);
  EXPECT_EQ(s.colourChoice, 2);
  EXPECT_TRUE(s.variant7);
  EXPECT_EQ(s.trigger, 1);
  EXPECT_EQ(s.secondColour, (Rgb{1, 2, 3}));
  EXPECT_FALSE(s.secondRainbow);
  EXPECT_EQ(s.thirdColour, (Rgb{4, 5, 6}));
  EXPECT_TRUE(s.thirdRainbow);

  // Bytes 18 and 19 other than 0/1 leave the flags alone; byte 18 counts only in mode 7.
  b[18] = 0;
  b[19] = 2;
  b[0] = 6;
  // Trigger stays 1 because 2 is not a valid value for byte 19, and variant7 stays true because
  // byte 18 is ignored in mode 6.
  s.TakeCurrentBlock();
  EXPECT_TRUE(s.variant7);
  EXPECT_EQ(s.trigger, 1);
  b[0] = 7;
  b[18] = 5;
  s.TakeCurrentBlock();
  EXPECT_TRUE(s.variant7);
  b[18] = 0;
  b[19] = 0;
  s.TakeCurrentBlock();
  EXPECT_FALSE(s.variant7);
  EXPECT_EQ(s.trigger, 0);
}

TEST(LightingWrites, ChoosingAModeWritesItsBytes) {
  struct Case {
    int mode;
    bool multicolour;
    Patches expected;
  };
  // Modes 1, 5 and 14 also write the current multicolour flag to byte 4, while the other modes
  // that write anything send only byte 0. Modes 0, 19 and 21 produce no patch, yet the state still
  // moves to them.
  const Case cases[] = {
      {4, true, {{0, {4}}}},
      {5, true, {{0, {5}}, {4, {1}}}},
      {5, false, {{0, {5}}, {4, {0}}}},
      {1, true, {{0, {1}}, {4, {1}}}},
      {14, false, {{0, {14}}, {4, {0}}}},
      {6, true, {{0, {6}}}},
      {10, true, {{0, {10}}}},
      {17, true, {{0, {17}}}},
      {20, true, {{0, {20}}}},
      {19, true, {}},
      {0, true, {}},
      {21, true, {}},
  };
  for (const Case& c : cases) {
    LightingState s;
    s.multicolour = c.multicolour;
    const LightingWrite w = s.SelectMode(c.mode);
    EXPECT_EQ(w.patches, c.expected) << "mode " << c.mode;
    EXPECT_EQ(s.mode, c.mode);
  }
}

TEST(LightingWrites, SlidersWriteOnlyChanges) {
  LightingState s;
  s.brightness = 2;
  s.speed = 1;
  EXPECT_TRUE(s.SetBrightness(2).empty());
  EXPECT_EQ(s.SetBrightness(4).patches, (Patches{{1, {4}}}));
  // The speed slider's position 1 is the speed value 3.
  EXPECT_EQ(s.SetSpeed(LightingState::SpeedOfSliderPosition(1)).patches, (Patches{{2, {3}}}));
  EXPECT_TRUE(s.SetSpeed(3).empty());
  // Direction, colour choice and report rate are written even when unchanged.
  EXPECT_EQ(s.SetDirection(0).patches, (Patches{{3, {0}}}));
  EXPECT_EQ(s.SetDirection(0).patches, (Patches{{3, {0}}}));
  EXPECT_EQ(s.SetColourChoice(3).patches, (Patches{{17, {3}}}));
  EXPECT_EQ(s.SetReportRate(2).patches, (Patches{{15, {2}}}));
  // The setter updates the local copy of the block as well as returning the patch, so the two stay
  // in step.
  EXPECT_EQ(s.memory[0][15], 2);
}

TEST(LightingWrites, ColourAndMulticolour) {
  LightingState s;
  s.multicolour = true;
  // One patch covers the flag and the colour: byte 4 becomes 0 to turn multicolour off, and bytes
  // 5 to 7 take the new red, green and blue.
  EXPECT_EQ(s.ChooseColour({0x12, 0x34, 0x56}).patches, (Patches{{4, {0, 0x12, 0x34, 0x56}}}));
  EXPECT_FALSE(s.multicolour);
  EXPECT_EQ(s.ToggleMulticolour(false).patches, (Patches{{4, {1}}}));
  EXPECT_FALSE(s.variant7);
  EXPECT_EQ(s.ToggleMulticolour(true).patches, (Patches{{4, {0}}}));
  EXPECT_TRUE(s.variant7);  // the second group's picture also flips it, unwritten
}

TEST(LightingWrites, DefaultsWrite35BytesAndKeepTheRest) {
  LightingState s;
  s.profile = 2;
  // A filler that differs from all the default bytes, so any byte past the first 35 that gets
  // overwritten is noticed.
  s.memory[2].bytes.fill(0xAB);
  const LightingWrite w = s.RestoreDefaultFields();
  ASSERT_EQ(w.patches.size(), 1u);
  EXPECT_EQ(w.patches[0].offset, 0);
  const std::vector<uint8_t> expected = {1, 4, 2, 0, 255, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0,   0, 0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(w.patches[0].bytes, expected);
  for (std::size_t i = 35; i < 42; ++i)
    EXPECT_EQ(s.memory[2][i], 0xAB) << i;
  EXPECT_EQ(s.brightness, 4);
  EXPECT_EQ(s.speed, 2);
  EXPECT_EQ(s.colour, (Rgb{0, 255, 0}));
  EXPECT_TRUE(s.multicolour && s.secondRainbow && s.thirdRainbow && s.variant7);
}

TEST(PerKeyColours, WholeTableIsEightChunksWithAZeroTail) {
  LightingState s;
  // Values run from 1 to 251 and are never 0, so table data cannot be mistaken for the zero tail.
  // The pattern's length is not a multiple of the 54-byte chunk, so neighbouring chunks differ.
  for (std::size_t i = 0; i < lighting::kPerKeyTableSize; ++i)
    s.perKey[1][i] = static_cast<uint8_t>(i % 251 + 1);
  const PerKeyWrite w = s.WholeTable(1);
  ASSERT_EQ(w.chunks.size(), 8u);
  EXPECT_EQ(w.profile, 1);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(w.chunks[static_cast<std::size_t>(i)].firstKey, 18 * i);
    EXPECT_EQ(w.chunks[static_cast<std::size_t>(i)].rgb.size(), 54u);
  }
  // The seventh chunk ends with key 125 (the G keys); the eighth lies past the table.
  EXPECT_EQ(w.chunks[6].rgb[53], s.perKey[1][377]);
  EXPECT_EQ(w.chunks[0].rgb[0], s.perKey[1][0]);
  EXPECT_EQ(w.chunks[7].rgb, std::vector<uint8_t>(54, 0));
}

TEST(PerKeyColours, PaintAndBaseColourFollowers) {
  LightingState s;
  s.profile = 0;
  s.base = {10, 10, 10};
  s.brush = {200, 0, 0};
  const int q = MatrixOfKeyName("Q");
  const int w = MatrixOfKeyName("W");

  // Tool 0 paints with the brush and stops the key following the base colour. Tool 1, used further
  // down, gives the key the base colour and makes it follow later changes.
  s.tool = 0;
  PerKeyWrite paint = s.PaintKey(q);
  ASSERT_EQ(paint.chunks.size(), 1u);
  EXPECT_EQ(paint.chunks[0].firstKey, q);
  EXPECT_EQ(paint.chunks[0].rgb, (std::vector<uint8_t>{200, 0, 0}));
  EXPECT_EQ(s.follow[0][static_cast<std::size_t>(q)], 0);

  s.tool = 1;
  s.PaintKey(w);
  s.PaintKey(kGKeyMatrix);
  s.PaintKey(kFnMatrix);
  EXPECT_EQ(s.KeyColour(0, w), (Rgb{10, 10, 10}));

  std::vector<int> recoloured;
  EXPECT_TRUE(s.SetBaseColour({10, 10, 10}, &recoloured).empty());
  // Only three keys change, but the write carries the whole table in eight chunks. The recoloured
  // list names just the keys that need redrawing, and q is absent because it was painted with the
  // brush.
  const PerKeyWrite all = s.SetBaseColour({0, 0, 99}, &recoloured);
  EXPECT_EQ(all.chunks.size(), 8u);
  EXPECT_EQ(std::set<int>(recoloured.begin(), recoloured.end()),
            (std::set<int>{w, kGKeyMatrix, kFnMatrix}));
  EXPECT_EQ(s.KeyColour(0, w), (Rgb{0, 0, 99}));
  EXPECT_EQ(s.KeyColour(0, q), (Rgb{200, 0, 0}));
  EXPECT_EQ(s.KeyColour(0, kGKeyMatrix), (Rgb{0, 0, 99}));

  // After a report from the keyboard, following means "has the base colour".
  s.SetKey(1, q, {0, 0, 99}, false);
  // The flags are rebuilt from colours alone, in other profiles too: q matches the base {0, 0, 99}
  // in profile 1 and so follows, but is still {200, 0, 0} in profile 0 and does not.
  s.RecomputeFollowFlags();
  EXPECT_EQ(s.follow[1][static_cast<std::size_t>(q)], 1);
  EXPECT_EQ(s.follow[0][static_cast<std::size_t>(q)], 0);
}

TEST(LightingKeys, TableIsConsistent) {
  std::set<int> matrices;
  for (const LightingKey& key : ListKeys()) {
    EXPECT_LT(key.matrix, 126);
    // Fn and the G keys have colour slots but are kept out of the list, so code that walks
    // ListKeys has to handle them separately.
    EXPECT_NE(key.matrix, kFnMatrix);
    EXPECT_NE(key.matrix, kGKeyMatrix);
    matrices.insert(key.matrix);
    EXPECT_EQ(MatrixOfControl(key.controlId), key.matrix);
    EXPECT_EQ(MatrixOfKeyName(key.name), key.matrix) << key.name;
  }
  EXPECT_EQ(matrices.size(), 105u);
  EXPECT_EQ(MatrixOfControl(1174), 110);
  EXPECT_EQ(MatrixOfControl(1003), 125);
  // Several controls can share slot 125, so a matrix position does not identify a single control.
  EXPECT_EQ(MatrixOfControl(1143), 125);
  EXPECT_EQ(MatrixOfControl(1016), -1);  // D1 has no colour slot
  // 0 is a valid position, so a failed lookup has to be tested against -1 and not against zero.
  EXPECT_EQ(MatrixOfKeyName("esc"), 0);
  EXPECT_EQ(MatrixOfKeyName("g7"), 125);
  EXPECT_EQ(MatrixOfKeyName("G"), 68);  // the letter, not the G keys
  EXPECT_EQ(MatrixOfKeyName("nosuchkey"), -1);
  // The stable key ids of the key tables name the same keys.
  EXPECT_EQ(MatrixOfKeyName("Num 7"), MatrixOfKeyName("Kp7"));
  EXPECT_EQ(MatrixOfKeyName("g3b"), 125);
  EXPECT_EQ(MatrixOfKeyName("0x1E"), MatrixOfKeyName("A"));
  for (const LightingKey& key : ListKeys())
    EXPECT_EQ(MatrixOfKeyName(KeyId(key.code)), key.matrix) << key.name;
}

}  // namespace
}  // namespace korvel
