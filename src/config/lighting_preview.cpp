/*
 * Computes an animated picture of the keyboard's lighting modes, one frame per call of `Tick`.
 * `BuildTables` turns the constant id tables into key numbers, hues and level curves once, and `T`
 * hands them to the rest of the code. `Tick` restarts the state when the mode changes, then picks
 * one of two paths. The colour modes paint `frame_` directly, the moving ones from `phase_` or a
 * hue per key. The fading modes raise `level_` and choose `hue_` for keys that light up, then
 * `Decay` lowers the levels and `DrawLevels` makes the frame from both. The state carries over
 * between ticks, so each step builds on the one before.
 */
#include "config/lighting_preview.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "config/lighting_keys.h"

namespace korvel {

namespace {

// Colour edges for the hue wheel. A rise ends at 255 and a fall starts at 248 and ends at 0, so
// neighbouring segments meet without a jump or a repeated corner colour.
constexpr uint8_t kRise[32] = {1,   3,   5,   7,   10,  14,  18,  22,  26,  32,  38,
                               44,  50,  57,  65,  73,  81,  89,  99,  109, 119, 129,
                               140, 152, 164, 176, 188, 200, 213, 227, 241, 255};
constexpr uint8_t kFall[32] = {248, 234, 220, 206, 194, 182, 170, 158, 146, 134, 124,
                               114, 104, 94,  85,  77,  69,  61,  53,  47,  41,  35,
                               29,  24,  20,  16,  12,  8,   6,   4,   2,   0};
// Brightness ramp shared by the wave, breath and pulse curves. It starts at 22, so a curve that
// must get darker adds its own low values.
constexpr uint8_t kRamp[48] = {22,  24,  27,  30,  33,  36,  39,  42,  45,  49,  53,  57,
                               61,  65,  69,  73,  77,  81,  85,  89,  94,  99,  104, 109,
                               114, 119, 124, 129, 134, 140, 146, 152, 158, 164, 170, 176,
                               182, 188, 194, 200, 206, 213, 220, 227, 234, 241, 248, 255};

// The key grid, column by column (left to right), rows top to bottom; 0 = no key.
constexpr uint16_t kGridIds[kGridColumns][kGridRows] = {
    {0, 0, 0, 0, 1082, 1083},
    {0, 1029, 1056, 1069, 1199, 1084},
    {1022, 1030, 1044, 1058, 1071, 1085},
    {1010, 1031, 1045, 1059, 1072, 0},
    {1011, 1032, 1046, 1060, 1073, 0},
    {1012, 1033, 1047, 1061, 1074, 0},
    {1013, 1034, 1048, 1062, 1075, 1090},
    {0, 1035, 1049, 1063, 1076, 0},
    {1014, 1036, 1050, 1064, 1077, 0},
    {1015, 1037, 1051, 1065, 1078, 1086},
    {1023, 1038, 1052, 1066, 1079, 1086},
    {1024, 1039, 1053, 1067, 1080, 1174},
    {1025, 1040, 1054, 1068, 0, 1088},
    {1026, 1041, 1055, 0, 0, 0},
    {1027, 1043, 1042, 1070, 1081, 1089},
    {1028, 1043, 1042, 1070, 1081, 1089},
    {1091, 1094, 1097, 0, 0, 1100},
    {1092, 1095, 1098, 0, 1103, 1101},
    {1093, 1096, 1099, 0, 0, 1102},
    {0, 1104, 1108, 1112, 1115, 1120},
    {0, 1105, 1109, 1113, 1116, 1120},
    {0, 1106, 1110, 1114, 1117, 1119},
    {0, 1107, 0, 1111, 1118, 0},
};

// Rings of keys around 1052, from the centre outwards, for modes 6 and 18. A ring's place in the
// list decides its hue, and a control id missing from all of them would keep its old frame in
// those modes.
constexpr uint16_t kRing1[] = {1052};
constexpr uint16_t kRing2[] = {1038, 1051, 1065, 1066, 1053, 1039};
constexpr uint16_t kRing3[] = {1024, 1037, 1050, 1064, 1077, 1078, 1079, 1067, 1054, 1040};
constexpr uint16_t kRing4[] = {1023, 1036, 1049, 1063, 1076, 1086, 1080, 1068, 1055, 1041, 1025};
constexpr uint16_t kRing5[] = {1015, 1035, 1048, 1062, 1075, 1174,
                               1081, 1070, 1042, 1043, 1026, 1027};
constexpr uint16_t kRing6[] = {1014, 1034, 1047, 1061, 1074, 1090, 1088, 1089, 1097, 1094, 1028};
constexpr uint16_t kRing7[] = {1013, 1033, 1046, 1060, 1073, 1100, 1103, 1098, 1095, 1091};
constexpr uint16_t kRing8[] = {1012, 1032, 1045, 1059, 1072, 1101, 1102, 1099, 1096, 1093, 1092};
constexpr uint16_t kRing9[] = {1011, 1031, 1044, 1058, 1071, 1085, 1115, 1112, 1108, 1104};
constexpr uint16_t kRing10[] = {1010, 1030, 1056, 1069, 1199, 1084, 1120, 1116, 1113, 1109, 1105};
constexpr uint16_t kRing11[] = {1022, 1029, 1083, 1119, 1117, 1114, 1110, 1106, 1082};
constexpr uint16_t kRing12[] = {1118, 1111, 1107};

// One path through the keys, used by modes 3 and 11. Each id must be known to `KeyOf`: mode 11
// uses the resulting key numbers as array indexes without a range check.
constexpr uint16_t kSweepOrder[105] = {
    1093, 1092, 1091, 1028, 1027, 1026, 1025, 1024, 1023, 1015, 1014, 1013, 1012, 1011, 1010,
    1022, 1029, 1056, 1069, 1082, 1083, 1084, 1085, 1090, 1086, 1174, 1088, 1089, 1100, 1101,
    1102, 1120, 1119, 1118, 1111, 1107, 1106, 1105, 1104, 1096, 1095, 1094, 1043, 1041, 1040,
    1039, 1038, 1037, 1036, 1035, 1034, 1033, 1032, 1031, 1030, 1044, 1058, 1199, 1071, 1072,
    1073, 1074, 1075, 1076, 1077, 1078, 1079, 1080, 1081, 1103, 1115, 1116, 1117, 1114, 1110,
    1109, 1108, 1099, 1098, 1097, 1042, 1055, 1054, 1053, 1052, 1051, 1050, 1049, 1048, 1047,
    1046, 1045, 1059, 1060, 1061, 1062, 1063, 1064, 1065, 1066, 1067, 1068, 1070, 1112, 1113};

// 1093 comes twice and 1113 never: the order is kept as the effect has always played it.
constexpr uint16_t kSparkleOrder[105] = {
    1048, 1086, 1068, 1199, 1029, 1103, 1107, 1111, 1106, 1033, 1098, 1069, 1012, 1079, 1064,
    1015, 1118, 1094, 1044, 1032, 1036, 1062, 1099, 1115, 1014, 1090, 1096, 1028, 1070, 1056,
    1078, 1085, 1120, 1027, 1051, 1108, 1022, 1073, 1030, 1084, 1053, 1061, 1025, 1074, 1035,
    1083, 1026, 1010, 1081, 1065, 1116, 1089, 1055, 1092, 1093, 1049, 1038, 1109, 1105, 1114,
    1119, 1097, 1023, 1101, 1117, 1058, 1040, 1066, 1011, 1037, 1043, 1060, 1045, 1042, 1050,
    1047, 1041, 1100, 1071, 1072, 1104, 1031, 1091, 1075, 1077, 1046, 1063, 1110, 1059, 1095,
    1174, 1088, 1024, 1102, 1034, 1052, 1039, 1080, 1082, 1112, 1067, 1054, 1013, 1076, 1093};

// Modes 13 and 16: generations of fronts, {column, row}; cells outside 0..22 x 0..5 lie just
// off the keyboard so their rings sweep in from an edge or a corner.
struct Cell {
  int8_t column;
  int8_t row;
};
// The fronts that start together. `count` says how many cells are used; with 1, the second cell is
// only filler.
struct Generation {
  Cell cells[2];
  int count;
};
constexpr Generation kRippleSeeds[] = {
    {{{11, 2}, {0, 0}}, 1},    // the middle (P)
    {{{-1, -1}, {23, 6}}, 2},  // two opposite corners, crossing in the middle
    {{{-1, 2}, {23, 3}}, 2},   // both sides, meeting
    {{{5, 5}, {17, 0}}, 2},   {{{11, 6}, {0, 0}}, 1},  // up from under the space bar
    {{{3, 1}, {20, 4}}, 2},
};

// Mode 14's script: pairs from both ends of the top row, then of the bottom row, inwards.
constexpr uint16_t kScriptPairs[][2] = {
    {1022, 1107}, {1010, 1106}, {1011, 1105}, {1012, 1104}, {1013, 1093}, {1014, 1092},
    {1015, 1091}, {1023, 1028}, {1024, 1027}, {1025, 1026}, {1083, 1119}, {1084, 1120},
    {1085, 1102}, {1090, 1101}, {1086, 1100}, {1174, 1089}, {1088, 1088},
};
constexpr int kScriptPairCount = static_cast<int>(std::size(kScriptPairs));
// Column 11 is left out because it is its own mirror image (22 - 11); the ripple starts there
// instead.
constexpr int kScriptColumnSteps = 11;   // columns j and 22 - j, j = 0..10
// One tick for the step and one idle tick. The 17 pairs and 11 column steps thus take 56 ticks,
// and the ripple starts on the 57th.
constexpr int kScriptGap = 2;            // ticks between two script steps
constexpr int kScriptRippleColumn = 11;  // P
constexpr int kScriptRippleRow = 2;
// This key sits at column 0, row 5 of the grid, 11 + 3 = 14 cells from the ripple's start, and is
// the last key the ring reaches. Once it is dark again, so is the rest of the keyboard, and the
// script can restart.
constexpr int kScriptLeftCtrl = 1083;
// 11 shares no factor with the 192 hues, so the script passes through all of them before one
// repeats.
constexpr int kScriptHueStep = 11;
constexpr int kRightWinControl = 1087;
constexpr int kRightAltControl = 1086;

// Everything derived from the constants above. Keys are stored as key numbers, with -1 in `grid`
// for a cell without a key.
struct Tables {
  std::array<Rgb, kHueCount> wheel{};
  std::array<uint8_t, 96> wave{};
  std::array<uint8_t, 128> breath{};
  std::array<uint8_t, 192> pulse{};
  std::array<std::array<int8_t, kGridRows>, kGridColumns> grid{};
  std::vector<std::vector<int>> rings;
  std::array<int8_t, 105> sweep{};
  std::array<int8_t, 105> sparkle{};
  std::array<uint16_t, kPreviewKeys> controlIds{};
};

// Key number of a control: its list position, or the extra number for Fn, which the fixed key list
// does not contain. Unknown ids give -1.
int KeyOf(int controlId) {
  if (controlId == kFnControlId) return kPreviewFnKey;
  return ListPosOfControl(controlId);
}

Tables BuildTables() {
  Tables t;
  for (int i = 0; i < 32; ++i) {
    const uint8_t r = kRise[i];
    const uint8_t f = kFall[i];
    // Six segments of 32 hues run red, yellow, green, cyan, blue, magenta and back to red. Entry
    // 191 is {255, 0, 0} and entry 0 is {255, 1, 0}, so the wheel closes smoothly when a phase
    // wraps.
    t.wheel[static_cast<std::size_t>(i)] = {255, r, 0};
    t.wheel[static_cast<std::size_t>(32 + i)] = {f, 255, 0};
    t.wheel[static_cast<std::size_t>(64 + i)] = {0, 255, r};
    t.wheel[static_cast<std::size_t>(96 + i)] = {0, f, 255};
    t.wheel[static_cast<std::size_t>(128 + i)] = {r, 0, 255};
    t.wheel[static_cast<std::size_t>(160 + i)] = {255, 0, f};
  }
  // Ramp up, then mirrored down: entries 47 and 48 are both 255, entries 0 and 95 both 22. The
  // equal ends let the wave repeat without a step.
  for (int i = 0; i < 48; ++i) {
    t.wave[static_cast<std::size_t>(i)] = kRamp[i];
    t.wave[static_cast<std::size_t>(95 - i)] = kRamp[i];
  }
  {
    const uint8_t head[16] = {3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20};
    std::array<uint8_t, 64> half{};
    std::copy(std::begin(head), std::end(head), half.begin());
    std::copy(std::begin(kRamp), std::end(kRamp), half.begin() + 16);
    // The 64 rising values are mirrored like the wave, with the peak at entries 63 and 64. The
    // head prepended to the ramp takes the breath down to 3.
    for (std::size_t i = 0; i < 64; ++i) {
      t.breath[i] = half[i];
      t.breath[127 - i] = half[i];
    }
  }
  {
    // The pulse rises fast and fades slowly: 17 rising values, 47 from the reversed ramp and 17 in
    // the tail fill entries 0 to 80. The zeros after them are the dark gap between two pulses.
    const uint8_t rise[17] = {0,  4,   8,   14,  22,  33,  45,  61, 77,
                              94, 114, 134, 158, 182, 206, 234, 255};
    const uint8_t tail[17] = {20, 18, 16, 14, 12, 10, 9, 8, 7, 6, 5, 4, 3, 2, 2, 1, 0};
    std::size_t at = 0;
    for (uint8_t v : rise)
      t.pulse[at++] = v;
    for (int i = 46; i >= 0; --i)
      t.pulse[at++] = kRamp[i];  // the ramp reversed without its first value: 248 .. 22
    for (uint8_t v : tail)
      t.pulse[at++] = v;
    // The rest stays 0.
  }
  for (int c = 0; c < kGridColumns; ++c) {
    for (int r = 0; r < kGridRows; ++r) {
      const uint16_t id = kGridIds[c][r];
      t.grid[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)] =
          static_cast<int8_t>(id == 0 ? -1 : KeyOf(id));
    }
  }
  // Spans let one loop walk rings of different lengths; the order here is the ring number the
  // modes count by.
  const std::span<const uint16_t> rings[] = {kRing1, kRing2, kRing3, kRing4,  kRing5,  kRing6,
                                             kRing7, kRing8, kRing9, kRing10, kRing11, kRing12};
  for (auto ring : rings) {
    std::vector<int> keys;
    for (uint16_t id : ring)
      keys.push_back(KeyOf(id));
    t.rings.push_back(std::move(keys));
  }
  for (std::size_t i = 0; i < 105; ++i) {
    t.sweep[i] = static_cast<int8_t>(KeyOf(kSweepOrder[i]));
    t.sparkle[i] = static_cast<int8_t>(KeyOf(kSparkleOrder[i]));
  }
  for (const LightingKey& key : ListKeys())
    t.controlIds[key.listPos] = key.controlId;
  t.controlIds[kPreviewFnKey] = kFnControlId;
  return t;
}

// The tables are built on the first call and stay constant afterwards, so the references handed
// out by the accessors below remain valid.
const Tables& T() {
  static const Tables tables = BuildTables();
  return tables;
}

// Moves a phase by `step` in the direction, wrapping into 0..range-1.
int Advance(int phase, int step, int range, bool forward) {
  // The remainder also folds in a phase left over from a longer range. If mode 1 changes from
  // multicolour to one colour at phase 150, the next value is (150 + 7) % 96 = 61.
  phase += forward ? step : -step;
  phase %= range;
  // The remainder of a negative number is negative in C++: one step of 2 back from 0 gives -2,
  // which becomes 190 in a range of 192.
  return phase < 0 ? phase + range : phase;
}

// How much a level loses in one tick: a lot while bright, little near dark. No step exceeds the
// lowest level of its band, so the unsigned level in `Decay` cannot wrap below 0. In mode 13 a key
// goes 255, 175, 95, 45, 25, 20, 15, then down by 1, and is dark after 21 ticks.
int DecayStep(int mode, int level) {
  // Rows: 128-255, 64-127, 32-63, 17-31, 1-16.
  static constexpr int kSteps[3][5] = {
      {20, 16, 10, 5, 1},  // modes 10, 15, 16
      {80, 50, 20, 5, 1},  // mode 13
      {30, 20, 10, 5, 1},  // mode 14
  };
  const int row = mode == 13 ? 1 : mode == 14 ? 2 : 0;
  if (level >= 128) return kSteps[row][0];
  if (level >= 64) return kSteps[row][1];
  if (level >= 32) return kSteps[row][2];
  if (level >= 17) return kSteps[row][3];
  return level >= 1 ? kSteps[row][4] : 0;
}

}  // namespace

