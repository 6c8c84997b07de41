// How a report is addressed, tagged, identified and laid out on the wire.
//
// Every configuration exchange is one 64-byte output report on the keyboard's vendor command
// collection and one 64-byte input report back:
//
//   byte 0     report id, always 4
//   bytes 1-2  checksum, little-endian: sum of bytes 3..63 modulo 65536
//   byte 3     command
//   byte 4     data length 0..56
//   bytes 5-6  address (offset), little-endian
//   byte 7     status: 0 in requests; 0xFF / 0xFE in an answer are refusals
//   bytes 8-63 data, zero behind the length
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/le_bytes.h"

namespace korvel {

inline constexpr uint16_t kVendorId = 0x0C45;
inline constexpr uint16_t kProductId = 0x8520;

// Names one HID collection of the keyboard to the device service. 16 bytes on the wire of the
// identity computation, little-endian.
struct DeviceSelector {
  uint32_t flags = 15;
  uint16_t vendorId = kVendorId;
  uint16_t productId = kProductId;
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  uint32_t reserved = 0;

  std::array<uint8_t, 16> Bytes() const;
  friend bool operator==(const DeviceSelector&, const DeviceSelector&) = default;
};

inline constexpr DeviceSelector kCommandChannel{15, kVendorId, kProductId, 0xFF1C, 0x0092, 0};
inline constexpr DeviceSelector kConsumerChannel{15, kVendorId, kProductId, 0x000C, 0x0001, 0};
inline constexpr DeviceSelector kStatusChannel{15, kVendorId, kProductId, 0x0008, 0x0089, 0};

// Request tags: four characters read as a little-endian word.
inline constexpr uint32_t kTagCtrl = 0x4354524C;  // "CTRL"
inline constexpr uint32_t kTagCons = 0x434F4E53;  // "CONS"
inline constexpr uint32_t kTagDel = 0x004C4544;   // "DEL"

// The weight of each byte value in a request identity: a permutation of 0..255 of our own
// choosing, shared by the program and both device backends. Built from two bijections of
// the byte (xor, then multiply by an odd number modulo 256), so every value occurs once.
inline constexpr std::array<uint8_t, 256> kIdentityWeights = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    table[b] = static_cast<uint8_t>(((b ^ 0xA5u) * 0x6Bu + 0x3Du) & 0xFFu);
  }
  return table;
}();

// Sum, with 32-bit wrap-around, of the weights of the selector bytes, the low four bytes of
// the callback address (0 when there is no callback), the four tag bytes and the payload.
uint32_t ComputeIdentity(const DeviceSelector& selector, uint32_t callbackAddress, uint32_t tag,
                         std::span<const uint8_t> payload);

// The callback address as it enters the identity: its low 32 bits.
uint32_t CallbackAddressOf(const void* callback);

inline constexpr std::size_t kReportSize = 64;
inline constexpr std::size_t kReportData = 56;
inline constexpr uint8_t kCommandReportId = 4;
inline constexpr uint8_t kStatusRefusedFF = 0xFF;
inline constexpr uint8_t kStatusRefusedFE = 0xFE;

// Byte positions inside a report.
namespace report {
inline constexpr std::size_t kId = 0;
inline constexpr std::size_t kChecksum = 1;
inline constexpr std::size_t kCommand = 3;
inline constexpr std::size_t kLength = 4;
inline constexpr std::size_t kOffset = 5;
inline constexpr std::size_t kStatus = 7;
inline constexpr std::size_t kData = 8;
}  // namespace report

using Report = std::array<uint8_t, kReportSize>;

// Sum of bytes 3..63 modulo 65536.
uint16_t ReportChecksum(std::span<const uint8_t, kReportSize> bytes);

// A sealed command report: id 4, command, length = data.size() (at most 56; longer data is
// cut), offset, status 0, data, zero fill, checksum computed last.
Report BuildReport(uint8_t command, uint16_t offset, std::span<const uint8_t> data);

// Same, with the length field given apart from the data (reads send a length and no data).
Report BuildReport(uint8_t command, uint8_t length, uint16_t offset, std::span<const uint8_t> data);

// Writes the checksum of bytes 3..63 into bytes 1-2.
void SealReport(Report& report);

// True when the bytes are a whole command report with id 4 and a correct checksum.
bool IsWellFormedReport(std::span<const uint8_t> bytes);

inline uint16_t ReadLe16(const uint8_t* p) {
  return le::U16(p);
}
inline void WriteLe16(uint8_t* p, uint16_t v) {
  le::Put16(p, v);
}
inline uint32_t ReadLe32(const uint8_t* p) {
  return le::U32(p);
}
inline void WriteLe32(uint8_t* p, uint32_t v) {
  le::Put32(p, v);
}

}  // namespace korvel
