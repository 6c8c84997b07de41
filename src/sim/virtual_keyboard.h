// The virtual keyboard: the firmware's side of the protocol, in memory.
//
// It answers command reports the way the keyboard does (command byte echoed, a status, the
// data of a read) and keeps the keyboard's memories: the 44-byte status record, the lighting
// memory (3 x 42), three key tables (3 x 378), the macro area, the per-key colour memory
// (3 x 512) and the default key table. It is the demo keyboard behind `--simulate` and the
// backbone of the tests.
//
// Refusals. A report that is not a whole 64-byte command report with id 4 is answered with
// status 0xFF, as is a command the keyboard does not know, a length above 56, an address
// range outside the memory, or an active profile above 2 in a status write. A report whose
// checksum does not match is answered with status 0xFE (a transfer error: worth sending
// again). A refused report changes nothing.
//
// Answers come from the keyboard's own thread (the "service thread") after the configured
// latency, measured from the write. Fault injection and event injection let tests play
// everything a real keyboard does wrong or unasked.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/commands.h"
#include "device/delivery_gate.h"
#include "device/service.h"

namespace korvel::sim {

inline constexpr std::size_t kMaxMacroArea = 255 * kMacroUnit;  // 32640 bytes
inline constexpr std::size_t kPerKeyColourMemory = kPerKeyColourSlot * kProfileCount;
inline constexpr std::size_t kKeyTableMemory = kKeyTableSize * kProfileCount;
// A state file is about 74 KB; anything much larger is not one.
inline constexpr uint64_t kMaxStateFileSize = 1u << 20;

// The attempts the program makes for one report (device/transaction.h): a read whose report is
// refused this often fails.
inline constexpr int kRefusalsOfAFailedRead = 3;

struct SimConfig {
  int activeProfile = 0;
  int macroUnits = 64;  // 64 x 128 = 8 KiB of macro area
  std::vector<uint8_t> modes = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  std::chrono::microseconds latency{0};
  bool attached = true;
};

enum class Fault {
  kSilent,        // no answer at all
  kWrongCommand,  // answers with another command byte
  kRefuseFF,      // answers with status 0xFF and does nothing
  kRefuseFE,      // answers with status 0xFE and does nothing
};

// The default key table of the virtual keyboard: each of the 105 keys of the main window's
// key list at its matrix position (02 02 usage, or 02 01 bit for modifiers) and the 18 G keys
// (06 A2 n) at the first 18 positions left free, Fn's position 110 aside.
const KeyTable& SimDefaultKeyTable();

// What a flow on the virtual keyboard does besides its exchanges (DeviceService::LockFlow):
// the state file (state_file.h) is locked and brought up to date there.
class FlowHooks {
 public:
  virtual ~FlowHooks() = default;
  virtual bool BeginFlow(const DeviceService::FlowWait& wait) = 0;
  virtual void EndFlow() = 0;
};

class VirtualKeyboard : public DeviceService {
 public:
  explicit VirtualKeyboard(SimConfig config = {});
  ~VirtualKeyboard() override;

  // DeviceService
  int Init(uint32_t flags) override;
  void End() override;
  int RequestGetDeviceCount(const DeviceSelector& selector, uint32_t identity) override;
  int RequestWriteOne(const DeviceSelector& selector, const uint8_t* report, uint32_t length,
                      uint32_t identity) override;
  int RequestAsyncRead(const DeviceSelector& selector, DeviceCallback* callback, uint32_t tag,
                       uint32_t identity, uint32_t* unitId) override;
  int RequestStatusWrite(const DeviceSelector& selector, DeviceCallback* callback, uint32_t tag,
                         const uint8_t* data, uint32_t length, uint32_t identity,
                         uint32_t* unitId) override;
  int DeleteRequestFromUnitId(uint32_t unitId) override;
  std::string Diagnostic() const override;
  // Flows go to the hooks when there are any (a state file shared with other programs), and
  // need nothing otherwise: a virtual keyboard without a state file is this program's alone.
  bool LockFlow(const FlowWait& wait) override;
  void UnlockFlow() override;

  // Set (or cleared) while no flow runs; the hooks must outlive their use.
  void SetFlowHooks(FlowHooks* hooks) { hooks_.store(hooks); }
  // Another program changed the keyboard (its state file): tells the change listener.
  void ReportChangedElsewhere() { NotifyChangedElsewhere(); }

  // Memories (copies, safe from any thread).
  StatusRecord Status() const;
  void SetStatus(const StatusRecord& status);
  std::vector<uint8_t> Lighting() const;   // 126 bytes
  std::vector<uint8_t> KeyTables() const;  // 1134 bytes
  KeyTable KeyTableOf(int table) const;
  std::vector<uint8_t> MacroArea() const;      // the whole 32640-byte memory
  std::vector<uint8_t> PerKeyColours() const;  // 1536 bytes
  KeyTable DefaultTable() const;
  void SetDefaultTable(const KeyTable& table);
  void SetKeyTable(int table, const KeyTable& contents);
  void SetMacroArea(std::span<const uint8_t> bytes);  // from address 0
  std::array<uint8_t, 2> LastStatusWord() const;      // what the status channel got last
  int StatusWordWrites() const;

