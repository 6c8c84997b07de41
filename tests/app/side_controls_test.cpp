// The side controls and Apply in the wired-up window, on the virtual keyboard, with the
// reports on the wire recorded: what each button sends, in which order, what it asks, and
// that the window keeps painting while the keyboard is written.
#include <QApplication>
#include <QComboBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <mutex>

#include "app/korvel_app.h"
#include "app/tray.h"
#include "config/profile_file.h"
#include "editors/korvel_dlg_profile.h"
#include "mainwindow/busy_animation.h"
#include "sim/virtual_keyboard.h"
#include "support/command_log.h"
#include "support/qt_home.h"
#include "support/qt_wait.h"

using namespace korvel;
using test::ProcessUntil;

namespace {

// The window program on the virtual keyboard, read and idle, its prompts recorded and
// answered by `yes`.
struct Harness {
  explicit Harness(AppOptions options = Options()) : app(std::move(options)) {
    ok = app.Start();
    if (!ok) return;
    app.prompter().showBox = [this](const Prompt& prompt, const QString& text) {
      shown.push_back(prompt.key);
      texts.push_back(text);
      return yes;
    };
    ok = ProcessUntil([&] { return app.state().deviceCount.load() == 1; }) && Idle();
    app.runtime()->link().SetObserver(&log);
  }
  ~Harness() {
    app.runtime()->link().SetObserver(nullptr);
    app.Exit();
  }
  static AppOptions Options() {
    AppOptions o;
    o.simulate = true;
    return o;
  }
  // Every flow has ended and the window shows it.
  bool Idle() {
    return ProcessUntil([&] {
      return !side().busy() && !window().busy() && app.state().activeProfile.load() >= 0 &&
             !window().busyAnimation().running() && !app.lighting()->loading() &&
             !app.worker().busy();
    });
  }
  SideControls& side() { return *app.sideControls(); }
  CKorvelDlg& window() { return *app.window(); }
  sim::VirtualKeyboard& keyboard() { return *app.virtualKeyboard(); }
  void ChangeAKey(int slot = 0) {
    app.store().SetRecord(slot, KeyTableRow(0x1E), {KF_KEY, 0, 0x30, 0, 0});
    side().EnableApply(true);
  }
  bool KeyChangedOnKeyboard(int profile) {
    return keyboard().KeyTableOf(profile) != sim::SimDefaultKeyTable();
  }
  void Click(int id) { window().Button(id)->click(); }
  // An earlier test may have left it open (the panel remembers it in wskb.ini).
  void CloseLightingPanel() {
    if (app.lighting()->isOpen()) app.lighting()->Show(false);
  }

  CKorvelApp app;
  bool ok = false;
  bool yes = false;
  std::vector<std::string> shown;
  std::vector<QString> texts;  // what each box said
  test::CommandLog log;
};

const KeyIdentity& KeyA() {
  for (const KeyIdentity& k : KeyList())
    if (k.code == 0x1E) return k;
  return KeyList().front();
}

// The position of an entry in a key table.
std::size_t MatrixOfEntry(const KeyTable& table, std::array<uint8_t, 3> entry) {
  for (std::size_t i = 0; i < kKeyEntries; ++i)
    if (table[3 * i] == entry[0] && table[3 * i + 1] == entry[1] && table[3 * i + 2] == entry[2])
      return i;
  return 0;
}

// Plugs the keyboard in again with macro memory whose total is cut by one byte: of its two
// macros the second, which G1 plays, is lost.
bool ReattachWithDamagedMacroMemory(Harness& h) {
  MacroList macros;
  for (uint16_t id : {1, 2}) {
    MacroRecord m = NewMacroRecord(id == 1 ? u"one" : u"two", id);
    m.newFlag = 0;
    m.actionCount = 1;
    m.actions[0] = {10, 0x1E, 0};
    macros.push_back(m);
  }
  std::vector<uint8_t> area = PackMacroArea(macros, true);
  --area[2];  // the total, one byte short of the second macro
  KeyTable table = sim::SimDefaultKeyTable();
  const std::size_t g1 = 3 * MatrixOfEntry(table, {0x06, 0xA2, 0x01});
  table[g1] = 0x05, table[g1 + 1] = 0x01, table[g1 + 2] = 0x01;  // G1 plays the second
  h.keyboard().Remove();
  if (!ProcessUntil([&] { return h.app.state().deviceCount.load() == 0; })) return false;
  h.keyboard().SetMacroArea(area);
  h.keyboard().SetKeyTable(0, table);
  h.keyboard().Attach();
  return true;
}

// Expected log entries for a block that is sent as several reports with the same command.
std::vector<int> Repeat(int command, int times) {
  return std::vector<int>(static_cast<std::size_t>(times), command);
}

}  // namespace

class SideControlsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    test::UseTestHome(home_);
  }

  void applyWithNothingChangedSendsNothing() {
    Harness h;
    QVERIFY(h.ok);
    // The virtual keyboard counts the reports it gets, so an equal count at the end proves that
    // neither the click nor the request sent anything.
    const uint64_t reports = h.keyboard().ReportsReceived();
    h.Click(ctl::kApply);  // disabled: a click does nothing
    h.side().Apply();      // the "APPLY" request: the busy picture flashes
    QVERIFY(h.window().busyAnimation().running());
    QVERIFY(h.Idle());
    QCOMPARE(h.keyboard().ReportsReceived(), reports);
    QVERIFY(!h.window().Button(ctl::kApply)->isEnabled());
    QVERIFY(h.shown.empty());
  }

  void applySavesThenWritesInOrderAndDisablesTheButton() {
    Harness h;
    QVERIFY(h.ok);
    const auto own = UserDataFolderForTest() / "$Profile0";
    QVERIFY(std::filesystem::exists(own));
    // Sets a fixed old time on the file, so that a save shows even if it falls within the clock's
    // resolution.
    std::filesystem::last_write_time(own, std::filesystem::file_time_type{});
    h.ChangeAKey();
    QVERIFY(h.window().Button(ctl::kApply)->isEnabled());
    // Empties the log, so that what is taken later starts with the first report of this Apply.
    h.log.Take();
    h.Click(ctl::kApply);
    // The click returns while the write is still running: the window is busy and the profile
    // buttons are locked until it ends.
    QVERIFY(h.window().busy());
    QVERIFY(!h.window().Button(ctl::kProfile2)->isEnabled());
    QVERIFY(h.Idle());

    QVERIFY(std::filesystem::last_write_time(own) != std::filesystem::file_time_type{});
    Configuration saved;
    QCOMPARE(LoadConfiguration(own, saved), 1);
    // QCOMPARE needs the same type on both sides, hence the uint16_t around the constant.
    QCOMPARE(saved.At(0, KeyTableRow(0x1E)).type, uint16_t{KF_KEY});
    // begin, the macro area (no macros: its 16-byte header), the active profile's table, end;
    // then the read-back.
    std::vector<int> expected = {cmd::kBegin, cmd::kWriteMacroArea};
    // A key table goes out as seven reports, so the expected start is 1 + 1 + 7 + 1 = 10 commands.
    const std::vector<int> table = Repeat(cmd::kWriteKeyTable, 7);
    expected.insert(expected.end(), table.begin(), table.end());
    expected.push_back(cmd::kEnd);
    const std::vector<int> sent = h.log.Take();
    // More than those ten must have been sent, because the read-back follows. The start is
    // compared exactly; of the rest just the last command is checked, so the length of the
    // read-back is left open.
    QVERIFY(sent.size() > expected.size());
    QCOMPARE(std::vector<int>(sent.begin(), sent.begin() + static_cast<long>(expected.size())),
             expected);
    QCOMPARE(sent.back(), int{cmd::kReadKeyTable});
    QVERIFY(h.KeyChangedOnKeyboard(0));
    QVERIFY(!h.window().Button(ctl::kApply)->isEnabled());
    QVERIFY(h.window().Button(ctl::kProfile2)->isEnabled());
    QVERIFY(h.shown.empty());

    // The "APPLY" request of another start runs the same Apply.
    h.app.store().SetRecord(0, KeyTableRow(0x1F), {KF_DISABLED, 0, 0, 0, 0});
    h.side().EnableApply(true);
    h.app.RequestApply();
    QVERIFY(h.Idle());
    QVERIFY(!h.side().applyEnabled());
  }

  // With 5 ms a report the write lasts about 100 ms, room for some ten ticks of the 10 ms timer.
  // Three are enough to pass, which leaves a slow machine some slack; a blocked UI thread would
  // give none.
  void theWindowPaintsWhileASlowWriteRuns() {
    Harness h;
    QVERIFY(h.ok);
    h.keyboard().SetLatency(std::chrono::milliseconds(5));
    h.ChangeAKey();
    int ticks = 0;
    QTimer other;
    connect(&other, &QTimer::timeout, [&] { ++ticks; });
    other.start(10);
    bool done = false;
    // done takes the value of `complete`, so an Apply that ends early leaves it false and the wait
    // below fails.
    h.side().Apply([&](bool complete) { done = complete; });
    QVERIFY(ProcessUntil([&] { return done; }));
    // About 20 reports of 5 ms: the UI thread ran its timers all along.
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
    QVERIFY(h.window().busyAnimation().framesShown() >= 2);
    QVERIFY(h.Idle());
    // An animation timer left running would keep waking an idle program.
    QVERIFY(!h.window().busyAnimation().timer().isActive());  // no timer once idle
  }

  void verificationCatchesAByteStoredWrong() {
    Harness h;
    QVERIFY(h.ok);
    h.ChangeAKey();
    // Spoils a single write: the first Apply stores a wrong byte and the read-back finds it, while
    // the second one goes through.
    h.keyboard().CorruptNextWrite(cmd::kWriteKeyTable);
    h.Click(ctl::kApply);
    QVERIFY(h.Idle());
    QCOMPARE(h.shown, std::vector<std::string>{"EXTRA_VERIFY_KEYS"});
    // After a failed check the change still counts as unapplied, so the button stays enabled for
    // another try.
    QVERIFY(h.window().Button(ctl::kApply)->isEnabled());
    h.shown.clear();
    h.Click(ctl::kApply);
    QVERIFY(h.Idle());
    QVERIFY(h.shown.empty());
    QVERIFY(!h.window().Button(ctl::kApply)->isEnabled());
  }

  void removalDuringApplyEndsItWithAMessage() {
    Harness h;
    QVERIFY(h.ok);
    h.ChangeAKey();
    // The keyboard goes away after two reports, in the middle of the write.
    h.keyboard().DisconnectAfter(2);
    h.Click(ctl::kApply);
    // Waits for the end of the flow alone; Idle() would also ask for a known active profile.
    QVERIFY(ProcessUntil([&] { return !h.side().busy(); }));
    QCOMPARE(h.shown, std::vector<std::string>{"EXTRA_WRITE_NO_KEYBOARD"});
    QVERIFY(h.side().applyEnabled());
    // Still usable: plugged in again, it is read (the rebuild clears Apply) and answers.
    h.keyboard().Attach();
    // Apply going off shows that the rebuild has happened. Idle() alone could be true before the
    // program has noticed the keyboard.
    QVERIFY(ProcessUntil([&] { return !h.side().applyEnabled(); }));
    QVERIFY(h.Idle());
    h.Click(ctl::kReport2);
    QVERIFY(h.Idle());
    // Buttons count from 1 and the stored value from 0, so button 2 stores 1.
    QCOMPARE(int{h.keyboard().Lighting()[15]}, 1);
  }

  void reportRateButtonThreeWritesTwo() {
    Harness h;
    QVERIFY(h.ok);
    // The same byte 15 of the lighting data as in the test above: button 3 stores 2.
    h.Click(ctl::kReport3);
    QVERIFY(h.Idle());
    QCOMPARE(int{h.keyboard().Lighting()[0 * 42 + 15]}, 2);
    QVERIFY(h.window().Button(ctl::kReport3)->other());
    QVERIFY(!h.window().Button(ctl::kReport1)->other());
    // An index above 3 in a block shows button 4.
    h.side().ShowReportRate(9);
    QVERIFY(h.window().Button(ctl::kReport4)->other());
  }

  void theCurrentProfilesButtonAsksNothing() {
    Harness h;
    QVERIFY(h.ok);
    // The unapplied change is there to show that this button leaves it alone: no prompt, and Apply
    // still enabled afterwards.
    h.ChangeAKey();
    h.log.Take();
    h.Click(ctl::kProfile1);  // profile 0 is active
    QVERIFY(h.Idle());
    QVERIFY(h.shown.empty());
    const std::vector<int> sent = h.log.Take();
    // The click reads the lighting again but writes no status, as there is no profile to switch
    // to.
    QVERIFY(std::find(sent.begin(), sent.end(), cmd::kReadLighting) != sent.end());
    QVERIFY(std::find(sent.begin(), sent.end(), cmd::kWriteStatus) == sent.end());
    QVERIFY(h.side().applyEnabled());
  }

  // Qt Test calls the slot of the same name once for each row, and QFETCH picks up the value.
  void aSwitchWithUnappliedChanges_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes: applied first") << true;
    QTest::newRow("no: dropped") << false;
  }
  void aSwitchWithUnappliedChanges() {
    QFETCH(bool, yes);
    Harness h;
    QVERIFY(h.ok);
    h.ChangeAKey();
    // Set before the click, because the prompt comes up during the switch.
    h.yes = yes;
    h.Click(ctl::kProfile2);
    QVERIFY(h.Idle());
    QCOMPARE(h.shown, std::vector<std::string>{"PROFILE_SELECT_PROMPT"});
    // Profiles count from 0 in the status, so profile 2 is 1. The switch happens with either
    // answer.
    QCOMPARE(h.keyboard().Status()[kStatusActiveProfile], uint8_t{1});
    QVERIFY(h.window().Button(ctl::kProfile2)->other());
    QVERIFY(!h.window().Button(ctl::kProfile1)->other());
    QCOMPARE(h.window().Button(ctl::kProfileManager)->text(), QString("Profile 2"));
    // Yes writes the change to profile 0 before leaving it, so the keyboard and the store both
    // hold it. No takes it back out of the store as well, so it does not return with a later
    // Apply.
    QCOMPARE(h.KeyChangedOnKeyboard(0), yes);
    QCOMPARE(h.app.store().Record(0, KeyTableRow(0x1E)).type == KF_KEY, yes);
    QVERIFY(!h.side().applyEnabled());
  }

  void aProfileButtonSendsTheProfilesColoursBeforeItSwitches() {
    Harness h;
    QVERIFY(h.ok);
    h.log.Take();
    h.Click(ctl::kProfile3);  // nothing pending: no question, nothing to wait for but the load
    QVERIFY(h.Idle());
    const std::vector<int> sent = h.log.Take();
    const auto colours = std::find(sent.begin(), sent.end(), cmd::kWritePerKeyColours);
    const auto status = std::find(sent.begin(), sent.end(), cmd::kWriteStatus);
    QVERIFY(colours != sent.end() && status != sent.end());
    QVERIFY(colours < status);
    QCOMPARE(h.keyboard().Status()[kStatusActiveProfile], uint8_t{2});
  }

  // The profile manager makes profile 3 active: the window acts on it from then on.
  void afterTheProfileManagerTheWindowActsOnTheActiveProfile() {
    Harness h;
    QVERIFY(h.ok);
    CKorvel_DlgProfile* dlg = h.app.profileDialog();
    QTimer::singleShot(0, [&] {
      dlg->list().item(2, 0)->setCheckState(Qt::Checked);
      dlg->Button(profile_ctl::kOk)->click();
    });
    h.Click(ctl::kProfileManager);
    QVERIFY(h.Idle());
    QCOMPARE(h.keyboard().Status()[kStatusActiveProfile], uint8_t{2});
    QCOMPARE(h.app.lighting()->state().profile, 2);
    const uint8_t rateOfProfile1 = h.keyboard().Lighting()[15];
    h.Click(ctl::kReport2);
    QVERIFY(h.Idle());
    QCOMPARE(int{h.keyboard().Lighting()[2 * 42 + 15]}, 1);
    QCOMPARE(h.keyboard().Lighting()[15], rateOfProfile1);
    // The lighting panel opens on profile 3 and leaves the keyboard there.
    QVERIFY(!h.app.lighting()->isOpen());
    h.window().Control(ctl::kLightSwitch)->setFocus();
    emit h.window().command(ctl::kLightSwitch);
    QVERIFY(h.Idle());
    QVERIFY(h.app.lighting()->isOpen());
    QCOMPARE(h.keyboard().Status()[kStatusActiveProfile], uint8_t{2});
    QVERIFY(h.window().Button(ctl::kProfile3)->other());
    QVERIFY(h.shown.empty());
  }

  void theProfileManagersOkWithUnappliedChanges_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes: applied first") << true;
    QTest::newRow("no: dropped") << false;
  }
  void theProfileManagersOkWithUnappliedChanges() {
    QFETCH(bool, yes);
    Harness h;
    QVERIFY(h.ok);
    h.ChangeAKey();
    h.yes = yes;
    CKorvel_DlgProfile* dlg = h.app.profileDialog();
    QTimer::singleShot(0, [&] { dlg->Button(profile_ctl::kOk)->click(); });
    h.Click(ctl::kProfileManager);
    QVERIFY(h.Idle());
    QCOMPARE(h.shown, std::vector<std::string>{"PROFILE_SELECT_PROMPT"});
    QCOMPARE(h.KeyChangedOnKeyboard(0), yes);
    QCOMPARE(h.app.store().Record(0, KeyTableRow(0x1E)).type == KF_KEY, yes);
    QVERIFY(!h.side().applyEnabled());
  }

  void closeWithUnappliedChangesAsks_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("apply, then end") << int(Answer::kYes);
    QTest::newRow("discard and end") << int(Answer::kNo);
    QTest::newRow("stay") << int(Answer::kCancel);
  }
  void closeWithUnappliedChangesAsks() {
    QFETCH(int, answer);
    Harness h;
    QVERIFY(h.ok);
    h.app.trayWatch()->Pretend(true);  // a notification area, whose icon must stay
    QVERIFY(h.app.tray()->created());
    std::vector<std::string> asked;
    h.app.prompter().askBox = [&](const Prompt& prompt, const QString&) {
      asked.push_back(prompt.key);
      return static_cast<Answer>(answer);
    };
    h.ChangeAKey();
    h.Click(ctl::kClose);
    QCOMPARE(asked, std::vector<std::string>{"MAIN_CLOSE_UNAPPLIED"});
    const bool ends = answer != int(Answer::kCancel);
    QVERIFY(ProcessUntil([&] { return h.app.exiting() == ends && !h.side().busy(); }));
    QCOMPARE(h.KeyChangedOnKeyboard(0), answer == int(Answer::kYes));
    if (!ends) {
      QVERIFY(h.side().applyEnabled());
      QVERIFY(h.app.tray()->created());
    }
  }

  void closeWithNothingPendingAsksNothing() {
    Harness h;
    QVERIFY(h.ok);
    bool asked = false;
    h.app.prompter().askBox = [&](const Prompt&, const QString&) {
      asked = true;
      return Answer::kCancel;
    };
    h.Click(ctl::kClose);
    QVERIFY(h.app.exiting());
    QVERIFY(!asked);
  }

  void theDefaultButton_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
  }
  void theDefaultButton() {
    QFETCH(bool, yes);
    Harness h;
    QVERIFY(h.ok);
    // A key changed and applied: the keyboard holds it.
    h.ChangeAKey();
    h.Click(ctl::kApply);
    QVERIFY(h.Idle());
    QVERIFY(h.KeyChangedOnKeyboard(0));
    // Counted after the Apply, so with "no" an equal count means that the prompt's refusal sent
    // nothing.
    const uint64_t reports = h.keyboard().ReportsReceived();
    h.yes = yes;
    h.Click(ctl::kDefault);
    QVERIFY(h.Idle());
    QCOMPARE(h.shown, std::vector<std::string>{"MAIN_PROMPT_DEFAULT"});
    // After yes the keyboard is back at its default table, so "changed" is the opposite of the
    // answer.
    QCOMPARE(h.KeyChangedOnKeyboard(0), !yes);
    QCOMPARE(h.keyboard().ReportsReceived() == reports, !yes);
    // Off in both cases: after yes the defaults are already on the keyboard, and no further Apply
    // is needed.
    QVERIFY(!h.side().applyEnabled());
  }

  void restoreRejectsADamagedFileAndChangesNothing() {
    Harness h;
    QVERIFY(h.ok);
    const std::filesystem::path dir = home_.path().toStdString();
    // A good file with a key of profile 3 changed, and the same file damaged.
    ConfigStore other;
    Configuration c = EmptyConfiguration();
    c.At(2, KeyTableRow(0x1E)) = {KF_KEY, 0, 0x30, 0, 0};
    other.Install(c);
    QVERIFY(Save(other, dir / "good.kbp"));
    std::vector<uint8_t> bytes;
    QVERIFY(static_cast<bool>(ReadRegularFile(dir / "good.kbp", bytes)));
    bytes[14] = 101;  // 101 macros
    QVERIFY(static_cast<bool>(WriteFileSafely(dir / "bad.kbp", bytes)));

    const auto own = UserDataFolderForTest() / "$Profile0";
    std::vector<uint8_t> ownBefore;
    QVERIFY(static_cast<bool>(ReadRegularFile(own, ownBefore)));
    const uint64_t reports = h.keyboard().ReportsReceived();
    h.side().Restore(QString::fromStdString((dir / "bad.kbp").string()));
    QVERIFY(h.Idle());
    // One box, saying why: the file and what is wrong with it.
    QVERIFY(ProcessUntil([&] { return h.shown.size() == 1; }));
    QCOMPARE(h.shown, std::vector<std::string>{"MAIN_PROMPT_INPORT"});
    QVERIFY2(h.texts[0].contains("bad.kbp") && h.texts[0].contains("not a keyboard profile"),
             qPrintable(h.texts[0]));
    QVERIFY(h.window().statusText().isEmpty());
    QCOMPARE(h.keyboard().ReportsReceived(), reports);
    std::vector<uint8_t> ownAfter;
    QVERIFY(static_cast<bool>(ReadRegularFile(own, ownAfter)));
    QVERIFY(ownAfter == ownBefore);
    QCOMPARE(h.app.store().Record(2, KeyTableRow(0x1E)).type, uint16_t{KF_DEFAULT});

    // The good one goes to all three profiles, with progress shown.
    h.shown.clear();
    int most = 0;
    QTimer watch;
    connect(&watch, &QTimer::timeout,
            [&] { most = std::max(most, h.window().progress().permille()); });
    watch.start(1);
    h.keyboard().SetLatency(std::chrono::milliseconds(1));
    h.side().Restore(QString::fromStdString((dir / "good.kbp").string()));
    QVERIFY(h.Idle());
    QVERIFY(h.shown.empty());
    QVERIFY(most > 0);
    QVERIFY(!h.window().progress().isVisible());
    QVERIFY(h.KeyChangedOnKeyboard(2));
    QCOMPARE(h.app.store().Record(2, KeyTableRow(0x1E)).type, uint16_t{KF_KEY});
    QVERIFY(!h.side().applyEnabled());
    // Said in one line of the window, not in a box.
    QVERIFY2(h.window().statusText().startsWith("Restored from") &&
                 h.window().statusText().contains("good.kbp"),
             qPrintable(h.window().statusText()));

    // Backup writes the working configuration, and says where.
    h.side().Backup(QString::fromStdString((dir / "back.kbp").string()));
    QVERIFY(h.Idle());
    Configuration back;
    QCOMPARE(LoadConfiguration(dir / "back.kbp", back), 1);
    QCOMPARE(back.At(2, KeyTableRow(0x1E)).type, uint16_t{KF_KEY});
    QVERIFY(h.shown.empty());
    QCOMPARE(h.window().statusText(),
             QString("Backed up to %1").arg(QString::fromStdString((dir / "back.kbp").string())));
  }

  void profileManagerDeleteThenApplyWritesFewerRows() {
    Harness h;
    QVERIFY(h.ok);
    CKorvel_DlgProfile* dlg = h.app.profileDialog();
    const std::filesystem::path dir = home_.path().toStdString();
    // Replaces the file dialog: Add asks for a name to save to, Load for a file to open, and
    // `save` tells them apart.
    dlg->chooseFile = [&](bool save, const QString&) {
      return QString::fromStdString((dir / (save ? "new one.kbp" : "other.kbp")).string());
    };
    SettingsStore settings(SettingsStore::DefaultPath());
    auto rowCount = [&] { return settings.GetProfileString(kProfilesSection, "PROFILE00", ""); };
    bool opened = false;
    // The click below blocks while the dialog is open, so these steps are queued first and run
    // inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
      opened = dlg->isOpen() && dlg->list().rowCount() == 3 &&
               dlg->list().item(0, 0)->checkState() == Qt::Checked &&
               dlg->list().item(1, 1)->text() == "Profile 2" &&
               !dlg->Button(profile_ctl::kApply)->isEnabled();
      dlg->Add();
      dlg->Load();
      QVERIFY(dlg->Button(profile_ctl::kApply)->isEnabled());
      dlg->Button(profile_ctl::kApply)->click();
      // Apply leaves the dialog open, so its write is waited for here before the next steps. The
      // count is then 3 + 2 = 5 rows.
      QVERIFY(ProcessUntil([&] { return !h.side().busy(); }));
      QCOMPARE(rowCount(), std::string("5"));
      QVERIFY(!dlg->Button(profile_ctl::kApply)->isEnabled());
      // Delete the new file's row, make profile 2 the checked one, OK.
      dlg->list().selectRow(3);
      // Removes the row but not the file: its size is still checked at the end.
      dlg->Delete();
      dlg->list().item(0, 0)->setCheckState(Qt::Unchecked);
      dlg->list().item(1, 0)->setCheckState(Qt::Checked);
      dlg->Button(profile_ctl::kOk)->click();
    });
    h.Click(ctl::kProfileManager);  // modal: returns when the dialog closed
    // Set by the queued steps; without this check the test could not tell that the dialog had
    // never been seen in its first state.
    QVERIFY(opened);
    QVERIFY(!dlg->isOpen());
    QVERIFY(h.Idle());
    QCOMPARE(std::filesystem::file_size(dir / "new one.kbp"), std::uintmax_t{32832});
    // Five rows less the deleted one. The loaded file was fifth and moves up, so it is now found
    // under PROFILE04.
    QCOMPARE(rowCount(), std::string("4"));
    QCOMPARE(settings.GetProfileString(kProfilesSection, "PROFILE04", ""),
             (dir / "other.kbp").string());
    QCOMPARE(h.keyboard().Status()[kStatusActiveProfile], uint8_t{1});
    QCOMPARE(h.window().Button(ctl::kProfileManager)->text(), QString("Profile 2"));
    QVERIFY(h.window().Button(ctl::kProfile2)->other());
  }

  // A checked row below the on-board profiles (a profile file) cannot be made active: nothing is
  // sent for it, and the user is told why.
  void aCheckedFileRowSendsNothingAndSaysWhy() {
    Harness h;
    QVERIFY(h.ok);
    CKorvel_DlgProfile* dlg = h.app.profileDialog();
    const std::filesystem::path dir = home_.path().toStdString();
    dlg->chooseFile = [&](bool, const QString&) {
      return QString::fromStdString((dir / "other.kbp").string());
    };
    QTimer::singleShot(0, [&] {
      dlg->Load();
      dlg->list().item(3, 0)->setCheckState(Qt::Checked);
      // One checked row at a time.
      QCOMPARE(dlg->list().item(0, 0)->checkState(), Qt::Unchecked);
      h.log.Take();
      dlg->Button(profile_ctl::kOk)->click();
    });
    h.Click(ctl::kProfileManager);
    QVERIFY(h.Idle());
    QVERIFY(ProcessUntil([&] { return !h.shown.empty(); }));
    QCOMPARE(h.shown, std::vector<std::string>{"PROFILE_ROW_NOT_ON_BOARD"});
    QVERIFY2(h.texts[0].startsWith("Row 4 (other)"), qPrintable(h.texts[0]));
    const std::vector<int> sent = h.log.Take();
    QVERIFY(std::find(sent.begin(), sent.end(), int{cmd::kWriteStatus}) == sent.end());
    QCOMPARE(h.keyboard().Status()[kStatusActiveProfile], uint8_t{0});
  }

  void arrowKeysNeverChangeTheLightingMode() {
    Harness h;
    QVERIFY(h.ok);
    auto* modes = h.window().ControlAs<QComboBox>(ctl::kModeList);
    modes->clear();
    modes->addItems({"one", "two", "three"});
    // Starts on the middle entry, so that a step in either direction would show.
    modes->setCurrentIndex(1);
    modes->show();
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Left, Qt::Key_Right})
      QTest::keyClick(modes, key);
    QCOMPARE(modes->currentIndex(), 1);
    QTest::keyClick(modes, Qt::Key_End);  // other keys still reach it
    QCOMPARE(modes->currentIndex(), 2);
  }

  // A keyboard that could not be read when it attached: said, nothing written, and the next
  // click that would edit or apply reads it again before it goes on.
  void aKeyboardThatCouldNotBeReadIsReadAgainByAClick() {
    AppOptions options = Harness::Options();
    options.simEvent = SimEvent::kFailRead;
    Harness h(options);
    QVERIFY(h.ok);
    QCOMPARE(h.shown, std::vector<std::string>{"MAIN_KEYBOARD_NOT_READ"});
    h.CloseLightingPanel();  // a key click paints while it is open
    QVERIFY(h.app.session()->readFailed());
    // The keyboard holds an assignment the window could not show.
    KeyTable table = sim::SimDefaultKeyTable();
    const std::size_t a = 3 * static_cast<std::size_t>(KeyA().matrix);
    table[a + 2] = 0x05;  // A sends B
    h.keyboard().SetKeyTable(0, table);
    QVERIFY(!h.window().Button(KeyA().controlId)->other());

    // Still unreadable: a click on the key says so again and opens nothing.
    h.shown.clear();
    h.keyboard().FailNextRead(cmd::kReadMacroArea);
    h.Click(KeyA().controlId);
    QVERIFY(h.Idle());
    QCOMPARE(h.shown, std::vector<std::string>{"MAIN_KEYBOARD_NOT_READ"});
    QVERIFY(!h.app.composite() || !h.app.composite()->isOpen());

    // The next click reads it, writes nothing, shows what the keyboard holds and then opens
    // the key's dialog (closed here once it shows).
    h.shown.clear();
    h.log.Take();
    bool opened = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (Korvel_DlgComposite* dialog = h.app.composite(); dialog && dialog->isOpen()) {
        opened = true;
        dialog->CloseIfOpen();
      }
    });
    closer.start(10);
    h.Click(KeyA().controlId);
    QVERIFY(ProcessUntil([&] { return opened; }));
    QVERIFY(h.Idle());
    QVERIFY(h.shown.empty());
    QVERIFY(!h.app.session()->readFailed());
    for (int command : h.log.Take()) {
      QVERIFY(command == cmd::kReadKeyTable || command == cmd::kReadMacroArea);
    }
    QVERIFY(h.window().Button(KeyA().controlId)->other());
    QVERIFY(!h.side().applyEnabled());
  }

  // Macro memory with its total cut by one: the window says it, a G key bound to the lost
  // macro shows unassigned in a warning frame, and Apply asks before writing the smaller area.
  void damagedMacroMemoryIsSaidShownAndAskedAbout() {
    Harness h;
    QVERIFY(h.ok);
    h.CloseLightingPanel();  // its colour frames would take the warning's place
    QVERIFY(ReattachWithDamagedMacroMemory(h));
    QVERIFY(ProcessUntil([&] { return !h.shown.empty(); }));
    QVERIFY(h.Idle());
    QCOMPARE(h.shown, std::vector<std::string>{"MAIN_MACROS_DAMAGED"});
    skin::CPngButton* g = h.window().Button(1000);
    QVERIFY(!g->other());
    QVERIFY(g->borderMode());
    QVERIFY(g->accessibleName().contains("lost"));

    h.ChangeAKey();
    h.shown.clear();
    const uint64_t reports = h.keyboard().ReportsReceived();
    h.yes = false;
    h.Click(ctl::kApply);
    QVERIFY(h.Idle());
    QCOMPARE(h.shown, std::vector<std::string>{"MAIN_MACROS_DAMAGED_APPLY"});
    QCOMPARE(h.keyboard().ReportsReceived(), reports);
    QVERIFY(h.side().applyEnabled());

    h.yes = true;
    h.log.Take();
    h.Click(ctl::kApply);
    QVERIFY(h.Idle());
    QVERIFY(!h.side().applyEnabled());
    const std::vector<int> sent = h.log.Take();
    QCOMPARE(std::count(sent.begin(), sent.end(), int{cmd::kWriteKeyTable}), 3 * 7);
    QCOMPARE(int{h.keyboard().MacroArea()[4]}, 1);  // the macro count
    QVERIFY(!g->borderMode());
  }

  // The profile manager's OK applies pending changes first; an Apply declined over damaged
  // macro memory is no failure: nothing more is said, and the changes stay pending.
  void profileManagerOkWithApplyDeclinedOverDamagedMacros() {
    Harness h;
    QVERIFY(h.ok);
    QVERIFY(ReattachWithDamagedMacroMemory(h));
    QVERIFY(ProcessUntil([&] { return !h.shown.empty(); }));
    QVERIFY(h.Idle());
    h.ChangeAKey();
    h.shown.clear();
    h.app.prompter().showBox = [&](const Prompt& prompt, const QString&) {
      h.shown.push_back(prompt.key);
      return prompt.key == "PROFILE_SELECT_PROMPT";  // apply them, but keep the damaged area
    };
    const uint64_t reports = h.keyboard().ReportsReceived();
    CKorvel_DlgProfile* dlg = h.app.profileDialog();
    QTimer::singleShot(0, [&] { dlg->Button(profile_ctl::kOk)->click(); });
    h.Click(ctl::kProfileManager);
    QVERIFY(h.Idle());
    QCOMPARE(h.shown,
             (std::vector<std::string>{"PROFILE_SELECT_PROMPT", "MAIN_MACROS_DAMAGED_APPLY"}));
    QCOMPARE(h.keyboard().ReportsReceived(), reports);
    QVERIFY(h.side().applyEnabled());
  }

  // Settings and the light switch that cannot be saved: one message each, not one a write.
  void failedSavesAreSaidOnce() {
    Harness h;
    QVERIFY(h.ok);
    const auto settings = std::filesystem::path(qgetenv("XDG_CONFIG_HOME").toStdString()) /
                          "ARDENT KEYDECK" / "settings.ini";
    const auto wskb = UserDataFolderForTest() / "wskb.ini";
    std::filesystem::remove(settings);
    std::filesystem::remove(wskb);
    std::filesystem::create_directories(settings);
    std::filesystem::create_directories(wskb);
    h.window().ToggleFlip();
    h.window().ToggleFlip();
    h.app.lighting()->Show(true);
    h.app.lighting()->Show(false);
    QVERIFY(ProcessUntil([&] { return h.shown.size() >= 2; }));
    QCoreApplication::processEvents();
    QCOMPARE(h.shown,
             (std::vector<std::string>{"MAIN_SETTINGS_NOT_SAVED", "MAIN_LIGHT_SWITCH_NOT_SAVED"}));
    std::filesystem::remove(settings);
    std::filesystem::remove(wskb);
  }

  void onlyWebAddressesAreOpened() {
    Harness h;
    QVERIFY(h.ok);
    std::vector<QString> opened;
    h.side().openUrl = [&](const QUrl& url) {
      opened.push_back(url.toString());
      return true;
    };
    const QString link = h.side().LinkAddress();
    QVERIFY(link.startsWith("https://"));
    QCOMPARE(h.window().Button(ctl::kLink)->tooltipText(), link);
    h.Click(ctl::kLink);
    h.Click(ctl::kHelp);
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x.example/",
                                "https:///nohost", "http://ok.example/page"}) {
      h.side().OpenAddress(address);
    }
    QCOMPARE(opened.size(), std::size_t{3});
    QCOMPARE(opened[0], link);
    QVERIFY(opened[1].startsWith("file://") && opened[1].endsWith("Help/index.html"));
    QCOMPARE(opened[2], QString("http://ok.example/page"));
    QVERIFY(h.shown.empty());
    // Help says so when nothing on the desktop can show the page, naming the page; F1 is Help.
    h.side().openUrl = [](const QUrl&) { return false; };
    QTest::keyClick(&h.window(), Qt::Key_F1);
    QCOMPARE(h.shown, std::vector<std::string>{"MAIN_HELP_NO_VIEWER"});
    QVERIFY(h.texts[0].contains("Help/index.html"));
  }

 private:
  // The harness runs on the virtual keyboard, which keeps its user data apart.
  static std::filesystem::path UserDataFolderForTest() {
    return std::filesystem::path(qgetenv("XDG_DATA_HOME").toStdString()) /
           "ARDENT KEYDECK (virtual keyboard)";
  }
  QTemporaryDir home_;
};

// Supplies main with the application object that the widgets need. The .moc include is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SideControlsTest)
#include "side_controls_test.moc"
