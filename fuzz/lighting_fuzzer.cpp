// Any bytes as a user colour file, and as the status record and lighting memory a keyboard
// sent. Checks beyond "no crash": every value read lands in its range (slot 0..9, tool and
// follow flags 0 or 1, report rate 0..3), the mode list holds exactly the non-zero mode
// bytes in order, and a whole per-key send is eight 54-byte chunks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "config/lighting_model.h"
#include "config/user_colours.h"
#include "fuzz_require.h"

using korvel::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace korvel;
  const std::span<const uint8_t> bytes(data, size);

  // As a user colour file.
  const IniDocument doc = IniDocument::Parse(bytes);
  const int present = PresentSlotIn(doc);
  Require(present >= 0 && present < kUserSlots);
  (void)SlotNamesIn(doc);
  LightingState state;
  const int profile = size > 0 ? data[0] % 3 : 0;
  ReadSlotFrom(doc, profile, present, state);
  Require(state.tool == 0 || state.tool == 1);
  for (uint8_t flag : state.follow[static_cast<std::size_t>(profile)])
    Require(flag <= 1);
  const PerKeyWrite whole = state.WholeTable(profile);
  Require(whole.chunks.size() == 8);
  for (const PerKeyChunk& chunk : whole.chunks)
    Require(chunk.rgb.size() == 54);

  // The raw text as "r,g,b,flag".
  int numbers[4] = {-7, -7, -7, -7};
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int read = ParseNumbers(text, numbers);
  Require(read >= 0 && read <= 4);
  for (int i = read; i < 4; ++i)
    Require(numbers[i] == -7);

  // As mode bytes and lighting records from a keyboard.
  LightingState keyboard;
  keyboard.SetModes(bytes.first(std::min<std::size_t>(size, 32)));
  std::size_t nonZero = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(size, 32); ++i) {
    if (data[i] == 0) continue;
    Require(keyboard.ModeAt(static_cast<int>(nonZero)) == data[i]);
    ++nonZero;
  }
  Require(keyboard.listMap.size() == nonZero);
  for (int p = 0; p < 3; ++p) {
    const std::size_t at = static_cast<std::size_t>(p) * 42;
    if (at >= size) break;
    const std::size_t n = std::min<std::size_t>(42, size - at);
    std::copy_n(data + at, n, keyboard.memory[static_cast<std::size_t>(p)].bytes.begin());
  }
  keyboard.SetProfile(profile);
  Require(keyboard.reportRate >= 0 && keyboard.reportRate <= 3);
  Require(keyboard.trigger == 0 || keyboard.trigger == 1);
  (void)keyboard.SelectMode(keyboard.mode);
  return 0;
}
