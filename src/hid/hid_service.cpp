#include "hid/hid_service.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "device/delivery_gate.h"
#include "hid/channel_map.h"
#include "hid/command_node_lock.h"

namespace korvel::hid {

std::string PermissionMessage(const std::string& devicePath) {
  return "permission denied on " + devicePath +
         ": this user may not open the keyboard (the udev rule 70-korvel-keydeck.rules, "
         "installed with Korvel, gives access); korvelctl doctor says why and how to fix it";
}

namespace {

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Node {
  std::string path;
  DescriptorInfo descriptor;
  std::vector<ChannelOnNode> channels;
  hid_device* handle = nullptr;  // writes
  int readFd = -1;               // the service thread's reads

  bool Has(Channel c) const {
    return std::any_of(channels.begin(), channels.end(),
                       [c](const ChannelOnNode& n) { return n.channel == c; });
  }
  ~Node() {
    if (handle != nullptr) hid_close(handle);
    if (readFd >= 0) close(readFd);
  }
};

struct FoundNode {
  std::string path;
  DescriptorInfo descriptor;
  std::vector<ChannelOnNode> channels;
};

struct FoundKeyboard {
  std::vector<FoundNode> nodes;
  std::string commandPath;  // empty: no node carries the command channel
  std::string serial;
};

// Serial numbers are short ASCII strings; anything else is shown as '?'.
std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0 && out.size() < 128; ++text)
    out += (*text >= 0x20 && *text < 0x7F) ? static_cast<char>(*text) : '?';
  return out;
}

// Every keyboard of our vendor and product with at least one node of ours, by physical
// device, in a stable order.
std::map<std::string, FoundKeyboard> FindKeyboards() {
  std::map<std::string, std::string> serials;  // path -> serial
  if (hid_device_info* list = hid_enumerate(kVendorId, kProductId)) {
    for (hid_device_info* d = list; d != nullptr; d = d->next) {
      if (d->path != nullptr) serials[d->path] = Narrow(d->serial_number);
    }
    hid_free_enumeration(list);
  }
  std::map<std::string, FoundKeyboard> byKeyboard;
  for (const auto& [path, serial] : serials) {
    FoundNode found{path, ParseReportDescriptor(ReadFileBytes(SysfsDescriptorPath(path))), {}};
    found.channels = MatchChannels(found.descriptor);
    if (found.channels.empty()) continue;
    std::string physical = PhysicalDeviceOf(path);
    if (physical.empty()) physical = path;
    FoundKeyboard& keyboard = byKeyboard[physical];
    if (keyboard.serial.empty()) keyboard.serial = serial;
    if (keyboard.commandPath.empty() &&
        std::any_of(found.channels.begin(), found.channels.end(),
                    [](const ChannelOnNode& c) { return c.channel == Channel::kCommand; })) {
      keyboard.commandPath = path;
    }
    keyboard.nodes.push_back(std::move(found));
  }
  return byKeyboard;
}

KeyboardListing ListingOf(const FoundKeyboard& keyboard) {
  KeyboardListing listing;
  listing.path = keyboard.commandPath;
  listing.serial = keyboard.serial;
  for (const FoundNode& node : keyboard.nodes)
    listing.nodes.push_back(node.path);
  if (keyboard.commandPath.empty()) {
    listing.problem = "no node carries the command channel";
  } else if (access(keyboard.commandPath.c_str(), R_OK | W_OK) == 0) {
    listing.accessible = true;
  } else if (errno == EACCES || errno == EPERM) {
    listing.problem = PermissionMessage(keyboard.commandPath);
  } else {
    listing.problem = keyboard.commandPath + ": " + std::strerror(errno);
  }
  return listing;
}

class HidService final : public DeviceService {
 public:
  explicit HidService(std::string choice) : choice_(std::move(choice)) {}
  ~HidService() override { End(); }

