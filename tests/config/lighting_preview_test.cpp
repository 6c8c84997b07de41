// The lighting preview: tables, each mode's motion, ripple geometry, determinism.
#include <gtest/gtest.h>

#include <set>

#include "config/lighting_keys.h"
#include "config/lighting_preview.h"

namespace korvel {
namespace {

using preview::HueWheel;
using preview::KeyOfControl;

PreviewInput Input(int mode, bool multicolour, uint8_t direction = 255, Rgb colour = {0, 0, 255}) {
  PreviewInput in;
  in.mode = mode;
  in.multicolour = multicolour;
  in.direction = direction;
  in.colour = colour;
  return in;
}

Rgb ColourOf(const LightingPreview& p, int controlId) {
  return p.Frame()[static_cast<std::size_t>(KeyOfControl(controlId))].colour;
}

bool LitKey(const LightingPreview& p, int controlId) {
  return p.Frame()[static_cast<std::size_t>(KeyOfControl(controlId))].lit;
}

TEST(PreviewTables, HandWrittenEntries) {
  const auto& wheel = HueWheel();
  EXPECT_EQ(wheel[0], (Rgb{255, 1, 0}));
  EXPECT_EQ(wheel[31], (Rgb{255, 255, 0}));
  EXPECT_EQ(wheel[32], (Rgb{248, 255, 0}));
  EXPECT_EQ(wheel[95], (Rgb{0, 255, 255}));
  EXPECT_EQ(wheel[131], (Rgb{7, 0, 255}));
  EXPECT_EQ(wheel[191], (Rgb{255, 0, 0}));
  EXPECT_EQ(preview::RandomHue(192), wheel[0]);
  EXPECT_EQ(preview::RandomHue(254), wheel[62]);

  const auto& wave = preview::Wave();
  EXPECT_EQ(wave[0], 22);
  EXPECT_EQ(wave[47], 255);
  EXPECT_EQ(wave[48], 255);
  EXPECT_EQ(wave[95], 22);
  const auto& breath = preview::Breath();
  EXPECT_EQ(breath[0], 3);
  EXPECT_EQ(breath[15], 20);
  EXPECT_EQ(breath[16], 22);
  EXPECT_EQ(breath[63], 255);
  EXPECT_EQ(breath[64], 255);
  EXPECT_EQ(breath[127], 3);
  const auto& pulse = preview::Pulse();
  EXPECT_EQ(pulse[16], 255);
  EXPECT_EQ(pulse[17], 248);
  EXPECT_EQ(pulse[63], 22);
  EXPECT_EQ(pulse[64], 20);
  EXPECT_EQ(pulse[80], 0);
  EXPECT_EQ(pulse[191], 0);
  EXPECT_EQ(preview::AtLevel({255, 100, 7}, 128), (Rgb{128, 50, 3}));
}

TEST(PreviewTables, GridAndRingsCoverTheKeys) {
  std::set<int> onGrid;
  for (int c = 0; c < kGridColumns; ++c) {
    for (int r = 0; r < kGridRows; ++r) {
      if (preview::GridKey(c, r) >= 0) onGrid.insert(preview::GridKey(c, r));
    }
  }
  std::set<int> inRings;
  for (const auto& ring : preview::Rings()) {
    for (int key : ring)
      EXPECT_TRUE(inRings.insert(key).second) << "key in two rings: " << key;
  }
  // Every key but Right Win, plus Fn.
  EXPECT_EQ(onGrid.size(), 105u);
  EXPECT_EQ(inRings, onGrid);
  EXPECT_EQ(onGrid.count(KeyOfControl(1087)), 0u);
  EXPECT_EQ(onGrid.count(kPreviewFnKey), 1u);
  EXPECT_EQ(preview::GridKey(11, 2), KeyOfControl(1053));
  EXPECT_EQ(preview::GridKey(-1, 0), -1);
  EXPECT_EQ(preview::ControlIdOf(kPreviewFnKey), 1174);
}

TEST(Preview, Mode4CyclesTheWheelIn96Ticks) {
  LightingPreview p;
  std::vector<Rgb> seen;
  for (int t = 0; t < 97; ++t) {
    p.Tick(Input(4, false));
    seen.push_back(ColourOf(p, 1058));
    EXPECT_EQ(ColourOf(p, 1087), seen.back());  // every key, Right Win included
  }
  EXPECT_EQ(seen[96], seen[0]);
  std::set<int> distinct;
  for (int t = 0; t < 96; ++t) {
    for (int h = 0; h < kHueCount; ++h) {
      if (HueWheel()[static_cast<std::size_t>(h)] == seen[static_cast<std::size_t>(t)])
        distinct.insert(h);
    }
  }
  EXPECT_EQ(distinct.size(), 96u);
}

TEST(Preview, Mode6RingsAndSingleColour) {
  LightingPreview p;
  p.Tick(Input(6, true));
  EXPECT_EQ(ColourOf(p, 1052), HueWheel()[131]);  // ring 1
  EXPECT_EQ(ColourOf(p, 1107), HueWheel()[10]);   // ring 12
  EXPECT_EQ(ColourOf(p, 1038), HueWheel()[120]);  // ring 2
  p.Tick(Input(6, false, 255, {1, 2, 3}));
  for (const KeyLight& k : p.Frame()) {
    EXPECT_TRUE(k.lit);
    EXPECT_EQ(k.colour, (Rgb{1, 2, 3}));
  }
}

TEST(Preview, Mode11KeyCyclesIn64Ticks) {
  LightingPreview p;
  std::vector<Rgb> seen;
  for (int t = 0; t < 130; ++t) {
    p.Tick(Input(11, false));
    seen.push_back(ColourOf(p, 1093));  // the first key of the sweep order
  }
  EXPECT_EQ(seen[0], HueWheel()[36]);  // seeded at 33, one step of 3
  for (int t = 0; t < 64; ++t)
    EXPECT_EQ(seen[static_cast<std::size_t>(t)], seen[static_cast<std::size_t>(t + 64)]);
  for (int t = 1; t < 64; ++t)
    EXPECT_NE(seen[0], seen[static_cast<std::size_t>(t)]) << t;
}

// Mode 1 travels right to left in the first direction and left to right in the second: what
// a column shows now, its neighbour showed one tick before.
TEST(Preview, Mode1DirectionReversesTheTravel) {
  for (bool multi : {true, false}) {
    for (uint8_t dir : {uint8_t{255}, uint8_t{0}}) {
      LightingPreview p;
      p.Tick(Input(1, multi, dir));
      const Rgb before = ColourOf(p, 1046);  // E, column 4
      const Rgb left = ColourOf(p, 1045);    // W, column 3
      const Rgb right = ColourOf(p, 1047);   // R, column 5
      p.Tick(Input(1, multi, dir));
      const Rgb now = ColourOf(p, 1046);
      if (dir == 255) {
        EXPECT_EQ(now, right) << "multi " << multi;
      } else {
        EXPECT_EQ(now, left) << "multi " << multi;
      }
      EXPECT_NE(now, before);
    }
  }
}

// Right Win has no place in the grid, the rings or the orders: it lights as Right Alt beside
// it does, in every mode that moves.
TEST(Preview, RightWinLightsWithRightAlt) {
  for (const int mode : {1, 3, 6, 10, 12, 13, 18}) {
    LightingPreview p;
    bool litOnce = false;
    for (int t = 0; t < 40; ++t) {
      p.Tick(Input(mode, true));
      EXPECT_EQ(LitKey(p, 1087), LitKey(p, 1086)) << "mode " << mode << " tick " << t;
      EXPECT_EQ(ColourOf(p, 1087), ColourOf(p, 1086)) << "mode " << mode << " tick " << t;
      litOnce = litOnce || LitKey(p, 1087);
    }
    EXPECT_TRUE(litOnce) << "mode " << mode;
  }
}

TEST(Preview, StillModesLightNothing) {
  for (int mode : {7, 8, 9, 17, 19, 0, 21}) {
    LightingPreview p;
    p.Tick(Input(4, true));
    p.Tick(Input(mode, true));
    for (const KeyLight& k : p.Frame())
      EXPECT_FALSE(k.lit) << "mode " << mode;
  }
}

TEST(Preview, Mode20ShowsThePerKeyTable) {
  std::array<uint8_t, 378> table{};
  table[0] = 9;  // Esc
  table[kFnMatrix * 3 + 2] = 7;
  PreviewInput in = Input(20, false);
  in.perKey = table;
  LightingPreview p;
  p.Tick(in);
  EXPECT_EQ(ColourOf(p, 1022), (Rgb{9, 0, 0}));
  EXPECT_EQ(ColourOf(p, 1174), (Rgb{0, 0, 7}));
}

TEST(Preview, RestartStartsTheMotionAgain) {
  LightingPreview p;
  for (int t = 0; t < 10; ++t)
    p.Tick(Input(4, false));
  p.Restart();
  p.Tick(Input(4, false));
  EXPECT_EQ(ColourOf(p, 1058), HueWheel()[2]);
  p.Tick(Input(4, false, 0));
  EXPECT_EQ(ColourOf(p, 1058), HueWheel()[0]);
}

// Mode 15: a front started at a cell covers exactly the cells at grid distance t after t ticks.
TEST(Preview, RippleFrontsAreDiamonds) {
  LightingPreview p;
  p.Tick(Input(15, false, 255, {255, 255, 255}));
  // First tick: s = 7, fronts at the top of columns 10, 13 and 16, lit and decayed once.
  std::set<int> lit;
  for (int k = 0; k < kPreviewKeys; ++k) {
    if (p.Frame()[static_cast<std::size_t>(k)].lit) lit.insert(k);
  }
  EXPECT_EQ(lit, (std::set<int>{KeyOfControl(1023), KeyOfControl(1026), KeyOfControl(1091)}));
  EXPECT_EQ(ColourOf(p, 1023), (Rgb{235, 235, 235}));

  p.Tick(Input(15, false, 255, {255, 255, 255}));
  // Second tick: the first fronts cover distance 1; new fronts start at columns 3, 6 and 9.
  const Rgb fresh{235, 235, 235};
  for (int id : {1038, 1024, 1015, 1041, 1025, 1027, 1094, 1028, 1092, 1010, 1013}) {
    EXPECT_EQ(ColourOf(p, id), fresh) << id;
  }
  EXPECT_EQ(ColourOf(p, 1023), (Rgb{215, 215, 215}));  // decayed, not re-lit
  EXPECT_FALSE(LitKey(p, 1052));                       // distance 2 from (10, 0)
}

TEST(Preview, SeededRunsRepeat) {
  for (int mode : {10, 13, 14, 15, 16}) {
    LightingPreview a(42), b(42), c(43);
    bool differs = false;
    for (int t = 0; t < 200; ++t) {
      a.Tick(Input(mode, true));
      b.Tick(Input(mode, true));
      c.Tick(Input(mode, true));
      ASSERT_EQ(a.Frame(), b.Frame()) << "mode " << mode << " tick " << t;
      differs = differs || a.Frame() != c.Frame();
    }
    // Mode 14 uses no randomness; the others depend on the seed.
    EXPECT_EQ(differs, mode != 14) << "mode " << mode;
  }
}

TEST(Preview, RainModesKeepRaining) {
  for (int mode : {13, 16}) {
    LightingPreview p;
    int darkTicks = 0;
    for (int t = 0; t < 600; ++t) {
      p.Tick(Input(mode, false, 255, {255, 255, 255}));
      bool any = false;
      for (const KeyLight& k : p.Frame())
        any = any || k.lit;
      darkTicks += any ? 0 : 1;
    }
    EXPECT_LT(darkTicks, 30) << "mode " << mode;
  }
}

// Mode 14 plays its script, ripples out from P to Left Ctrl, waits for Left Ctrl to go dark
// and starts again with the first pair (Esc and keypad minus).
TEST(Preview, Mode14ScriptLoops) {
  LightingPreview p;
  const Rgb fresh = preview::AtLevel({255, 255, 255}, 225);
  std::vector<int> starts;
  bool ctrlDarkBeforeEachRestart = true;
  bool pLitByRipple = false;
  for (int t = 0; t < 400; ++t) {
    const bool ctrlLitBefore = LitKey(p, 1083);
    p.Tick(Input(14, false, 255, {255, 255, 255}));
    if (ColourOf(p, 1022) == fresh && ColourOf(p, 1107) == fresh) {
      starts.push_back(t);
      if (t > 0) ctrlDarkBeforeEachRestart = ctrlDarkBeforeEachRestart && !ctrlLitBefore;
    }
    if (ColourOf(p, 1053) == fresh && !starts.empty() && t > starts.back() + 40)
      pLitByRipple = true;
  }
  ASSERT_GE(starts.size(), 3u);
  EXPECT_EQ(starts[0], 0);
  EXPECT_EQ(starts[2] - starts[1], starts[1] - starts[0]);  // the same script every time
  EXPECT_TRUE(ctrlDarkBeforeEachRestart);
  EXPECT_TRUE(pLitByRipple);

  // Multicolour: each newly lit key is 11 hues after the previous one.
  LightingPreview m;
  m.Tick(Input(14, true));
  EXPECT_EQ(ColourOf(m, 1022), preview::AtLevel(HueWheel()[11], 225));
  EXPECT_EQ(ColourOf(m, 1107), preview::AtLevel(HueWheel()[22], 225));
}

}  // namespace
}  // namespace korvel
