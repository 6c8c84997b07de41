/*
 * Turns selectors and commands into the bytes the device service works with, and checks reports
 * that come back. Building and checking share ReportChecksum, so both sides cover the same bytes.
 * A report is filled in first and sealed last, because a later change to bytes 3 to 63 would make
 * its checksum stale.
 */
#include "device/framing.h"

#include <algorithm>

namespace korvel {

std::array<uint8_t, 16> DeviceSelector::Bytes() const {
  std::array<uint8_t, 16> b{};
  WriteLe32(&b[0], flags);
  WriteLe16(&b[4], vendorId);
  WriteLe16(&b[6], productId);
  WriteLe16(&b[8], usagePage);
  WriteLe16(&b[10], usage);
  WriteLe32(&b[12], reserved);
  return b;
}

uint32_t ComputeIdentity(const DeviceSelector& selector, uint32_t callbackAddress, uint32_t tag,
                         std::span<const uint8_t> payload) {
  uint32_t sum = 0;
  // Zero bytes count too: byte 0 has weight 52, so an absent callback address adds 4 * 52 = 208.
  auto add = [&sum](uint8_t byte) { sum += kIdentityWeights[byte]; };
  for (uint8_t b : selector.Bytes())
    add(b);
  uint8_t word[4];
  WriteLe32(word, callbackAddress);
  for (uint8_t b : word)
    add(b);
  WriteLe32(word, tag);
  for (uint8_t b : word)
    add(b);
  for (uint8_t b : payload)
    add(b);
  return sum;
}

uint32_t CallbackAddressOf(const void* callback) {
  return static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(callback) & 0xFFFFFFFFu);
}

uint16_t ReportChecksum(std::span<const uint8_t, kReportSize> bytes) {
  uint32_t sum = 0;
  for (std::size_t i = report::kCommand; i < kReportSize; ++i)
    sum += bytes[i];
  // The 61 bytes add up to at most 61 * 255 = 15555, so the sum fits 16 bits uncut.
  return static_cast<uint16_t>(sum & 0xFFFF);
}

void SealReport(Report& r) {
  WriteLe16(&r[report::kChecksum], ReportChecksum(r));
}

Report BuildReport(uint8_t command, uint8_t length, uint16_t offset,
                   std::span<const uint8_t> data) {
  Report r{};
  r[report::kId] = kCommandReportId;
  r[report::kCommand] = command;
  r[report::kLength] = std::min<uint8_t>(length, static_cast<uint8_t>(kReportData));
  WriteLe16(&r[report::kOffset], offset);
  r[report::kStatus] = 0;
  const std::size_t n = std::min(data.size(), kReportData);
  std::copy_n(data.begin(), n, r.begin() + report::kData);
  SealReport(r);
  return r;
}

Report BuildReport(uint8_t command, uint16_t offset, std::span<const uint8_t> data) {
  // The limit comes before the narrowing: 300 bytes give 56, where a plain cast would give 44.
  const auto length = static_cast<uint8_t>(std::min(data.size(), kReportData));
  return BuildReport(command, length, offset, data);
}

bool IsWellFormedReport(std::span<const uint8_t> bytes) {
  if (bytes.size() < kReportSize) return false;
  // The checksum starts at byte 3 and does not cover the id, hence the separate test.
  if (bytes[report::kId] != kCommandReportId) return false;
  const auto whole = bytes.first<kReportSize>();
  return ReadLe16(&bytes[report::kChecksum]) == ReportChecksum(whole);
}

}  // namespace korvel
