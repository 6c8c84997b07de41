/*
 * Diagnoses whether the calling user can open the keyboard's hidraw nodes, and collects the
 * commands that would give access. RunDoctor first gathers the udev rule files and the nodes, then
 * takes each node in turn and compares its permissions with what udev recorded for it and with who
 * holds the active seat. Findings go into one text stream as they are met, while repair commands
 * go into a separate list without duplicates that is printed last. The exit code depends only on
 * the node with the command channel, so trouble with another node is reported without changing it.
 * The small helpers turn unreadable files into empty strings, so absence is handled as an ordinary
 * case.
 */
#include "cli/doctor.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <tuple>

#include "device/framing.h"
#include "hid/channel_map.h"
#include "hid/hidraw_sysfs.h"
#include "platform/file_io.h"
#include "platform/le_bytes.h"

namespace korvel::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRuleName = "70-korvel-keydeck.rules";
// The reload must come first so that udevd knows the new rules; the trigger then replays a change
// event, which applies them to nodes that already exist without replugging.
constexpr const char* kTrigger =
    "sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=hidraw "
    "--action=change";

// A small text file (sysfs attributes, udev's database, rules); empty when unreadable.
std::string ReadText(const fs::path& path, uint64_t limit = 64 * 1024) {
  std::vector<uint8_t> bytes;
  if (!ReadRegularFile(path, bytes, {.maxBytes = limit, .prefix = true})) return {};
  return std::string(bytes.begin(), bytes.end());
}

std::string Trim(std::string s) {
  // The cast is needed because isspace is undefined for negative char values. Text made only of
  // spaces ends up empty.
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && std::isspace(static_cast<unsigned char>(s[start])))
    ++start;
  return s.substr(start);
}

std::string Lower(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The value of "KEY=value" lines (uevent files, udev's "E:" lines without the prefix).
std::string ValueOf(const std::string& text, const std::string& key, const std::string& lead = "") {
  std::istringstream in(text);
  std::string line;
  // The "=" is part of the prefix, so a key never matches a longer key that starts the same way.
  // With lead "E:", the line "E:ID_SEAT=seat1" gives "seat1" for ID_SEAT. The first match wins,
  // and a missing key and an empty value both give an empty string.
  const std::string start = lead + key + "=";
  while (std::getline(in, line)) {
    if (line.rfind(start, 0) == 0) return Trim(line.substr(start.size()));
  }
  return {};
}

// Compares whole lines, so a tag that merely begins with the wanted text does not count.
bool HasLine(const std::string& text, const std::string& wanted) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (Trim(line) == wanted) return true;
  }
  return false;
}

// Whether a HID device's uevent names our vendor and product.
bool IsOurs(const std::string& uevent) {
  const auto id =
      hid::ParseHidUevent({reinterpret_cast<const uint8_t*>(uevent.data()), uevent.size()});
  return id && id->vendor == kVendorId && id->product == kProductId;
}

std::string UserName(uid_t uid) {
  // An id without an account entry, common in containers, is shown as its number.
  if (const passwd* pw = getpwuid(uid)) return pw->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  if (const group* gr = getgrgid(gid)) return gr->gr_name;
  return std::to_string(gid);
}

