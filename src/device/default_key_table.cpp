/*
 * Builds one constant key table on the first call and returns a reference to that same object
 * afterwards. Each matrix position owns three consecutive bytes, and positions that no entry names
 * keep the zeros they start with.
 */
#include "device/default_key_table.h"

namespace korvel {

const KeyTable& BuiltInDefaultKeyTable() {
  static const KeyTable table = [] {
    KeyTable t{};
    // Position 53, for example, fills bytes 159 to 161.
    auto put = [&t](int position, uint8_t a, uint8_t b, uint8_t c) {
      t[position * 3] = a;
      t[position * 3 + 1] = b;
      t[position * 3 + 2] = c;
    };
    for (int i = 0; i <= 5; ++i)
      put(i, 0x05, 0x00, 0x00);
    put(53, 0x05, 0x02, 0x02);
    const struct {
      int position;
      uint8_t bit;
    } modifiers[] = {{12, 0x02}, {13, 0x01}, {21, 0x08}, {29, 0x04}, {45, 0x40}};
    // Both lists use 0x02 as first byte; the second tells them apart, 0x01 before a single
    // modifier bit and 0x02 before a key usage.
    for (const auto& m : modifiers)
      put(m.position, 0x02, 0x01, m.bit);
    const struct {
      int position;
      uint8_t usage;
    } keys[] = {{8, 0x29},  {9, 0x35},  {10, 0x2B}, {11, 0x39}, {16, 0x3A}, {17, 0x1E}, {18, 0x14},
                {19, 0x04}, {20, 0x1D}, {24, 0x3B}, {25, 0x1F}, {26, 0x1A}, {27, 0x16}, {28, 0x1B},
                {32, 0x3C}, {33, 0x20}, {34, 0x08}, {35, 0x07}, {36, 0x06}, {37, 0x2C}, {38, 0x46},
                {40, 0x3D}, {41, 0x21}, {42, 0x15}, {43, 0x09}, {44, 0x19}, {46, 0x47}, {48, 0x3E},
                {49, 0x22}, {50, 0x17}, {51, 0x0A}, {52, 0x05}, {54, 0x2E}, {56, 0x3F}, {57, 0x23},
                {58, 0x1C}, {59, 0x0B}, {60, 0x11}, {61, 0x65}, {62, 0x48}};
    for (const auto& k : keys)
      put(k.position, 0x02, 0x02, k.usage);
    return t;
  }();
  return table;
}

}  // namespace korvel