namespace preview {

const std::array<Rgb, kHueCount>& HueWheel() {
  return T().wheel;
}

// The index must not be negative; one past the end of the wheel starts again at its beginning.
Rgb RandomHue(int index) {
  return T().wheel[static_cast<std::size_t>(index % kHueCount)];
}

const std::array<uint8_t, 96>& Wave() {
  return T().wave;
}

const std::array<uint8_t, 128>& Breath() {
  return T().breath;
}

const std::array<uint8_t, 192>& Pulse() {
  return T().pulse;
}

// Scales a colour by a level of 0 to 255. Level 255 returns the colour unchanged and 0 gives
// black; the products are computed as int, so they do not overflow a byte.
Rgb AtLevel(Rgb c, int level) {
  return {static_cast<uint8_t>(c.r * level / 255), static_cast<uint8_t>(c.g * level / 255),
          static_cast<uint8_t>(c.b * level / 255)};
}

// Gives -1 both for a cell without a key and for one outside the grid. The ripples rely on this,
// since their rings reach past the edges.
int GridKey(int column, int row) {
  if (column < 0 || column >= kGridColumns || row < 0 || row >= kGridRows) return -1;
  return T().grid[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)];
}

const std::vector<std::vector<int>>& Rings() {
  return T().rings;
}

