// korvel-gadget-keyboard: the virtual keyboard's own firmware (sim/VirtualKeyboard) answering
// on the HID function nodes of a USB gadget (/dev/hidgN), so that korvel and korvelctl reach
// it through a real kernel: usbhid, hidraw, udev and the rule. A tool of the build tree for
// the kernel test (tests/vm), never installed.
//
//   korvel-gadget-keyboard [options] COMMAND_NODE [CONSUMER_NODE STATUS_NODE]
//       one node given once: the combined layout, all three channels on it with report ids
//   korvel-gadget-keyboard --descriptor boot|command|consumer|status|combined [--ids]
//       writes that report descriptor (ours, from the collection usages) to stdout, for the
//       gadget's configfs report_desc
//   korvel-gadget-keyboard --send SOCKET WORD...
//       sends one control line to a running keyboard and prints its answer; exit 0 on "ok"
//
// The keyboard reads what the host sends: 64-byte command reports (on the command node, id 4
// first whether or not the descriptor numbers its reports) go to the virtual keyboard, whose
// answers are written back on the same node; 2-byte status words (05 flags) are recorded as
// the status channel's. Event codes go out on the consumer node, with report id 3 when the
// reports are numbered.
//
// Control lines (--control SOCKET, one per connection, answered "ok ..." or "error: ..."):
//   event CODE|bank|lighting|busy|idle|notice   send an event code on the consumer channel
//   fault silent|wrong-command|ff|fe [after N] [count K]
//                       answer the next N reports right, then misbehave for K reports (for
//                       ever without count)
//   clear               no more faults
//   unplug [after N]    unplug through the gadget's UDC file (--udc), now or once N more
//                       reports are answered
//   plug                plug in again; answers once the nodes are open again
//   save                write the state file (--state) now
//   reports             the number of command reports received so far
//   mark TEXT           a line "# TEXT" in the log
//
// The log (--log FILE) has one line per thing seen: "> " report received, "< " answer sent
// (the trace's hex form), "s " status word received, "e CODE" event sent, "plug", "unplug",
// "# TEXT" marks. Lines are flushed whole, so a check can read it while the keyboard runs.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/framing.h"
#include "device/service.h"
#include "platform/file_io.h"
#include "sim/state_file.h"
#include "sim/virtual_keyboard.h"

namespace {

using namespace korvel;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kConsumerReportId = 3;
constexpr uint8_t kStatusReportId = 5;
constexpr std::size_t kStatusWordSize = 2;

// --- report descriptors ----------------------------------------------------------------------

// One top-level collection of byte fields: `page`/`usage` name it; `inBytes`/`outBytes` are the
// sizes of its input and output report (0 = none) without the report id. The fields carry
// usage 0, which the kernel's input layer maps to nothing, so only hidraw sees them.
Bytes Collection(uint16_t page, uint8_t usage, uint8_t id, uint8_t inBytes, uint8_t outBytes) {
  Bytes d;
  if (page > 0xFF) {
    d = {0x06, static_cast<uint8_t>(page & 0xFF), static_cast<uint8_t>(page >> 8)};
  } else {
    d = {0x05, static_cast<uint8_t>(page)};
  }
  d.insert(d.end(), {0x09, usage, 0xA1, 0x01});                   // Usage, Collection (Application)
  if (id != 0) d.insert(d.end(), {0x85, id});                     // Report ID
  d.insert(d.end(), {0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08});  // 0..255, 8 bits
  if (inBytes != 0) d.insert(d.end(), {0x95, inBytes, 0x09, 0x00, 0x81, 0x02});    // Input
  if (outBytes != 0) d.insert(d.end(), {0x95, outBytes, 0x09, 0x00, 0x91, 0x02});  // Output
  d.push_back(0xC0);
  return d;
}

Bytes CommandDescriptor(bool ids) {
  // The 64-byte report is id 4 and 63 bytes when numbered, 64 bytes (04 first) when not: the
  // same bytes on the wire either way.
  const uint8_t size = ids ? 63 : 64;
  return Collection(0xFF1C, 0x92, ids ? kCommandReportId : 0, size, size);
}
Bytes ConsumerDescriptor(bool ids) {
  return Collection(0x0C, 0x01, ids ? kConsumerReportId : 0, 2, 0);
}
Bytes StatusDescriptor(bool ids) {
  // The status word's first byte (05) is the report id when numbered.
  return Collection(0x08, 0x89, ids ? kStatusReportId : 0, 0, ids ? 1 : 2);
}

// A boot keyboard (interface 0, the typing interface): modifiers, a reserved byte, five LEDs
// and six key slots.
Bytes BootKeyboardDescriptor() {
  return {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,              // Generic Desktop, Keyboard
          0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,  // modifiers E0..E7
          0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,  //   8 x 1 bit, Input
          0x95, 0x01, 0x75, 0x08, 0x81, 0x01,              // reserved byte, Constant
          0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x95, 0x05,  // LEDs 1..5
          0x75, 0x01, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03,  //   Output, then 3 bits
          0x91, 0x01,                                      //   of padding
          0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x15, 0x00,  // key array 0..101
          0x25, 0x65, 0x75, 0x08, 0x95, 0x06, 0x81, 0x00,  //   6 x 8 bits, Input array
          0xC0};
}

// --- the keyboard ---------------------------------------------------------------------------

std::string Hex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::optional<uint64_t> Number(const std::string& text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != '\0') return std::nullopt;
  return value;
}

