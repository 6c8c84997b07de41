// Any bytes as the virtual keyboard's state file. Beyond "no crash": a file is taken whole or
// not at all, and what is taken is written back to a file that reads the same.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_require.h"
#include "sim/virtual_keyboard.h"

using korvel::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace korvel;
  static sim::VirtualKeyboard keyboard;
  static const std::string fresh = keyboard.SerializeState();
  std::string error;
  const std::string before = keyboard.SerializeState();
  if (!keyboard.ParseState(std::span<const uint8_t>(data, size), &error)) {
    Require(!error.empty());
    Require(keyboard.SerializeState() == before);  // a rejected file changes nothing
    return 0;
  }
  const std::string saved = keyboard.SerializeState();
  sim::VirtualKeyboard again;
  Require(again.ParseState(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(saved.data()), saved.size()),
      &error));
  Require(again.SerializeState() == saved);
  // Back to the factory memories, so inputs do not depend on each other.
  Require(keyboard.ParseState(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(fresh.data()), fresh.size()),
      &error));
  return 0;
}
