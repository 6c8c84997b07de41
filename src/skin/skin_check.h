// The check a skin passes before any window shows.
//
// A skin that cannot dress its window whole would leave a window that is invisible or cannot
// be used (a mask cut short, a picture too small for the controls, controls missing from a
// skin file cut short) or one that never opens (a picture too large to decode). The program
// checks every window's skin at start, before any window is shown, and refuses to start with
// one line that names the file and the cause. What is checked, in this order (the first
// problem is the one said):
//   1. The skin file can be read: missing, not a regular file, no permission ... say so.
//   2. It names a background picture ("SCREEN"/"Main").
//   3. The background and the mask ("SCREEN"/"Mask", by default the background) can be read,
//      are pictures, and are whole: the bytes a BMP's header counts are there, a JPEG, PNG or
//      GIF file has its end marker.
//   4. The background is at most kMaxSkinWindow pixels a side: no screen shows a larger
//      window, and its decoded picture would not fit the reader's memory bound.
//   5. Every control the window cannot do without (`SkinRequirements::placements`) is placed
//      ("BUTTONINFO"; a missing key reads as the default 1,1,1,1, which is no place) and lies
//      inside the background.
//   6. The mask and the window's state pictures (`SkinRequirements::pictures`) are read, are
//      whole and have the background's size.
//   7. Where a picture of steps 3 and 6 has a double-size twin ("@2x"), the twin is whole and
//      exactly twice its size (it takes the picture's place on a scaled screen).
// Reading is bounded like every picture read (kMaxPictureFileSize); nothing is decoded but the
// pictures' headers.
#pragma once

#include <QString>

#include <filesystem>
#include <string>
#include <vector>

namespace korvel::skin {

inline constexpr int kMaxSkinWindow = 4096;

struct SkinRequirements {
  // "BUTTONINFO" keys of the controls the window cannot be used without.
  std::vector<std::string> placements;
  // File names, in the skin's folder, of the pictures the window cuts its controls from, which
  // have the background's size.
  std::vector<std::string> pictures;
};

// Empty when the skin at `skinFile` can dress its window; otherwise one line naming the file and
// what is wrong with it.
QString CheckSkin(const std::filesystem::path& skinFile, const SkinRequirements& requirements);

}  // namespace korvel::skin
