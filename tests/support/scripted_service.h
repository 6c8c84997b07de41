// A device service that follows a script: for each report written it answers, stays silent,
// answers another command, refuses, or hands back raw bytes. Answers are delivered at once,
// on the writing thread, so tests are deterministic.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "device/framing.h"
#include "device/service.h"

namespace korvel::test {

class ScriptedService : public DeviceService {
 public:
  enum class Reply { kEcho, kSilent, kOtherCommand, kRefuseFF, kRefuseFE, kRaw };
  struct Step {
    Reply reply = Reply::kEcho;
    std::vector<uint8_t> bytes;  // kEcho: answer data (bytes 8..); kRaw: the whole answer
  };

  // Steps for the next writes, in order; afterwards `fallback` answers (by default an echo
  // with status 0; `responder` may fill the data of each echo).
  void Push(Reply reply, std::vector<uint8_t> bytes = {});
  void PushRepeated(Reply reply, int times);
  Step fallback;
  std::function<std::vector<uint8_t>(const Report& request)> responder;
  // Runs inside every write, before its answer goes out (a test can hold a write there).
  std::function<void(const Report& request)> duringWrite;

  std::atomic<int> devices{1};
  std::atomic<int> writeResult{1};

  std::vector<Report> Writes() const;
  std::vector<std::vector<uint8_t>> StatusWrites() const;
  int ReadsRegistered() const;

  // Sends an event to the standing reads of a channel.
  void SendConsumerCode(uint16_t code);
  void SendCountChanged(int count);

  int Init(uint32_t) override { return initResult; }
  void End() override {}
  int RequestGetDeviceCount(const DeviceSelector& selector, uint32_t identity) override;
  int RequestWriteOne(const DeviceSelector& selector, const uint8_t* report, uint32_t length,
                      uint32_t identity) override;
  int RequestAsyncRead(const DeviceSelector& selector, DeviceCallback* callback, uint32_t tag,
                       uint32_t identity, uint32_t* unitId) override;
  int RequestStatusWrite(const DeviceSelector& selector, DeviceCallback* callback, uint32_t tag,
                         const uint8_t* data, uint32_t length, uint32_t identity,
                         uint32_t* unitId) override;
  int DeleteRequestFromUnitId(uint32_t unitId) override;

  int initResult = 1;
  std::atomic<int> identityMismatches{0};

 private:
  struct Read {
    DeviceSelector selector;
    DeviceCallback* callback;
    uint32_t tag;
  };
  void Send(const DeviceSelector& channel, const DeviceEvent& event);

  mutable std::mutex mutex_;
  std::deque<Step> script_;
  std::vector<Report> writes_;
  std::vector<std::vector<uint8_t>> statusWrites_;
  std::map<uint32_t, Read> reads_;
  uint32_t nextUnit_ = 0;
};

}  // namespace korvel::test