struct Options {
  std::vector<std::string> nodes;  // command [consumer status]
  std::string statePath;
  std::string controlPath;
  std::string logPath;
  std::string udcPath;
  bool ids = false;
  bool daemon = false;
};

class Log {
 public:
  bool Open(const std::string& path) {
    if (path.empty()) return true;
    file_ = std::fopen(path.c_str(), "a");
    return file_ != nullptr;
  }
  ~Log() {
    if (file_ != nullptr) std::fclose(file_);
  }
  void Line(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (file_ == nullptr) return;
    std::fputs(text.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
  }

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

class GadgetKeyboard : public DeviceCallback {
 public:
  explicit GadgetKeyboard(Options options) : options_(std::move(options)) {}
  ~GadgetKeyboard() override {
    keyboard_.End();
    CloseNodes();
    for (int fd : {wakeFd_, signalFd_, listenFd_})
      if (fd >= 0) close(fd);
    if (listenFd_ >= 0) unlink(options_.controlPath.c_str());
  }

  // Everything that can fail before the keyboard answers; `error` says what.
  bool Prepare(std::string* error) {
    if (!log_.Open(options_.logPath)) {
      *error = "cannot open the log " + options_.logPath + ": " + std::strerror(errno);
      return false;
    }
    if (!options_.statePath.empty() && !state_.Open(options_.statePath, keyboard_, error)) {
      return false;
    }
    if (!options_.udcPath.empty()) {
      // A configfs attribute: its size says 4096 whatever it holds, so it is read plainly.
      char name[256] = {};
      const int fd = open(options_.udcPath.c_str(), O_RDONLY | O_CLOEXEC);
      const ssize_t n = fd >= 0 ? read(fd, name, sizeof name - 1) : -1;
      if (fd >= 0) close(fd);
      if (n > 0) udcName_.assign(name, static_cast<std::size_t>(n));
      while (!udcName_.empty() && (udcName_.back() == '\n' || udcName_.back() == ' '))
        udcName_.pop_back();
      if (udcName_.empty()) {
        *error = options_.udcPath + " names no UDC: plug the gadget in before starting";
        return false;
      }
    }
    if (!OpenNodes(error)) return false;
    if (!options_.controlPath.empty() && !Listen(error)) return false;
    return true;
  }

  // Blocks SIGTERM/SIGINT for every thread; the main loop takes them from a signalfd.
  bool Start(std::string* error) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signalFd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signalFd_ < 0 || wakeFd_ < 0 || keyboard_.Init(0) <= 0) {
      *error = std::string("cannot start: ") + std::strerror(errno);
      return false;
    }
    uint32_t unit = 0;
    const bool ok =
        keyboard_.RequestAsyncRead(
            kCommandChannel, this, kTagCtrl,
            ComputeIdentity(kCommandChannel, CallbackAddressOf(this), kTagCtrl, {}), &unit) > 0 &&
        keyboard_.RequestAsyncRead(
            kConsumerChannel, this, kTagCons,
            ComputeIdentity(kConsumerChannel, CallbackAddressOf(this), kTagCons, {}), &unit) > 0;
    if (!ok) *error = "the virtual keyboard refused the standing reads";
    return ok;
  }