int ControlIdOf(int key) {
  if (key < 0 || key >= kPreviewKeys) return -1;
  return T().controlIds[static_cast<std::size_t>(key)];
}

int KeyOfControl(int controlId) {
  return KeyOf(controlId);
}

}  // namespace preview

using namespace preview;

// The generator must not start at 0, because its shifts and XORs would then return 0 forever; a
// zero seed is replaced by a fixed value.
LightingPreview::LightingPreview(uint32_t seed) : rng_(seed == 0 ? 0x9E3779B9u : seed) {
  // Mode 15 adds three fronts per tick, and one from a top corner lives longest, 28 ticks. At most
  // 84 are alive at once, so this capacity avoids reallocation while animating.
  fronts_.reserve(128);
}

uint32_t LightingPreview::Random() {
  // xorshift32: tiny, fast and the same everywhere.
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  return rng_;
}

// Multiplies the 32-bit random value by the count and keeps the upper half, which gives 0 to count
// - 1 without a division.
int LightingPreview::RandomHueIndex() {
  return static_cast<int>((static_cast<uint64_t>(Random()) * kRandomHueCount) >> 32);
}

// Returns the animation to its start and turns every key off. The random generator is left
// running, so a restarted mode draws different hues.
void LightingPreview::Reset(int mode) {
  mode_ = mode;
  needsReset_ = false;
  phase_ = 0;
  sparkle_ = 0;
  lastColumn_ = 0;
  generation_ = 0;
  scriptStep_ = 0;
  scriptWait_ = 0;
  scriptHue_ = 0;
  rippling_ = false;
  level_.fill(0);
  hue_.fill(0);
  cycle_.fill(0);
  fronts_.clear();
  frame_.fill({});
  if (mode == 11) {
    // The k-th key of the sweep order (k from 1) starts at hue 33k, kept inside the wheel.
    int value = 0;
    for (int8_t key : T().sweep) {
      // The sixth key, for example, gets 198 - 192 = 6. One subtraction is enough because the
      // value was below 192 before adding 33.
      value += 33;
      if (value >= kHueCount) value -= kHueCount;
      cycle_[static_cast<std::size_t>(key)] = static_cast<int16_t>(value);
    }
  }
}

