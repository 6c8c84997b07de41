// Report descriptors written by hand from the HID usage tables: what a keyboard like ours
// presents, and the odd corners of the item format.
#include <gtest/gtest.h>

#include "hid/channel_map.h"
#include "hid/report_descriptor.h"

namespace korvel::hid {
namespace {

// Consumer control (id 3), the vendor command collection (id 4, 63-byte input and output) and
// the status collection (id 5, one output byte), all on one node.
const std::vector<uint8_t> kCombined = {
    0x05, 0x0C,                                            // Usage Page (Consumer)
    0x09, 0x01,                                            // Usage (Consumer Control)
    0xA1, 0x01,                                            // Collection (Application)
    0x85, 0x03,                                            //   Report ID (3)
    0x15, 0x00,                                            //   Logical Minimum (0)
    0x26, 0xFF, 0x03,                                      //   Logical Maximum (1023)
    0x19, 0x00,                                            //   Usage Minimum (0)
    0x2A, 0xFF, 0x03,                                      //   Usage Maximum (1023)
    0x75, 0x10, 0x95, 0x01,                                //   Report Size (16), Report Count (1)
    0x81, 0x00,                                            //   Input (Data, Array)
    0xC0,                                                  // End Collection
    0x06, 0x1C, 0xFF,                                      // Usage Page (Vendor 0xFF1C)
    0x09, 0x92,                                            // Usage (0x92)
    0xA1, 0x01,                                            // Collection (Application)
    0x85, 0x04,                                            //   Report ID (4)
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F,  //   Report Size (8), Report Count (63)
    0x09, 0x01, 0x81, 0x02,                                //   Usage, Input (Data, Var, Abs)
    0x09, 0x01, 0x91, 0x02,                                //   Usage, Output (Data, Var, Abs)
    0xC0,                                                  // End Collection
    0x05, 0x08,                                            // Usage Page (LEDs)
    0x09, 0x89,                                            // Usage (0x89)
    0xA1, 0x01,                                            // Collection (Application)
    0x85, 0x05,                                            //   Report ID (5)
    0x75, 0x08, 0x95, 0x01, 0x09, 0x01, 0x91, 0x02,        //   Output
    0xC0,
};

// A boot keyboard: unnumbered, usage page 1 usage 6, nothing of ours.
const std::vector<uint8_t> kBootKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25,
    0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x06,
    0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0,
};

TEST(ReportDescriptor, FindsEveryTopLevelCollectionAndItsReportIds) {
  const DescriptorInfo info = ParseReportDescriptor(kCombined);
  EXPECT_TRUE(info.complete);
  EXPECT_TRUE(info.numbered);
  ASSERT_EQ(info.collections.size(), 3u);
  EXPECT_EQ(info.collections[0].usagePage, 0x000C);
  EXPECT_EQ(info.collections[0].usage, 0x0001);
  EXPECT_EQ(info.collections[0].inputIds, std::set<uint8_t>{3});
  EXPECT_EQ(info.collections[1].usagePage, 0xFF1C);
  EXPECT_EQ(info.collections[1].usage, 0x0092);
  EXPECT_EQ(info.collections[1].inputIds, std::set<uint8_t>{4});
  EXPECT_EQ(info.collections[1].outputIds, std::set<uint8_t>{4});
  EXPECT_EQ(info.collections[2].usagePage, 0x0008);
  EXPECT_EQ(info.collections[2].usage, 0x0089);
  EXPECT_TRUE(info.collections[2].inputIds.empty());
  EXPECT_EQ(info.collections[2].outputIds, std::set<uint8_t>{5});
}

TEST(ReportDescriptor, ExtendedUsageLongItemsPushAndPop) {
  const std::vector<uint8_t> bytes = {
      0x05, 0x01,                    // Usage Page (Generic Desktop)
      0xFE, 0x02, 0x10, 0xAA, 0xBB,  // a long item, skipped whole
      0xA4,                          // Push
      0x05, 0x0C,                    // Usage Page (Consumer) ...
      0xB4,                          // ... Pop: back to Generic Desktop
      0x0B, 0x92, 0x00, 0x1C, 0xFF,  // Usage (0xFF1C:0x0092), 32-bit extended
      0xA1, 0x01,                    // Collection
      0xA1, 0x02,                    //   nested Collection: not a top-level one
      0xC0,                          //   End
      0x81, 0x02,                    //   Input, unnumbered
      0xC0,                          // End
  };
  const DescriptorInfo info = ParseReportDescriptor(bytes);
  EXPECT_TRUE(info.complete);
  EXPECT_FALSE(info.numbered);
  ASSERT_EQ(info.collections.size(), 1u);
  EXPECT_EQ(info.collections[0].usagePage, 0xFF1C);
  EXPECT_EQ(info.collections[0].usage, 0x0092);
  EXPECT_EQ(info.collections[0].inputIds, std::set<uint8_t>{0});
}

TEST(ReportDescriptor, TruncatedBytesStopCleanly) {
  for (std::size_t cut = 0; cut < kCombined.size(); ++cut) {
    const std::vector<uint8_t> part(kCombined.begin(), kCombined.begin() + cut);
    const DescriptorInfo info = ParseReportDescriptor(part);
    EXPECT_LE(info.collections.size(), 3u);
  }
  EXPECT_FALSE(ParseReportDescriptor(std::vector<uint8_t>{0x06, 0x1C}).complete);
  EXPECT_FALSE(ParseReportDescriptor(std::vector<uint8_t>{0xFE, 0x05, 0x00, 0x01}).complete);
}

TEST(ChannelMap, MatchesOurCollectionsOnly) {
  const auto combined = MatchChannels(ParseReportDescriptor(kCombined));
  ASSERT_EQ(combined.size(), 3u);
  EXPECT_EQ(combined[0].channel, Channel::kConsumer);
  EXPECT_EQ(combined[1].channel, Channel::kCommand);
  EXPECT_EQ(combined[2].channel, Channel::kStatus);
  EXPECT_TRUE(MatchChannels(ParseReportDescriptor(kBootKeyboard)).empty());
}

TEST(ChannelMap, RoutesByReportId) {
  const DescriptorInfo info = ParseReportDescriptor(kCombined);
  const auto channels = MatchChannels(info);

  const std::vector<uint8_t> consumer = {0x03, 0xFF, 0x02};
  auto routed = RouteInputReport(info, channels, consumer);
  ASSERT_TRUE(routed);
  EXPECT_EQ(routed->channel, Channel::kConsumer);
  ASSERT_EQ(routed->bytes.size(), 2u);  // the event code without the report id
  EXPECT_EQ(routed->bytes[0], 0xFF);

  std::vector<uint8_t> answer(64, 0);
  answer[0] = 0x04;
  routed = RouteInputReport(info, channels, answer);
  ASSERT_TRUE(routed);
  EXPECT_EQ(routed->channel, Channel::kCommand);
  EXPECT_EQ(routed->bytes.size(), 64u);  // command answers keep their id
  EXPECT_EQ(routed->bytes[0], 0x04);

  EXPECT_FALSE(RouteInputReport(info, channels, std::vector<uint8_t>{0x05, 0x02}));
  EXPECT_FALSE(RouteInputReport(info, channels, std::vector<uint8_t>{0x09, 0x00}));
  EXPECT_FALSE(RouteInputReport(info, channels, {}));
}

TEST(ChannelMap, UnnumberedNodeTakesEverything) {
  const std::vector<uint8_t> vendorOnly = {0x06, 0x1C, 0xFF, 0x09, 0x92, 0xA1, 0x01, 0x75,
                                           0x08, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0xC0};
  const DescriptorInfo info = ParseReportDescriptor(vendorOnly);
  const auto channels = MatchChannels(info);
  ASSERT_EQ(channels.size(), 1u);
  const std::vector<uint8_t> report(64, 0x04);
  const auto routed = RouteInputReport(info, channels, report);
  ASSERT_TRUE(routed);
  EXPECT_EQ(routed->channel, Channel::kCommand);
  EXPECT_EQ(routed->bytes.size(), 64u);
}

// The udev rule opens a node only when it carries a channel of ours and nothing to type with.
TEST(ChannelMap, RoleOpensOurNodesButNeverATypingOne) {
  const NodeRole combined = RoleOf(ParseReportDescriptor(kCombined));
  EXPECT_EQ(combined.channels,
            (std::vector<Channel>{Channel::kConsumer, Channel::kCommand, Channel::kStatus}));
  EXPECT_TRUE(combined.open());

  const NodeRole boot = RoleOf(ParseReportDescriptor(kBootKeyboard));
  EXPECT_TRUE(boot.typing);
  EXPECT_FALSE(boot.open());

  // The typing collection beside ours on one node keeps the node closed.
  std::vector<uint8_t> mixed = kBootKeyboard;
  mixed.insert(mixed.end(), kCombined.begin(), kCombined.end());
  const NodeRole both = RoleOf(ParseReportDescriptor(mixed));
  EXPECT_TRUE(both.typing);
  EXPECT_EQ(both.channels.size(), 3u);
  EXPECT_FALSE(both.open());

  // A keypad types too; a cut-off descriptor opens nothing.
  std::vector<uint8_t> keypad = kCombined;
  keypad.insert(keypad.end(), {0x05, 0x01, 0x09, 0x07, 0xA1, 0x01, 0xC0});
  EXPECT_FALSE(RoleOf(ParseReportDescriptor(keypad)).open());
  const std::vector<uint8_t> cut(kCombined.begin(), kCombined.end() - 2);  // inside an item
  EXPECT_FALSE(RoleOf(ParseReportDescriptor(cut)).open());
  EXPECT_FALSE(RoleOf(ParseReportDescriptor({})).open());
}

TEST(ChannelMap, SelectorsAndPaths) {
  EXPECT_EQ(ChannelOf(kConsumerChannel), Channel::kConsumer);
  DeviceSelector other = kCommandChannel;
  other.productId = 0x1234;
  EXPECT_FALSE(ChannelOf(other));
  EXPECT_EQ(SysfsDescriptorPath("/dev/hidraw7"),
            "/sys/class/hidraw/hidraw7/device/report_descriptor");
}

}  // namespace
}  // namespace korvel::hid
