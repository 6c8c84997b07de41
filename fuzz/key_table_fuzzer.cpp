// Any bytes as a device key table (the first 378) and the default table it is read against
// (the next 378, zero-padded). Beyond "no crash": decoding touches only the slot it fills,
// gives every G-key record its G id back, encoding what was decoded keeps every position
// whose record stayed at its default, and encoded against the table as held it gives back
// every entry that does not play a macro byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "config/configuration.h"
#include "config/keys.h"
#include "fuzz_require.h"

using korvel::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace korvel;
  DeviceKeyTable table{};
  DeviceKeyTable defaults{};
  std::copy_n(data, std::min(size, kDeviceTableSize), table.begin());
  if (size > kDeviceTableSize) {
    std::copy_n(data + kDeviceTableSize, std::min(size - kDeviceTableSize, kDeviceTableSize),
                defaults.begin());
  }
  static KeyFunctionTable keys;
  keys.fill(KeyFunction{KF_KEY, 1, 2, 3, 4});
  DecodeDeviceTable(keys, 1, table, defaults);
  for (int row = 0; row < kRowsPerSlot; ++row) {
    Require(keys[RecordIndex(0, row)] == (KeyFunction{KF_KEY, 1, 2, 3, 4}));
    Require(keys[RecordIndex(2, row)] == (KeyFunction{KF_KEY, 1, 2, 3, 4}));
    if (row >= kGKeyRowA && row < kGKeyRowA + 18) {
      Require(keys[RecordIndex(1, row)].aux == GKeyId(row - kGKeyRowA));
    }
    Require(keys[RecordIndex(1, row)].type <= KF_DEVICE_FUNCTION);
  }
  const auto position = [](uint16_t id) { return id > 0 ? id - 1 : 0; };
  const DeviceKeyTable encoded = EncodeDeviceTable(keys, 1, defaults, position);
  for (std::size_t i = 0; i < kDeviceEntries; ++i) {
    const uint16_t code = CodeOfEntry(std::span<const uint8_t, 3>(defaults.data() + 3 * i, 3));
    const int row = RowOfCode(code);
    if (code == 0 || row < 0 || keys[RecordIndex(1, row)].type == KF_DEFAULT) {
      Require(std::equal(encoded.begin() + 3 * i, encoded.begin() + 3 * i + 3,
                         defaults.begin() + 3 * i));
    }
  }
  const HeldKeyTable held = HoldKeyTable(keys, 1, table, defaults);
  const DeviceKeyTable again = EncodeDeviceTable(keys, 1, defaults, position, &held);
  for (std::size_t i = 0; i < kDeviceEntries; ++i) {
    const std::span<const uint8_t, 3> entry(table.data() + 3 * i, 3);
    if (PlaysMacro(entry)) continue;
    Require(std::equal(entry.begin(), entry.end(), again.begin() + 3 * i));
  }
  return 0;
}
