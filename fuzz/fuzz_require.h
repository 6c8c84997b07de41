// What a fuzz target demands of the code beyond "no crash": a broken invariant aborts, and
// libFuzzer keeps the input that broke it.
#pragma once

#include <cstdlib>

namespace korvel::fuzz {

inline void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace korvel::fuzz
