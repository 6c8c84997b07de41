/*
 * Plays the keyboard's end of the report protocol in memory and hands its answers to callbacks
 * from a thread of its own. A written report is checked, executed and answered under mutex_; the
 * answer is queued with a due time, and the thread takes the queue strictly in order and calls the
 * registered readers with neither mutex held. mutex_ guards memories, requests, faults and
 * attachment, queueMutex_ the queue and the thread's flags; where both are held, mutex_ is taken
 * first. Nothing is delivered before Init starts the thread, and End drops what is still queued.
 */
#include "sim/virtual_keyboard.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sstream>

#include "platform/file_io.h"
#include "platform/hex.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace korvel::sim {

namespace {

// The position counts table entries of three bytes; kind and value are copied unchanged into the
// second and third byte.
struct KeyPlacement {
  uint8_t position;
  uint8_t kind;  // 1 = modifier bit, 2 = keyboard usage
  uint8_t value;
};

// The 105 keys of the main window's key list at their matrix positions, with their HID
// keyboard usage or modifier bit.
constexpr KeyPlacement kSimKeys[] = {
    {0, 2, 0x29},   {1, 2, 0x3A},   {2, 2, 0x3B},   {3, 2, 0x3C},   {4, 2, 0x3D},   {5, 2, 0x3E},
    {6, 2, 0x3F},   {7, 2, 0x40},   {8, 2, 0x41},   {9, 2, 0x42},   {10, 2, 0x43},  {11, 2, 0x44},
    {12, 2, 0x45},  {14, 2, 0x46},  {15, 2, 0x47},  {16, 2, 0x48},  {21, 2, 0x35},  {22, 2, 0x1E},
    {23, 2, 0x1F},  {24, 2, 0x20},  {25, 2, 0x21},  {26, 2, 0x22},  {27, 2, 0x23},  {28, 2, 0x24},
    {29, 2, 0x25},  {30, 2, 0x26},  {31, 2, 0x27},  {32, 2, 0x2D},  {33, 2, 0x2E},  {34, 2, 0x2A},
    {35, 2, 0x49},  {36, 2, 0x4A},  {37, 2, 0x4B},  {38, 2, 0x53},  {39, 2, 0x54},  {40, 2, 0x55},
    {41, 2, 0x56},  {42, 2, 0x2B},  {43, 2, 0x14},  {44, 2, 0x1A},  {45, 2, 0x08},  {46, 2, 0x15},
    {47, 2, 0x17},  {48, 2, 0x1C},  {49, 2, 0x18},  {50, 2, 0x0C},  {51, 2, 0x12},  {52, 2, 0x13},
    {53, 2, 0x2F},  {54, 2, 0x30},  {55, 2, 0x31},  {56, 2, 0x4C},  {57, 2, 0x4D},  {58, 2, 0x4E},
    {59, 2, 0x5F},  {60, 2, 0x60},  {61, 2, 0x61},  {62, 2, 0x57},  {63, 2, 0x39},  {64, 2, 0x04},
    {65, 2, 0x16},  {66, 2, 0x07},  {67, 2, 0x09},  {68, 2, 0x0A},  {69, 2, 0x0B},  {70, 2, 0x0D},
    {71, 2, 0x0E},  {72, 2, 0x0F},  {73, 2, 0x33},  {74, 2, 0x34},  {76, 2, 0x28},  {80, 2, 0x5C},
    {81, 2, 0x5D},  {82, 2, 0x5E},  {84, 1, 0x02},  {85, 2, 0x64},  {86, 2, 0x1D},  {87, 2, 0x1B},
    {88, 2, 0x06},  {89, 2, 0x19},  {90, 2, 0x05},  {91, 2, 0x11},  {92, 2, 0x10},  {93, 2, 0x36},
    {94, 2, 0x37},  {95, 2, 0x38},  {97, 1, 0x20},  {99, 2, 0x52},  {101, 2, 0x59}, {102, 2, 0x5A},
    {103, 2, 0x5B}, {104, 2, 0x58}, {105, 1, 0x01}, {106, 1, 0x08}, {107, 1, 0x04}, {108, 2, 0x2C},
    {109, 1, 0x40}, {111, 2, 0x65}, {113, 1, 0x10}, {116, 1, 0x80}, {119, 2, 0x50}, {120, 2, 0x51},
    {121, 2, 0x4F}, {123, 2, 0x62}, {124, 2, 0x63},
};
static_assert(std::size(kSimKeys) == 105);

// Its entry stays all zero: it has no row in kSimKeys, and the search for free G key positions
// passes over it.
constexpr int kFnPosition = 110;

bool IsOurChannel(const DeviceSelector& s) {
  return s == kCommandChannel || s == kConsumerChannel || s == kStatusChannel;
}

}  // namespace