std::string Octal(mode_t mode) {
  // The mask leaves at most four octal digits, which fit the buffer with their terminator. A
  // character device with mode 020660 prints as "0660".
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// One hidraw node of a keyboard; a single keyboard usually has several, tied together by
// `keyboard`.
struct Node {
  std::string name;       // "hidraw3"
  fs::path devPath;       // <dev>/hidraw3
  std::string keyboard;   // the USB device it belongs to, e.g. "1-2"
  std::string interface;  // bInterfaceNumber, e.g. "01"; empty when unknown
  hid::NodeRole role;
  // Tells a descriptor that could not be read from one that was read and holds nothing of ours.
  bool descriptorRead = false;
  // Prefixed with "c" this names the node's file in udev's database: "243:3" is found in
  // udev/data/c243:3.
  std::string devNumbers;  // "243:3"
};

struct RuleFile {
  fs::path path;
  std::string helper;  // the program it imports, when it is ours
};

// sysfs gives bInterfaceNumber in hex ("0a"); people count interfaces in decimal.
std::string InterfaceNumber(const std::string& hex) {
  unsigned value = 0;
  char rest = 0;
  // The extra %c catches trailing characters: "0a" converts one item and gives "10", while "0a!"
  // converts two and is returned unchanged.
  if (hex.empty() || std::sscanf(hex.c_str(), "%x%c", &value, &rest) != 1) return hex;
  return std::to_string(value);
}

std::vector<Node> FindNodes(const DoctorSystem& s) {
  std::vector<Node> nodes;
  std::error_code ec;
  // With an error code instead of exceptions, a missing class/hidraw folder simply yields no
  // nodes.
  fs::directory_iterator it(s.sys / "class/hidraw", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    if (!IsOurs(ReadText(entry / "device/uevent"))) continue;
    Node node;
    node.name = entry.filename().string();
    node.devPath = s.dev / node.name;
    std::vector<uint8_t> descriptor;
    node.descriptorRead = static_cast<bool>(
        ReadRegularFile(entry / "device/report_descriptor", descriptor, {.maxBytes = 4096}));
    node.role = hid::RoleOf(hid::ParseReportDescriptor(descriptor));
    // An unreadable descriptor is parsed as empty bytes, so the role must be marked incomplete
    // explicitly.
    if (!node.descriptorRead) node.role.complete = false;
    node.devNumbers = Trim(ReadText(entry / "dev"));
    // <sys>/devices/.../usb1/1-2/1-2:1.1/0003:0C45:8520.0002: the interface, then the device.
    std::error_code linkError;
    // `device` is a symlink and must be resolved before its parents mean anything. In the path
    // above, one level up is 1-2:1.1, the interface, and two levels up is 1-2, the keyboard. If
    // that fails both fields stay empty and the report says they are unknown.
    const fs::path hid = fs::canonical(entry / "device", linkError);
    if (!linkError) {
      node.interface = InterfaceNumber(Trim(ReadText(hid.parent_path() / "bInterfaceNumber")));
      node.keyboard = hid.parent_path().parent_path().filename().string();
    }
    nodes.push_back(std::move(node));
  }
  // By keyboard, then hidraw2 before hidraw10.
  std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) {
    // Comparing the length before the text puts hidraw2 before hidraw10. The keyboard must be the
    // first key, because RunDoctor prints a new heading whenever it changes.
    return std::forward_as_tuple(a.keyboard, a.name.size(), a.name) <
           std::forward_as_tuple(b.keyboard, b.name.size(), b.name);
  });
  return nodes;
}

// Rule files that name our keyboard, in udev's order of precedence, each file once (on a
// merged-/usr system /lib/udev/rules.d is /usr/lib/udev/rules.d under another name).
std::vector<RuleFile> FindRules(const DoctorSystem& s) {
  std::vector<RuleFile> rules;
  std::vector<std::pair<dev_t, ino_t>> seen;
  auto scan = [&](const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".rules") files.push_back(it->path());
    }
    // Directory iteration has no defined order, so the files are sorted by name within each
    // folder.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      struct stat st {};
      // stat follows links, so one file reached through two folder names has the same device and
      // inode and is listed only under the first.
      if (::stat(file.c_str(), &st) == 0) {
        const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        seen.push_back(id);
      }
      const std::string text = Lower(ReadText(file));
      // A file with our rule's name counts whatever it contains, since it takes that name's place
      // in udev. Other files must mention both ids, in either case because the text was lowered.
      if (file.filename() != kRuleName &&
          (text.find("0c45") == std::string::npos || text.find("8520") == std::string::npos)) {
        continue;
      }
      RuleFile rule{file, {}};
      const std::string marker = "import{program}=\"";
      if (const auto at = text.find(marker); at != std::string::npos) {
        // The marker was found in lowered text, but a path is case-sensitive, so the helper is cut
        // from the original. Lowering works byte by byte and keeps the offset valid. From
        // IMPORT{program}="/usr/lib/udev/x %p" this takes "/usr/lib/udev/x".
        const std::string rest = ReadText(file).substr(at + marker.size());
        rule.helper = rest.substr(0, rest.find_first_of(" \"\n"));
      }
      rules.push_back(std::move(rule));
    }
  };
  for (const fs::path& folder : s.ruleDirs)
    scan(folder);
  return rules;
}

