/*
 * Plays the device's side of the link in memory. Each write is checked, recorded and matched with
 * the next scripted step or the fallback; the answer then goes through Send to the reads
 * registered on the command channel, before the write returns. A read must therefore be registered
 * before the write whose answer it wants. One mutex guards the script, the records and the reads,
 * and it is released before hooks and callbacks run, so these may call the service again.
 */
#include "support/scripted_service.h"

#include <algorithm>

namespace korvel::test {

void ScriptedService::Push(Reply reply, std::vector<uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  script_.push_back({reply, std::move(bytes)});
}

void ScriptedService::PushRepeated(Reply reply, int times) {
  for (int i = 0; i < times; ++i)
    Push(reply);
}

std::vector<Report> ScriptedService::Writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::vector<std::vector<uint8_t>> ScriptedService::StatusWrites() const {
  std::lock_guard lock(mutex_);
  return statusWrites_;
}

int ScriptedService::ReadsRegistered() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(reads_.size());
}

int ScriptedService::RequestGetDeviceCount(const DeviceSelector& selector, uint32_t identity) {
  // The identity is computed again from the arguments received. This call has no callback, tag or
  // data, hence the zeros and the empty span; a mismatch is counted and fails the call.
  if (identity != ComputeIdentity(selector, 0, 0, {})) {
    ++identityMismatches;
    return 0;
  }
  return devices.load();
}

int ScriptedService::RequestWriteOne(const DeviceSelector& selector, const uint8_t* report,
                                     uint32_t length, uint32_t identity) {
  if (identity != ComputeIdentity(selector, 0, 0, {report, length})) {
    ++identityMismatches;
    return 0;
  }
  Report request{};
  // A shorter report is padded with zeros, a longer one cut to kReportSize.
  std::copy_n(report, std::min<std::size_t>(length, kReportSize), request.begin());
  Step step;
  {
    std::lock_guard lock(mutex_);
    writes_.push_back(request);
    // A write made to fail is already in Writes() but uses up no step, so the script goes on with
    // the next write that succeeds.
    if (writeResult.load() <= 0) return writeResult.load();
    if (!script_.empty()) {
      step = script_.front();
      script_.pop_front();
    } else {
      step = fallback;
    }
  }
  // Called without the lock, so a test can hold this write while other threads use the service.
  if (duringWrite) duringWrite(request);
  std::vector<uint8_t> answer;
  if (step.reply == Reply::kRaw) {
    answer = step.bytes;
  } else if (step.reply != Reply::kSilent) {
    Report r{};
    r[report::kId] = kCommandReportId;
    r[report::kCommand] = request[report::kCommand];
    r[report::kLength] = request[report::kLength];
    r[report::kOffset] = request[report::kOffset];
    r[report::kOffset + 1] = request[report::kOffset + 1];
    // Command 5 is answered as command 6, with the length and offset still those of the request.
    if (step.reply == Reply::kOtherCommand) ++r[report::kCommand];
    if (step.reply == Reply::kRefuseFF) r[report::kStatus] = 0xFF;
    if (step.reply == Reply::kRefuseFE) r[report::kStatus] = 0xFE;
    std::vector<uint8_t> data = step.bytes;
    // Data given with the step wins over the responder, which is also asked for refusals and for
    // answers to another command.
    if (data.empty() && responder) data = responder(request);
    std::copy_n(data.begin(), std::min(data.size(), kReportData), r.begin() + report::kData);
    SealReport(r);
    answer.assign(r.begin(), r.end());
  }
  if (step.reply != Reply::kSilent) {
    DeviceEvent event;
    event.kind = DeviceEvent::kInputReport;
    event.tag = kTagCtrl;
    event.value = static_cast<uint32_t>(answer.size());
    // Points into the local answer, which lives until this function returns: a receiver that needs
    // the bytes later must copy them.
    event.report = answer.data();
    Send(kCommandChannel, event);
  }
  return 1;
}

int ScriptedService::RequestAsyncRead(const DeviceSelector& selector, DeviceCallback* callback,
                                      uint32_t tag, uint32_t identity, uint32_t* unitId) {
  if (identity != ComputeIdentity(selector, CallbackAddressOf(callback), tag, {})) {
    ++identityMismatches;
    return 0;
  }
  std::lock_guard lock(mutex_);
  *unitId = ++nextUnit_;
  // The read stays registered, however many events it gets, until DeleteRequestFromUnitId removes
  // it. Unit ids start at 1.
  reads_[*unitId] = {selector, callback, tag};
  return 1;
}

int ScriptedService::RequestStatusWrite(const DeviceSelector& selector, DeviceCallback* callback,
                                        uint32_t tag, const uint8_t* data, uint32_t length,
                                        uint32_t identity, uint32_t* unitId) {
  if (identity != ComputeIdentity(selector, CallbackAddressOf(callback), tag, {data, length})) {
    ++identityMismatches;
    return 0;
  }
  std::lock_guard lock(mutex_);
  *unitId = ++nextUnit_;
  // Only recorded: the callback takes part in the identity check but is not called.
  statusWrites_.emplace_back(data, data + length);
  return 1;
}

int ScriptedService::DeleteRequestFromUnitId(uint32_t unitId) {
  std::lock_guard lock(mutex_);
  return reads_.erase(unitId) > 0 ? 1 : 0;
}

void ScriptedService::Send(const DeviceSelector& channel, const DeviceEvent& event) {
  // Targets are copied under the lock and called after it, so a callback can add or delete reads
  // without a deadlock or a changed map under the loop.
  std::vector<Read> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [unit, read] : reads_) {
      if (read.selector == channel) targets.push_back(read);
    }
  }
  for (const Read& read : targets) {
    DeviceEvent e = event;
    e.tag = read.tag;
    read.callback->OnDeviceEvent(e);
  }
}

void ScriptedService::SendConsumerCode(uint16_t code) {
  // Low byte first: 0x0123 goes out as 0x23, 0x01.
  const uint8_t bytes[2] = {static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8)};
  DeviceEvent event;
  event.kind = DeviceEvent::kInputReport;
  event.value = 2;
  event.report = bytes;
  Send(kConsumerChannel, event);
}

void ScriptedService::SendCountChanged(int count) {
  DeviceEvent event;
  event.kind = DeviceEvent::kCountChanged;
  event.value = static_cast<uint32_t>(count);
  Send(kCommandChannel, event);
}

}  // namespace korvel::test