// Ignores the -1 of an empty cell, so callers can pass a lookup result straight in. A painted key
// counts as lit even when its colour is black.
void LightingPreview::Paint(int key, Rgb colour) {
  if (key < 0 || key >= kPreviewKeys) return;
  frame_[static_cast<std::size_t>(key)] = {colour, true};
}

// True for the modes whose frame changes from tick to tick. Modes 6 and 20 are drawn too, but stay
// still while their input does.
bool preview::Animated(int mode) {
  return (mode >= 1 && mode <= 5) || (mode >= 10 && mode <= 16) || mode == 18;
}

// Advances the animation by one step. A mode change resets the state first; a change of colour or
// direction does not, so the animation runs on from where it is.
void LightingPreview::Tick(const PreviewInput& in) {
  if (needsReset_ || in.mode != mode_) Reset(in.mode);
  static const auto rightWin = static_cast<std::size_t>(KeyOf(kRightWinControl));
  static const auto rightAlt = static_cast<std::size_t>(KeyOf(kRightAltControl));
  // The frame survives from the last tick. Without this, the copy made at the end would still
  // count as lit and Right Win would freeze on its first colour.
  frame_[rightWin] = {};  // lit again below, by the mode or after Right Alt
  const bool forward = in.direction != 0;
  const bool multi = in.multicolour;
  const auto& wheel = T().wheel;
  switch (in.mode) {
    case 1:
    case 2:
    case 5:
    case 12:
      StepColumns(in, in.mode);
      break;
    case 3:
      StepSweep(in);
      break;
    case 4: {
      phase_ = Advance(phase_, 2, kHueCount, forward);
      const Rgb c = wheel[static_cast<std::size_t>(phase_)];
      for (int k = 0; k < kPreviewKeys; ++k)
        Paint(k, c);
      break;
    }
    case 6: {
      if (!multi) {
        for (int k = 0; k < kPreviewKeys; ++k)
          Paint(k, in.colour);
        break;
      }
      const auto& rings = T().rings;
      for (std::size_t r = 0; r < rings.size(); ++r) {
        // Runs from hue 131 at the innermost ring to 142 - 132 = 10 at the outermost.
        const Rgb c = wheel[static_cast<std::size_t>(142 - 11 * static_cast<int>(r + 1))];
        for (int key : rings[r])
          Paint(key, c);
      }
      break;
    }
    case 10:
      StepSparkle(in);
      break;
    case 11:
      StepHueCycle();
      break;
    case 13:
    case 16:
      StepRain(in);
      break;
    case 14:
      StepScript(in);
      break;
    case 15:
      StepTopRain(in);
      break;
    case 18: {
      phase_ = Advance(phase_, 2, kHueCount, forward);
      const auto& rings = T().rings;
      for (std::size_t r = 0; r < rings.size(); ++r) {
        // The rings span 12 x 21 = 252 hues, more than one turn of the wheel, so the sum has to
        // wrap.
        const int h = (phase_ + 21 * static_cast<int>(r + 1)) % kHueCount;
        for (int key : rings[r])
          Paint(key, wheel[static_cast<std::size_t>(h)]);
      }
      break;
    }
    case 20: {
      // A table that is too short is not read at all, and the previous frame stays.
      if (in.perKey.size() < lighting::kPerKeyTableSize) break;
      for (const LightingKey& key : ListKeys()) {
        const std::size_t at = static_cast<std::size_t>(key.matrix) * 3;
        Paint(key.listPos, {in.perKey[at], in.perKey[at + 1], in.perKey[at + 2]});
      }
      const std::size_t fn = static_cast<std::size_t>(kFnMatrix) * 3;
      Paint(kPreviewFnKey, {in.perKey[fn], in.perKey[fn + 1], in.perKey[fn + 2]});
      break;
    }
    default:
      // 7, 8, 9, 17, 19 and unknown modes: no animation, every frame off.
      break;
  }
  // Right Win has no cell of the grid, ring or order: it shows what Right Alt beside it shows,
  // unless the mode lit it itself this tick (the whole-keyboard modes, mode 20).
  if (!frame_[rightWin].lit) frame_[rightWin] = frame_[rightAlt];
}

