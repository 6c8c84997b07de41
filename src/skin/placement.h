// Placing a skinned window's controls from its skin file.
//
// A placement value is "x,y,w,h" in section "BUTTONINFO": four decimal integers separated by
// commas (blanks before a number are allowed, anything after the fourth number is ignored);
// a missing key reads as "1,1,1,1,x". A value that does not hold four such numbers is read as
// that default too, so a broken entry behaves exactly like a missing one. Numbers are
// clamped to +-32767, the range a widget can take.
//
// Four ways to apply a value:
//   image placement   move an image button to (x, y, w, h), give it source point (x, y) and
//                     five state surfaces; at (1, 1) the button is disabled
//   placement         move any control to (x, y, w, h)
//   move              move any control to (x, y), keeping its size
//   two-key placement an image button's place from one key, its source point from the first
//                     two numbers of a key in another section ("BUTTONINFO2")
//
// The window reads its whole skin file once while it sets itself up (`SkinFile`), which is
// what reading each key in turn would give, at a fraction of the cost.
#pragma once

#include <QRect>
#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/ini_file.h"
#include "skin/surfaces.h"

class QWidget;

namespace korvel::skin {

class CPngButton;

inline constexpr const char* kPlacementDefault = "1,1,1,1,x";
inline constexpr const char* kButtonInfo = "BUTTONINFO";
inline constexpr const char* kButtonInfo2 = "BUTTONINFO2";

struct Placement {
  int x = 1, y = 1, w = 1, h = 1;
  QRect rect() const { return QRect(x, y, w, h); }
  bool operator==(const Placement&) const = default;
};

// "%d,%d,%d,%d" with the rules above.
Placement ParsePlacement(std::string_view text);

// One skin file, read once.
class SkinFile {
 public:
  SkinFile() = default;
  explicit SkinFile(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }
  // The folder of the skin file; picture names in it are relative to this folder.
  std::filesystem::path folder() const { return path_.parent_path(); }
  const IniDocument& document() const { return doc_; }

  // The string of a key (260-character buffer), `def` when missing.
  std::string Value(std::string_view section, std::string_view key,
                    std::string_view def = "") const;
  Placement Read(std::string_view key, std::string_view section = kButtonInfo) const;
  // The path of a picture named relative to the skin folder.
  QString PicturePath(std::string_view fileName) const;

 private:
  std::filesystem::path path_;
  IniDocument doc_;
};

// Image placement. Returns the placement applied.
Placement PlaceImage(CPngButton& button, const SkinFile& skin, std::string_view key,
                     const StateSet& surfaces);
// Plain placement.
Placement Place(QWidget& control, const SkinFile& skin, std::string_view key);
// Move, keeping the control's size.
Placement Move(QWidget& control, const SkinFile& skin, std::string_view key);
// Two-key placement: place from "BUTTONINFO"/`key`, source point from `section2`/`key2`.
Placement PlaceTwoKey(CPngButton& button, const SkinFile& skin, std::string_view key,
                      std::string_view section2, std::string_view key2, const StateSet& surfaces);

}  // namespace korvel::skin