  int Init(uint32_t) override {
    std::lock_guard lock(lifeMutex_);
    if (running_) return 1;
    if (hid_init() != 0) return 0;
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return 0;
    udev_ = udev_new();
    if (udev_ != nullptr) {
      monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
      if (monitor_ != nullptr &&
          (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
           udev_monitor_enable_receiving(monitor_) < 0)) {
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
      }
    }
    Rescan(/*notify=*/false);
    stopping_ = false;
    running_ = true;
    thread_ = std::thread([this] { ThreadMain(); });
    return 1;
  }

  void End() override {
    std::lock_guard lock(lifeMutex_);
    if (!running_) return;
    stopping_ = true;
    const uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    running_ = false;
    {
      std::lock_guard nodesLock(mutex_);
      nodes_.clear();
      keyboards_ = 0;
    }
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
    monitor_ = nullptr;
    udev_ = nullptr;
    close(wakeFd_);
    wakeFd_ = -1;
    hid_exit();
  }

  int RequestGetDeviceCount(const DeviceSelector& selector, uint32_t identity) override {
    if (!ChannelOf(selector) || identity != ComputeIdentity(selector, 0, 0, {})) return 0;
    return keyboards_.load();
  }

  int RequestWriteOne(const DeviceSelector& selector, const uint8_t* report, uint32_t length,
                      uint32_t identity) override {
    const auto channel = ChannelOf(selector);
    if (!channel || report == nullptr ||
        identity != ComputeIdentity(selector, 0, 0, {report, length})) {
      return 0;
    }
    std::lock_guard lock(mutex_);
    Node* node = NodeWith(*channel);
    if (node == nullptr || node->handle == nullptr) return 0;
    return hid_write(node->handle, report, length) > 0 ? 1 : 0;
  }

  int RequestAsyncRead(const DeviceSelector& selector, DeviceCallback* callback, uint32_t tag,
                       uint32_t identity, uint32_t* unitId) override {
    if (unitId != nullptr) *unitId = 0;
    const auto channel = ChannelOf(selector);
    if (!channel || callback == nullptr ||
        identity != ComputeIdentity(selector, CallbackAddressOf(callback), tag, {})) {
      return 0;
    }
    std::lock_guard lock(mutex_);
    const uint32_t unit = ++nextUnit_;
    requests_[unit] = {*channel, callback, tag, {}};
    if (unitId != nullptr) *unitId = unit;
    return 1;
  }

  int RequestStatusWrite(const DeviceSelector& selector, DeviceCallback* callback, uint32_t tag,
                         const uint8_t* data, uint32_t length, uint32_t identity,
                         uint32_t* unitId) override {
    if (unitId != nullptr) *unitId = 0;
    const auto channel = ChannelOf(selector);
    if (!channel || data == nullptr || length == 0 || length > 64 ||
        identity != ComputeIdentity(selector, CallbackAddressOf(callback), tag, {data, length})) {
      return 0;
    }
    std::lock_guard lock(mutex_);
    const uint32_t unit = ++nextUnit_;
    requests_[unit] = {*channel, callback, tag, std::vector<uint8_t>(data, data + length)};
    if (unitId != nullptr) *unitId = unit;
    SendStatusWrites();
    return 1;
  }

  int DeleteRequestFromUnitId(uint32_t unitId) override {
    int erased = 0;
    {
      std::lock_guard lock(mutex_);
      erased = requests_.erase(unitId) > 0 ? 1 : 0;
    }
    if (erased) gate_.WaitUntilDone(unitId);  // its callback may be running right now
    return erased;
  }

  std::string Diagnostic() const override {
    std::lock_guard lock(mutex_);
    return diagnostic_;
  }

  // Flows across programs: the keyboard's command node is locked (command_node_lock.h). The
  // lock keeps its own duplicate, so the descriptor taken here is closed again.
  bool LockFlow(const FlowWait& wait) override {
    int fd = -1;
    std::string path;
    {
      std::lock_guard lock(mutex_);
      if (Node* node = NodeWith(Channel::kCommand); node != nullptr && node->readFd >= 0) {
        fd = ::fcntl(node->readFd, F_DUPFD_CLOEXEC, 0);  // stays open if the node goes
        path = node->path;
      }
    }
    if (fd < 0) return true;  // no keyboard: the flow's exchanges say so themselves
    const bool ok = flowLock_.Lock(fd, path, wait);
    ::close(fd);
    return ok;
  }

