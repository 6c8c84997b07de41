// The JSON form of a profile file for `korvelctl kbp dump` and `kbp build`.
//
// Dump then build gives back every file `kbp check` accepts byte for byte: whatever the
// readable fields cannot express (a macro record or string area with stray bytes, a
// non-standard device block or header word) travels as hex beside them ("raw"). Build also
// takes hand-written JSON: most fields have defaults, keys are named as `korvelctl keys`
// lists them, and strings without offsets are laid out as the program saves them.
// The schema is described in README.md ("Profile files as JSON").
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "config/profile_file.h"

namespace korvel::cli {

// Thrown by `BuildProfile` for JSON that does not describe a profile file.
struct JsonError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

nlohmann::json DumpProfile(const ProfileImage& image);
ProfileImage BuildProfile(const nlohmann::json& doc);

}  // namespace korvel::cli