  int Run() {
    for (;;) {
      std::vector<pollfd> fds;
      fds.push_back({signalFd_, POLLIN, 0});
      fds.push_back({wakeFd_, POLLIN, 0});
      if (listenFd_ >= 0) fds.push_back({listenFd_, POLLIN, 0});
      const std::size_t firstNode = fds.size();
      for (const Node& node : nodes_)
        fds.push_back({node.fd, static_cast<short>(node.fd >= 0 ? POLLIN : 0), 0});
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        std::perror("korvel-gadget-keyboard: poll");
        return 1;
      }
      if (fds[0].revents != 0) break;  // SIGTERM or SIGINT
      if (fds[1].revents != 0) {
        uint64_t value = 0;
        (void)!read(wakeFd_, &value, sizeof value);
        WritePending();
      }
      // Control lines first: a check that says "fault ..." and then starts a command must find
      // the fault in force for the command's first report.
      if (listenFd_ >= 0 && fds[2].revents != 0) ServeControl();
      for (std::size_t i = firstNode; i < fds.size(); ++i) {
        if (i - firstNode >= nodes_.size()) break;  // the nodes were reopened meanwhile
        if ((fds[i].revents & POLLIN) != 0) ReadNode(i - firstNode);
        if ((fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
          // A node that went away (the gadget was unbound under us): stop polling it until
          // the next plug, rather than wake up for it again and again.
          Node& node = nodes_[i - firstNode];
          if (node.fd >= 0) {
            close(node.fd);
            node.fd = -1;
            log_.Line("# " + node.path + " went away");
          }
        }
      }
    }
    return Finish();
  }

  int OnDeviceEvent(const DeviceEvent& event) override {
    if (event.kind != DeviceEvent::kInputReport || event.report == nullptr) return 1;
    Pending pending;
    if (event.tag == kTagCtrl) {
      pending.channel = kCommand;
      pending.bytes.assign(event.report, event.report + event.value);
    } else if (event.tag == kTagCons) {
      pending.channel = kConsumer;
      if (ConsumerNumbered()) pending.bytes.push_back(kConsumerReportId);
      pending.bytes.insert(pending.bytes.end(), event.report, event.report + event.value);
    } else {
      return 1;
    }
    {
      std::lock_guard lock(pendingMutex_);
      pending_.push_back(std::move(pending));
    }
    const uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
    return 1;
  }

 private:
  enum ChannelIndex { kCommand = 0, kConsumer = 1, kStatus = 2 };
  struct Node {
    std::string path;
    int fd = -1;
  };
  struct Pending {
    ChannelIndex channel = kCommand;
    Bytes bytes;
  };

  bool Combined() const { return options_.nodes.size() == 1; }
  bool ConsumerNumbered() const { return Combined() || options_.ids; }
  std::size_t NodeOf(ChannelIndex channel) const {
    return Combined() ? 0 : static_cast<std::size_t>(channel);
  }

  bool OpenNodes(std::string* error) {
    CloseNodes();
    for (const std::string& path : options_.nodes) {
      // The node is made by devtmpfs as the gadget binds; give it a moment after a plug.
      int fd = -1;
      for (int attempt = 0; attempt < 500; ++attempt) {
        fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        CloseNodes();
        return false;
      }
      nodes_.push_back({path, fd});
    }
    return true;
  }

  void CloseNodes() {
    for (Node& node : nodes_)
      if (node.fd >= 0) close(node.fd);
    nodes_.clear();
  }

  bool Listen(std::string* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (options_.controlPath.size() >= sizeof address.sun_path) {
      *error = "the control socket's path is too long";
      return false;
    }
    std::memcpy(address.sun_path, options_.controlPath.c_str(), options_.controlPath.size());
    unlink(options_.controlPath.c_str());
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Only the user who runs the keyboard may steer it.
    const mode_t old = umask(077);
    const bool bound =
        listenFd_ >= 0 &&
        bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        listen(listenFd_, 8) == 0;
    umask(old);
    if (!bound) *error = "cannot listen on " + options_.controlPath + ": " + std::strerror(errno);
    return bound;
  }