void LightingPreview::StepColumns(const PreviewInput& in, int mode) {
  const bool forward = in.direction != 0;
  const auto& wheel = T().wheel;
  if (mode == 12) {
    phase_ = Advance(phase_, 3, kHueCount, forward);
    for (int r = 0; r < kGridRows; ++r) {
      // Six rows at 32 hues each cover the whole wheel, so the bottom row joins the top one as the
      // colours move vertically.
      const Rgb c = wheel[static_cast<std::size_t>((phase_ + 32 * r) % kHueCount)];
      for (int col = 0; col < kGridColumns; ++col)
        Paint(GridKey(col, r), c);
    }
    return;
  }
  // Colour of column c for this tick.
  std::array<Rgb, kGridColumns> columns{};
  if (mode == 1) {
    if (in.multicolour) {
      // The phase moves by 9 per tick and neighbouring columns differ by 9, so the pattern shifts
      // by exactly one column per tick, to the left when forward. The single-colour wave does the
      // same with 7.
      phase_ = Advance(phase_, 9, kHueCount, forward);
      for (int c = 0; c < kGridColumns; ++c)
        columns[static_cast<std::size_t>(c)] =
            wheel[static_cast<std::size_t>((phase_ + 9 * c) % kHueCount)];
    } else {
      phase_ = Advance(phase_, 7, 96, forward);
      for (int c = 0; c < kGridColumns; ++c)
        columns[static_cast<std::size_t>(c)] =
            AtLevel(in.colour, T().wave[static_cast<std::size_t>((phase_ + 7 * c) % 96)]);
    }
  } else if (mode == 2) {
    if (in.multicolour) {
      phase_ = Advance(phase_, 4, kHueCount, forward);
      for (int c = 0; c < kGridColumns; ++c)
        columns[static_cast<std::size_t>(c)] =
            wheel[static_cast<std::size_t>((phase_ + 5 * c) % kHueCount)];
    } else {
      // The pulse always runs forward in time; the direction says which way it travels.
      phase_ = (phase_ + 4) % 128;
      int e = phase_;
      for (int c = 0; c < kGridColumns; ++c) {
        if (forward) {
          e += 5;
          // Here the position runs from 1 to 128 (124 + 5 = 129 becomes 1). Entry 128 is still
          // inside the 192-entry pulse table and is 0, so the end of the range needs no special
          // case.
          if (e > 128) e -= 128;
        } else {
          e -= 5;
          if (e < 0) e += 128;
        }
        columns[static_cast<std::size_t>(c)] =
            AtLevel(in.colour, T().pulse[static_cast<std::size_t>(e)]);
      }
    }
  } else {  // 5: breathing, always forward
    phase_ = (phase_ + 2) % 128;
    const int level = T().breath[static_cast<std::size_t>(phase_)];
    for (int c = 0; c < kGridColumns; ++c) {
      // Each column keeps its own hue while breathing; the last one uses 7 x 22 = 154, so no wrap
      // is needed.
      const Rgb base = in.multicolour ? wheel[static_cast<std::size_t>(7 * c)] : in.colour;
      columns[static_cast<std::size_t>(c)] = AtLevel(base, level);
    }
  }
  // A key wider than one column fills several cells. Columns are painted left to right, so it ends
  // up with the colour of its rightmost cell: 1043 lies in columns 14 and 15 and shows column 15.
  for (int c = 0; c < kGridColumns; ++c) {
    for (int r = 0; r < kGridRows; ++r)
      Paint(GridKey(c, r), columns[static_cast<std::size_t>(c)]);
  }
}

