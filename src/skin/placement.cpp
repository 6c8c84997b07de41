/*
 * Turns the text of a skin file into positions of controls. SkinFile loads the file once, Read
 * looks up a key and hands its text to ParsePlacement, and the placing functions apply the numbers
 * to a control. A missing or malformed value arrives as (1, 1, 1, 1), so those functions have no
 * error path.
 */
#include "skin/placement.h"

#include <QWidget>

#include <algorithm>

#include "skin/png_button.h"

namespace korvel::skin {

namespace {

constexpr long long kLimit = 32767;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One "%d": optional blanks, optional sign, at least one digit.
bool ReadInt(std::string_view text, std::size_t& pos, int& out) {
  while (pos < text.size() && IsBlank(text[pos]))
    ++pos;
  std::size_t begin = pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const std::size_t digits = pos;
  long long value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // Capped at every digit so that long input cannot overflow: 99999 goes from 9999 to 32768, and
    // the clamp below makes it 32767.
    value = std::min(value * 10 + (text[pos] - '0'), kLimit + 1);
    ++pos;
  }
  if (pos == digits) {
    pos = begin;
    return false;
  }
  value = std::clamp(negative ? -value : value, -kLimit, kLimit);
  out = static_cast<int>(value);
  return true;
}

}  // namespace

Placement ParsePlacement(std::string_view text) {
  int v[4] = {1, 1, 1, 1};
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      // The comma must follow the digits directly: "1 ,2,3,4" gives the default, while "1, 2,3,4"
      // is read.
      if (pos >= text.size() || text[pos] != ',') return Placement{};
      ++pos;
    }
    if (!ReadInt(text, pos, v[i])) return Placement{};
  }
  return Placement{v[0], v[1], v[2], v[3]};
}

SkinFile::SkinFile(std::filesystem::path path) : path_(std::move(path)) {
  doc_ = CIniFile(path_).Load();
}

std::string SkinFile::Value(std::string_view section, std::string_view key,
                            std::string_view def) const {
  return doc_.GetString(section, key, def, kIniShortBuffer);
}

Placement SkinFile::Read(std::string_view key, std::string_view section) const {
  return ParsePlacement(Value(section, key, kPlacementDefault));
}

QString SkinFile::PicturePath(std::string_view fileName) const {
  return QString::fromStdString((folder() / std::filesystem::path(std::string(fileName))).string());
}

Placement PlaceImage(CPngButton& button, const SkinFile& skin, std::string_view key,
                     const StateSet& surfaces) {
  const Placement p = skin.Read(key);
  button.setGeometry(p.rect());
  button.SetImages(p.x, p.y, surfaces);
  // (1, 1) is also what a missing key gives, so a button the skin leaves out cannot be pressed.
  if (p.x == 1 && p.y == 1) button.setEnabled(false);
  return p;
}

Placement Place(QWidget& control, const SkinFile& skin, std::string_view key) {
  const Placement p = skin.Read(key);
  control.setGeometry(p.rect());
  return p;
}

Placement Move(QWidget& control, const SkinFile& skin, std::string_view key) {
  const Placement p = skin.Read(key);
  control.move(p.x, p.y);
  control.update();
  return p;
}

Placement PlaceTwoKey(CPngButton& button, const SkinFile& skin, std::string_view key,
                      std::string_view section2, std::string_view key2, const StateSet& surfaces) {
  const Placement p = skin.Read(key);
  // Only x and y of the second key are used. If it is missing they are (1, 1), which CPngButton's
  // one-based source point takes as the surface's top left pixel.
  const Placement source = skin.Read(key2, section2);
  button.setGeometry(p.rect());
  button.SetImages(source.x, source.y, surfaces);
  return p;
}

}  // namespace korvel::skin
