// Following the application in front in the wired-up window, on the virtual keyboard, with a
// watcher the test plays: what a report switches and what follows the switch, when it waits,
// the rules edited in the profile manager and by hand, a desktop that goes away; and the KWin
// script on its own.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <fstream>

#include "app/korvel_app.h"
#include "app/kwin_focus_watcher.h"
#include "editors/app_rules_panel.h"
#include "editors/korvel_dlg_profile.h"
#include "mainwindow/busy_animation.h"
#include "sim/virtual_keyboard.h"
#include "support/command_log.h"
#include "support/qt_home.h"
#include "support/qt_wait.h"

using namespace korvel;
using test::ProcessUntil;

namespace {

// The desktop the test plays: it reports what the test says.
struct FakeWatcher : FocusWatcher {
  // The watcher started last. The program owns its watchers, so the test reaches the running one
  // only through this pointer.
  static inline FakeWatcher* current = nullptr;
  // Counts starts over all watchers and all tests of the run, so a test that checks it sets it to
  // 0 first.
  static inline int starts = 0;
  Listener* listener = nullptr;
  std::vector<std::string> open = {"Editor", "GameOne"};
  ~FakeWatcher() override {
    // Cleared only by the watcher it points to: an older one destroyed after its replacement has
    // started must not wipe the newer pointer.
    if (current == this) current = nullptr;
  }
  bool Start(Listener& l, std::string*) override {
    listener = &l;
    current = this;
    ++starts;
    return true;
  }
  // Only the listener goes; `current` stays set until the destructor. That is why Front() tests
  // both before it reports.
  void Stop() override { listener = nullptr; }
  std::vector<std::string> OpenApplications() const override { return open; }
  static void Front(const std::string& app) {
    if (current && current->listener) current->listener->OnFront({app, 1});
  }
};

// One program run on the virtual keyboard. The settings must be on disk before Start(), and the
// fake desktop is put in afterwards, followed by a Reload(). A test checks `ok` before it goes on.
struct Harness {
  explicit Harness(const std::string& rules) : app(Options()) {
    WriteSettings(rules);
    ok = app.Start();
    if (!ok) return;
    // Takes the place of the message box, so no modal box can hold up a test. It answers no and
    // keeps the prompt's key, which lets a test prove that nothing was asked.
    app.prompter().showBox = [this](const Prompt& prompt, const QString&) {
      shown.push_back(prompt.key);
      return false;
    };
    app.follow()->SetDesktop({DesktopKind::kX11, "test"}, [](const Desktop&) {
      return std::unique_ptr<FocusWatcher>(new FakeWatcher);
    });
    app.follow()->Reload(true);
    // The log is attached only once the keyboard is counted and the start-up work has ended, so
    // the commands of the start never enter StatusWrites().
    ok = ProcessUntil([&] { return app.state().deviceCount.load() == 1; }) && Idle();
    app.runtime()->link().SetObserver(&log);
  }
  // `log` is declared after `app` and so is destroyed before it. The link must let go of the
  // observer first, or it would keep a pointer to a dead object.
  ~Harness() {
    app.runtime()->link().SetObserver(nullptr);
    app.Exit();
  }
  static void WriteSettings(const std::string& rules) {
    const auto path = SettingsStore::DefaultPath();
    std::filesystem::create_directories(path.parent_path());
    // Opening the stream empties the file, so each call replaces all earlier rules, also those of
    // the test before in the shared home. The temporary stream closes at the end of the statement,
    // so the text is on disk when the program next reads it.
    std::ofstream(path) << "[Korvel_Ambrel\\APPS]\n" << rules;
  }
  static AppOptions Options() {
    AppOptions o;
    o.simulate = true;
    return o;
  }
  bool Idle() {
    // A switch passes through several parts, and one may be done while another still works, so all
    // must be quiet in the same check. A negative active profile means that none is known yet.
    return ProcessUntil([&] {
      return !app.sideControls()->busy() && !app.window()->busy() &&
             app.state().activeProfile.load() >= 0 && !app.lighting()->loading() &&
             !app.worker().busy();
    });
  }
  // Reports `front` and lets it settle (the settling timer and the flow it starts).
  bool Settle(const std::string& front) {
    FakeWatcher::Front(front);
    // Idle() alone could succeed at once, before the settling timer has fired and the switch has
    // begun.
    QTest::qWait(260);
    return Idle();
  }
  // The count runs on over the steps of a test: reading the log does not empty it, so a second
  // switch makes it 2.
  int StatusWrites() {
    const std::vector<int> c = log.Commands();
    return static_cast<int>(std::count(c.begin(), c.end(), int{cmd::kWriteStatus}));
  }
  // Counts from 0, whereas the rules and the button texts count from 1: "gameone=2" gives 1 here
  // and shows as "Profile 2".
  uint8_t KeyboardProfile() { return app.virtualKeyboard()->Status()[kStatusActiveProfile]; }

