/*
 * Turns each keyboard operation into request and answer exchanges over the device link. Every
 * command goes through Exchange, and ReadBlock and WriteBlock call it once per chunk for longer
 * transfers. Table and profile numbers are checked before they become addresses, so a bad one
 * sends nothing. Switching the profile and setting the report rate hold the link's flow and make
 * their own begin/end group; the plain reads and writes leave both to the caller. The active
 * profile is cached in the shared AppState, filled by a query and updated by a switch.
 */
#include "device/commands.h"

#include <algorithm>

namespace korvel {

// A refusal or link failure returns before `answer` is written, so callers may copy from it only
// on kSuccess.
int KeyboardCommands::Exchange(uint8_t command, uint8_t length, uint16_t offset,
                               std::span<const uint8_t> data, Report* answer) {
  const Report request = BuildReport(command, length, offset, data);
  Report reply{};
  std::size_t replyLength = 0;
  const int rc = link_.Transact(request, reply.data(), reply.size(), &replyLength);
  if (rc != kSuccess) return rc;
  if (reply[report::kStatus] == kStatusRefusedFF) return kRefusedFF;
  if (reply[report::kStatus] == kStatusRefusedFE) return kRefusedFE;
  if (answer != nullptr) *answer = reply;  // bytes past the answer's length stay zero
  return kSuccess;
}

int KeyboardCommands::Begin() {
  return Exchange(cmd::kBegin, 0, 0, {}, nullptr);
}

int KeyboardCommands::End() {
  // The pause comes first, so it separates the group's last write from the end command.
  link_.Pause(link_.timing().endDelay);
  return Exchange(cmd::kEnd, 0, 0, {}, nullptr);
}

int KeyboardCommands::ReadStatus(StatusRecord& status) {
  Report answer{};
  const int rc = Exchange(cmd::kReadStatus, kStatusRecordSize, 0, {}, &answer);
  if (rc == kSuccess) {
    std::copy_n(answer.begin() + report::kData, kStatusRecordSize, status.begin());
  }
  return rc;
}

int KeyboardCommands::WriteStatus(const StatusRecord& status) {
  return Exchange(cmd::kWriteStatus, kStatusRecordSize, 0, status, nullptr);
}

int KeyboardCommands::ReadLighting(uint16_t address, uint8_t length, LightingData& data) {
  Report answer{};
  const int rc =
      Exchange(cmd::kReadLighting, std::min<uint8_t>(length, kReportData), address, {}, &answer);
  if (rc == kSuccess) std::copy_n(answer.begin() + report::kData, kReportData, data.begin());
  return rc;
}

int KeyboardCommands::WriteLighting(uint16_t address, std::span<const uint8_t> data) {
  // One report is all that goes out: a longer span is not continued in further chunks as in
  // WriteBlock.
  return Exchange(cmd::kWriteLighting, static_cast<uint8_t>(std::min(data.size(), kReportData)),
                  address, data, nullptr);
}

int KeyboardCommands::ReadBlock(uint8_t command, uint16_t base, std::span<uint8_t> out,
                                const TransferProgress& progress) {
  for (std::size_t at = 0; at < out.size(); at += kReportData) {
    // A 378-byte key table takes six chunks of 56 and a last one of 42 at offset 336.
    const std::size_t n = std::min(kReportData, out.size() - at);
    Report answer{};
    const int rc =
        Exchange(command, static_cast<uint8_t>(n), static_cast<uint16_t>(base + at), {}, &answer);
    // The chunks before `at` are already in `out`, so after a failure it holds a mix of new and
    // old bytes.
    if (rc != kSuccess) return rc;
    std::copy_n(answer.begin() + report::kData, n, out.begin() + static_cast<std::ptrdiff_t>(at));
    if (progress) progress(at + n, out.size());
  }
  return kSuccess;
}

int KeyboardCommands::WriteBlock(uint8_t command, uint16_t base, std::span<const uint8_t> in,
                                 const TransferProgress& progress) {
  for (std::size_t at = 0; at < in.size(); at += kReportData) {
    const std::size_t n = std::min(kReportData, in.size() - at);
    const int rc = Exchange(command, static_cast<uint8_t>(n), static_cast<uint16_t>(base + at),
                            in.subspan(at, n), nullptr);
    if (rc != kSuccess) return rc;
    if (progress) progress(at + n, in.size());
  }
  return kSuccess;
}

int KeyboardCommands::ReadKeyTable(int table, KeyTable& out, const TransferProgress& progress) {
  if (table < 0 || table >= kProfileCount) return kBadProfile;
  // The tables lie back to back: table 2 starts at 2 x 378 = 756.
  return ReadBlock(cmd::kReadKeyTable, static_cast<uint16_t>(table * kKeyTableSize), out, progress);
}

int KeyboardCommands::WriteKeyTable(int table, const KeyTable& in,
                                    const TransferProgress& progress) {
  if (table < 0 || table >= kProfileCount) return kBadProfile;
  return WriteBlock(cmd::kWriteKeyTable, static_cast<uint16_t>(table * kKeyTableSize), in,
                    progress);
}

int KeyboardCommands::ReadMacroArea(std::span<uint8_t> out, const TransferProgress& progress) {
  if (out.size() > 0xFFFF) return kWriteRefused;  // beyond the 16-bit address field
  return ReadBlock(cmd::kReadMacroArea, 0, out, progress);
}

int KeyboardCommands::WriteMacroArea(std::span<const uint8_t> in,
                                     const TransferProgress& progress) {
  // A longer area would make the chunk address wrap in WriteBlock's 16-bit cast, and the tail
  // would land on low addresses: 65576 becomes 40.
  if (in.size() > 0xFFFF) return kWriteRefused;
  return WriteBlock(cmd::kWriteMacroArea, 0, in, progress);
}

int KeyboardCommands::ReadDefaultKeyTable(KeyTable& out) {
  return ReadBlock(cmd::kReadDefaultKeyTable, 0, out, {});
}

int KeyboardCommands::WritePerKeyColours(int profile, int firstKey, std::span<const uint8_t> rgb) {
  if (profile < 0 || profile >= kProfileCount) return kBadProfile;
  // Colours that would run into the next profile's slot are refused like a bad profile.
  if (firstKey < 0 || static_cast<std::size_t>(firstKey) * 3 + std::min(rgb.size(), kReportData) >
                          kPerKeyColourSlot) {
    return kBadProfile;
  }
  // Profile 1 with key 10 gives 512 + 30 = 542. With a full 56 bytes the last key accepted above
  // is 152, since 456 + 56 just fills the slot.
  const auto address = static_cast<uint16_t>(profile * kPerKeyColourSlot + firstKey * 3);
  return Exchange(cmd::kWritePerKeyColours, static_cast<uint8_t>(std::min(rgb.size(), kReportData)),
                  address, rgb, nullptr);
}

int KeyboardCommands::QueryActiveProfile(int* result) {
  if (result != nullptr) *result = kSuccess;
  const int cached = state_.activeProfile.load();
  if (cached != -1) return cached;
  StatusRecord status{};
  const int rc = ReadStatus(status);
  if (result != nullptr) *result = rc;
  if (rc != kSuccess) return -1;
  // A byte outside 0..2 names no profile: callers index their per-profile memories with it.
  const int active = status[kStatusActiveProfile];
  // Here `result` already says kSuccess, so -1 with kSuccess means the read worked but named no
  // profile; nothing is cached and the next call reads again.
  if (active >= kProfileCount) return -1;
  state_.activeProfile.store(active);
  return active;
}

int KeyboardCommands::SwitchActiveProfile(int profile) {
  if (profile < 0 || profile >= kProfileCount) return kBadProfile;
  // Read, change and write back as one flow: another program's status write must not come
  // between.
  const DeviceLink::FlowHold flow = link_.HoldFlow();
  StatusRecord status{};
  const int readRc = ReadStatus(status);
  if (readRc != kSuccess) return readRc;
  // Only this byte changes; the other 43 go back as read, because the record is written whole.
  status[kStatusActiveProfile] = static_cast<uint8_t>(profile);
  (void)Begin();
  const int rc = WriteStatus(status);
  (void)End();
  // After a failed write the keyboard may hold either profile, so -1 makes the next query ask it.
  state_.activeProfile.store(rc == kSuccess ? profile : -1);
  return rc;
}

int KeyboardCommands::SetReportRate(int profile, uint8_t index) {
  if (profile < 0 || profile >= kProfileCount) return kBadProfile;
  const uint8_t data[1] = {index};
  const DeviceLink::FlowHold flow = link_.HoldFlow();
  (void)Begin();
  // For profile 2 this is one byte at 2 x 42 + 15 = 99; the rest of the record is not sent.
  const int rc =
      WriteLighting(static_cast<uint16_t>(profile * kLightingRecordSize + kReportRateByte), data);
  (void)End();
  return rc;
}

}  // namespace korvel