  // Writes a report to a node, waiting a bounded time for the host to take the previous one.
  bool WriteNode(std::size_t index, const Bytes& bytes) {
    if (index >= nodes_.size() || nodes_[index].fd < 0) return false;
    const int fd = nodes_[index].fd;
    for (int attempt = 0; attempt < 2; ++attempt) {
      const ssize_t n = write(fd, bytes.data(), bytes.size());
      if (n == static_cast<ssize_t>(bytes.size())) return true;
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 2000) <= 0) return false;
    }
    return false;
  }

  void WritePending() {
    std::deque<Pending> pending;
    {
      std::lock_guard lock(pendingMutex_);
      pending.swap(pending_);
    }
    for (const Pending& p : pending) {
      const bool written = WriteNode(NodeOf(p.channel), p.bytes);
      if (p.channel == kCommand) {
        log_.Line(std::string(written ? "< " : "# answer not taken: ") + Hex(p.bytes));
      } else {
        const std::size_t at = ConsumerNumbered() ? 1 : 0;
        const unsigned code = p.bytes.size() >= at + 2 ? le::U16(&p.bytes[at]) : 0;
        log_.Line((written ? "e " : "# event not taken: ") + std::to_string(code));
        lastEventWritten_ = written;
      }
    }
  }

  void ReadNode(std::size_t index) {
    uint8_t buffer[1024];
    for (;;) {
      Node& node = nodes_[index];
      if (node.fd < 0) return;
      const ssize_t n = read(node.fd, buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
          close(node.fd);
          node.fd = -1;
          log_.Line("# " + node.path + ": " + std::strerror(errno));
        }
        return;
      }
      const std::span<const uint8_t> bytes(buffer, static_cast<std::size_t>(n));
      const bool carriesCommand = index == NodeOf(kCommand);
      const bool carriesStatus = index == NodeOf(kStatus);
      if (carriesCommand && bytes.size() == kReportSize && bytes[0] == kCommandReportId) {
        Command(bytes);
      } else if (carriesStatus && bytes.size() == kStatusWordSize) {
        StatusWord(bytes);
      } else {
        log_.Line("? " + Hex(bytes));
      }
    }
  }

  void Command(std::span<const uint8_t> report) {
    log_.Line("> " + Hex(report));
    (void)keyboard_.RequestWriteOne(kCommandChannel, report.data(),
                                    static_cast<uint32_t>(report.size()),
                                    ComputeIdentity(kCommandChannel, 0, 0, report));
    if (unplugWhenDetached_ && !keyboard_.IsAttached()) {
      // The answer to the last report goes out first, as a keyboard pulled just after
      // answering would have sent it.
      unplugWhenDetached_ = false;
      keyboard_.Flush();
      WritePending();
      Unplug();
    }
  }

  void StatusWord(std::span<const uint8_t> word) {
    log_.Line("s " + Hex(word));
    uint32_t unit = 0;
    (void)keyboard_.RequestStatusWrite(kStatusChannel, nullptr, kTagDel, word.data(),
                                       static_cast<uint32_t>(word.size()),
                                       ComputeIdentity(kStatusChannel, 0, kTagDel, word), &unit);
    // One standing write is enough to record it; the keyboard keeps only the last word.
    if (statusUnit_ != 0) (void)keyboard_.DeleteRequestFromUnitId(statusUnit_);
    statusUnit_ = unit;
  }

  bool WriteUdc(const std::string& value, std::string* error) {
    const int fd = open(options_.udcPath.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string line = value + "\n";
    const bool ok =
        fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (!ok) *error = options_.udcPath + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return ok;
  }

  bool Unplug(std::string* error = nullptr) {
    std::string why;
    CloseNodes();
    for (const std::string& path : options_.nodes)
      nodes_.push_back({path, -1});
    keyboard_.Remove();
    const bool ok = WriteUdc("", &why);
    log_.Line(ok ? "unplug" : "# unplug failed: " + why);
    if (!ok && error != nullptr) *error = why;
    return ok;
  }

  bool Plug(std::string* error) {
    if (!WriteUdc(udcName_, error)) return false;
    if (!OpenNodes(error)) return false;
    keyboard_.Attach();
    log_.Line("plug");
    return true;
  }

  std::string Save() {
    std::string error;
    if (options_.statePath.empty()) return "error: no --state file";
    keyboard_.Flush();
    return state_.Sync(&error) ? "ok" : "error: " + error;
  }

  std::string Control(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
      words.push_back(w);
    if (words.empty()) return "error: empty line";
    const std::string& verb = words[0];
    if (verb == "event" && words.size() == 2) {
      static const std::pair<const char*, uint16_t> kNames[] = {
          {"bank", 767}, {"lighting", 1025}, {"busy", 6161}, {"idle", 6160}, {"notice", 6145}};
      std::optional<uint64_t> code = Number(words[1]);
      for (const auto& [name, value] : kNames)
        if (words[1] == name) code = value;
      if (!code || *code > 0xFFFF) return "error: not an event code: " + words[1];
      lastEventWritten_ = false;
      keyboard_.InjectEventCode(static_cast<uint16_t>(*code));
      keyboard_.Flush();
      WritePending();
      return lastEventWritten_ ? "ok" : "error: the host did not take the event";
    }
    if (verb == "fault" && words.size() >= 2) {
      static const std::pair<const char*, sim::Fault> kFaults[] = {
          {"silent", sim::Fault::kSilent},
          {"wrong-command", sim::Fault::kWrongCommand},
          {"ff", sim::Fault::kRefuseFF},
          {"fe", sim::Fault::kRefuseFE}};
      std::optional<sim::Fault> fault;
      for (const auto& [name, value] : kFaults)
        if (words[1] == name) fault = value;
      if (!fault) return "error: unknown fault " + words[1];
      uint64_t after = 0;
      std::optional<uint64_t> count;
      for (std::size_t i = 2; i + 1 < words.size(); i += 2) {
        const auto value = Number(words[i + 1]);
        if (!value) return "error: not a number: " + words[i + 1];
        if (words[i] == "after") {
          after = *value;
        } else if (words[i] == "count") {
          count = *value;
        } else {
          return "error: unknown word " + words[i];
        }
      }
      if (words.size() % 2 != 0) return "error: a word lacks its number";
      const uint64_t first = keyboard_.ReportsReceived() + after + 1;
      if (count) {
        keyboard_.FailAt(*fault, first, *count);
      } else {
        keyboard_.FailFrom(*fault, first);
      }
      return "ok";
    }
    if (verb == "clear" && words.size() == 1) {
      keyboard_.ClearFaults();
      unplugWhenDetached_ = false;
      return "ok";
    }
    if (verb == "unplug") {
      if (options_.udcPath.empty()) return "error: no --udc file";
      if (words.size() == 3 && words[1] == "after") {
        const auto count = Number(words[2]);
        if (!count || *count == 0) return "error: not a count: " + words[2];
        keyboard_.DisconnectAfter(*count);
        unplugWhenDetached_ = true;
        return "ok";
      }
      std::string error;
      return words.size() == 1 && Unplug(&error) ? "ok" : "error: " + error;
    }
    if (verb == "plug" && words.size() == 1) {
      if (options_.udcPath.empty()) return "error: no --udc file";
      std::string error;
      return Plug(&error) ? "ok" : "error: " + error;
    }
    if (verb == "save" && words.size() == 1) return Save();
    if (verb == "reports" && words.size() == 1) {
      return "ok " + std::to_string(keyboard_.ReportsReceived());
    }
    if (verb == "mark" && words.size() >= 2) {
      log_.Line("# " + line.substr(line.find(words[1], line.find("mark") + 4)));
      return "ok";
    }
    return "error: unknown command: " + line;
  }

  void ServeControl() {
    for (;;) {
      const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      // One short line; a client that sends nothing within a second is dropped.
      std::string line;
      char c = 0;
      pollfd p{client, POLLIN, 0};
      while (line.size() < 512 && poll(&p, 1, 1000) > 0 && read(client, &c, 1) == 1 && c != '\n')
        line += c;
      const std::string answer = Control(line) + "\n";
      (void)!write(client, answer.data(), answer.size());
      close(client);
    }
  }

  int Finish() {
    keyboard_.Flush();
    WritePending();
    if (!options_.statePath.empty()) {
      const std::string saved = Save();
      if (saved != "ok") {
        std::fprintf(stderr, "korvel-gadget-keyboard: %s\n", saved.c_str());
        return 1;
      }
    }
    return 0;
  }

  Options options_;
  sim::VirtualKeyboard keyboard_;
  sim::StateFile state_;
  Log log_;
  std::vector<Node> nodes_;
  std::string udcName_;
  int wakeFd_ = -1;
  int signalFd_ = -1;
  int listenFd_ = -1;
  uint32_t statusUnit_ = 0;
  bool unplugWhenDetached_ = false;
  bool lastEventWritten_ = false;
  std::mutex pendingMutex_;
  std::deque<Pending> pending_;  // answers and events from the keyboard's thread
};