// Built once, on the first call, and shared from then on. Position 84 fills bytes 252 to 254 with
// 02 01 02, for example.
const KeyTable& SimDefaultKeyTable() {
  static const KeyTable table = [] {
    KeyTable t{};
    bool used[kKeyEntries] = {};
    for (const auto& k : kSimKeys) {
      t[k.position * 3] = 0x02;
      t[k.position * 3 + 1] = k.kind;
      t[k.position * 3 + 2] = k.value;
      used[k.position] = true;
    }
    used[kFnPosition] = true;
    uint8_t g = 1;
    // Walks the positions upwards and gives each free one the next G number: 13 becomes G1, 17 to
    // 20 become G2 to G5, and so on up to G18 at 118. Later free positions, such as 122, stay
    // zero.
    for (std::size_t i = 0; i < kKeyEntries && g <= 18; ++i) {
      if (used[i]) continue;
      t[i * 3] = 0x06;
      t[i * 3 + 1] = 0xA2;
      t[i * 3 + 2] = g++;
    }
    return t;
  }();
  return table;
}

// Members are initialised in declaration order, so config_ is filled before latency_ reads it.
// macro_ gets its full size whatever macroUnits says; Execute limits reports to the configured
// part.
VirtualKeyboard::VirtualKeyboard(SimConfig config)
    : config_(std::move(config)), macro_(kMaxMacroArea, 0), latency_(config_.latency) {
  static constexpr uint8_t kHead[10] = {'K', 'D', 0x01, 0x00, 0x20, 0x85, 0x45, 0x0C, 0, 0};
  std::copy(std::begin(kHead), std::end(kHead), status_.begin());
  status_[kStatusActiveProfile] = static_cast<uint8_t>(std::clamp(config_.activeProfile, 0, 2));
  // Clamped before the cast, which would otherwise turn 300 units into 44. The largest value, 255
  // units of 128 bytes, is just the size of macro_.
  status_[kStatusMacroUnits] = static_cast<uint8_t>(std::clamp(config_.macroUnits, 0, 255));
  for (std::size_t i = 0; i < config_.modes.size() && i < 32; ++i) {
    status_[kStatusModes + i] = config_.modes[i];
  }
  for (int p = 0; p < kProfileCount; ++p) {
    uint8_t* block = &lighting_[p * kLightingRecordSize];
    block[0] = 1;     // mode
    block[1] = 4;     // brightness
    block[2] = 2;     // speed
    block[3] = 0xFF;  // first direction
    block[4] = 1;     // multicolour
    block[5] = 0xFF;  // red
    block[kReportRateByte] = 3;
  }
  defaultTable_ = SimDefaultKeyTable();
  for (int t = 0; t < kProfileCount; ++t) {
    std::copy(defaultTable_.begin(), defaultTable_.end(), keyTables_.begin() + t * kKeyTableSize);
  }
  for (std::size_t i = 0; i < kPerKeyColourMemory; i += 3) {
    const std::size_t profile = i / kPerKeyColourSlot;
    perKey_[i + profile % 3] = 0xFF;  // red, green, blue keys in profiles 0, 1, 2
  }
  attached_ = config_.attached;
}

// The thread uses the members, so it must have ended before they are destroyed.
VirtualKeyboard::~VirtualKeyboard() {
  End();
}

// The flags are ignored. Calling it again while the thread runs changes nothing, and after End it
// starts a new thread.
int VirtualKeyboard::Init(uint32_t) {
  StartThread();
  return 1;
}

void VirtualKeyboard::StartThread() {
  std::lock_guard lock(queueMutex_);
  if (running_) return;
  stop_ = false;
  running_ = true;
  // The new thread first waits for queueMutex_, which is held here until thread_ and the flags are
  // set.
  thread_ = std::thread([this] { ThreadMain(); });
}