  void UnlockFlow() override { flowLock_.Unlock(); }

 private:
  struct Request {
    Channel channel{};
    DeviceCallback* callback = nullptr;
    uint32_t tag = 0;
    std::vector<uint8_t> statusData;  // standing status writes only
  };

  Node* NodeWith(Channel channel) {
    for (auto& node : nodes_) {
      if (node->Has(channel)) return node.get();
    }
    return nullptr;
  }

  // mutex_ held.
  void SendStatusWrites() {
    Node* node = NodeWith(Channel::kStatus);
    if (node == nullptr || node->handle == nullptr) return;
    for (const auto& [unit, request] : requests_) {
      if (!request.statusData.empty()) {
        (void)hid_write(node->handle, request.statusData.data(), request.statusData.size());
      }
    }
  }

  // Looks at every hidraw node of our vendor and product and keeps the nodes of the first
  // keyboard we may open. Runs on the service thread (and once in Init).
  void Rescan(bool notify) {
    std::string diagnostic;
    int usable = 0;
    std::vector<FoundNode> chosen;
    bool haveChosen = false;
    for (const auto& [physical, keyboard] : FindKeyboards()) {
      if (keyboard.commandPath.empty()) continue;
      const KeyboardListing listing = ListingOf(keyboard);
      if (!choice_.empty() && !ListingMatches(listing, choice_)) continue;
      if (!listing.accessible) {
        diagnostic = listing.problem;
        continue;
      }
      ++usable;
      if (!haveChosen) {
        chosen = keyboard.nodes;
        haveChosen = true;
      }
    }

    int before = 0;
    bool diagnosticChanged = false;
    {
      std::lock_guard lock(mutex_);
      before = keyboards_.load();
      std::vector<std::string> wanted;
      for (const FoundNode& n : chosen)
        wanted.push_back(n.path);
      std::vector<std::string> have;
      for (const auto& node : nodes_)
        have.push_back(node->path);
      if (wanted != have) {
        nodes_.clear();
        for (const FoundNode& found : chosen) {
          auto node = std::make_unique<Node>();
          node->path = found.path;
          node->descriptor = found.descriptor;
          node->channels = found.channels;
          node->handle = hid_open_path(found.path.c_str());
          if (node->Has(Channel::kCommand) || node->Has(Channel::kConsumer)) {
            node->readFd = open(found.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
          }
          if (node->handle == nullptr && (errno == EACCES || errno == EPERM)) {
            diagnostic = PermissionMessage(found.path);
          }
          nodes_.push_back(std::move(node));
        }
      }
      Node* command = NodeWith(Channel::kCommand);
      if (command == nullptr || command->handle == nullptr) usable = 0;
      keyboards_ = usable;
      std::string now = usable > 0 ? std::string() : diagnostic;
      diagnosticChanged = now != diagnostic_;
      diagnostic_ = std::move(now);
      if (usable > before) SendStatusWrites();
    }
    if (notify && usable != before) NotifyCount(usable);
    if (notify && usable == before && diagnosticChanged) NotifyDiagnosticChanged();
  }

  // The request `unit` as it stands, with the gate entered; false when it was deleted
  // meanwhile (its callback is then skipped).
  bool EnterCallback(uint32_t unit, Request& out) {
    std::lock_guard lock(mutex_);
    const auto it = requests_.find(unit);
    if (it == requests_.end()) return false;
    out = it->second;
    gate_.Begin(unit);
    return true;
  }

  void NotifyCount(int count) {
    std::vector<uint32_t> targets;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [unit, r] : requests_) {
        if (r.channel == Channel::kCommand && r.statusData.empty()) targets.push_back(unit);
      }
    }
    for (uint32_t unit : targets) {
      Request r;
      if (!EnterCallback(unit, r)) continue;
      DeviceEvent event;
      event.kind = DeviceEvent::kCountChanged;
      event.tag = r.tag;
      event.value = static_cast<uint32_t>(count);
      r.callback->OnDeviceEvent(event);
      gate_.End();
    }
  }

  void Deliver(Channel channel, std::span<const uint8_t> bytes) {
    std::vector<uint32_t> targets;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [unit, r] : requests_) {
        if (r.channel == channel && r.statusData.empty()) targets.push_back(unit);
      }
    }
    for (uint32_t unit : targets) {
      Request r;
      if (!EnterCallback(unit, r)) continue;
      DeviceEvent event;
      event.kind = DeviceEvent::kInputReport;
      event.tag = r.tag;
      event.value = static_cast<uint32_t>(bytes.size());
      event.report = bytes.data();
      r.callback->OnDeviceEvent(event);
      gate_.End();
    }
  }

  void ThreadMain() {
    std::vector<uint8_t> buffer(4096);
    for (;;) {
      std::vector<pollfd> fds;
      std::vector<std::pair<int, DescriptorInfo>> readers;  // fd, its node's descriptor
      std::vector<std::vector<ChannelOnNode>> readerChannels;
      fds.push_back({wakeFd_, POLLIN, 0});
      const int monitorFd = monitor_ != nullptr ? udev_monitor_get_fd(monitor_) : -1;
      if (monitorFd >= 0) fds.push_back({monitorFd, POLLIN, 0});
      const std::size_t firstReader = fds.size();
      {
        std::lock_guard lock(mutex_);
        for (const auto& node : nodes_) {
          if (node->readFd < 0) continue;
          fds.push_back({node->readFd, POLLIN, 0});
          readers.emplace_back(node->readFd, node->descriptor);
          readerChannels.push_back(node->channels);
        }
      }
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents != 0) {
        uint64_t value = 0;
        (void)!read(wakeFd_, &value, sizeof value);
        if (stopping_) return;
      }
      bool rescan = false;
      if (monitorFd >= 0 && fds[1].revents != 0) {
        while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
          udev_device_unref(dev);
          rescan = true;
        }
      }
      // The node list may change only on this thread, so the descriptors polled are still
      // open here.
      for (std::size_t i = firstReader; i < fds.size(); ++i) {
        const auto& [fd, descriptor] = readers[i - firstReader];
        if ((fds[i].revents & POLLIN) != 0) {
          for (;;) {
            const ssize_t n = read(fd, buffer.data(), buffer.size());
            if (n <= 0) {
              if (n < 0 && errno != EAGAIN && errno != EINTR) rescan = true;
              break;
            }
            const auto routed = RouteInputReport(descriptor, readerChannels[i - firstReader],
                                                 {buffer.data(), static_cast<std::size_t>(n)});
            if (routed) Deliver(routed->channel, routed->bytes);
          }
        }
        if ((fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) rescan = true;
      }
      if (rescan) Rescan(/*notify=*/true);
    }
  }

  std::mutex lifeMutex_;
  bool running_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  int wakeFd_ = -1;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::atomic<int> keyboards_{0};
  std::map<uint32_t, Request> requests_;
  uint32_t nextUnit_ = 0;
  std::string diagnostic_;
  const std::string choice_;  // --device: only the keyboard it names; empty = any
  DeliveryGate gate_;         // a deleted request's callback has ended when the delete returns
  CommandNodeLock flowLock_;  // DeviceLink's flow holder alone uses it, one thread at a time
};

}  // namespace

std::unique_ptr<DeviceService> CreateHidService(const std::string& choice) {
  return std::make_unique<HidService>(choice);
}

std::vector<KeyboardListing> ListKeyboards() {
  // hid_enumerate initialises hidapi itself; no hid_exit here, so a service that runs at the
  // same time is not disturbed.
  std::vector<KeyboardListing> out;
  for (const auto& [physical, keyboard] : FindKeyboards())
    out.push_back(ListingOf(keyboard));
  return out;
}

}  // namespace korvel::hid