  // Answer latency, from the write to the callback.
  void SetLatency(std::chrono::microseconds latency);

  // Faults. Reports are numbered from 1 in the order the keyboard receives them.
  void FailNext(Fault fault, uint64_t count);         // the next `count` reports
  void FailFrom(Fault fault, uint64_t reportNumber);  // report `reportNumber` and every later one
  // Reports `reportNumber` .. `reportNumber` + `count` - 1 (a fault in the middle of a transfer).
  void FailAt(Fault fault, uint64_t reportNumber, uint64_t count = 1);
  void DisconnectAfter(uint64_t count);  // answers `count` more reports, then is removed
  // The next write of `command` (6, 8, 10 or 17) stores its first data byte inverted and
  // answers as if it had stored it right.
  void CorruptNextWrite(uint8_t command);
  // The next read of `command` (7 key table, 9 macro area) fails: its report is refused with
  // status 0xFF, and so are the program's two attempts to send it again
  // (kRefusalsOfAFailedRead in all). A keyboard that cannot be read at the next attach, and can
  // at the one after.
  void FailNextRead(uint8_t command);
  void ClearFaults();
  uint64_t ReportsReceived() const;

  // Events the keyboard sends by itself.
  void InjectEventCode(uint16_t code);  // consumer channel: 767, 1025, 6145-6148, 6160, 6161
  void Attach();
  void Remove();
  // Plugged in, but this user may not open it: no keyboard to count, and Diagnostic() says
  // why, as for a real keyboard without the udev rule. Attach or Remove ends it.
  void PlugLocked();
  bool IsAttached() const;

  // Waits until every answer and event queued so far has been delivered.
  void Flush();

  // The state file keeps the memories between runs (text, one hex line per memory). Parsing
  // is all or nothing: on false the keyboard is unchanged and `error` says why.
  bool ParseState(std::span<const uint8_t> bytes, std::string* error);
  std::string SerializeState() const;
  // The same through the program's bounded reader and safe writer (see StateFile for the
  // locked form the front ends use).
  bool LoadState(const std::filesystem::path& path, std::string* error);
  bool SaveState(const std::filesystem::path& path, std::string* error) const;

 private:
  struct Request {
    uint32_t unit;
    DeviceSelector selector;
    DeviceCallback* callback;
    uint32_t tag;
    // A standing status write: the word sent now and on every attach.
    std::optional<std::array<uint8_t, 2>> statusWord;
  };
  struct Delivery {
    enum Kind { kAnswer, kConsumer, kCount } kind;
    std::chrono::steady_clock::time_point due;
    std::vector<uint8_t> bytes;
    int count = 0;
  };
  struct FaultRule {
    Fault fault;
    uint64_t first;
    uint64_t last;  // inclusive; UINT64_MAX = for ever
  };

  void StartThread();
  void ThreadMain();
  void Deliver(const Delivery& delivery);
  void Enqueue(Delivery delivery);
  void SetAttachedLocked(bool attached, std::unique_lock<std::mutex>& lock);
  uint8_t Execute(const uint8_t* request, uint8_t* answerData);  // memory lock held

  mutable std::mutex mutex_;  // memories, requests, faults, attachment
  SimConfig config_;
  StatusRecord status_{};
  std::array<uint8_t, kLightingMemorySize> lighting_{};
  std::array<uint8_t, kKeyTableMemory> keyTables_{};
  std::vector<uint8_t> macro_;
  std::array<uint8_t, kPerKeyColourMemory> perKey_{};
  KeyTable defaultTable_{};
  std::array<uint8_t, 2> statusWord_{0, 0};
  int statusWordWrites_ = 0;
  bool attached_ = true;
  bool locked_ = false;  // plugged in but not to be opened (PlugLocked)
  bool inGroup_ = false;
  uint64_t reports_ = 0;
  std::vector<FaultRule> faults_;
  uint64_t disconnectAt_ = 0;    // report number after which the keyboard goes, 0 = never
  uint8_t corruptCommand_ = 0;   // the write command whose next report is stored wrong
  uint8_t failReadCommand_ = 0;  // the command whose next read is refused
  int failReadsLeft_ = 0;        // reports of it still to refuse
  std::map<uint32_t, Request> requests_;
  uint32_t nextUnit_ = 0;
  std::chrono::microseconds latency_{0};
  std::atomic<FlowHooks*> hooks_{nullptr};
  DeliveryGate gate_;  // a deleted request's callback has ended when the delete returns

  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<Delivery> queue_;
  bool delivering_ = false;
  bool stop_ = false;
  bool running_ = false;
  std::thread thread_;
};

}  // namespace korvel::sim
