// Result codes of every operation that talks to the keyboard.
//
// 1 and 0 are both non-negative, so callers compare with these names (`rc == kSuccess`), never
// with `rc < 0`.
#pragma once

namespace korvel {

inline constexpr int kSuccess = 1;     // the exchange (or every exchange of a transfer) succeeded
inline constexpr int kNoKeyboard = 0;  // no keyboard attached, or the wait itself failed
inline constexpr int kWriteRefused = -1;  // the device service refused to send the report
inline constexpr int kNoAnswer = -2;      // no fitting answer after three attempts
inline constexpr int kRefusedFF = -102;   // the keyboard answered with status 0xFF
inline constexpr int kRefusedFE = -103;   // the keyboard answered with status 0xFE
inline constexpr int kBadProfile = -201;  // a profile or key-table number above 2 (or a
                                          // per-key colour outside its profile's slot)

// A short English description for messages and logs ("no answer after three attempts (-2)").
const char* ResultText(int rc);

}  // namespace korvel
