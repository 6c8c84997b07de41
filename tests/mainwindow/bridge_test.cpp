// Calls from the device threads into the UI thread: queued for the service thread, waited
// for (and released at shutdown) for the presence thread.
#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <future>
#include <thread>

#include "device/runtime.h"
#include "mainwindow/ui_bridge.h"
#include "sim/virtual_keyboard.h"
#include "support/qt_wait.h"

using namespace korvel;

namespace {

class NoTexts : public TextSource {
 public:
  std::string Text(std::string_view, std::string_view key) const override {
    return std::string(key);
  }
};

using test::ProcessUntil;

}  // namespace

class BridgeTest : public QObject {
  Q_OBJECT

 private slots:
  void runAndWaitRunsOnTheUiThread() {
    QObject context;
    UiBridge bridge(&context);
    QVERIFY(bridge.OnUiThread());
    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<bool> returned{false}, result{false};
    std::thread worker([&] {
      result = bridge.RunAndWait([&] { ranOn = QThread::currentThread(); });
      returned = true;
    });
    QVERIFY(ProcessUntil([&] { return returned.load(); }));
    worker.join();
    QVERIFY(result.load());
    QCOMPARE(ranOn.load(), QThread::currentThread());
  }

  void cancelReleasesAWaitingThread() {
    QObject context;
    UiBridge bridge(&context);
    std::promise<bool> answer;
    auto shared = std::make_shared<std::atomic<int>>(0);
    std::thread worker([&] { answer.set_value(bridge.RunAndWait([shared] { ++*shared; })); });
    // The UI thread is busy (it processes no events) and cancels: the worker must not hang.
    QThread::msleep(20);
    bridge.Cancel();
    worker.join();
    QVERIFY(!answer.get_future().get());
    // Later waits return at once.
    bool later = true;
    std::thread([&] { later = bridge.RunAndWait([] {}); }).join();
    QVERIFY(!later);
    // The queued call may still run later; it owns what it touches.
    QCoreApplication::processEvents();
    QVERIFY(shared->load() <= 1);
  }

  void shutdownDoesNotDeadlockWithThePresenceThread() {
    QObject context;
    UiBridge bridge(&context);
    sim::VirtualKeyboard keyboard;
    AppState state;
    std::promise<void> waiting;
    std::atomic<int> attachedRan{0};
    WindowActions actions;
    actions.attached = [&] { ++attachedRan; };
    QtMainWindowSink sink(bridge, actions, [&] { waiting.set_value(); });
    SilentPrompter prompter;
    DeviceRuntime runtime(keyboard, state, sink, prompter);
    QVERIFY(runtime.Start());
    // The presence thread has read the keyboard and now waits for the window, which is busy
    // shutting down: release it, then join it.
    waiting.get_future().wait();
    bridge.Cancel();
    runtime.Stop();
    QCOMPARE(attachedRan.load(), 0);
  }

  void serviceThreadCallsAreQueued() {
    QObject context;
    UiBridge bridge(&context);
    sim::VirtualKeyboard keyboard;
    AppState state;
    std::atomic<int> bank{-1};
    std::atomic<bool> attached{false};
    WindowActions actions;
    actions.bankChanged = [&](int b) {
      QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
      bank = b;
    };
    actions.attached = [&] { attached = true; };
    QtMainWindowSink sink(bridge, actions);
    SilentPrompter prompter;
    DeviceRuntime runtime(keyboard, state, sink, prompter);
    QVERIFY(runtime.Start());
    QVERIFY(ProcessUntil([&] { return attached.load(); }));
    keyboard.InjectEventCode(767);  // the bank switch
    keyboard.Flush();               // delivered: the service thread did not wait for us
    QVERIFY(ProcessUntil([&] { return bank.load() == 1; }));
    bridge.Cancel();
    runtime.Stop();
  }

  void questionsFromOtherThreadsWaitForTheAnswer() {
    QObject context;
    UiBridge bridge(&context);
    NoTexts texts;
    QtPrompter prompter(bridge, texts);
    std::vector<std::string> shown;
    prompter.showBox = [&](const Prompt& p, const QString& text) {
      shown.push_back(text.toStdString());
      return p.kind == PromptKind::kQuestion;
    };
    std::atomic<bool> done{false}, yes{false};
    std::thread worker([&] {
      yes = prompter.Show(Prompt{"PROFILE_SELECT_PROMPT", {}, PromptKind::kQuestion});
      // A notice does not wait.
      prompter.Show(Prompt{"MAIN_DEFAULT_MATRIX_PROMPT", {}, PromptKind::kNotice});
      done = true;
    });
    QVERIFY(ProcessUntil([&] { return done.load(); }));
    worker.join();
    QVERIFY(yes.load());
    QVERIFY(ProcessUntil([&] { return shown.size() == 2; }));
    QCOMPARE(shown[0], std::string("PROFILE_SELECT_PROMPT"));

    bridge.Cancel();
    std::thread late([&] {
      yes = prompter.Show(Prompt{"PROFILE_SELECT_PROMPT", {}, PromptKind::kQuestion});
    });
    late.join();
    QVERIFY(!yes.load());
  }
};

QTEST_GUILESS_MAIN(BridgeTest)
#include "bridge_test.moc"
