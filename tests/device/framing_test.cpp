#include "device/framing.h"

#include <gtest/gtest.h>

#include <set>

namespace korvel {
namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> head) {
  std::vector<uint8_t> v(kReportSize, 0);
  std::size_t i = 0;
  for (int b : head)
    v[i++] = static_cast<uint8_t>(b);
  return v;
}

std::vector<uint8_t> AsVector(const Report& r) {
  return {r.begin(), r.end()};
}

TEST(Framing, GoldenReports) {
  // begin: no data, checksum 1
  EXPECT_EQ(AsVector(BuildReport(1, 0, {})), Bytes({0x04, 0x01, 0x00, 0x01}));
  // one data byte 0 at offset 15 with command 6: 6 + 1 + 15 = 22
  const uint8_t zero[1] = {0};
  EXPECT_EQ(AsVector(BuildReport(6, 15, zero)),
            Bytes({0x04, 0x16, 0x00, 0x06, 0x01, 0x0F, 0x00, 0x00, 0x00}));
  // a read sends a length and no data
  EXPECT_EQ(AsVector(BuildReport(3, 44, 0, {})), Bytes({0x04, 0x2F, 0x00, 0x03, 0x2C}));
}

TEST(Framing, ChecksumWrapsAt16Bits) {
  std::vector<uint8_t> data(56, 0xFF);
  const Report r = BuildReport(0xFF, 56, 0xFFFF, data);
  // 0xFF (cmd) + 56 (len) + 0xFF + 0xFF (offset) + 56 * 0xFF = 15101 = 0x3AFD
  EXPECT_EQ(r[1], 0xFD);
  EXPECT_EQ(r[2], 0x3A);
  EXPECT_TRUE(IsWellFormedReport(r));
}

TEST(Framing, LongDataIsCutAt56Bytes) {
  std::vector<uint8_t> data(80, 0x11);
  const Report r = BuildReport(10, 0, data);
  EXPECT_EQ(r[report::kLength], 56);
  EXPECT_EQ(r[63], 0x11);
}

TEST(Framing, WellFormedNeedsIdAndChecksum) {
  Report r = BuildReport(1, 0, {});
  EXPECT_TRUE(IsWellFormedReport(r));
  r[20] = 1;
  EXPECT_FALSE(IsWellFormedReport(r));
  SealReport(r);
  r[0] = 5;
  EXPECT_FALSE(IsWellFormedReport(r));
  EXPECT_FALSE(IsWellFormedReport(std::span<const uint8_t>(r.data(), 10)));
}

TEST(Framing, SelectorBytesAreLittleEndian) {
  const auto b = kCommandChannel.Bytes();
  const std::array<uint8_t, 16> expected = {0x0F, 0,    0,    0,    0x45, 0x0C, 0x20, 0x85,
                                            0x1C, 0xFF, 0x92, 0x00, 0,    0,    0,    0};
  EXPECT_EQ(b, expected);
}

TEST(Identity, WeightsArePermutation) {
  std::set<int> seen(kIdentityWeights.begin(), kIdentityWeights.end());
  EXPECT_EQ(seen.size(), 256u);
}

TEST(Identity, SumsWeightsOfEveryPart) {
  // Every byte of selector, callback, tag and payload counts once; order does not matter to a
  // sum, but every part must be there.
  const uint8_t payload[2] = {0x05, 0x02};
  uint32_t expected = 0;
  for (uint8_t b : kStatusChannel.Bytes())
    expected += kIdentityWeights[b];
  for (uint8_t b : {0x78, 0x56, 0x34, 0x12})
    expected += kIdentityWeights[b];  // callback
  for (uint8_t b : {0x44, 0x45, 0x4C, 0x00})
    expected += kIdentityWeights[b];  // "DEL"
  expected += kIdentityWeights[0x05] + kIdentityWeights[0x02];
  EXPECT_EQ(ComputeIdentity(kStatusChannel, 0x12345678, kTagDel, payload), expected);
  EXPECT_NE(ComputeIdentity(kStatusChannel, 0x12345678, kTagDel, {}), expected);
}

}  // namespace
}  // namespace korvel