// Sets stop_ under the lock but joins without it, because the thread needs queueMutex_ to wake up
// and to finish a delivery. It must not run inside a callback, where the join would wait for its
// own thread.
void VirtualKeyboard::End() {
  {
    std::lock_guard lock(queueMutex_);
    if (!running_) return;
    stop_ = true;
    queueCv_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(queueMutex_);
  running_ = false;
  queue_.clear();
  // Wakes callers of Flush, whose condition is also met once running_ is false.
  queueCv_.notify_all();
}

void VirtualKeyboard::ThreadMain() {
#ifdef __linux__
  // Answer times of a millisecond are measured against this keyboard: wake up on time.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
#endif
  using Clock = std::chrono::steady_clock;
  // Held throughout the loop except while spinning and while callbacks run, so writers can queue
  // at those times.
  std::unique_lock lock(queueMutex_);
  for (;;) {
    queueCv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    // Only the front entry's time counts: a later entry that is due sooner still waits its turn,
    // which keeps answers in report order.
    const auto due = queue_.front().due;
    if (Clock::now() < due) {
      // Sleep most of the way, then spin the last stretch so the answer time is exact.
      const auto early = due - std::chrono::microseconds(150);
      // An answer due in 1000 microseconds sleeps for about 850 and yields in a loop for the rest.
      // One due within 150 skips the sleep.
      if (Clock::now() < early) {
        // The condition is stop_ alone, so new entries in the queue do not end the sleep early.
        queueCv_.wait_until(lock, early, [this] { return stop_; });
        if (stop_) return;
      }
      lock.unlock();
      while (Clock::now() < due)
        std::this_thread::yield();
      lock.lock();
      if (stop_) return;
    }
    // Still the entry whose time was awaited: others only append, this thread alone pops, and End
    // clears the queue only after the join.
    Delivery next = std::move(queue_.front());
    queue_.pop_front();
    // Set under the same lock as the pop, so Flush cannot find the queue empty while this entry's
    // callbacks are still to run.
    delivering_ = true;
    lock.unlock();
    Deliver(next);
    lock.lock();
    delivering_ = false;
    queueCv_.notify_all();
  }
}

void VirtualKeyboard::Enqueue(Delivery delivery) {
  std::lock_guard lock(queueMutex_);
  queue_.push_back(std::move(delivery));
  // The thread and the callers of Flush wait on the same condition variable, so waking just one
  // could wake the wrong one.
  queueCv_.notify_all();
}

// Returns at once when the thread is not running, even with entries queued. Entries added during
// the wait are waited for too. Inside a callback delivering_ is true, so a call from there would
// never return.
void VirtualKeyboard::Flush() {
  std::unique_lock lock(queueMutex_);
  queueCv_.wait(lock, [this] { return !running_ || (queue_.empty() && !delivering_); });
}

// Copies the matching requests under mutex_ and then calls them one by one without it, so a
// callback may use this class's methods that take mutex_. Consumer events go to readers of the
// consumer channel, answers and count changes to readers of the command channel, in order of unit
// id.
void VirtualKeyboard::Deliver(const Delivery& delivery) {
  std::vector<Request> targets;
  {
    std::lock_guard lock(mutex_);
    const DeviceSelector& channel =
        delivery.kind == Delivery::kConsumer ? kConsumerChannel : kCommandChannel;
    for (const auto& [unit, request] : requests_) {
      if (request.selector == channel && request.callback != nullptr) targets.push_back(request);
    }
  }
  for (const Request& request : targets) {
    {
      std::lock_guard lock(mutex_);
      if (requests_.count(request.unit) == 0) continue;  // deleted meanwhile
      // The check and Begin share one hold of mutex_. A delete therefore either erases the request
      // first, and it is skipped here, or comes later and finds the callback marked as running.
      gate_.Begin(request.unit);
    }
    DeviceEvent event;
    event.tag = request.tag;
    if (delivery.kind == Delivery::kCount) {
      event.kind = DeviceEvent::kCountChanged;
      event.value = static_cast<uint32_t>(delivery.count);
    } else {
      event.kind = DeviceEvent::kInputReport;
      event.value = static_cast<uint32_t>(delivery.bytes.size());
      // Points into the delivery, which lives only until the callbacks are done; a callback that
      // needs the bytes later must copy them.
      event.report = delivery.bytes.data();
    }
    request.callback->OnDeviceEvent(event);
    gate_.End();
  }
}

// The identity must match one computed with no callback, tag or data. A mismatch returns 0, which
// looks the same as no keyboard.
int VirtualKeyboard::RequestGetDeviceCount(const DeviceSelector& selector, uint32_t identity) {
  if (!IsOurChannel(selector) || identity != ComputeIdentity(selector, 0, 0, {})) return 0;
  std::lock_guard lock(mutex_);
  return attached_ ? 1 : 0;
}

// The request stands until it is deleted and gets every later delivery on its channel. It is
// accepted without a keyboard attached, so a reader can wait for one to appear.
int VirtualKeyboard::RequestAsyncRead(const DeviceSelector& selector, DeviceCallback* callback,
                                      uint32_t tag, uint32_t identity, uint32_t* unitId) {
  if (unitId != nullptr) *unitId = 0;
  if (!IsOurChannel(selector) || callback == nullptr ||
      identity != ComputeIdentity(selector, CallbackAddressOf(callback), tag, {})) {
    return 0;
  }
  std::lock_guard lock(mutex_);
  // Counted up before use, so the first id is 1 and 0 can stand for no request.
  const uint32_t unit = ++nextUnit_;
  requests_[unit] = Request{unit, selector, callback, tag, std::nullopt};
  // Stored before mutex_ is released. Deliver needs that mutex to find the request, so the
  // caller's id is set before the first callback.
  if (unitId != nullptr) *unitId = unit;
  return 1;
}

// The request is kept even with no keyboard attached; SetAttachedLocked then sends its word at the
// next attach. Only words that reach an attached keyboard are counted.
int VirtualKeyboard::RequestStatusWrite(const DeviceSelector& selector, DeviceCallback* callback,
                                        uint32_t tag, const uint8_t* data, uint32_t length,
                                        uint32_t identity, uint32_t* unitId) {
  if (unitId != nullptr) *unitId = 0;
  if (selector != kStatusChannel || data == nullptr || length != 2 ||
      identity != ComputeIdentity(selector, CallbackAddressOf(callback), tag, {data, length})) {
    return 0;
  }
  std::lock_guard lock(mutex_);
  const uint32_t unit = ++nextUnit_;
  requests_[unit] =
      Request{unit, selector, callback, tag, std::array<uint8_t, 2>{data[0], data[1]}};
  if (unitId != nullptr) *unitId = unit;
  if (attached_) {
    statusWord_ = {data[0], data[1]};
    ++statusWordWrites_;
  }
  return 1;
}

int VirtualKeyboard::DeleteRequestFromUnitId(uint32_t unitId) {
  int erased = 0;
  {
    std::lock_guard lock(mutex_);
    erased = requests_.erase(unitId) > 0 ? 1 : 0;
  }
  // Waits after mutex_ is released, because the running callback may need that mutex to finish.
  if (erased) gate_.WaitUntilDone(unitId);  // its callback may be running right now
  return erased;
}

// Returns 1 once the report is received, even if it is refused or never answered; a refusal shows
// only in the answer's status byte. A return of 0 means the report was not numbered, so it uses up
// no fault.
int VirtualKeyboard::RequestWriteOne(const DeviceSelector& selector, const uint8_t* report,
                                     uint32_t length, uint32_t identity) {
  if (selector != kCommandChannel || report == nullptr || length != kReportSize) return 0;
  if (identity != ComputeIdentity(selector, 0, 0, {report, length})) return 0;

  std::unique_lock lock(mutex_);
  if (!attached_) return 0;
  const uint64_t number = ++reports_;
  const FaultRule* rule = nullptr;
  for (const FaultRule& f : faults_) {
    if (number >= f.first && number <= f.last) rule = &f;  // the last matching rule wins
  }
  // Taken before the command is executed, so that work does not add to the latency.
  const auto due = std::chrono::steady_clock::now() + latency_;
  // A silent report is not executed either: a write lost this way leaves the memory as it was.
  // With kWrongCommand the command is carried out as usual and only the echoed byte is changed.
  if (rule == nullptr || rule->fault != Fault::kSilent) {
    Report answer{};
    uint8_t status = 0;
    if (rule != nullptr && rule->fault == Fault::kRefuseFF) {
      status = kStatusRefusedFF;
    } else if (rule != nullptr && rule->fault == Fault::kRefuseFE) {
      status = kStatusRefusedFE;
    } else if (failReadsLeft_ > 0 && failReadCommand_ == report[report::kCommand]) {
      --failReadsLeft_;
      status = kStatusRefusedFF;
    } else {
      // Read data goes straight into the answer, which starts zeroed; bytes that Execute does not
      // fill stay zero.
      status = Execute(report, &answer[report::kData]);
    }
    answer[report::kId] = kCommandReportId;
    answer[report::kCommand] = report[report::kCommand];
    if (rule != nullptr && rule->fault == Fault::kWrongCommand) {
      answer[report::kCommand] = static_cast<uint8_t>(report[report::kCommand] + 1);
    }
    answer[report::kLength] = report[report::kLength];
    answer[report::kOffset] = report[report::kOffset];
    answer[report::kOffset + 1] = report[report::kOffset + 1];
    answer[report::kStatus] = status;
    SealReport(answer);
    // Queued while mutex_ is still held, so answers keep the order of the reports and a removal
    // just below comes after this one.
    Enqueue(Delivery{Delivery::kAnswer, due, {answer.begin(), answer.end()}, 0});
  }
  // After DisconnectAfter(3) with 10 reports received, report 13 is still executed and then the
  // keyboard goes. Clearing the number keeps a later attach from being undone by its first report.
  if (disconnectAt_ != 0 && number >= disconnectAt_) {
    disconnectAt_ = 0;
    SetAttachedLocked(false, lock);
  }
  return 1;
}

// Returns the status byte, 0 for success. Id, checksum and length are checked before any memory is
// touched; a length above 56 would otherwise make the copies run past the report.
uint8_t VirtualKeyboard::Execute(const uint8_t* request, uint8_t* data) {
  if (request[report::kId] != kCommandReportId) return kStatusRefusedFF;
  if (ReadLe16(&request[report::kChecksum]) !=
      ReportChecksum(std::span<const uint8_t, kReportSize>(request, kReportSize))) {
    return kStatusRefusedFE;
  }
  const std::size_t length = request[report::kLength];
  const std::size_t address = ReadLe16(&request[report::kOffset]);
  const uint8_t* payload = &request[report::kData];
  if (length > kReportData) return kStatusRefusedFF;

  // Block reads must lie inside the memory. A lighting read hands back the 56 bytes from the
  // address whatever length was asked for (zero past the end of the memory), so it only needs
  // to start inside it.
  auto readFrom = [&](std::span<const uint8_t> memory, bool wholeAnswer) -> uint8_t {
    // In the 126-byte lighting memory, address 84 yields 42 bytes and leaves 14 zero, while
    // address 126 is refused. In the 1134 bytes of key tables, address 1120 allows a length of 14
    // but not 15.
    if (wholeAnswer ? address >= memory.size() : address + length > memory.size()) {
      return kStatusRefusedFF;
    }
    const std::size_t n = wholeAnswer ? std::min(kReportData, memory.size() - address) : length;
    std::memcpy(data, memory.data() + address, n);
    return 0;
  };
  auto writeTo = [&](std::span<uint8_t> memory) -> uint8_t {
    if (address + length > memory.size()) return kStatusRefusedFF;
    std::memcpy(memory.data() + address, payload, length);
    // Stays armed through refused and empty writes. Only the first byte of the report's block
    // changes: 0x12 is kept as 0xED. Status writes do not pass through here.
    if (length > 0 && corruptCommand_ == request[report::kCommand]) {
      memory[address] ^= 0xFF;  // stored wrong, answered as if all was well
      corruptCommand_ = 0;
    }
    return 0;
  };
  // Follows the current status record: 64 units give 8192 bytes, so address 8192 is refused
  // although macro_ is longer.
  const std::size_t macroCapacity = status_[kStatusMacroUnits] * kMacroUnit;

  switch (request[report::kCommand]) {
    case cmd::kBegin:
      inGroup_ = true;
      return 0;
    case cmd::kEnd:
      inGroup_ = false;
      return 0;
    // Hands back the whole record whatever length and address were asked for.
    case cmd::kReadStatus:
      std::memcpy(data, status_.data(), kStatusRecordSize);
      return 0;
    // Takes the record only as a whole; the address is not looked at.
    case cmd::kWriteStatus: {
      if (length != kStatusRecordSize || payload[kStatusActiveProfile] >= kProfileCount) {
        return kStatusRefusedFF;
      }
      // The keyboard keeps its own capacity and mode list; only the rest is writable.
      const uint8_t units = status_[kStatusMacroUnits];
      std::array<uint8_t, 32> modes{};
      std::memcpy(modes.data(), &status_[kStatusModes], modes.size());
      std::memcpy(status_.data(), payload, kStatusRecordSize);
      status_[kStatusMacroUnits] = units;
      std::memcpy(&status_[kStatusModes], modes.data(), modes.size());
      return 0;
    }
    case cmd::kReadLighting:
      return readFrom(lighting_, true);
    case cmd::kWriteLighting:
      return writeTo(lighting_);
    case cmd::kReadKeyTable:
      return readFrom(keyTables_, false);
    case cmd::kWriteKeyTable:
      return writeTo(keyTables_);
    case cmd::kReadMacroArea:
      return readFrom(std::span<const uint8_t>(macro_.data(), macroCapacity), false);
    case cmd::kWriteMacroArea:
      return writeTo(std::span<uint8_t>(macro_.data(), macroCapacity));
    case cmd::kReadDefaultKeyTable:
      return readFrom(defaultTable_, false);
    case cmd::kWritePerKeyColours:
      return writeTo(perKey_);
    default:
      return kStatusRefusedFF;
  }
}

// The unnamed lock parameter makes callers show that they hold mutex_. With no change of state it
// does nothing, so repeated calls send no second event or status word.
void VirtualKeyboard::SetAttachedLocked(bool attached, std::unique_lock<std::mutex>&) {
  if (attached_ == attached) return;
  attached_ = attached;
  if (attached) {
    // A keyboard that comes back gets the standing status words again, as a real one would.
    for (const auto& [unit, request] : requests_) {
      if (!request.statusWord) continue;
      statusWord_ = *request.statusWord;
      ++statusWordWrites_;
    }
  }
  Delivery d{Delivery::kCount, std::chrono::steady_clock::now(), {}, attached ? 1 : 0};
  // Queued behind any answer already on its way, as a real removal would be seen after it.
  Enqueue(std::move(d));
}

// locked_ is set only together with a removal and cleared here before attaching, so the two states
// never hold at once.
void VirtualKeyboard::Attach() {
  std::unique_lock lock(mutex_);
  locked_ = false;
  SetAttachedLocked(true, lock);
}

void VirtualKeyboard::Remove() {
  bool diagnosticChanged = false;
  {
    std::unique_lock lock(mutex_);
    // A locked keyboard already counts as absent, so no count change will be queued and the
    // listener has to be told separately.
    diagnosticChanged = locked_ && !attached_;
    locked_ = false;
    SetAttachedLocked(false, lock);
  }
  // Called without mutex_, since a listener that asks for Diagnostic() needs it.
  if (diagnosticChanged) NotifyDiagnosticChanged();
}

void VirtualKeyboard::PlugLocked() {
  bool diagnosticChanged = false;
  {
    std::unique_lock lock(mutex_);
    diagnosticChanged = !locked_ && !attached_;  // else the count change tells
    locked_ = true;
    SetAttachedLocked(false, lock);
  }
  if (diagnosticChanged) NotifyDiagnosticChanged();
}

std::string VirtualKeyboard::Diagnostic() const {
  std::lock_guard lock(mutex_);
  if (!locked_) return {};
  return "permission denied on the virtual keyboard: this user may not open the keyboard "
         "(simulated; korvelctl doctor says why and how to fix it for a real one)";
}

bool VirtualKeyboard::LockFlow(const FlowWait& wait) {
  // Loaded once, so the pointer tested is the pointer called. Without hooks the flow may start at
  // once; otherwise BeginFlow decides.
  FlowHooks* hooks = hooks_.load();
  return hooks == nullptr || hooks->BeginFlow(wait);
}

void VirtualKeyboard::UnlockFlow() {
  if (FlowHooks* hooks = hooks_.load()) hooks->EndFlow();
}

bool VirtualKeyboard::IsAttached() const {
  std::lock_guard lock(mutex_);
  return attached_;
}

// Sends the code low byte first: 767 (0x02FF) becomes FF 02. Without a keyboard attached the event
// is dropped, not kept for later.
void VirtualKeyboard::InjectEventCode(uint16_t code) {
  {
    std::lock_guard lock(mutex_);
    if (!attached_) return;
  }
  Enqueue(Delivery{Delivery::kConsumer,
                   std::chrono::steady_clock::now(),
                   {static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8)},
                   0});
}

