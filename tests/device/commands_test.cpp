/*
 * Checks which reports the device commands send and how they treat the answers, against a scripted
 * service instead of a device. LinkFixture joins the commands, the service and the shared state;
 * replies are queued or computed by a responder, and reports without a scripted reply succeed. In
 * a report, byte 3 is the command, byte 4 the length, bytes 5 and 6 the offset, and data starts at
 * byte 8, with at most 56 bytes in a chunk. Setting the report rate and switching the profile send
 * their own begin and end, while table and macro writes send just their chunks.
 */
#include "device/commands.h"

#include <gtest/gtest.h>

#include "link_fixture.h"

namespace korvel {
namespace {

using test::LinkFixture;
using Reply = test::ScriptedService::Reply;

// Reduces each report to its offset and length, so a whole transfer can be compared with a list of
// chunks.
std::vector<std::pair<int, int>> OffsetsAndLengths(const std::vector<Report>& writes) {
  std::vector<std::pair<int, int>> out;
  for (const Report& r : writes)
    out.emplace_back(ReadLe16(&r[5]), r[4]);
  return out;
}

TEST(Commands, ReportRateGolden) {
  // Index 2 in profile 1: command 6, length 1, offset 57, checksum 66, between begin and end.
  LinkFixture f;
  EXPECT_EQ(f.commands.SetReportRate(1, 2), kSuccess);
  const auto writes = f.service.Writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0][3], cmd::kBegin);
  Report expected{};
  // Bytes 1 and 2 hold the checksum, low byte first: 0x06 + 0x01 + 0x39 + 0x02 = 0x42. The rest of
  // expected stays zero, so the comparison covers the padding too.
  const uint8_t head[] = {0x04, 0x42, 0x00, 0x06, 0x01, 0x39, 0x00, 0x00, 0x02};
  std::copy(std::begin(head), std::end(head), expected.begin());
  EXPECT_EQ(writes[1], expected);
  EXPECT_EQ(writes[2][3], cmd::kEnd);
  EXPECT_EQ(f.Pauses(), std::vector<int>{10});  // end goes out 10 ms after the call
}