// Programs (pid and name) that hold `devPath` open, as far as this user can see.
std::vector<std::string> Holders(const DoctorSystem& s, const fs::path& devPath) {
  std::vector<std::string> holders;
  std::error_code ec;
  for (fs::directory_iterator it(s.proc, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    // Only the all-digit names in /proc are processes.
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
    std::error_code fdError;
    // Another user's fd folder normally cannot be listed; the error ends this loop and the process
    // is passed over.
    for (fs::directory_iterator fd(it->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
         fd.increment(fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(fd->path(), linkError) == devPath && !linkError) {
        holders.push_back(Trim(ReadText(it->path() / "comm")) + " (pid " + pid + ")");
        // One match is enough, so a process with several descriptors on the node appears once.
        break;
      }
    }
  }
  return holders;
}

}  // namespace

// The attribute is a 4-byte version followed by 8-byte entries: tag, permissions and id. Only
// named user and named group entries are considered, not the owner's or everyone else's. A single
// entry must give both read (4) and write (2); two entries with one right each do not add up.
bool AclGrantsReadWrite(const std::vector<uint8_t>& acl, uid_t uid,
                        const std::vector<gid_t>& groups) {
  constexpr uint16_t kUser = 0x02, kGroup = 0x08, kMask = 0x10;
  // The size test comes first, so an empty or short vector is refused before its version is read.
  // Valid lengths are 4 + 8n, for example 44 bytes for five entries.
  if (acl.size() < 4 || (acl.size() - 4) % 8 != 0 || le::U32(acl.data()) != 2) return false;
  // Without a mask entry nothing is limited, so the mask starts with all three bits set.
  uint16_t mask = 7;
  bool granted = false;
  for (std::size_t at = 4; at < acl.size(); at += 8) {
    const uint16_t tag = le::U16(&acl[at]);
    const uint16_t perm = le::U16(&acl[at + 2]);
    const uint32_t id = le::U32(&acl[at + 4]);
    if (tag == kMask) mask = perm;
    const bool mine =
        (tag == kUser && id == uid) ||
        (tag == kGroup && std::find(groups.begin(), groups.end(), id) != groups.end());
    if (mine && (perm & 6) == 6) granted = true;
  }
  // The mask may follow the entries it limits, so it is applied only after the loop. A user entry
  // of 6 under a mask of 4 leaves read alone, and the answer is false.
  return granted && (mask & 6) == 6;
}

DoctorSystem DoctorSystem::Current() {
  DoctorSystem s;
  s.uid = getuid();
  s.userName = UserName(s.uid);
  // getgroups need not include the primary group, so it is added separately. A duplicate does no
  // harm, as the list is only searched.
  s.groups.push_back(getgid());
  // A size of 0 asks just for the number of groups; the second call fills the buffer, and only as
  // many entries as it reports are copied.
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> more(static_cast<std::size_t>(count));
    const int got = getgroups(count, more.data());
    if (got > 0) s.groups.insert(s.groups.end(), more.begin(), more.begin() + got);
  }
  // access() judges by the real user and group, matching getuid and getgid above, and the kernel
  // takes ACLs into account.
  s.canOpen = [](const fs::path& path) { return access(path.c_str(), R_OK | W_OK) == 0; };
  s.readAcl = [](const fs::path& path) {
    std::vector<uint8_t> bytes(1024);
    const ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
    // A missing attribute makes getxattr return -1, which becomes the empty vector that RunDoctor
    // reads as no ACL.
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  };
  return s;
}

