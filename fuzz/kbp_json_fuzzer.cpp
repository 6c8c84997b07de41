// Any bytes as the JSON form of a profile file (korvelctl kbp build). Beyond "no crash and no
// exception but JsonError": what builds is a file that dumps and builds again byte for byte.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "cli/kbp_json.h"
#include "fuzz_require.h"

using korvel::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace korvel;
  const nlohmann::json doc = nlohmann::json::parse(data, data + size, nullptr, false);
  if (doc.is_discarded()) return 0;
  std::vector<uint8_t> bytes;
  try {
    bytes = SerializeProfile(cli::BuildProfile(doc));
  } catch (const cli::JsonError&) {
    return 0;
  }
  Require(bytes.size() <= kMaxProfileFileSize);
  const ParseResult parsed = ParseProfile(bytes);
  Require(parsed.status == ParseStatus::kOk && parsed.stoppedAt == bytes.size());
  const nlohmann::json dumped = cli::DumpProfile(parsed.image);
  std::vector<uint8_t> again;
  try {
    again = SerializeProfile(cli::BuildProfile(dumped));
  } catch (const cli::JsonError&) {
    Require(false);
  }
  Require(again == bytes);
  return 0;
}