// With 10 reports received, a count of 2 covers reports 11 and 12. Rules stay in the list after
// their range has passed, until ClearFaults.
void VirtualKeyboard::FailNext(Fault fault, uint64_t count) {
  if (count == 0) return;
  std::lock_guard lock(mutex_);
  faults_.push_back({fault, reports_ + 1, reports_ + count});
}

void VirtualKeyboard::FailFrom(Fault fault, uint64_t reportNumber) {
  std::lock_guard lock(mutex_);
  faults_.push_back({fault, reportNumber, std::numeric_limits<uint64_t>::max()});
}

void VirtualKeyboard::FailAt(Fault fault, uint64_t reportNumber, uint64_t count) {
  // Without this, a count of 0 at report number 0 would wrap the end of the range to the largest
  // number and match every report.
  if (count == 0) return;
  std::lock_guard lock(mutex_);
  faults_.push_back({fault, reportNumber, reportNumber + count - 1});
}

void VirtualKeyboard::DisconnectAfter(uint64_t count) {
  std::unique_lock lock(mutex_);
  // Removes it at once: storing the current number instead would let one more report be answered
  // first, and 0 means that no removal is planned.
  if (count == 0) {
    SetAttachedLocked(false, lock);
    return;
  }
  disconnectAt_ = reports_ + count;
}