// Treats the keys as one long line in sweep order and moves the hues or the wave along it.
// Neighbouring keys differ by 5 and a tick moves by 4, so the pattern travels slightly less than
// one key per tick.
void LightingPreview::StepSweep(const PreviewInput& in) {
  const bool forward = in.direction != 0;
  const auto& sweep = T().sweep;
  if (in.multicolour) {
    phase_ = Advance(phase_, 4, kHueCount, forward);
    for (int k = 0; k < 105; ++k)
      Paint(sweep[static_cast<std::size_t>(k)],
            T().wheel[static_cast<std::size_t>((phase_ + 5 * k) % kHueCount)]);
  } else {
    phase_ = Advance(phase_, 4, 96, forward);
    for (int k = 0; k < 105; ++k)
      Paint(sweep[static_cast<std::size_t>(k)],
            AtLevel(in.colour, T().wave[static_cast<std::size_t>((phase_ + 5 * k) % 96)]));
  }
}

// Rewrites the whole frame from the levels. It sets the frame directly rather than through
// `Paint`, because a key at level 0 must become unlit, not lit in black.
void LightingPreview::DrawLevels(const PreviewInput& in) {
  for (int k = 0; k < kPreviewKeys; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const Rgb base = in.multicolour ? RandomHue(hue_[i]) : in.colour;
    frame_[i] = {AtLevel(base, level_[i]), level_[i] > 0};
  }
}