int Send(const std::string& path, const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words)
    line += (line.empty() ? "" : " ") + w;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    std::fprintf(stderr, "korvel-gadget-keyboard: the socket's path is too long\n");
    return 2;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "korvel-gadget-keyboard: %s: %s\n", path.c_str(), std::strerror(errno));
    if (fd >= 0) close(fd);
    return 1;
  }
  line += '\n';
  std::string answer;
  if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
    char buffer[512];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
      answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  std::fputs(answer.c_str(), stdout);
  return answer.rfind("ok", 0) == 0 ? 0 : 1;
}

int Usage() {
  std::fputs(
      "usage: korvel-gadget-keyboard [--state FILE] [--control SOCKET] [--log FILE]\n"
      "                              [--udc FILE] [--ids] [--daemon]\n"
      "                              COMMAND_NODE [CONSUMER_NODE STATUS_NODE]\n"
      "       korvel-gadget-keyboard --descriptor boot|command|consumer|status|combined [--ids]\n"
      "       korvel-gadget-keyboard --send SOCKET WORD...\n"
      "(see the comment at the top of tests/vm/gadget_keyboard.cpp)\n",
      stderr);
  return 2;
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--send") {
    return Send(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  }
  Options options;
  std::string descriptor;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    if (a == "--ids") {
      options.ids = true;
    } else if (a == "--daemon") {
      options.daemon = true;
    } else if (a == "--state" || a == "--control" || a == "--log" || a == "--udc" ||
               a == "--descriptor") {
      std::string& target = a == "--state"     ? options.statePath
                            : a == "--control" ? options.controlPath
                            : a == "--log"     ? options.logPath
                            : a == "--udc"     ? options.udcPath
                                               : descriptor;
      if (!value(target)) return Usage();
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      options.nodes.push_back(a);
    }
  }
  if (!descriptor.empty()) {
    Bytes d;
    if (descriptor == "boot") {
      d = BootKeyboardDescriptor();
    } else if (descriptor == "command") {
      d = CommandDescriptor(options.ids);
    } else if (descriptor == "consumer") {
      d = ConsumerDescriptor(options.ids);
    } else if (descriptor == "status") {
      d = StatusDescriptor(options.ids);
    } else if (descriptor == "combined") {
      d = CommandDescriptor(true);
      for (const Bytes& more : {ConsumerDescriptor(true), StatusDescriptor(true)})
        d.insert(d.end(), more.begin(), more.end());
    } else {
      return Usage();
    }
    return std::fwrite(d.data(), 1, d.size(), stdout) == d.size() ? 0 : 1;
  }
  if (options.nodes.size() != 1 && options.nodes.size() != 3) return Usage();

  // --daemon: the parent returns once the child listens and has its nodes open, so a script
  // can send it commands right away without waiting for a file to appear.
  int ready[2] = {-1, -1};
  if (options.daemon) {
    if (pipe2(ready, O_CLOEXEC) != 0) return 1;
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child > 0) {
      close(ready[1]);
      char status = 1;
      if (read(ready[0], &status, 1) != 1) status = 1;
      if (status == 0) std::printf("%d\n", static_cast<int>(child));
      return status == 0 ? 0 : 1;
    }
    close(ready[0]);
    setsid();
  }
  auto keyboard = std::make_unique<GadgetKeyboard>(options);
  std::string error;
  const bool started = keyboard->Prepare(&error) && keyboard->Start(&error);
  if (!started) std::fprintf(stderr, "korvel-gadget-keyboard: %s\n", error.c_str());
  if (ready[1] >= 0) {
    const char status = started ? 0 : 1;
    (void)!write(ready[1], &status, 1);
    close(ready[1]);
    if (started) {
      const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        close(null);
      }
    }
  }
  return started ? keyboard->Run() : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvel-gadget-keyboard: %s\n", e.what());
    return 1;
  }
}