void VirtualKeyboard::CorruptNextWrite(uint8_t command) {
  std::lock_guard lock(mutex_);
  corruptCommand_ = command;
}

void VirtualKeyboard::FailNextRead(uint8_t command) {
  std::lock_guard lock(mutex_);
  failReadCommand_ = command;
  // Counts reports of this command at any address, not distinct reads.
  failReadsLeft_ = kRefusalsOfAFailedRead;
}

// Numbering goes on from where it was, and a removed keyboard stays removed. failReadCommand_ can
// keep its value, as it has no effect once failReadsLeft_ is 0.
void VirtualKeyboard::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  disconnectAt_ = 0;
  corruptCommand_ = 0;
  failReadsLeft_ = 0;
}

uint64_t VirtualKeyboard::ReportsReceived() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

// Applies to later reports only; answers already queued keep their due time and are not overtaken.
void VirtualKeyboard::SetLatency(std::chrono::microseconds latency) {
  std::lock_guard lock(mutex_);
  latency_ = latency;
}

StatusRecord VirtualKeyboard::Status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

// Replaces the whole record without the limits of a status write, so the macro capacity that
// reports can reach changes with it.
void VirtualKeyboard::SetStatus(const StatusRecord& status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

std::vector<uint8_t> VirtualKeyboard::Lighting() const {
  std::lock_guard lock(mutex_);
  return {lighting_.begin(), lighting_.end()};
}

std::vector<uint8_t> VirtualKeyboard::KeyTables() const {
  std::lock_guard lock(mutex_);
  return {keyTables_.begin(), keyTables_.end()};
}

// Table 1 is bytes 378 to 755 of the memory. A number out of range gives a table of zeros.
KeyTable VirtualKeyboard::KeyTableOf(int table) const {
  std::lock_guard lock(mutex_);
  KeyTable t{};
  if (table >= 0 && table < kProfileCount) {
    std::copy_n(keyTables_.begin() + table * kKeyTableSize, kKeyTableSize, t.begin());
  }
  return t;
}

void VirtualKeyboard::SetKeyTable(int table, const KeyTable& contents) {
  if (table < 0 || table >= kProfileCount) return;
  std::lock_guard lock(mutex_);
  std::copy(contents.begin(), contents.end(), keyTables_.begin() + table * kKeyTableSize);
}

std::vector<uint8_t> VirtualKeyboard::MacroArea() const {
  std::lock_guard lock(mutex_);
  return macro_;
}

// Extra bytes are cut off, and a shorter input leaves the rest of the area as it was.
void VirtualKeyboard::SetMacroArea(std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  std::copy_n(bytes.begin(), std::min(bytes.size(), macro_.size()), macro_.begin());
}

std::vector<uint8_t> VirtualKeyboard::PerKeyColours() const {
  std::lock_guard lock(mutex_);
  return {perKey_.begin(), perKey_.end()};
}

KeyTable VirtualKeyboard::DefaultTable() const {
  std::lock_guard lock(mutex_);
  return defaultTable_;
}

void VirtualKeyboard::SetDefaultTable(const KeyTable& table) {
  std::lock_guard lock(mutex_);
  defaultTable_ = table;
}

std::array<uint8_t, 2> VirtualKeyboard::LastStatusWord() const {
  std::lock_guard lock(mutex_);
  return statusWord_;
}

int VirtualKeyboard::StatusWordWrites() const {
  std::lock_guard lock(mutex_);
  return statusWordWrites_;
}

// State file: a first line "korvel-virtual-keyboard 1", then "name=HEX" lines, '#' comment
// lines and empty lines. Each of the six memories must be there exactly once and whole;
// unknown names are ignored (a later version may add memories). Anything else rejects the
// whole file, so a damaged or truncated file never half-loads (the missing memories would
// come back as factory contents and the loss would be saved for good).
bool VirtualKeyboard::ParseState(std::span<const uint8_t> bytes, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  struct Memory {
    const char* name;
    std::span<uint8_t> target;
    bool seen = false;
  };
  // Everything is decoded into these locals without mutex_; the real memories are replaced only
  // after the last check.
  decltype(status_) status{};
  decltype(lighting_) lighting{};
  decltype(keyTables_) keyTables{};
  std::vector<uint8_t> macro(kMaxMacroArea);
  decltype(perKey_) perKey{};
  KeyTable defaults{};
  // The spans point into the locals above, so macro must keep its size while they are in use.
  Memory memories[] = {{"status", status}, {"lighting", lighting}, {"keytables", keyTables},
                       {"macro", macro},   {"perkey", perKey},     {"defaulttable", defaults}};
  std::vector<uint8_t> decoded;
  std::size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The last line may lack its newline; at then moves past the end and the loop stops.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (line.rfind("korvel-virtual-keyboard 1", 0) != 0) {
        return fail("not a virtual keyboard state file");
      }
      first = false;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return fail("malformed line");
    const std::string_view name = line.substr(0, eq);
    // A name that matches no memory falls through, and its value is not even decoded.
    for (Memory& m : memories) {
      if (name != m.name) continue;
      if (m.seen) return fail("memory '" + std::string(name) + "' is given twice");
      if (HexDecode(line.substr(eq + 1), decoded) != HexError::kNone ||
          decoded.size() != m.target.size()) {
        return fail("memory '" + std::string(name) + "' has the wrong size or is not hex");
      }
      std::copy(decoded.begin(), decoded.end(), m.target.begin());
      m.seen = true;
    }
  }
  // Empty input never enters the loop, so it is refused here.
  if (first) return fail("not a virtual keyboard state file");
  for (const Memory& m : memories) {
    if (!m.seen) return fail("incomplete: memory '" + std::string(m.name) + "' is missing");
  }
  // One hold of the lock swaps in all six memories, so no report sees a mixture. Attachment,
  // requests and faults are left alone.
  std::lock_guard lock(mutex_);
  status_ = status;
  lighting_ = lighting;
  keyTables_ = keyTables;
  std::copy_n(macro.begin(), std::min(macro.size(), macro_.size()), macro_.begin());
  perKey_ = perKey;
  defaultTable_ = defaults;
  return true;
}