  CKorvelApp app;
  bool ok = false;
  std::vector<std::string> shown;
  test::CommandLog log;
};

}  // namespace

class AppFollowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    test::UseTestHome(home_, /*runtime=*/true);
    std::filesystem::permissions((home_.path() + "/run").toStdString(),
                                 std::filesystem::perms::owner_all);
  }

  void aSwitchIsFollowedByTheButtonsTheSashAndTheLighting() {
    Harness h("Enabled=1\nDefault=1\ngameone=2\n");
    QVERIFY(h.ok);
    QCOMPARE(h.app.follow()->state(), FollowState::kFollowing);
    (void)h.log.Take();
    QVERIFY(h.Settle("GameOne"));
    QCOMPARE(h.StatusWrites(), 1);
    QCOMPARE(h.KeyboardProfile(), uint8_t{1});
    // In a click's order: the profile's per-key colours go out before the switch.
    {
      const std::vector<int> c = h.log.Commands();
      const auto colours = std::find(c.begin(), c.end(), int{cmd::kWritePerKeyColours});
      const auto status = std::find(c.begin(), c.end(), int{cmd::kWriteStatus});
      // The order check below relies on both commands being there. The status write was already
      // counted above; a missing colour write would otherwise only show up as a wrong order.
      QVERIFY(colours != c.end());
      QVERIFY(colours < status);
    }
    QVERIFY(h.app.window()->Button(ctl::kProfile2)->other());
    QCOMPARE(h.app.window()->Button(ctl::kProfileManager)->text(), QString("Profile 2"));
    QCOMPARE(h.app.lighting()->state().profile, 1);
    // Back, then an application whose profile is already right: nothing written for it.
    QVERIFY(h.Settle("Editor"));
    // "Editor" and "Other" have no rule, so both lead to Default=1, the keyboard's 0. The first
    // writes the status a second time; the second finds the profile in place, and the count stays
    // at 2.
    QVERIFY(h.Settle("Other"));
    QCOMPARE(h.StatusWrites(), 2);
    QCOMPARE(h.KeyboardProfile(), uint8_t{0});
    QVERIFY(h.shown.empty());  // an automatic switch asks nothing
  }

  void keyChangesNotAppliedHoldTheSwitchUntilTheyAre() {
    Harness h("Enabled=1\ngameone=3\n");
    QVERIFY(h.ok);
    h.app.sideControls()->EnableApply(true);  // a key change waits for Apply
    QVERIFY(h.Settle("GameOne"));
    QCOMPARE(h.StatusWrites(), 0);
    QVERIFY(h.shown.empty());
    h.app.sideControls()->Apply();  // writes the keys, then the waiting switch goes
    QVERIFY(ProcessUntil([&] { return h.KeyboardProfile() == 2; }));
    QVERIFY(h.Idle());
    // Still one: applying the keys adds no status write of its own, and the held switch goes out
    // once.
    QCOMPARE(h.StatusWrites(), 1);
  }

  void theSwitchOffOrNoRulesRunsNoWatcherAndHandEditsCount() {
    FakeWatcher::starts = 0;
    Harness h("Enabled=0\ngameone=2\n");
    QVERIFY(h.ok);
    QCOMPARE(h.app.follow()->state(), FollowState::kOff);
    QCOMPARE(FakeWatcher::starts, 0);
    // Turned on by hand: taken at the next window open.
    Harness::WriteSettings("Enabled=1\ngameone=2\nbad=text\n");
    h.app.Open();
    QCOMPARE(h.app.follow()->state(), FollowState::kFollowing);
    // "bad=text" gives no profile number and is refused on its own; the gameone rule beside it
    // still works.
    QCOMPARE(h.app.follow()->refused().size(), std::size_t{1});
    QVERIFY(h.Settle("gameone"));
    QCOMPARE(h.KeyboardProfile(), uint8_t{1});
    // Turned off by hand: the next settled change stops the watcher and sends nothing.
    Harness::WriteSettings("Enabled=0\n");
    QVERIFY(h.Settle("Editor"));
    QCOMPARE(h.app.follow()->state(), FollowState::kOff);
    // Either outcome will do: the watcher was destroyed, which clears `current`, or it was only
    // stopped, which clears its listener.
    QVERIFY(FakeWatcher::current == nullptr || FakeWatcher::current->listener == nullptr);
    QCOMPARE(h.StatusWrites(), 1);
  }

  void unpluggedTheRuleWaitsForTheNextAttach() {
    Harness h("Enabled=1\ngameone=3\n");
    QVERIFY(h.ok);
    h.app.ApplySimEvent(SimEvent::kDetach);
    QVERIFY(ProcessUntil([&] { return h.app.state().deviceCount.load() == 0; }));
    // Not Settle(): its Idle() also asks for a known active profile, which an unplugged keyboard
    // does not give.
    FakeWatcher::Front("GameOne");
    QTest::qWait(260);
    // The waiting profile counts from 0 as well, so "gameone=3" waits as 2.
    QCOMPARE(h.app.follow()->follower().waiting(), 2);
    QCOMPARE(h.StatusWrites(), 0);
    h.app.ApplySimEvent(SimEvent::kAttach);
    QVERIFY(ProcessUntil([&] { return h.KeyboardProfile() == 2; }));
    QVERIFY(h.Idle());
  }

  void aDesktopThatGoesAwayIsSaid() {
    Harness h("Enabled=1\ngameone=2\n");
    QVERIFY(h.ok);
    QVERIFY(FakeWatcher::current != nullptr);
    FakeWatcher::current->listener->OnLost("the X server went away");
    QCOMPARE(h.app.follow()->state(), FollowState::kLost);
    QVERIFY(h.app.FollowStatus().contains("stopped telling"));
    FakeWatcher::Front("GameOne");  // nothing listens any more
    QTest::qWait(260);
    QCOMPARE(h.StatusWrites(), 0);
    h.app.Open();  // the next window open tries again
    QCOMPARE(h.app.follow()->state(), FollowState::kFollowing);
  }

  void theProfileManagerEditsAndStoresTheRules() {
    Harness h("Enabled=0\nDefault=0\nsteam=2\n");
    QVERIFY(h.ok);
    CKorvel_DlgProfile* dlg = h.app.profileDialog();
    bool checked = false;
    // Queued before the click because the click returns only when the dialog closes, so this runs
    // inside the dialog's own event loop. Results go into `checked`, since a QVERIFY here would
    // leave only the lambda and not the test.
    QTimer::singleShot(0, [&] {
      AppRulesPanel& p = *dlg->appsPanel();
      checked = p.isVisible() && p.list().rowCount() == 1 &&
                p.list().item(0, 0)->text() == "steam" && !p.follow().isChecked() &&
                p.name().count() == 2 && p.status().text().contains("can follow") &&
                !dlg->Button(profile_ctl::kApply)->isEnabled();
      // In the settings file "=" parts a name from its profile, so a name holding one is refused:
      // the list keeps its one row and the panel shows a problem text.
      p.name().setEditText("bad=name");
      p.Add();
      checked = checked && p.list().rowCount() == 1 && !p.problem().text().isEmpty();
      p.name().setCurrentIndex(1);  // GameOne, from the open applications
      // The two lists count differently: index 2 here is stored as profile 3, while index 1 of the
      // default list is stored as 1.
      p.newProfile().setCurrentIndex(2);
      p.Add();
      p.follow().setChecked(true);
      p.defaultProfile().setCurrentIndex(1);
      // Row 0 is the old steam rule, so only GameOne is left to be stored.
      p.list().selectRow(0);
      p.Remove();
      checked = checked && dlg->Button(profile_ctl::kApply)->isEnabled();
      dlg->Button(profile_ctl::kOk)->click();
    });
    h.app.window()->Button(ctl::kProfileManager)->click();  // modal
    QVERIFY(checked);
    QVERIFY(h.Idle());
    // Read afresh from the file, which proves that OK stored the rules and did not just change
    // them in memory.
    const AppRulesRead read = LoadAppRules(SettingsStore(SettingsStore::DefaultPath()));
    AppRules want;
    want.enabled = true;
    want.defaultProfile = 1;
    want.rules = {{"GameOne", 3}};
    QCOMPARE(read.rules, want);
    QCOMPARE(h.app.follow()->state(), FollowState::kFollowing);
  }

  void theKWinScriptReportsTheActiveWindowOnPlasma6And5() {
    const QString node = QStandardPaths::findExecutable("node");
    if (node.isEmpty()) QSKIP("node is not installed: the KWin script is not run on its own");
    QTemporaryDir dir;
    // The bus name handed in here must come back as the first argument of each callDBus call.
    const std::string script = KWinScript(":1.42");
    std::ofstream(dir.filePath("script.js").toStdString()) << script;
    // KWin's scripting objects, as Plasma 6 and Plasma 5 name them; callDBus prints its call.
    const char* harness = R"js(
const fs = require("fs");
const text = fs.readFileSync(process.argv[2], "utf8");
function signal() { const s = { slots: [], connect(f) { s.slots.push(f); } }; return s; }
for (const plasma of [6, 5]) {
  const calls = [];
  const win = (cls, pid) => ({ resourceClass: plasma == 6 ? cls : new TextEncoder().encode(cls).buffer, pid });
  const active = win("GameOne", 7);
  const ws = plasma == 6
      ? { windowActivated: signal(), windowAdded: signal(), windowRemoved: signal(),
          activeWindow: active, windowList: () => [active, win("Editor", 8)] }
      : { clientActivated: signal(), clientAdded: signal(), clientRemoved: signal(),
          activeClient: active, clientList: () => [active] };
  global.workspace = ws;
  global.callDBus = (...args) => calls.push(args.map(a => Array.isArray(a) ? a.join("|") : String(a)).join(","));
  eval(text);
  (ws.windowActivated || ws.clientActivated).slots[0](win("Editor", 8));
  (ws.windowActivated || ws.clientActivated).slots[0](null);
  console.log(plasma + ": " + calls.join(" ; "));
}
)js";
    std::ofstream(dir.filePath("harness.js").toStdString()) << harness;
    QProcess run;
    // Node puts itself and harness.js first in process.argv, so the script under test is argv[2].
    run.start(node, {dir.filePath("harness.js"), dir.filePath("script.js")});
    QVERIFY(run.waitForFinished(10000));
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    QCOMPARE(run.exitCode(), 0);
    const QString path = ":1.42,/org/korvel/FocusFollow,org.korvel.FocusFollow,";
    // The window list comes first, then the window already active at loading, then the one
    // activated later. The line break right after "Editor,8" shows that activating null sent
    // nothing.
    QVERIFY2(out.contains("6: " + path + "Windows,GameOne|Editor ; " + path +
                          "Activated,GameOne,7 ; " + path + "Activated,Editor,8\n"),
             qPrintable(out + run.readAllStandardError()));
    // Here the window class arrives as raw bytes in an ArrayBuffer, so a readable "GameOne" proves
    // that the script decodes it.
    QVERIFY2(out.contains("5: " + path + "Windows,GameOne ; " + path + "Activated,GameOne,7 ; " +
                          path + "Activated,Editor,8\n"),
             qPrintable(out));
  }

 private:
  // One home for all tests of the class, so a settings file outlives the test that wrote it.
  QTemporaryDir home_;
};

QTEST_MAIN(AppFollowTest)
#include "app_follow_test.moc"
