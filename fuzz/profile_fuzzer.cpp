// Any bytes as a profile file: the import checks, parsing and loading into a configuration.
// Beyond "no crash": a file the checks accept parses whole and is written back byte for byte
// (up to the total its header gives: bytes behind it are ignored), and what loads saves again
// into a file that passes the checks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "config/profile_file.h"
#include "fuzz_require.h"

using korvel::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace korvel;
  const std::span<const uint8_t> bytes(data, size);
  const ProfileCheck check = CheckProfileHeader(bytes, size);
  const ParseResult parsed = ParseProfile(bytes);
  Require(parsed.stoppedAt <= size);
  if (check == ProfileCheck::kValid) {
    Require(parsed.status == ParseStatus::kOk);
    const std::vector<uint8_t> again = SerializeProfile(parsed.image);
    const std::size_t total = size - static_cast<std::size_t>(ProfileTrailingBytes(bytes, size));
    Require(again.size() == total && std::equal(again.begin(), again.end(), bytes.begin()));
  }
  if (parsed.status != ParseStatus::kOk) return 0;

  Configuration config = ConfigurationOfImage(parsed.image);
  Require(config.macros.size() <= kMaxMacros);
  const std::vector<uint8_t> saved = SerializeProfile(ImageOfConfiguration(config));
  Require(CheckProfileHeader(saved, saved.size()) == ProfileCheck::kValid);
  return 0;
}