TEST(Commands, KeyTableChunks) {
  LinkFixture f;
  KeyTable table{};
  for (std::size_t i = 0; i < table.size(); ++i)
    table[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(f.commands.WriteKeyTable(2, table), kSuccess);
  const auto writes = f.service.Writes();
  // A table has 378 bytes, so table 2 starts at 2 x 378 = 756. Six chunks of 56 carry 336 bytes
  // and the seventh the last 42.
  const std::vector<std::pair<int, int>> expected = {{756, 56}, {812, 56},  {868, 56}, {924, 56},
                                                     {980, 56}, {1036, 56}, {1092, 42}};
  EXPECT_EQ(OffsetsAndLengths(writes), expected);
  EXPECT_EQ(writes[6][8], static_cast<uint8_t>(336));  // chunk 6 starts at byte 336
  EXPECT_EQ(writes[6][8 + 41], static_cast<uint8_t>(377));
  // The first byte after the 42 data bytes must be zero, not a leftover from the chunk before.
  EXPECT_EQ(writes[6][8 + 42], 0);
}

TEST(Commands, TableNumberAboveTwoSendsNothing) {
  LinkFixture f;
  KeyTable table{};
  EXPECT_EQ(f.commands.WriteKeyTable(3, table), kBadProfile);
  EXPECT_EQ(f.commands.ReadKeyTable(3, table), kBadProfile);
  EXPECT_TRUE(f.service.Writes().empty());
}

TEST(Commands, MacroAreaChunks) {
  LinkFixture f;
  // An empty area counts as success without any traffic.
  EXPECT_EQ(f.commands.WriteMacroArea({}), kSuccess);
  EXPECT_TRUE(f.service.Writes().empty());
  std::vector<uint8_t> area(57, 0x33);
  EXPECT_EQ(f.commands.WriteMacroArea(area), kSuccess);
  const std::vector<std::pair<int, int>> expected = {{0, 56}, {56, 1}};
  EXPECT_EQ(OffsetsAndLengths(f.service.Writes()), expected);
}

TEST(Commands, BlockReadPlacesEachChunk) {
  LinkFixture f;
  // Each answer is made from the offset asked for, so a chunk stored in the wrong place, or
  // requested with a wrong offset, shows up as a wrong table byte.
  f.service.responder = [](const Report& request) {
    std::vector<uint8_t> data(56);
    for (int i = 0; i < 56; ++i)
      data[i] = static_cast<uint8_t>(ReadLe16(&request[5]) + i);
    return data;
  };
  KeyTable table{};
  EXPECT_EQ(f.commands.ReadDefaultKeyTable(table), kSuccess);
  for (std::size_t i = 0; i < table.size(); ++i)
    ASSERT_EQ(table[i], static_cast<uint8_t>(i));
  EXPECT_EQ(f.service.Writes()[0][3], cmd::kReadDefaultKeyTable);
}

TEST(Commands, FirstFailingChunkStopsTheTransfer) {
  LinkFixture f;
  f.service.Push(Reply::kEcho);
  f.service.Push(Reply::kEcho);
  // A report is tried three times before its refusal becomes the result, so three replies are
  // needed to make one chunk fail.
  f.service.PushRepeated(Reply::kRefuseFE, 3);
  KeyTable table{};
  EXPECT_EQ(f.commands.WriteKeyTable(0, table), kRefusedFE);
  EXPECT_EQ(f.service.Writes().size(), 5u);  // two chunks, then three tries of the third
}

TEST(Commands, RefusalStatusesMapToResults) {
  LinkFixture f;
  f.service.PushRepeated(Reply::kRefuseFF, 3);
  EXPECT_EQ(f.commands.Begin(), kRefusedFF);
  f.service.PushRepeated(Reply::kRefuseFE, 3);
  StatusRecord status{};
  EXPECT_EQ(f.commands.ReadStatus(status), kRefusedFE);
  // Three tries for Begin and three for ReadStatus.
  EXPECT_EQ(f.service.Writes().size(), 6u);
}

TEST(Commands, LightingReadHandsBack56Bytes) {
  LinkFixture f;
  std::vector<uint8_t> data(56);
  for (int i = 0; i < 56; ++i)
    data[i] = static_cast<uint8_t>(100 + i);
  f.service.Push(Reply::kEcho, data);
  LightingData out{};
  EXPECT_EQ(f.commands.ReadLighting(42, 2, out), kSuccess);
  EXPECT_EQ(out[55], 155);
  // The request carries length 2, yet all 56 bytes of the answer are handed back.
  EXPECT_EQ(f.service.Writes()[0][4], 2);
}

TEST(Commands, PerKeyColourAddress) {
  LinkFixture f;
  const std::vector<uint8_t> rgb(54, 9);
  EXPECT_EQ(f.commands.WritePerKeyColours(2, 18, rgb), kSuccess);
  const auto w = f.service.Writes();
  // Slots are 512 bytes apart and a key takes 3 bytes, so key 18 of profile 2 is at 1024 + 54 =
  // 1078.
  EXPECT_EQ(ReadLe16(&w[0][5]), 2 * 512 + 18 * 3);
  EXPECT_EQ(w[0][4], 54);
  // The last chunk ends exactly at the slot's end; anything beyond would land in the next
  // profile's colours and is refused unsent.
  EXPECT_EQ(f.commands.WritePerKeyColours(0, 152, rgb), kSuccess);
  // From key 152 the data ends at 152 x 3 + 54 = 510; from key 153 it would end at 513, past the
  // 512 bytes of a slot.
  EXPECT_EQ(f.commands.WritePerKeyColours(0, 153, rgb), kBadProfile);
  EXPECT_EQ(f.commands.WritePerKeyColours(1, -1, rgb), kBadProfile);
  EXPECT_EQ(f.service.Writes().size(), 2u);
}

TEST(Commands, ActiveProfileQueryCachesAndSwitchWrites) {
  LinkFixture f;
  f.service.responder = [](const Report& request) {
    std::vector<uint8_t> status(44, 0);
    if (request[3] == cmd::kReadStatus) status[10] = 2;
    return status;
  };
  EXPECT_EQ(f.commands.QueryActiveProfile(), 2);
  EXPECT_EQ(f.commands.QueryActiveProfile(), 2);
  EXPECT_EQ(f.service.Writes().size(), 1u);  // the second query used the cache

  EXPECT_EQ(f.commands.SwitchActiveProfile(1), kSuccess);
  EXPECT_EQ(f.state.activeProfile.load(), 1);
  const auto writes = f.service.Writes();
  ASSERT_EQ(writes.size(), 5u);  // status read, begin, status write, end
  // Entry 0 is the earlier query. The switch reads the status again despite the cached profile,
  // changes byte 10 and writes all 44 bytes back.
  EXPECT_EQ(writes[1][3], cmd::kReadStatus);
  EXPECT_EQ(writes[2][3], cmd::kBegin);
  EXPECT_EQ(writes[3][3], cmd::kWriteStatus);
  EXPECT_EQ(writes[3][4], 44);
  EXPECT_EQ(writes[3][8 + 10], 1);
  EXPECT_EQ(writes[4][3], cmd::kEnd);
}

TEST(Commands, ActiveProfileOutsideTheThreeIsUnknown) {
  LinkFixture f;
  f.service.responder = [](const Report&) {
    std::vector<uint8_t> status(44, 0);
    status[10] = 200;
    return status;
  };
  // Only 0 to 2 are accepted; 200 is both returned and stored as -1, so it can't be used as a
  // profile index later.
  EXPECT_EQ(f.commands.QueryActiveProfile(), -1);
  EXPECT_EQ(f.state.activeProfile.load(), -1);
}

TEST(Commands, FailedSwitchWriteForgetsTheProfile) {
  LinkFixture f;
  f.state.activeProfile = 0;
  // Replies are used up in sending order, so this queue must follow the steps of the switch.
  f.service.Push(Reply::kEcho);                 // status read
  f.service.Push(Reply::kEcho);                 // begin
  f.service.PushRepeated(Reply::kRefuseFF, 3);  // status write
  EXPECT_EQ(f.commands.SwitchActiveProfile(2), kRefusedFF);
  // Once the write has failed, neither the old profile nor the requested one is kept as known.
  EXPECT_EQ(f.state.activeProfile.load(), -1);
}

TEST(Commands, FailedSwitchReadChangesNothing) {
  LinkFixture f;
  f.state.activeProfile = 0;
  f.service.PushRepeated(Reply::kSilent, 3);
  EXPECT_EQ(f.commands.SwitchActiveProfile(2), kNoAnswer);
  EXPECT_EQ(f.state.activeProfile.load(), 0);
  // Three tries of the status read and nothing after them: no begin was sent, so the cached
  // profile still holds.
  EXPECT_EQ(f.service.Writes().size(), 3u);
}

}  // namespace
}  // namespace korvel
