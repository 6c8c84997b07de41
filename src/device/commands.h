// Every command the program sends to the keyboard, with chunking and result mapping.
//
// Memories reached by address (the report's 16-bit offset):
//   lighting memory (5 read, 6 write): three 42-byte records at profile x 42
//   key tables      (7 read, 8 write): three 378-byte tables at table x 378
//   per-key colours (17 write):        one 512-byte slot per profile at profile x 512 + key x 3
// Blocks read or written whole from address 0: the macro area (9 read, 10 write) of the
// caller's length, and the default key table (15 read), 378 bytes.
//
// Each operation returns the exchange's result unchanged when it is not kSuccess, kRefusedFF
// or kRefusedFE for an answer with status 0xFF or 0xFE, else kSuccess. A block larger than one
// report goes as 56-byte chunks in order; the first chunk that fails stops the transfer and
// its result is returned (chunks already written stay written).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "device/app_state.h"
#include "device/framing.h"
#include "device/result.h"
#include "device/transaction.h"

namespace korvel {

namespace cmd {
inline constexpr uint8_t kBegin = 1;
inline constexpr uint8_t kEnd = 2;
inline constexpr uint8_t kReadStatus = 3;
inline constexpr uint8_t kWriteStatus = 4;
inline constexpr uint8_t kReadLighting = 5;
inline constexpr uint8_t kWriteLighting = 6;
inline constexpr uint8_t kReadKeyTable = 7;
inline constexpr uint8_t kWriteKeyTable = 8;
inline constexpr uint8_t kReadMacroArea = 9;
inline constexpr uint8_t kWriteMacroArea = 10;
inline constexpr uint8_t kReadDefaultKeyTable = 15;
inline constexpr uint8_t kWritePerKeyColours = 17;
}  // namespace cmd

inline constexpr int kProfileCount = 3;
inline constexpr std::size_t kStatusRecordSize = 44;
inline constexpr std::size_t kStatusActiveProfile = 10;
inline constexpr std::size_t kStatusMacroUnits = 11;
inline constexpr std::size_t kStatusModes = 12;  // bytes 12..43: up to 32 mode numbers
inline constexpr std::size_t kMacroUnit = 128;
inline constexpr std::size_t kLightingRecordSize = 42;
inline constexpr std::size_t kLightingMemorySize = kLightingRecordSize * kProfileCount;
inline constexpr std::size_t kReportRateByte = 15;
inline constexpr std::size_t kKeyEntries = 126;
inline constexpr std::size_t kKeyTableSize = kKeyEntries * 3;  // 378
inline constexpr std::size_t kPerKeyColourSlot = 512;

using StatusRecord = std::array<uint8_t, kStatusRecordSize>;
using KeyTable = std::array<uint8_t, kKeyTableSize>;
using LightingData = std::array<uint8_t, kReportData>;  // what a lighting read hands back

// Called after each chunk of a transfer with the bytes done so far and the total.
using TransferProgress = std::function<void(std::size_t done, std::size_t total)>;

class KeyboardCommands {
 public:
  KeyboardCommands(DeviceLink& link, AppState& state) : link_(link), state_(state) {}

  // Opens a group of writes (and the lighting read-back). A group belongs in one flow
  // (DeviceLink::HoldFlow) with what is read for it, so that no other program's group comes
  // between; the operations below that make their own group hold one.
  [[nodiscard]] int Begin();
  // Closes it; goes out 10 ms after the call.
  [[nodiscard]] int End();

  [[nodiscard]] int ReadStatus(StatusRecord& status);
  [[nodiscard]] int WriteStatus(const StatusRecord& status);

  // Reads `length` (at most 56) bytes of lighting memory at `address`; the keyboard's 56 data
  // bytes are handed back whatever the length.
  [[nodiscard]] int ReadLighting(uint16_t address, uint8_t length, LightingData& data);
  [[nodiscard]] int WriteLighting(uint16_t address, std::span<const uint8_t> data);

  // Table 0..2; -201 for a higher number, before anything is sent.
  [[nodiscard]] int ReadKeyTable(int table, KeyTable& out, const TransferProgress& progress = {});
  [[nodiscard]] int WriteKeyTable(int table, const KeyTable& in,
                                  const TransferProgress& progress = {});

  // The macro area from address 0, as long as the span; an empty span sends nothing.
  [[nodiscard]] int ReadMacroArea(std::span<uint8_t> out, const TransferProgress& progress = {});
  [[nodiscard]] int WriteMacroArea(std::span<const uint8_t> in,
                                   const TransferProgress& progress = {});

  [[nodiscard]] int ReadDefaultKeyTable(KeyTable& out);

  // Per-key colours of `profile` (0..2) from key index `firstKey`: up to 56 bytes, three per
  // key. The profile is the caller's current profile.
  [[nodiscard]] int WritePerKeyColours(int profile, int firstKey, std::span<const uint8_t> rgb);

  // The active on-board profile: the cached value when known, else read from the status
  // record (cached on success); -1 when it cannot be read or names no profile 0..2. `result`,
  // when given, receives the status read's result (kSuccess when the cache answered).
  [[nodiscard]] int QueryActiveProfile(int* result = nullptr);
  // Makes `profile` (0..2) the keyboard's active profile: reads the status record, sets byte
  // 10 and writes it back inside a begin/end group. Returns the status write's result (the
  // status read's when that fails, kBadProfile for a number outside 0..2). The cache follows:
  // `profile` on success, unknown when the write fails, unchanged when the read fails.
  [[nodiscard]] int SwitchActiveProfile(int profile);

  // Writes the report-rate index (byte 15 of the profile's lighting record) in a begin/end
  // group. Returns the write's result.
  [[nodiscard]] int SetReportRate(int profile, uint8_t index);

  DeviceLink& link() { return link_; }
  AppState& state() { return state_; }

 private:
  // One exchange: builds the report, runs it, maps the answer status.
  int Exchange(uint8_t command, uint8_t length, uint16_t offset, std::span<const uint8_t> data,
               Report* answer);
  int ReadBlock(uint8_t command, uint16_t base, std::span<uint8_t> out,
                const TransferProgress& progress);
  int WriteBlock(uint8_t command, uint16_t base, std::span<const uint8_t> in,
                 const TransferProgress& progress);

  DeviceLink& link_;
  AppState& state_;
};

}  // namespace korvel
