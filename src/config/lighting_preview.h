// The lighting preview: what the chosen effect looks like, computed tick by tick for the
// keyboard map to draw as key frames. Nothing here draws or talks to the keyboard.
//
// The window calls `Tick` every 50 ms while the lighting panel is open and `Restart` whenever
// the mode changes; the first tick after a restart clears every animation state (phases,
// levels, hue indexes, ripple fronts, script position) and the frames, then runs the mode's
// step. A change of the mode in the input restarts by itself as well. `Frame` holds the
// colour of every key after the last tick; a key that is not lit shows no frame.
//
// Keys are numbered by their place in the fixed key list (0..104) and Fn is 105. The
// animations work on a grid of 23 columns x 6 rows of key buttons; Right Win (1087) is not on
// it (nor in the rings and orders), so where the mode does not light it itself (only 4, 6 in
// single colour and 20 do) it shows what Right Alt beside it shows. The G keys
// take no part in the animations; in mode 20 the map shows them in the colour of matrix
// position 125 (LightingState::KeyColour).
//
// Directions: a phase moves forward when the direction byte is non-zero (255, the first
// direction) and backward when it is 0.
//
// Randomness (the sparkle and ripple hues) comes from a small generator of our own seeded at
// construction, so a preview built with the same seed and fed the same ticks produces the
// same frames on every platform.
//
// Modes 13, 14 and 16, in detail:
//  - 13 and 16, rain: fronts start in generations from fixed cells (kRippleSeeds in the
//    source; several lie just outside the grid, so their rings sweep in from an edge or a
//    corner). A generation's fronts start together; the next generation starts on the tick
//    after every front of the current one has left the grid, and after the last generation
//    the list starts again. Mode 13 decays fast (thin, crisp rings), mode 16 slowly (long
//    glowing trails).
//  - 14, a scripted demonstration: pairs of keys light up from both ends of the top row and
//    then of the bottom row, moving inwards, then whole columns close in from both sides on
//    the P key, two ticks apart; then P sends out a ripple. When the ripple has passed Left
//    Ctrl and Left Ctrl has faded to dark, the script starts again. In multicolour each newly
//    lit key takes the hue 11 steps after the previous one, so the demonstration paints a
//    slowly turning rainbow; in single colour the mode colour.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "config/lighting_model.h"

namespace korvel {

inline constexpr int kPreviewKeys = 106;  // list positions 0..104, Fn = 105
inline constexpr int kPreviewFnKey = 105;
inline constexpr int kGridColumns = 23;
inline constexpr int kGridRows = 6;
inline constexpr int kHueCount = 192;
inline constexpr int kRandomHueCount = 255;

struct PreviewInput {
  int mode = 0;
  uint8_t direction = lighting::kDirectionFirst;
  bool multicolour = false;
  Rgb colour;  // the mode colour
  // Mode 20 shows the current profile's per-key table (378 bytes); empty shows nothing.
  std::span<const uint8_t> perKey;
};

struct KeyLight {
  Rgb colour;
  bool lit = false;
  friend bool operator==(const KeyLight&, const KeyLight&) = default;
};

using PreviewFrame = std::array<KeyLight, kPreviewKeys>;

// The tables the effects are built from.
namespace preview {
const std::array<Rgb, kHueCount>& HueWheel();
// Entry i of the 255-entry copy used for random hues (192..254 repeat 0..62).
Rgb RandomHue(int index);
const std::array<uint8_t, 96>& Wave();
const std::array<uint8_t, 128>& Breath();
const std::array<uint8_t, 192>& Pulse();
// Each channel x level / 255, truncated.
Rgb AtLevel(Rgb colour, int level);
// The key (0..105) in a grid cell, -1 for an empty cell or one outside the grid.
int GridKey(int column, int row);
// The rings of modes 6 and 18 (ring 1 innermost .. ring 12), as keys.
const std::vector<std::vector<int>>& Rings();
// True for the modes whose frames change from tick to tick (1-5, 10-16, 18). The others are
// still (6, 20) or dark (7, 8, 9, 17, 19, unknown): one tick after a change shows them, and
// a window need not tick again until the input changes.
bool Animated(int mode);
// Control id of a preview key, and the reverse (-1 for a button the preview never lights).
int ControlIdOf(int key);
int KeyOfControl(int controlId);
}  // namespace preview

class LightingPreview {
 public:
  explicit LightingPreview(uint32_t seed = 0x4B56524C);

  // The mode changed: the next tick starts from a clean state.
  void Restart() { needsReset_ = true; }
  void Tick(const PreviewInput& input);
  const PreviewFrame& Frame() const { return frame_; }

 private:
  struct Front {
    int8_t column;
    int8_t row;
    int16_t age;
    int16_t lastAge;  // the age after which no ring cell lies on the grid
  };

  void Reset(int mode);
  uint32_t Random();
  int RandomHueIndex();
  void Paint(int key, Rgb colour);
  void DrawLevels(const PreviewInput& in);
  void Decay(int mode);
  void StartFront(int column, int row);
  void LightFronts(bool multicolour, bool scriptHues);
  void Light(int key, bool multicolour, bool scriptHues);

  void StepColumns(const PreviewInput& in, int mode);
  void StepSweep(const PreviewInput& in);
  void StepSparkle(const PreviewInput& in);
  void StepHueCycle();
  void StepRain(const PreviewInput& in);
  void StepScript(const PreviewInput& in);
  void StepTopRain(const PreviewInput& in);

  uint32_t rng_;
  bool needsReset_ = true;
  int mode_ = -1;
  int phase_ = 0;
  int sparkle_ = 0;     // next entry of the sparkle order
  int lastColumn_ = 0;  // mode 15
  int generation_ = 0;  // modes 13 and 16
  int scriptStep_ = 0;  // mode 14
  int scriptWait_ = 0;
  int scriptHue_ = 0;
  bool rippling_ = false;
  std::array<uint8_t, kPreviewKeys> level_{};
  std::array<uint8_t, kPreviewKeys> hue_{};
  std::array<int16_t, kPreviewKeys> cycle_{};  // mode 11 hue indexes
  std::vector<Front> fronts_;
  PreviewFrame frame_{};
};

}  // namespace korvel