void LightingPreview::Decay(int mode) {
  for (uint8_t& level : level_)
    level = static_cast<uint8_t>(level - DecayStep(mode, level));
}

// Lights the next three keys of the sparkle order, so the order takes 35 ticks to play. Hues are
// drawn even for a single colour and are thus ready if multicolour is switched on.
void LightingPreview::StepSparkle(const PreviewInput& in) {
  for (int n = 0; n < 3; ++n) {
    const auto key = static_cast<std::size_t>(T().sparkle[static_cast<std::size_t>(sparkle_)]);
    level_[key] = 255;
    hue_[key] = static_cast<uint8_t>(RandomHueIndex());
    sparkle_ = (sparkle_ + 1) % 105;
  }
  // The decay comes before the drawing, so a key that has just been lit first shows at 235, not
  // 255.
  Decay(10);
  DrawLevels(in);
}

void LightingPreview::StepHueCycle() {
  for (int8_t key : T().sweep) {
    int16_t& h = cycle_[static_cast<std::size_t>(key)];
    h = static_cast<int16_t>(h + 3);
    // Hues start at multiples of 33 and move by 3, and 192 is also a multiple of 3. Each key
    // therefore reaches exactly 192 and restarts at 0 without losing its distance to the others; a
    // step that does not divide 192 would shift them.
    if (h >= kHueCount) h = 0;
    Paint(key, T().wheel[static_cast<std::size_t>(h)]);
  }
}

// Adds a front of age 0. Distance is counted as columns plus rows: from cell (11, 2) the farthest
// grid cell is 11 + 3 = 14 away, so the front is drawn for ages 0 to 14.
void LightingPreview::StartFront(int column, int row) {
  // The ring of age t covers the cells at distance t; past the farthest grid cell it is gone.
  const int reachColumns = std::max(std::abs(column), std::abs(column - (kGridColumns - 1)));
  const int reachRows = std::max(std::abs(row), std::abs(row - (kGridRows - 1)));
  fronts_.push_back({static_cast<int8_t>(column), static_cast<int8_t>(row), 0,
                     static_cast<int16_t>(reachColumns + reachRows)});
}

