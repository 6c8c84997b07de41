// Hidraw nodes as sysfs lists them: the HID device's uevent text, and a listing that never
// fails when a keyboard goes while it is read (its files vanish between any two reads).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "hid/hidraw_sysfs.h"
#include "support/temp_dir.h"

namespace korvel::hid {
namespace {

std::optional<HidIdentity> Parse(const std::string& text) {
  return ParseHidUevent({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// What the kernel writes for a USB keyboard's HID device.
const std::string kOurs =
    "DRIVER=hid-generic\nHID_ID=0003:00000C45:00008520\nHID_NAME=Korvel tests gadget keyboard\n"
    "HID_PHYS=usb-dummy_hcd.0-1/"
    "input2\nHID_UNIQ=KVM-apart\nMODALIAS=hid:b0003g0001v00000C45p00008520\n";

TEST(HidUevent, ReadsBusVendorProductAndSerial) {
  const auto id = Parse(kOurs);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->bus, 3u);
  EXPECT_EQ(id->vendor, 0x0C45);
  EXPECT_EQ(id->product, 0x8520);
  EXPECT_EQ(id->serial, "KVM-apart");
}

TEST(HidUevent, SerialNumbers) {
  const struct {
    std::string uevent;
    std::string serial;
  } cases[] = {
      {"HID_ID=0005:0000abcd:00001234", ""},                // none given, no newline at the end
      {"HID_ID=3:C45:8520\nHID_UNIQ=\n", ""},               // empty
      {"HID_ID=3:C45:8520\nHID_UNIQ=a=b\n", "a=b"},         // only the first '=' splits
      {"HID_ID=3:C45:8520\nHID_UNIQ=S\xC3\x84N\n", "S?N"},  // one '?' for one UTF-8 character
      {"HID_ID=3:C45:8520\nHID_UNIQ=a\tb\x7F\n", "a?b?"},   // control characters
      {"HID_UNIQ=first\nHID_ID=3:C45:8520\nHID_UNIQ=second", "first"},
      {"HID_ID=3:C45:8520\nHID_UNIQ=" + std::string(300, 'x'), std::string(128, 'x')},
  };
  for (const auto& c : cases) {
    const auto id = Parse(c.uevent);
    ASSERT_TRUE(id) << c.uevent;
    EXPECT_EQ(id->serial, c.serial) << c.uevent;
  }
}

TEST(HidUevent, RefusesWhatNamesNoDevice) {
  for (const std::string text :
       {"", "\n\n", "HID_NAME=x\nHID_UNIQ=y\n", "HID_ID=0003:00000C45\n", "HID_ID=0003::8520\n",
        "HID_ID=0003:0000XC45:00008520\n", "HID_ID=0003:000000C45:00008520\n",
        "HID_ID=0003:00010C45:00008520\n", "HID_ID=0003:00000C45:00008520:1\n", "HID_ID\n",
        "hid_id=0003:00000C45:00008520\n"}) {
    EXPECT_FALSE(Parse(text)) << text;
  }
  // The text ends where its span ends: the product beyond it is not read.
  const std::string cut = "HID_ID=0003:00000C45:00008520";
  EXPECT_FALSE(ParseHidUevent({reinterpret_cast<const uint8_t*>(cut.data()), cut.size() - 9}));
}

TEST(HidrawNodes, ListsWhatCanBeReadAndSkipsWhatWent) {
  test::TempDir dir;
  const auto node = [&](const std::string& name, const std::string& uevent) {
    std::filesystem::create_directories(dir / name / "device");
    test::WriteText(dir / name / "device" / "uevent", uevent);
  };
  node("hidraw10", "HID_ID=0003:00000C45:00008520\nHID_UNIQ=B\n");
  node("hidraw2", kOurs);
  node("hidraw3", "HID_NAME=no id\n");
  // Unplugged while listed: the node's folder is still there, its device is not.
  std::filesystem::create_directories(dir / "hidraw4");
  std::filesystem::create_directories(dir / "hidraw5" / "device");
  // Read without opening it: a FIFO would hang the service thread.
  std::filesystem::create_directories(dir / "hidraw6" / "device");
  ASSERT_EQ(::mkfifo((dir / "hidraw6" / "device" / "uevent").c_str(), 0600), 0);
  // Names the kernel never gives a hidraw node.
  node("hidraw", kOurs);
  node("hidraw1x", kOurs);
  node("event3", kOurs);

  const auto nodes = ListHidrawNodes(dir.path());
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].path, "/dev/hidraw10");
  EXPECT_EQ(nodes[0].identity.serial, "B");
  EXPECT_EQ(nodes[1].path, "/dev/hidraw2");
  EXPECT_EQ(nodes[1].identity.serial, "KVM-apart");

  EXPECT_TRUE(ListHidrawNodes(dir / "no such folder").empty());
}

}  // namespace
}  // namespace korvel::hid
