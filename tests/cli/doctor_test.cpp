// korvelctl doctor against fake /sys, /dev, /run and /proc trees in a temporary folder.
#include "cli/doctor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>

namespace korvel::cli {
namespace {

namespace fs = std::filesystem;

// The command, consumer and status collections on one node (report ids 4, 3, 5).
const std::vector<uint8_t> kOurs = {
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00,
    0xC0, 0x06, 0x1C, 0xFF, 0x09, 0x92, 0xA1, 0x01, 0x85, 0x04, 0x75, 0x08, 0x95, 0x3F,
    0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0, 0x05, 0x08, 0x09, 0x89, 0xA1,
    0x01, 0x85, 0x05, 0x75, 0x08, 0x95, 0x01, 0x09, 0x01, 0x91, 0x02, 0xC0};
// The typing interface: a boot keyboard.
const std::vector<uint8_t> kTyping = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0,
                                      0x29, 0xE7, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0xC0};

// Fixture that builds a fake system tree in a folder of its own and points s_ at it. A test shapes
// the tree through the helpers below, then passes s_ to RunDoctor and checks the exit code and the
// text.
class DoctorTest : public ::testing::Test {
 public:  // the table of cases below sets the tree up through these
  // Also called by hand from tests that loop over several cases. It resets the tree and s_ but
  // leaves openable_ as it is, so a test that needs other nodes open must set that itself.
  void SetUp() override {
    // Process id plus test name keep parallel runs apart. Both stay the same within one test, so a
    // second SetUp gives the same path again.
    root_ = fs::temp_directory_path() /
            ("korvel-doctor-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    s_.sys = root_ / "sys";
    s_.dev = root_ / "dev";
    s_.run = root_ / "run";
    s_.proc = root_ / "proc";
    s_.ruleDirs = {root_ / "etc/udev/rules.d", root_ / "usr/local/lib/udev/rules.d",
                   root_ / "usr/lib/udev/rules.d", root_ / "lib/udev/rules.d"};
    s_.uid = 4000001;  // owns nothing here, whoever runs the test
    s_.groups = {4000001};
    s_.userName = "alice";
    // Opening is decided by file name alone, not by the real mode of the fake file. The set is
    // read at call time, so a test may fill openable_ after SetUp.
    s_.canOpen = [this](const fs::path& p) { return openable_.count(p.filename().string()) > 0; };
    // An empty result stands for a node without an ACL, which is what the "no ACL" texts below
    // rely on.
    s_.readAcl = [](const fs::path&) { return std::vector<uint8_t>{}; };
    fs::create_directories(s_.sys / "class/hidraw");
    fs::create_directories(s_.dev);
    fs::create_directories(s_.proc);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates missing parent folders and replaces an existing file. The string is written by its
  // length, so zero bytes in a report descriptor survive.
  static void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // A hidraw node of a device with USB id `hidId` on interface `iface`, as sysfs lays it out.
  void AddNode(int n, const std::string& iface, const std::vector<uint8_t>& descriptor,
               const std::string& hidId = "0003:00000C45:00008520") {
    // For n = 3 and iface "1" this ends in 1-2:1.1/0003:0C45:8520.0003. The folder name keeps
    // these ids even when hidId differs; only HID_ID in uevent changes.
    const fs::path hid = s_.sys / "devices/usb1/1-2" / ("1-2:1." + iface) /
                         ("0003:0C45:8520.000" + std::to_string(n));
    Write(hid / "uevent", "DRIVER=hid-generic\nHID_ID=" + hidId + "\nHID_NAME=x\n");
    Write(hid / "report_descriptor", std::string(descriptor.begin(), descriptor.end()));
    // iface is a single hex digit, so "a" becomes "0a", which doctor has to show as 10.
    Write(hid.parent_path() / "bInterfaceNumber", "0" + iface + "\n");
    const std::string name = "hidraw" + std::to_string(n);
    // Must agree with the c243:n name in UdevApplied. This write also creates the folder that the
    // next line puts its link in.
    Write(hid / "hidraw" / name / "dev", "243:" + std::to_string(n) + "\n");
    // The two links let class/hidraw/hidrawN/device lead back to the folder with uevent and
    // report_descriptor. Creating a link that already exists throws, so a number can be used only
    // once per tree.
    fs::create_directory_symlink(hid, hid / "hidraw" / name / "device");
    fs::create_directory_symlink(hid / "hidraw" / name, s_.sys / "class/hidraw" / name);
    Write(s_.dev / name, "");
  }

  // Only puts the rule file in place. Whether udev has acted on it is a separate state, set by
  // UdevApplied.
  void InstallRule(const fs::path& folder) {
    Write(folder / "70-korvel-keydeck.rules",
          "ATTRS{idVendor}==\"0c45\", ATTRS{idProduct}==\"8520\", "
          "IMPORT{program}=\"/bin/true $sys$devpath\"\n");
  }
  // The control file is what marks udev as running here; database entries without it still count
  // as not running, as the last case of the table below checks.
  void RunUdev() { Write(s_.run / "udev/control", ""); }
  void UdevApplied(int n) {
    Write(s_.run / "udev/data" / ("c243:" + std::to_string(n)),
          "E:KORVEL_KEYDECK_ACCESS=1\nG:uaccess\nQ:uaccess\n");
  }
  // systemd-logind's record of seat0 with the user whose session is active there.
  void SeatActive(uid_t uid) {
    Write(s_.run / "systemd/seats/seat0", "ACTIVE=c2\nACTIVE_UID=" + std::to_string(uid) + "\n");
  }

  fs::path root_;
  DoctorSystem s_;
  // File names such as "hidraw3", not paths. Empty by default, so no node can be opened.
  std::set<std::string> openable_;
};

TEST_F(DoctorTest, NoKeyboard) {
  // The descriptor is the matching one, so the USB id alone must rule this device out.
  AddNode(1, "0", kOurs, "0003:0000046D:0000C52B");  // someone else's device
  RunUdev();
  const DoctorResult r = RunDoctor(s_);
  EXPECT_EQ(r.exitCode, kExitNoKeyboard);
  EXPECT_NE(r.text.find("none found"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("not installed"), std::string::npos) << r.text;
  // What it found missing gets its commands, and the virtual keyboard is offered as a command
  // that runs.
  EXPECT_NE(r.text.find("To fix it, run:\n  sudo apt install ./korvel_*.deb"), std::string::npos)
      << r.text;
  EXPECT_NE(r.text.find("korvelctl --simulate status"), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("--simulate\n"), std::string::npos) << r.text;
}

TEST_F(DoctorTest, AccessibleKeyboardListsEveryNodeAndKeepsTypingClosed) {
  AddNode(2, "0", kTyping);
  AddNode(3, "1", kOurs);
  AddNode(4, "a", kOurs);  // sysfs writes interface 10 as "0a"
  RunUdev();
  InstallRule(root_ / "usr/lib/udev/rules.d");
  UdevApplied(3);
  // hidraw2 is left out, yet the result must be kExitOk: a closed typing node is the wanted state,
  // not a problem.
  openable_ = {"hidraw3", "hidraw4"};
  // One of this user's programs holds the node.
  Write(s_.proc / "4242/comm", "korvel\n");
  // As in the real /proc, an open file is a link under fd that points to the node. The folder name
  // supplies the pid and comm the program name.
  fs::create_directories(s_.proc / "4242/fd");
  fs::create_symlink(s_.dev / "hidraw3", s_.proc / "4242/fd/7");

  const DoctorResult r = RunDoctor(s_);
  EXPECT_EQ(r.exitCode, kExitOk) << r.text;
  // The match runs over the line break, which ties the verdict to this node and not to another one
  // in the list.
  EXPECT_NE(r.text.find("hidraw2  interface 0  typing\n    closed on purpose"), std::string::npos)
      << r.text;
  EXPECT_NE(r.text.find("hidraw3  interface 1  consumer, command, status\n    you can open it"),
            std::string::npos)
      << r.text;
  EXPECT_NE(r.text.find("hidraw4  interface 10  "), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("held open by korvel (pid 4242)"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("All is well"), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("To fix"), std::string::npos) << r.text;
}

// Each way of not getting in names its cause and the commands that fix it.
TEST_F(DoctorTest, NotAccessibleSaysWhyAndHowToFix) {
  struct Case {
    const char* name;
    std::function<void(DoctorTest&)> setUp;
    std::vector<std::string> expected;
  };
  // The expected texts use root_ and s_.dev while the table is built, before the loop calls SetUp
  // again. They stay right because SetUp gives the same paths each time within one test.
  const std::vector<Case> cases = {
      {"no rule",
       [](DoctorTest& t) { t.RunUdev(); },
       {"rule 70-korvel-keydeck.rules is not installed", "sudo apt install ./korvel_*.deb",
        "sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=hidraw"}},
      {"rule installed, not yet applied",
       [](DoctorTest& t) {
         t.RunUdev();
         t.InstallRule(t.root_ / "usr/local/lib/udev/rules.d");
       },
       {"has not applied the rule",
        "does not read " + (root_ / "usr/local/lib/udev/rules.d").string(),
        "sudo udevadm trigger"}},
      {"applied, but another user's session is active at the seat",
       [](DoctorTest& t) {
         t.RunUdev();
         t.InstallRule(t.root_ / "etc/udev/rules.d");
         t.UdevApplied(3);
         // Differs from s_.uid, 4000001, so the seat belongs to someone else.
         t.SeatActive(4000002);
       },
       {"active local session at seat0 only (now 4000002",
        "sudo setfacl -m u:alice:rw " + (s_.dev / "hidraw3").string()}},
      {"applied, but no seat manager",
       [](DoctorTest& t) {
         t.RunUdev();
         t.InstallRule(t.root_ / "etc/udev/rules.d");
         // With no SeatActive call there is no seat0 file, which doctor must report as a missing
         // seat manager.
         t.UdevApplied(3);
       },
       {"no seat manager (systemd-logind)", "sudo setfacl -m u:alice:rw "}},
      {"applied, this user's session, but no ACL yet",
       [](DoctorTest& t) {
         t.RunUdev();
         t.InstallRule(t.root_ / "etc/udev/rules.d");
         t.UdevApplied(3);
         t.SeatActive(4000001);
       },
       {"no ACL for you yet", "sudo udevadm trigger"}},
      {"no udev at all (a container)",
       [](DoctorTest&) {},
       {"udev: not running here", "without udev no rule gives you access"}},
      {"udev stopped, its database left behind",
       [](DoctorTest& t) { t.UdevApplied(3); },
       {"udev: not running here"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework calls SetUp once per test, not per case. Without this reset, traces of the
    // previous case would remain and AddNode would throw on its existing links.
    TearDown();
    SetUp();
    AddNode(2, "0", kTyping);
    AddNode(3, "1", kOurs);
    c.setUp(*this);
    const DoctorResult r = RunDoctor(s_);
    // The keyboard is present but closed, hence kExitDevice and not kExitNoKeyboard.
    EXPECT_EQ(r.exitCode, kExitDevice) << r.text;
    EXPECT_NE(r.text.find("you (alice) cannot open it for reading and writing: owner "),
              std::string::npos)
        << r.text;
    EXPECT_NE(r.text.find("neither its owner nor in its group; no ACL"), std::string::npos)
        << r.text;
    for (const std::string& e : c.expected)
      EXPECT_NE(r.text.find(e), std::string::npos) << e << "\n" << r.text;
  }
}

// On a merged-/usr system /lib/udev/rules.d is /usr/lib/udev/rules.d: one rule, not one
// hiding another; a rule in /usr/local is as good as anywhere once udev applied it.
TEST_F(DoctorTest, ARuleIsListedOnceWhereverItLies) {
  for (const char* folder : {"usr/lib/udev/rules.d", "usr/local/lib/udev/rules.d"}) {
    SCOPED_TRACE(folder);
    TearDown();
    SetUp();
    fs::create_directories(root_ / "usr/lib");
    // The relative target is resolved from root_, so a rule in usr/lib/udev/rules.d is seen
    // through two of the four ruleDirs.
    fs::create_directory_symlink("usr/lib", root_ / "lib");
    AddNode(3, "1", kOurs);
    RunUdev();
    InstallRule(root_ / folder);
    UdevApplied(3);
    openable_ = {"hidraw3"};
    const DoctorResult r = RunDoctor(s_);
    EXPECT_EQ(r.exitCode, kExitOk) << r.text;
    const std::string line = "udev rule: " + (root_ / folder / "70-korvel-keydeck.rules").string();
    // The line break right after the path proves that no remark follows it, also for the folder
    // under usr/local.
    EXPECT_NE(r.text.find(line + "\n"), std::string::npos) << r.text;
    // The search starts one character past the first listing, so a hit would be a second one
    // further down.
    EXPECT_EQ(r.text.find("udev rule: ", r.text.find(line) + 1), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("hidden by"), std::string::npos) << r.text;
  }
}

// The command channel only on the typing node: the rule cannot open it without opening the
// keystrokes too, so the keyboard cannot be used, and doctor says so.
TEST_F(DoctorTest, CommandChannelBesideTheTypingInterface) {
  // One descriptor holding the keyboard collection followed by the command, consumer and status
  // ones, all on a single node.
  std::vector<uint8_t> mixed = kTyping;
  mixed.insert(mixed.end(), kOurs.begin(), kOurs.end());
  AddNode(2, "0", mixed);
  RunUdev();
  InstallRule(root_ / "usr/lib/udev/rules.d");
  const DoctorResult r = RunDoctor(s_);
  EXPECT_EQ(r.exitCode, kExitDevice);
  EXPECT_NE(r.text.find("closed on purpose"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("cannot be configured here"), std::string::npos) << r.text;
}

TEST(DoctorAcl, UserAndGroupEntriesUnderTheMask) {
  // Appends one eight-byte entry, low byte first: tag, permissions, id. Tag 0x02 with 6 and id
  // 1000 gives 02 00 06 00 E8 03 00 00.
  auto entry = [](std::vector<uint8_t>& acl, uint16_t tag, uint16_t perm, uint32_t id) {
    for (int i = 0; i < 2; ++i)
      acl.push_back(static_cast<uint8_t>(tag >> (8 * i)));
    for (int i = 0; i < 2; ++i)
      acl.push_back(static_cast<uint8_t>(perm >> (8 * i)));
    for (int i = 0; i < 4; ++i)
      acl.push_back(static_cast<uint8_t>(id >> (8 * i)));
  };
  // The header is the version number 2 in four bytes, low byte first; the entries follow it.
  std::vector<uint8_t> acl = {2, 0, 0, 0};
  entry(acl, 0x01, 6, 0xFFFFFFFF);  // owner
  entry(acl, 0x02, 6, 1000);        // user 1000: rw
  entry(acl, 0x08, 4, 50);          // group 50: r
  EXPECT_TRUE(AclGrantsReadWrite(acl, 1000, {}));
  // User 1001 has no entry of its own, and group 50 grants only 4 (read), without the 2 for write.
  EXPECT_FALSE(AclGrantsReadWrite(acl, 1001, {50}));
  std::vector<uint8_t> masked = acl;
  // The mask limits named users and groups: 6 & 4 leaves 4, so user 1000 loses write access.
  entry(masked, 0x10, 4, 0xFFFFFFFF);  // mask r--
  EXPECT_FALSE(AclGrantsReadWrite(masked, 1000, {}));
  EXPECT_FALSE(AclGrantsReadWrite({2, 0, 0}, 1000, {}));  // cut short
  std::vector<uint8_t> wrongVersion = acl;
  // The entries would still grant access to user 1000, so the refusal must come from the version
  // alone.
  wrongVersion[0] = 1;
  EXPECT_FALSE(AclGrantsReadWrite(wrongVersion, 1000, {}));
}

}  // namespace
}  // namespace korvel::cli