// One lock spans all six memories, so they show the same moment. The names must match the table in
// ParseState, and the macro area is written whole because ParseState accepts no other size.
std::string VirtualKeyboard::SerializeState() const {
  std::ostringstream out;
  std::lock_guard lock(mutex_);
  out << "korvel-virtual-keyboard 1\n"
      << "# memories of the virtual keyboard, hex\n"
      << "status=" << HexEncode(status_, true) << "\n"
      << "lighting=" << HexEncode(lighting_, true) << "\n"
      << "keytables=" << HexEncode(keyTables_, true) << "\n"
      << "macro=" << HexEncode(macro_, true) << "\n"
      << "perkey=" << HexEncode(perKey_, true) << "\n"
      << "defaulttable=" << HexEncode(defaultTable_, true) << "\n";
  return out.str();
}

// Both a failed read and a failed parse leave the keyboard unchanged; parse errors get the path
// put in front.
bool VirtualKeyboard::LoadState(const std::filesystem::path& path, std::string* error) {
  std::vector<uint8_t> bytes;
  if (const FileResult read = ReadRegularFile(path, bytes, {.maxBytes = kMaxStateFileSize});
      !read) {
    if (error != nullptr) *error = ReadFailureText(path, read);
    return false;
  }
  std::string why;
  if (!ParseState(bytes, &why)) {
    if (error != nullptr) *error = path.string() + ": " + why;
    return false;
  }
  return true;
}

bool VirtualKeyboard::SaveState(const std::filesystem::path& path, std::string* error) const {
  // The text is complete and mutex_ released before the file is written, so a slow disk does not
  // hold up reports.
  const std::string text = SerializeState();
  const FileResult written = WriteFileSafely(
      path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (!written && error != nullptr) *error = WriteFailureText(path, written);
  return static_cast<bool>(written);
}

}  // namespace korvel::sim