// Sets a key to full level and gives it a hue. Cells without a key return first, so they use up
// neither a script hue nor a random number. With both flags off the old hue stays, which the
// single colour ignores.
void LightingPreview::Light(int key, bool multicolour, bool scriptHues) {
  if (key < 0) return;
  const auto i = static_cast<std::size_t>(key);
  level_[i] = 255;
  if (scriptHues) {
    scriptHue_ = (scriptHue_ + kScriptHueStep) % kHueCount;
    hue_[i] = static_cast<uint8_t>(scriptHue_);
  } else if (multicolour) {
    hue_[i] = static_cast<uint8_t>(RandomHueIndex());
  }
}

// Draws each front's ring for its present age, then ages it by one. In a row `n` cells away from
// the centre, the ring of age `t` crosses at `t - n` columns to either side: around (11, 2) at age
// 2, row 1 lights columns 10 and 12.
void LightingPreview::LightFronts(bool multicolour, bool scriptHues) {
  for (Front& f : fronts_) {
    const int t = f.age;
    for (int row = std::max(0, f.row - t); row <= std::min(kGridRows - 1, f.row + t); ++row) {
      const int rest = t - std::abs(row - f.row);
      Light(GridKey(f.column - rest, row), multicolour, scriptHues);
      // At the tip of the ring both sides are the same cell; lighting it twice would draw a second
      // hue.
      if (rest != 0) Light(GridKey(f.column + rest, row), multicolour, scriptHues);
    }
    ++f.age;
  }
  // Age was already raised, so the ring at `lastAge` has been drawn before the front is removed.
  std::erase_if(fronts_, [](const Front& f) { return f.age > f.lastAge; });
}

// Starts the next generation only when the last front of the previous one is gone; the six
// generations then repeat.
void LightingPreview::StepRain(const PreviewInput& in) {
  if (fronts_.empty()) {
    const Generation& g = kRippleSeeds[generation_];
    for (int i = 0; i < g.count; ++i)
      StartFront(g.cells[i].column, g.cells[i].row);
    generation_ = (generation_ + 1) % static_cast<int>(std::size(kRippleSeeds));
  }
  LightFronts(in.multicolour, false);
  Decay(in.mode);
  DrawLevels(in);
}

// Starts three fronts on the top row in every tick, whatever is still running. The columns follow
// a fixed pattern: 10, 13, 16 in the first tick, then 3, 6, 9, then 19, 22, 2. It repeats after 23
// ticks.
void LightingPreview::StepTopRain(const PreviewInput& in) {
  const int s = (lastColumn_ + 7) % kGridColumns;
  for (int offset : {3, 6, 9})
    StartFront((s + offset) % kGridColumns, 0);
  lastColumn_ = (s + 9) % kGridColumns;
  LightFronts(in.multicolour, false);
  Decay(15);
  DrawLevels(in);
}

// Plays the pairs, then the column steps, then one ripple, and starts over. `scriptStep_` counts
// pairs and column steps in one sequence, and `rippling_` holds it still while the ripple runs.
// Fading and drawing go on in every tick, including the idle ones.
void LightingPreview::StepScript(const PreviewInput& in) {
  const bool hues = in.multicolour;
  if (rippling_) {
    // The ripple runs until it has passed Left Ctrl and Left Ctrl has gone dark.
    if (fronts_.empty() && level_[static_cast<std::size_t>(KeyOf(kScriptLeftCtrl))] == 0) {
      rippling_ = false;
      scriptStep_ = 0;
      scriptWait_ = 0;
    }
  }
  if (!rippling_) {
    if (scriptWait_ > 0) {
      --scriptWait_;
    } else if (scriptStep_ < kScriptPairCount) {
      const auto& pair = kScriptPairs[scriptStep_];
      Light(KeyOf(pair[0]), false, hues);
      if (pair[1] != pair[0]) Light(KeyOf(pair[1]), false, hues);  // the last "pair" is one key
      ++scriptStep_;
      scriptWait_ = kScriptGap - 1;
    } else if (scriptStep_ < kScriptPairCount + kScriptColumnSteps) {
      const int j = scriptStep_ - kScriptPairCount;
      for (int column : {j, kGridColumns - 1 - j}) {
        for (int r = 0; r < kGridRows; ++r)
          Light(GridKey(column, r), false, hues);
      }
      ++scriptStep_;
      scriptWait_ = kScriptGap - 1;
    } else {
      // The front is added before `LightFronts` runs below, so its centre key lights in this same
      // tick.
      StartFront(kScriptRippleColumn, kScriptRippleRow);
      rippling_ = true;
    }
  }
  LightFronts(false, hues);
  Decay(14);
  DrawLevels(in);  // script hues are wheel indexes, which the random-hue copy shares
}

}  // namespace korvel
