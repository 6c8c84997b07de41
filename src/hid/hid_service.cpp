#include "hid/hid_service.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "device/delivery_gate.h"
#include "hid/channel_map.h"
#include "hid/command_node_lock.h"
#include "hid/hidraw_sysfs.h"
#include "platform/file_io.h"

namespace korvel::hid {

std::string PermissionMessage(const std::string& devicePath) {
  return "permission denied on " + devicePath +
         ": this user may not open the keyboard (the udev rule 70-korvel-keydeck.rules, "
         "installed with Korvel, gives access); korvelctl doctor says why and how to fix it";
}

namespace {

// The node's report descriptor, bounded by what the kernel keeps (4096 bytes); empty when it
// cannot be read.
std::vector<uint8_t> ReadDescriptor(const std::string& devicePath) {
  std::vector<uint8_t> bytes;
  if (!ReadRegularFile(SysfsDescriptorPath(devicePath), bytes, {.maxBytes = 4096})) bytes.clear();
  return bytes;
}

// Whether udevd runs here: it keeps its control socket while it does (containers and minimal
// systems have none, and then only the kernel's own events tell of a plug).
bool UdevRuns() {
  return access("/run/udev/control", F_OK) == 0;
}

struct FoundNode {
  std::string path;
  std::string device;  // HidDeviceOf(path)
  DescriptorInfo descriptor;
  std::vector<ChannelOnNode> channels;
};

// Opens a hidraw node for writing; -1 (errno set) when it cannot be, or is no character
// device.
int OpenForWriting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    ::close(fd);
    errno = ENODEV;
    return -1;
  }
  return fd;
}

// One output report to a hidraw node: > 0 when it went out.
ssize_t WriteReport(int fd, const uint8_t* report, std::size_t length) {
  ssize_t n;
  do {
    n = ::write(fd, report, length);
  } while (n < 0 && errno == EINTR);
  return n;
}

// One node of the keyboard in use, as the service holds it.
struct Node {
  FoundNode found;
  int writeFd = -1;     // writes (blocking: the kernel sends the report before returning)
  int readFd = -1;      // the service thread's reads
  uint64_t opened = 0;  // which open this is (0: the write descriptor is not open)
  // The last open was refused for lack of permission (the udev rule's ACL may not be there
  // yet): tried again on every rescan until it works.
  bool denied = false;
  // It hung up, failed a read, or a write found its device gone: closed, and opened again
  // only when the kernel or udev says something changed.
  bool gone = false;

  bool Has(Channel c) const {
    return std::any_of(found.channels.begin(), found.channels.end(),
                       [c](const ChannelOnNode& n) { return n.channel == c; });
  }
  bool NeedsReader() const { return Has(Channel::kCommand) || Has(Channel::kConsumer); }
  bool Complete() const { return writeFd >= 0 && (!NeedsReader() || readFd >= 0); }