DoctorResult RunDoctor(const DoctorSystem& s) {
  std::ostringstream out;
  std::vector<std::string> fixes;
  // Several nodes often share one cause, so a command already listed is not added again. The
  // setfacl commands contain the node's path and therefore stay one per node.
  auto fix = [&](const std::string& command) {
    if (std::find(fixes.begin(), fixes.end(), command) == fixes.end()) fixes.push_back(command);
  };
  auto fixInstall = [&] {
    fix("sudo apt install ./korvel_*.deb    # the package, or from the source folder: sudo cmake "
        "--install build --prefix /usr");
    fix(kTrigger);
  };
  // Builds the result for both ways out of RunDoctor. Collected commands are shown only when the
  // exit code is not kExitOk, so they are left out if the command node works and just another node
  // is closed.
  auto report = [&](int exitCode) {
    if (exitCode == kExitOk) {
      out << "All is well: korvel and korvelctl can use the keyboard.\n";
    } else if (!fixes.empty()) {
      out << "To fix it, run:\n";
      for (const std::string& f : fixes)
        out << "  " << f << "\n";
      out << "then run korvelctl doctor again.\n";
    }
    return DoctorResult{exitCode, out.str()};
  };

  // udevd keeps its control socket while it runs; its database may outlive it.
  const bool udevRuns = fs::exists(s.run / "udev/control");
  const std::vector<RuleFile> rules = FindRules(s);
  // Points into `rules`, which must stay unchanged while it is used. FindRules returns precedence
  // order, so the first file of this name is the one udev obeys.
  const RuleFile* active = nullptr;
  for (const RuleFile& r : rules) {
    if (r.path.filename() == kRuleName) {
      active = &r;
      break;
    }
  }

  out << "udev: " << (udevRuns ? "running" : "not running here (a container?): no rule applies")
      << "\n";
  if (active == nullptr) out << "udev rule " << kRuleName << ": not installed\n";
  for (const RuleFile& r : rules) {
    out << "udev rule: " << r.path.string();
    // `active` cannot be null here: a rule with this name exists, so the search above found one.
    if (&r != active && r.path.filename() == kRuleName) {
      out << " (hidden by " << active->path.string() << ")";
    } else if (r.path.filename() != kRuleName) {
      out << " (another rule that names the keyboard)";
    }
    out << "\n";
    if (!r.helper.empty() && access(r.helper.c_str(), X_OK) != 0) {
      out << "  its helper " << r.helper << " is missing\n";
    }
  }

  const std::vector<Node> nodes = FindNodes(s);
  if (nodes.empty()) {
    out << "keyboard: none found (no hidraw node of USB 0c45:8520 in "
        << (s.sys / "class/hidraw").string()
        << "); plug it in, or try the virtual keyboard: korvelctl --simulate status\n";
    // What the keyboard will need once it is plugged in.
    if (udevRuns && active == nullptr) fixInstall();
    return report(kExitNoKeyboard);
  }

  bool commandUsable = false;
  bool commandSeen = false;
  // No keyboard name equals this value, not even the empty name of an unknown USB device, so the
  // first node always prints a heading.
  std::string keyboard = "\x01";
  for (const Node& node : nodes) {
    if (node.keyboard != keyboard) {
      keyboard = node.keyboard;
      out << "keyboard "
          << (keyboard.empty() ? std::string("(USB device unknown)") : "at USB " + keyboard)
          << " (0c45:8520):\n";
    }
    std::string carries;
    for (hid::Channel c : node.role.channels)
      carries += std::string(carries.empty() ? "" : ", ") + hid::ChannelName(c);
    if (node.role.typing) carries += std::string(carries.empty() ? "" : ", ") + "typing";
    if (carries.empty())
      carries = node.descriptorRead ? "nothing of ours" : "descriptor unreadable";
    out << "  " << node.devPath.string() << "  interface "
        << (node.interface.empty() ? "?" : node.interface) << "  " << carries << "\n";

    // Closed nodes are explained and skipped before `commandSeen` is updated, so a command channel
    // on such a node does not count as available.
    if (!node.role.open()) {
      if (node.role.typing) {
        out << "    closed on purpose: it carries the typing interface, which no program needs "
               "to read\n";
      } else if (node.role.channels.empty()) {
        out << "    not used\n";
      } else {
        out << "    its report descriptor could not be read whole, so the rule leaves it closed\n";
      }
      continue;
    }
    const bool isCommand = std::find(node.role.channels.begin(), node.role.channels.end(),
                                     hid::Channel::kCommand) != node.role.channels.end();
    // Recorded before the device node is looked up: a command node absent from /dev counts as seen
    // but not usable, which avoids the message that no node carries the channel.
    commandSeen = commandSeen || isCommand;

    struct stat st {};
    if (::stat(node.devPath.c_str(), &st) != 0) {
      out << "    no device node " << node.devPath.string()
          << (udevRuns ? ": replug the keyboard" : ": udev does not make nodes here; pass it in")
          << "\n";
      continue;
    }
    // An unset function counts as "cannot open" instead of throwing when called.
    const bool canOpen = s.canOpen && s.canOpen(node.devPath);
    const std::vector<std::string> holders = Holders(s, node.devPath);
    // This grant sits on the device node itself, so it disappears when the keyboard is replugged
    // and the node is made anew.
    const std::string setfacl = "sudo setfacl -m u:" + s.userName + ":rw " + node.devPath.string();
    if (canOpen) {
      out << "    you can open it\n";
      if (isCommand) commandUsable = true;
    } else {
      const bool owner = st.st_uid == s.uid;
      const bool inGroup = std::find(s.groups.begin(), s.groups.end(), st.st_gid) != s.groups.end();
      const std::vector<uint8_t> acl = s.readAcl ? s.readAcl(node.devPath) : std::vector<uint8_t>{};
      out << "    you (" << s.userName << ") cannot open it for reading and writing: owner "
          << UserName(st.st_uid) << ", group " << GroupName(st.st_gid) << ", mode "
          << Octal(st.st_mode) << "; you are "
          << (owner     ? "its owner"
              : inGroup ? "in its group"
                        : "neither its owner nor in its group")
          << "; "
          << (acl.empty() ? "no ACL"
              : AclGrantsReadWrite(acl, s.uid, s.groups)
                  ? "its ACL names you"
                  : "its ACL does not give you read and write")
          << "\n";
      // What udev did to the node tells whether the rule works, wherever it lies.
      const std::string db = node.devNumbers.empty()
                                 ? std::string()
                                 : ReadText(s.run / "udev/data" / ("c" + node.devNumbers));
      // The tag is accepted under either of the two prefixes udev's database uses for tags. A
      // missing database file leaves `db` empty, so this and the two tests below are all false.
      const bool tagged = HasLine(db, "G:uaccess") || HasLine(db, "Q:uaccess");
      const bool applied = !ValueOf(db, "KORVEL_KEYDECK_ACCESS", "E:").empty();
      const bool allowed = ValueOf(db, "KORVEL_KEYDECK_ACCESS", "E:") == "1";
      // The branches go from the outermost cause inwards: udev absent, rule not installed, rule
      // not applied, node not marked, then the seat. Each relies on the earlier ones being ruled
      // out; the "not applied" text, for instance, uses `active` after the null case has been
      // handled.
      if (!udevRuns) {
        out << "    without udev no rule gives you access; give it to this user where the node "
               "is made (on the host)\n";
        fix(setfacl + "    # on the host, until the keyboard is replugged");
      } else if (!applied && active == nullptr) {
        out << "    the udev rule " << kRuleName << " is not installed\n";
        fixInstall();
      } else if (!applied) {
        out << "    udev has not applied the rule to this node: it reads rules when told to and "
               "applies them as a device comes; if a trigger does not help, this udev does not "
               "read "
            << active->path.parent_path().string() << " (put the rule into /etc/udev/rules.d)\n";
        fix(kTrigger);
      } else if (!allowed || !tagged) {
        out << "    udev ran the rule, but it did not mark this node for the seat's user (its "
               "helper failed, or a later rule took the mark away)\n";
        fix(kTrigger);
      } else {
        // The rule's access goes to the user of the active session at the node's seat.
        std::string seat = ValueOf(db, "ID_SEAT", "E:");
        // udev leaves ID_SEAT out for devices on the default seat, which is seat0.
        if (seat.empty()) seat = "seat0";
        const std::string activeUid =
            ValueOf(ReadText(s.run / "systemd/seats" / seat), "ACTIVE_UID");
        // Without this folder the seat file reads as empty too, so this must be tested before the
        // empty ACTIVE_UID is taken to mean that nobody is active.
        if (!fs::exists(s.run / "systemd/seats")) {
          out << "    the rule applied, but no seat manager (systemd-logind) runs here, so the "
                 "access it gives goes to nobody\n";
          fix(setfacl + "    # until the keyboard is replugged");
        } else if (activeUid.empty() || activeUid != std::to_string(s.uid)) {
          // With ACTIVE_UID=1000 and this user being 1001, the access belongs to the other user,
          // and another trigger would not change that. Hence the direct setfacl below.
          out << "    the rule applied, but the access goes to the user of the active local "
                 "session at "
              << seat << " only ("
              << (activeUid.empty() ? std::string("none is active now")
                                    : "now " + UserName(static_cast<uid_t>(
                                                   std::strtoul(activeUid.c_str(), nullptr, 10))))
              << "; not over ssh or from another seat)\n";
          fix(setfacl + "    # until the keyboard is replugged");
        } else {
          out << "    the rule applied and yours is the active session at " << seat
              << ", but the node has no ACL for you yet\n";
          // Rule, tag and session are all in order, so replaying the event is what remains to get
          // the ACL set.
          fix(kTrigger);
        }
      }
    }
    if (!holders.empty()) {
      out << "    held open by";
      for (const std::string& h : holders)
        out << " " << h;
      out << "\n";
    }
  }

  // One usable command node is enough for success, even if other nodes or keyboards failed.
  int exitCode = kExitOk;
  if (!commandSeen) {
    out << "No node carries the keyboard's command channel that this program could be given: "
           "the keyboard cannot be configured here\n";
    exitCode = kExitDevice;
  } else if (!commandUsable) {
    exitCode = kExitDevice;
  }
  return report(exitCode);
}

void AddDoctorCommand(CLI::App& app, CommandBody& run) {
  CLI::App* doctor = app.add_subcommand(
      "doctor",
      "Say whether the keyboard can be used, why not, and the commands that fix it (changes "
      "nothing; exit 0 usable, 3 no keyboard, 4 present but not usable)");
  doctor->callback([&run] {
    // The context is ignored and no device is opened through it, so the diagnosis also works where
    // opening the keyboard would fail.
    run = [](CliContext&) {
      const DoctorResult result = RunDoctor(DoctorSystem::Current());
      std::cout << result.text << std::flush;
      return result.exitCode;
    };
  });
}

}  // namespace korvel::cli
