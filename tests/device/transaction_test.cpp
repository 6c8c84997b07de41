#include "device/transaction.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "link_fixture.h"
#include "support/manual_clock.h"

namespace korvel {
namespace {

using test::LinkFixture;
using Reply = test::ScriptedService::Reply;

int Exchange(LinkFixture& f, Report& answer, std::size_t* length = nullptr) {
  std::size_t len = 0;
  const int rc = f.link.Transact(BuildReport(3, 44, 0, {}), answer.data(), answer.size(), &len);
  if (length != nullptr) *length = len;
  return rc;
}

TEST(Transact, NoKeyboardWritesNothing) {
  LinkFixture f;
  f.service.devices = 0;
  Report answer{};
  EXPECT_EQ(Exchange(f, answer), kNoKeyboard);
  EXPECT_TRUE(f.service.Writes().empty());
}

TEST(Transact, AnswerIsCopied) {
  LinkFixture f;
  f.service.Push(Reply::kEcho, {0xAA, 0xBB});
  Report answer{};
  std::size_t length = 0;
  EXPECT_EQ(Exchange(f, answer, &length), kSuccess);
  EXPECT_EQ(length, 64u);
  EXPECT_EQ(answer[3], 3);
  EXPECT_EQ(answer[8], 0xAA);
  EXPECT_EQ(f.service.Writes().size(), 1u);
  EXPECT_TRUE(f.Pauses().empty());
}

// Attempts: what each scripted answer sequence gives, how many writes and which pauses.
struct AttemptCase {
  const char* name;
  std::vector<Reply> replies;
  int result;
  std::size_t writes;
  int status;  // status byte of the answer handed back, -1 when none
};

class Attempts : public testing::TestWithParam<AttemptCase> {};

TEST_P(Attempts, FollowTheProtocol) {
  const AttemptCase& c = GetParam();
  LinkFixture f;
  for (Reply r : c.replies)
    f.service.Push(r);
  Report answer{};
  EXPECT_EQ(Exchange(f, answer), c.result);
  EXPECT_EQ(f.service.Writes().size(), c.writes);
  // A 10 ms pause before every resend, none after the last attempt.
  EXPECT_EQ(f.Pauses(), std::vector<int>(c.writes - 1, 10));
  if (c.status >= 0) {
    EXPECT_EQ(answer[7], c.status);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Transact, Attempts,
    testing::Values(
        AttemptCase{"silent", {Reply::kSilent, Reply::kSilent, Reply::kSilent}, kNoAnswer, 3, -1},
        AttemptCase{"other_command",
                    {Reply::kOtherCommand, Reply::kOtherCommand, Reply::kOtherCommand},
                    kNoAnswer,
                    3,
                    -1},
        AttemptCase{"refused_ff_three_times",
                    {Reply::kRefuseFF, Reply::kRefuseFF, Reply::kRefuseFF},
                    kSuccess,
                    3,
                    0xFF},
        AttemptCase{"refused_then_ok", {Reply::kRefuseFE, Reply::kEcho}, kSuccess, 2, 0},
        AttemptCase{
            "silent_then_ok", {Reply::kSilent, Reply::kSilent, Reply::kEcho}, kSuccess, 3, 0},
        AttemptCase{"silent_silent_refused",
                    {Reply::kSilent, Reply::kSilent, Reply::kRefuseFE},
                    kSuccess,
                    3,
                    0xFE}),
    [](const testing::TestParamInfo<AttemptCase>& p) { return p.param.name; });

TEST(Transact, LongAnswerIsCutToCapacity) {
  LinkFixture f;
  std::vector<uint8_t> raw(70, 0x5A);
  raw[0] = 4;
  raw[3] = 3;
  raw[7] = 0;
  f.service.Push(Reply::kRaw, raw);
  Report answer{};
  std::size_t length = 0;
  EXPECT_EQ(Exchange(f, answer, &length), kSuccess);
  EXPECT_EQ(length, 64u);
  EXPECT_EQ(answer[63], 0x5A);
}

TEST(Transact, MalformedAnswersCountAsSilence) {
  // Too short to carry a status, and a report id that is not a command answer.
  LinkFixture f;
  f.service.Push(Reply::kRaw, {4, 0, 0, 3, 0});
  std::vector<uint8_t> wrongId(64, 0);
  wrongId[0] = 5;
  wrongId[3] = 3;
  f.service.Push(Reply::kRaw, wrongId);
  f.service.Push(Reply::kRaw, {});
  Report answer{};
  EXPECT_EQ(Exchange(f, answer), kNoAnswer);
  EXPECT_EQ(f.service.Writes().size(), 3u);
}

TEST(Transact, RefusedWriteEndsAtOnce) {
  LinkFixture f;
  f.service.writeResult = 0;
  Report answer{};
  EXPECT_EQ(Exchange(f, answer), kWriteRefused);
  EXPECT_EQ(f.service.Writes().size(), 1u);
}

TEST(Transact, AWriteThatFindsTheKeyboardGoneSaysSo) {
  // Pulled out between the count and the write (or between two attempts): the service
  // refuses the write and counts no keyboard any more.
  LinkFixture f;
  f.service.Push(Reply::kSilent);
  f.service.duringWrite = [&f](const Report&) {
    f.service.devices = 0;
    f.service.writeResult = 0;
  };
  Report answer{};
  EXPECT_EQ(Exchange(f, answer), kNoKeyboard);
  EXPECT_EQ(f.service.Writes().size(), 2u);
}

TEST(Transact, RequestIsZeroFilledOrCut) {
  LinkFixture f;
  Report answer{};
  std::size_t len = 0;
  const std::vector<uint8_t> shortRequest = {4, 1, 0, 1};
  EXPECT_EQ(f.link.Transact(shortRequest, answer.data(), answer.size(), &len), kSuccess);
  std::vector<uint8_t> longRequest(100, 0);
  longRequest[0] = 4;
  longRequest[3] = 2;
  longRequest[99] = 0xEE;
  EXPECT_EQ(f.link.Transact(longRequest, answer.data(), answer.size(), &len), kSuccess);
  const auto writes = f.service.Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0][3], 1);
  EXPECT_EQ(writes[0][63], 0);
  EXPECT_EQ(writes[1][3], 2);
  EXPECT_EQ(f.service.identityMismatches.load(), 0);
}

TEST(Transact, LateAnswerAfterTheExchangeIsDropped) {
  LinkFixture f;
  Report answer{};
  EXPECT_EQ(Exchange(f, answer), kSuccess);
  answer.fill(0x77);
  const Report stray = BuildReport(3, 0, {});
  f.link.DeliverAnswer(stray.data(), stray.size());
  EXPECT_EQ(answer[3], 0x77);  // nobody waits: nothing written anywhere
}

TEST(Transact, ConcurrentCallersEachGetTheirOwnAnswer) {
  LinkFixture f(LinkTiming{});
  f.service.responder = [](const Report& request) {
    return std::vector<uint8_t>{request[5], request[6]};  // echo the offset as data
  };
  auto worker = [&f](uint16_t base, int* failures) {
    for (uint16_t i = 0; i < 200; ++i) {
      Report answer{};
      std::size_t len = 0;
      const uint16_t offset = static_cast<uint16_t>(base + i);
      if (f.link.Transact(BuildReport(7, 56, offset, {}), answer.data(), answer.size(), &len) !=
              kSuccess ||
          ReadLe16(&answer[8]) != offset) {
        ++*failures;
      }
    }
  };
  int failuresA = 0;
  int failuresB = 0;
  std::thread a(worker, 0, &failuresA);
  std::thread b(worker, 1000, &failuresB);
  a.join();
  b.join();
  EXPECT_EQ(failuresA, 0);
  EXPECT_EQ(failuresB, 0);
}

TEST(Transact, StuckExchangeIsTakenOverAfterTheTakeOverWait) {
  // The first caller's keyboard stays silent and its answer wait is a minute long; the second
  // caller waits out the (here shortened) take-over time, takes the channel and gets its
  // answer, and the first caller's attempt ends at that moment: it resends and succeeds
  // instead of running out its wait.
  LinkTiming timing;
  timing.answerWait = std::chrono::seconds(60);
  timing.takeOverWait = std::chrono::milliseconds(50);
  LinkFixture f(timing);
  f.service.Push(Reply::kSilent);
  int firstResult = 0;
  std::thread first([&] {
    Report answer{};
    firstResult = Exchange(f, answer);
  });
  while (f.service.Writes().empty())
    std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  Report answer{};
  EXPECT_EQ(Exchange(f, answer), kSuccess);
  first.join();
  // Far below the minute a missing take-over would cost; not a speed figure.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(firstResult, kSuccess);
  EXPECT_EQ(f.service.Writes().size(), 3u);
  EXPECT_EQ(f.Pauses(), std::vector<int>{10});  // the first caller's pause before its resend
}

TEST(Transact, AFreshAttemptIsNotTakenOverByAnotherWaiter) {
  // The first caller is stuck; two callers wait for the channel. One takes it over when the
  // stuck attempt is a take-over time old; the other must then give that fresh attempt its
  // own take-over time instead of taking it at once.
  LinkTiming timing;
  timing.answerWait = std::chrono::seconds(60);
  timing.takeOverWait = std::chrono::milliseconds(200);
  LinkFixture f(timing);
  f.service.PushRepeated(Reply::kSilent, 2);
  struct Times : ReportObserver {
    void OnReport(char direction, std::span<const uint8_t>) override {
      std::lock_guard lock(mutex);
      if (direction == '>') written.push_back(std::chrono::steady_clock::now());
    }
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> written;
  } times;
  f.link.SetObserver(&times);

  std::vector<std::thread> callers;
  std::vector<int> results(3, 0);
  callers.emplace_back([&] {
    Report answer{};
    results[0] = Exchange(f, answer);
  });
  while (f.service.Writes().empty())
    std::this_thread::yield();
  for (int i = 1; i < 3; ++i) {
    callers.emplace_back([&, i] {
      Report answer{};
      results[static_cast<std::size_t>(i)] = Exchange(f, answer);
    });
  }
  for (std::thread& t : callers)
    t.join();
  f.link.SetObserver(nullptr);

  EXPECT_EQ(results, (std::vector<int>{kSuccess, kSuccess, kSuccess}));
  ASSERT_GE(times.written.size(), 3u);
  // The second write is the first take-over; the third may only come a take-over time later
  // (half of it here, for a loaded machine: taking over at once leaves no gap at all).
  EXPECT_GE(times.written[2] - times.written[1], std::chrono::milliseconds(100));
}

TEST(Transact, AnExchangeWhoseWriteWasSlowIsNotTakenOverInsideItsAnswerWait) {
  // Forced order on a clock that only the test moves: the holder's write takes 300 ms while a
  // second caller waits for the channel; the holder's answer comes 990 ms into its own answer
  // wait. Counted from the holder's start the take-over would come at 1001 ms, inside that
  // wait, and fail both exchanges; counted from the end of the write it comes at 1301 ms.
  LinkFixture f(LinkTiming{});
  test::ManualClock clock;
  f.link.SetClock(&clock);
  f.service.Push(Reply::kSilent);  // the holder's answer is sent by the test below
  std::mutex writeMutex;
  std::condition_variable writeCv;
  bool holderWriting = false;
  bool writeMayEnd = false;
  f.service.duringWrite = [&](const Report& request) {
    if (request[report::kCommand] != 3) return;
    std::unique_lock lock(writeMutex);
    holderWriting = true;
    writeCv.notify_all();
    writeCv.wait(lock, [&] { return writeMayEnd; });
  };

  int holderResult = 0;
  int otherResult = 0;
  Report holderAnswer{};
  std::thread holder([&] { holderResult = Exchange(f, holderAnswer); });
  {
    std::unique_lock lock(writeMutex);
    ASSERT_TRUE(writeCv.wait_for(lock, std::chrono::seconds(10), [&] { return holderWriting; }));
  }
  std::thread other([&] {
    Report answer{};
    otherResult = f.link.Transact(BuildReport(5, 56, 0, {}), answer.data(), answer.size(), nullptr);
  });
  ASSERT_TRUE(clock.AwaitWaiters(1));  // the other caller waits for the channel
  clock.Advance(std::chrono::milliseconds(300));
  {
    std::lock_guard lock(writeMutex);
    writeMayEnd = true;
  }
  writeCv.notify_all();
  ASSERT_TRUE(clock.AwaitWaiters(2));  // the holder waits for its answer
  clock.Advance(std::chrono::milliseconds(990));
  const std::vector<uint8_t> data = {0x5A};
  const Report answer = BuildReport(3, 44, 0, data);
  f.link.DeliverAnswer(answer.data(), answer.size());
  holder.join();
  other.join();

  EXPECT_EQ(holderResult, kSuccess);
  EXPECT_EQ(holderAnswer[8], 0x5A);
  EXPECT_EQ(otherResult, kSuccess);
  const auto writes = f.service.Writes();
  ASSERT_EQ(writes.size(), 2u) << "an exchange was resent";
  EXPECT_EQ(writes[0][report::kCommand], 3);
  EXPECT_EQ(writes[1][report::kCommand], 5);
}

}  // namespace
}  // namespace korvel