  // Opens what is not open yet; true when something new was opened.
  bool Open(uint64_t& serial) {
    bool more = false;
    denied = false;
    if (writeFd < 0) {
      writeFd = OpenForWriting(found.path);
      if (writeFd >= 0) {
        opened = ++serial;
        more = true;
      } else if (errno == EACCES || errno == EPERM) {
        denied = true;
      }
    }
    if (NeedsReader() && readFd < 0) {
      readFd = open(found.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (readFd >= 0) {
        more = true;
      } else if (errno == EACCES || errno == EPERM) {
        denied = true;
      }
    }
    if (more) gone = false;
    return more;
  }
  void Close() {
    if (writeFd >= 0) close(writeFd);
    if (readFd >= 0) close(readFd);
    writeFd = -1;
    readFd = -1;
    opened = 0;
  }
  ~Node() { Close(); }
};

struct FoundKeyboard {
  std::vector<FoundNode> nodes;
  std::string commandPath;  // empty: no node carries the command channel
  std::string serial;
};

// The buses a keyboard's HID device can sit on: USB, Bluetooth, I2C.
bool KnownBus(uint32_t bus) {
  return bus == 0x03 || bus == 0x05 || bus == 0x18;
}

// Every keyboard of our vendor and product with at least one node of ours, by physical
// device, in a stable order.
std::map<std::string, FoundKeyboard> FindKeyboards() {
  std::map<std::string, std::string> serials;  // path -> serial
  for (const HidrawNode& node : ListHidrawNodes()) {
    const HidIdentity& id = node.identity;
    if (id.vendor == kVendorId && id.product == kProductId && KnownBus(id.bus)) {
      serials[node.path] = id.serial;
    }
  }
  std::map<std::string, FoundKeyboard> byKeyboard;
  for (const auto& [path, serial] : serials) {
    FoundNode found{path, HidDeviceOf(path), ParseReportDescriptor(ReadDescriptor(path)), {}};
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

udev_monitor* HidrawMonitor(udev* context, const char* source) {
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, source);
  if (monitor != nullptr &&
      (udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
       udev_monitor_enable_receiving(monitor) < 0)) {
    udev_monitor_unref(monitor);
    monitor = nullptr;
  }
  return monitor;
}

// Drains a monitor; true when it held an event.
bool Drain(udev_monitor* monitor) {
  bool any = false;
  while (udev_device* dev = udev_monitor_receive_device(monitor)) {
    udev_device_unref(dev);
    any = true;
  }
  return any;
}

class HidService final : public DeviceService {
 public:
  explicit HidService(std::string choice) : choice_(std::move(choice)) {}
  ~HidService() override { End(); }

  int Init(uint32_t) override {
    std::lock_guard lock(lifeMutex_);
    if (running_) return 1;
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return 0;
    udev_ = udev_new();
    if (udev_ != nullptr) {
      // udevd tells of a node once its rules ran (the ACL is set then); without udevd only
      // the kernel's own events tell of a plug, and the node is there as soon as they come.
      udevMonitor_ = HidrawMonitor(udev_, "udev");
      kernelMonitor_ = HidrawMonitor(udev_, "kernel");
    }
    attributes_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    Rescan(/*notify=*/false, /*hotplug=*/true);
    stopping_ = false;
    running_ = true;
    thread_ = std::thread([this] { ThreadMain(); });
    return 1;
  }

  void End() override {
    std::lock_guard lock(lifeMutex_);
    if (!running_) return;
    stopping_ = true;
    Wake();
    if (thread_.joinable()) thread_.join();
    running_ = false;
    {
      std::lock_guard nodesLock(mutex_);
      nodes_.clear();
      keyboards_ = 0;
    }
    for (udev_monitor* m : {udevMonitor_, kernelMonitor_})
      if (m != nullptr) udev_monitor_unref(m);
    if (udev_ != nullptr) udev_unref(udev_);
    udevMonitor_ = kernelMonitor_ = nullptr;
    udev_ = nullptr;
    if (attributes_ >= 0) close(attributes_);
    attributes_ = -1;
    watch_ = -1;
    close(wakeFd_);
    wakeFd_ = -1;
  }

  int RequestGetDeviceCount(const DeviceSelector& selector, uint32_t identity) override {
    if (!ChannelOf(selector) || identity != ComputeIdentity(selector, 0, 0, {})) return 0;
    std::lock_guard lock(mutex_);
    // A keyboard whose command node a write just found gone is no longer counted, even before
    // the service thread has heard of the removal.
    const Node* command = NodeWith(Channel::kCommand);
    if (command != nullptr && command->gone) return 0;
    return keyboards_.load();
  }

  int RequestWriteOne(const DeviceSelector& selector, const uint8_t* report, uint32_t length,
                      uint32_t identity) override {
    const auto channel = ChannelOf(selector);
    if (!channel || report == nullptr ||
        identity != ComputeIdentity(selector, 0, 0, {report, length})) {
      return 0;
    }
    std::unique_lock lock(mutex_);
    Node* node = NodeWith(*channel);
    if (node == nullptr || node->writeFd < 0 || node->gone) return 0;
    if (WriteReport(node->writeFd, report, length) > 0) return 1;
    if (HidDeviceOf(node->found.path) != node->found.device) {
      // Unplugged under us: say so at once, and let the service thread tell the callbacks.
      node->gone = true;
      rescanRequested_ = true;
      Wake();
      return 0;
    }
    // The kernel fails writes to a keyboard being unplugged a moment before it takes the
    // node away. Give the service thread that moment to hear of the removal, so that the
    // caller learns that the keyboard went, not that it refused (a real refusal waits this
    // long once).
    const Channel wanted = *channel;
    changed_.wait_for(lock, std::chrono::milliseconds(250), [&] {
      const Node* now = NodeWith(wanted);
      return now == nullptr || now->gone || keyboards_.load() == 0;
    });
    return 0;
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
    // Numbering starts at 1, which leaves the 0 stored above to mean that no request was made. No
    // keyboard need be attached: the request waits for later events.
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
    // The bytes are copied because they are sent again later, after the caller's buffer may be
    // gone. Non-empty statusData is also what marks a standing write: NotifyCount and Deliver pass
    // over such requests, so neither calls this callback.
    requests_[unit] = {*channel, callback, tag, std::vector<uint8_t>(data, data + length)};
    if (unitId != nullptr) *unitId = unit;
    // Success means that the request is registered, not that a keyboard received it; with none
    // attached the data goes out when one appears.
    SendStatusWrites();
    return 1;
  }

  int DeleteRequestFromUnitId(uint32_t unitId) override {
    int erased = 0;
    {
      // Erasing comes first, so no new callback can start for this unit. The wait then happens
      // with mutex_ released, because the running callback may itself be calling a method that
      // needs the lock.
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
        path = node->found.path;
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

  void Wake() {
    const uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
  }

  Node* NodeWith(Channel channel) {
    for (auto& node : nodes_) {
      if (node->Has(channel)) return node.get();
    }
    return nullptr;
  }

  // mutex_ held.
  void SendStatusWrites() {
    Node* node = NodeWith(Channel::kStatus);
    if (node == nullptr || node->writeFd < 0 || node->gone) return;
    for (const auto& [unit, request] : requests_) {
      if (!request.statusData.empty()) {
        (void)WriteReport(node->writeFd, request.statusData.data(), request.statusData.size());
      }
    }
  }

  // mutex_ held. Watches the folder of the nodes we may not open yet for attribute changes:
  // an ACL given later (udev running the rule late, or the seat changing hands, which gives
  // no udev event at all) shows there. Nodes themselves cannot be watched without the read
  // permission we are waiting for.
  void WatchDeniedNodes() {
    if (attributes_ < 0) return;
    std::string folder;
    for (const auto& node : nodes_) {
      if (node->denied) folder = std::filesystem::path(node->found.path).parent_path().string();
    }
    if (folder == watchedFolder_) return;
    if (watch_ >= 0) inotify_rm_watch(attributes_, watch_);
    watch_ = -1;
    watchedFolder_ = folder;
    if (!folder.empty()) watch_ = inotify_add_watch(attributes_, folder.c_str(), IN_ATTRIB);
  }

  // Looks at every hidraw node of our vendor and product and keeps the nodes of the first
  // keyboard we may open, opening what is new or was refused before. Nodes already open stay
  // open; `hotplug` (the kernel or udev said something changed) also reopens nodes that hung
  // up, which a rescan for a hang-up alone must not do, or a node that keeps hanging up would
  // keep this thread busy. Runs on the service thread (and once in Init).
  void Rescan(bool notify, bool hotplug) {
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
      const Node* oldStatus = NodeWith(Channel::kStatus);
      const uint64_t statusBefore = oldStatus != nullptr ? oldStatus->opened : 0;
      std::vector<std::unique_ptr<Node>> next;
      for (FoundNode& found : chosen) {
        std::unique_ptr<Node> node;
        for (auto& old : nodes_) {
          if (old && old->found.path == found.path && old->found.device == found.device) {
            node = std::move(old);
            break;
          }
        }
        if (!node) {
          node = std::make_unique<Node>();
          node->found = std::move(found);
        } else if (node->gone && hotplug) {
          node->Close();
          node->gone = false;
        }
        if (!node->gone && !node->Complete()) (void)node->Open(serial_);
        if (node->denied) diagnostic = PermissionMessage(node->found.path);
        next.push_back(std::move(node));
      }
      nodes_ = std::move(next);  // what is not chosen any more is closed here
      WatchDeniedNodes();
      Node* command = NodeWith(Channel::kCommand);
      if (command == nullptr || command->writeFd < 0 || command->gone) usable = 0;
      keyboards_ = usable;
      std::string now = usable > 0 ? std::string() : diagnostic;
      diagnosticChanged = now != diagnostic_;
      diagnostic_ = std::move(now);
      // A keyboard that comes, or whose status node opens late, gets the status word.
      const Node* status = NodeWith(Channel::kStatus);
      if (usable > before || (status != nullptr && status->opened != statusBefore)) {
        SendStatusWrites();
      }
      changed_.notify_all();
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
    // Entered under the same lock as the lookup. A delete thus either removes the request first,
    // and the callback is skipped, or finds the gate entered and waits. With a gap between the
    // two, a delete could return just before its callback ran.
    gate_.Begin(unit);
    return true;
  }

  void NotifyCount(int count) {
    // Unit numbers are collected instead of iterators because callbacks and other threads may
    // change requests_ during the loop below. A request added meanwhile waits for the next event.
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
      // Points into ThreadMain's read buffer, which the next read overwrites, so a callback must
      // copy whatever it wants to keep.
      event.report = bytes.data();
      r.callback->OnDeviceEvent(event);
      gate_.End();
    }
  }

  // A node that hung up or failed a read: closed, so that poll does not report it again and
  // again, until a rescan finds it replaced or a hotplug event comes.
  void HangUp(int fd) {
    std::lock_guard lock(mutex_);
    for (auto& node : nodes_) {
      if (node->readFd == fd) {
        node->Close();
        node->gone = true;
      }
    }
    changed_.notify_all();
  }

  void ThreadMain() {
    std::vector<uint8_t> buffer(4096);
    for (;;) {
      std::vector<pollfd> fds;
      struct Reader {
        int fd;
        DescriptorInfo descriptor;
        std::vector<ChannelOnNode> channels;
      };
      std::vector<Reader> readers;
      fds.push_back({wakeFd_, POLLIN, 0});
      const int udevFd = udevMonitor_ != nullptr ? udev_monitor_get_fd(udevMonitor_) : -1;
      const int kernelFd = kernelMonitor_ != nullptr ? udev_monitor_get_fd(kernelMonitor_) : -1;
      for (int fd : {udevFd, kernelFd, attributes_})
        fds.push_back({fd, static_cast<short>(fd >= 0 ? POLLIN : 0), 0});
      const std::size_t firstReader = fds.size();
      {
        std::lock_guard lock(mutex_);
        for (const auto& node : nodes_) {
          if (node->readFd < 0) continue;
          fds.push_back({node->readFd, POLLIN, 0});
          readers.push_back({node->readFd, node->found.descriptor, node->found.channels});
        }
      }
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      bool rescan = false;
      bool hotplug = false;
      if (fds[0].revents != 0) {
        uint64_t value = 0;
        (void)!read(wakeFd_, &value, sizeof value);
        if (stopping_) return;
        rescan = rescanRequested_.exchange(false);
      }
      if (fds[1].revents != 0 && Drain(udevMonitor_)) hotplug = true;
      // With udevd running its own event follows, once the node's rules (and ACL) are done.
      if (fds[2].revents != 0 && Drain(kernelMonitor_) && !UdevRuns()) hotplug = true;
      if (fds[3].revents != 0) {
        alignas(inotify_event) char events[4096];
        while (read(attributes_, events, sizeof events) > 0) {
        }
        rescan = true;
      }
      // The node list may change only on this thread, so the descriptors polled are still
      // open here.
      for (std::size_t i = firstReader; i < fds.size(); ++i) {
        const Reader& reader = readers[i - firstReader];
        bool broken = (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if ((fds[i].revents & POLLIN) != 0) {
          for (;;) {
            const ssize_t n = read(reader.fd, buffer.data(), buffer.size());
            if (n <= 0) {
              if (n == 0 || (errno != EAGAIN && errno != EINTR)) broken = true;
              break;
            }
            const auto routed = RouteInputReport(reader.descriptor, reader.channels,
                                                 {buffer.data(), static_cast<std::size_t>(n)});
            if (routed) Deliver(routed->channel, routed->bytes);
          }
        }
        if (broken) {
          HangUp(reader.fd);
          rescan = true;
        }
      }
      if (rescan || hotplug) Rescan(/*notify=*/true, hotplug);
    }
  }

  std::mutex lifeMutex_;
  bool running_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> rescanRequested_{false};
  std::thread thread_;
  int wakeFd_ = -1;
  udev* udev_ = nullptr;
  udev_monitor* udevMonitor_ = nullptr;
  udev_monitor* kernelMonitor_ = nullptr;
  int attributes_ = -1;  // inotify: attribute changes in the folder of nodes we wait for
  int watch_ = -1;
  std::string watchedFolder_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;  // the node list changed, or a node hung up
  std::vector<std::unique_ptr<Node>> nodes_;
  uint64_t serial_ = 0;  // counts the opens of write descriptors
  std::atomic<int> keyboards_{0};
  std::map<uint32_t, Request> requests_;
  uint32_t nextUnit_ = 0;
  std::string diagnostic_;
  const std::string choice_;  // --device: only the keyboard it names; empty = any
  DeliveryGate gate_;         // a deleted request's callback has ended when the delete returns
  CommandNodeLock flowLock_;  // DeviceLink's flow holder alone uses it, one thread at a time
};

}  // namespace

// Only constructs the object: no keyboard is searched for and no thread runs until Init.
std::unique_ptr<DeviceService> CreateHidService(const std::string& choice) {
  return std::make_unique<HidService>(choice);
}

// Keyboards without a command node are included, with the problem filled in, whereas Rescan passes
// over them.
std::vector<KeyboardListing> ListKeyboards() {
  // hid_enumerate initialises hidapi itself; no hid_exit here, so a service that runs at the
  // same time is not disturbed.
  std::vector<KeyboardListing> out;
  for (const auto& [physical, keyboard] : FindKeyboards())
    out.push_back(ListingOf(keyboard));
  return out;
}

}  // namespace korvel::hid
