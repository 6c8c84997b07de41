// The window program and korvelctl on one keyboard (a virtual keyboard's state file, shared as
// a real keyboard is): the command waits for the window's flow and says so, and the window
// shows what the command changed.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/korvel_app.h"
#include "config/profile_file.h"
#include "sim/virtual_keyboard.h"
#include "support/qt_wait.h"

using namespace korvel;
using test::ProcessUntil;

class SharedKeyboardTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    qputenv("XDG_CONFIG_HOME", (home_.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home_.path() + "/data").toLocal8Bit());
    qputenv("LANGUAGE", "en");
    state_ = (home_.path() + "/kb.state").toStdString();
  }

  void theWindowAndACommandTakeTurnsAndTheWindowShowsTheChange() {
    AppOptions options;
    options.simulate = true;
    options.simulateState = state_;
    options.trayAvailable = true;
    CKorvelApp app(options);
    QVERIFY(app.Start());
    QVERIFY(Settled(app));
    QCOMPARE(app.state().activeProfile.load(), 0);

    // While a flow of the window runs, a command waits for it (not for the window's whole
    // run), says so after a moment, and then goes through.
    auto hold = std::make_unique<DeviceLink::FlowHold>(app.runtime()->link().HoldFlow());
    QProcess ctl;
    Ctl(ctl, {"profile", "2"});
    QVERIFY(ProcessUntil(
        [&] { return ctl.state() == QProcess::NotRunning || err_.contains("waiting for"); }));
    QVERIFY2(err_.contains("korvelctl: waiting for the virtual keyboard's state file " +
                           QString::fromStdString(state_) + ", which another program is using"),
             qPrintable(err_));
    hold.reset();
    QVERIFY(Finished(ctl));

    // The window shows the keyboard as the command left it.
    QVERIFY(ProcessUntil([&] { return app.state().activeProfile.load() != 0; }));
    QVERIFY(Settled(app));
    sim::VirtualKeyboard keyboard;
    std::string error;
    QVERIFY2(keyboard.LoadState(state_, &error), error.c_str());
    const int active = keyboard.Status()[kStatusActiveProfile];
    QCOMPARE(app.state().activeProfile.load(), active);
    const int profileButtons[] = {ctl::kProfile1, ctl::kProfile2, ctl::kProfile3};
    QVERIFY(ProcessUntil([&] { return app.window()->Button(profileButtons[active])->other(); }));

    // The report rate and the keys, written by commands while the window waits in the tray.
    Ctl(ctl, {"rate", "1"});
    QVERIFY(Finished(ctl));
    QVERIFY2(keyboard.LoadState(state_, &error), error.c_str());
    const int rate = keyboard.Lighting()[active * 42 + kReportRateByte];
    QVERIFY(rate != 3);  // a fresh keyboard's
    const int rateButtons[] = {ctl::kReport1, ctl::kReport2, ctl::kReport3, ctl::kReport4};
    QVERIFY(ProcessUntil([&] { return app.window()->Button(rateButtons[rate])->other(); }));

    ConfigStore other;
    CreateEmpty(other);
    KeyFunction toB;
    toB.type = KF_KEY;
    toB.value = 0x30;                    // B
    other.SetRecord(active, 0x1E, toB);  // A
    const std::filesystem::path file = home_.path().toStdString() + "/other.kbp";
    QVERIFY(Save(other, file));
    QCOMPARE(app.store().Record(active, 0x1E).type, uint16_t{KF_DEFAULT});
    Ctl(ctl, {"restore", QString::fromStdString(file.string())});
    QVERIFY(Finished(ctl));
    QVERIFY(ProcessUntil([&] { return app.store().Record(active, 0x1E).type == KF_KEY; }));
    QVERIFY(Settled(app));
    QVERIFY(!app.window()->Button(ctl::kApply)->isEnabled());
    app.Exit();
  }

 private:
  void Ctl(QProcess& process, const QStringList& args) {
    err_.clear();
    QObject::disconnect(&process, nullptr, this, nullptr);
    connect(&process, &QProcess::readyReadStandardError, this,
            [this, &process] { err_ += QString::fromLocal8Bit(process.readAllStandardError()); });
    process.start(KORVELCTL, QStringList{"--simulate=" + QString::fromStdString(state_)} + args);
  }
  bool Finished(QProcess& process) {
    const bool done = ProcessUntil([&] { return process.state() == QProcess::NotRunning; });
    if (!done || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
      qWarning("korvelctl: exit %d: %s", process.exitCode(), qPrintable(err_));
      return false;
    }
    return true;
  }
  static bool Settled(CKorvelApp& app) {
    return ProcessUntil([&] {
      return app.state().deviceCount.load() == 1 && !app.sideControls()->busy() &&
             !app.worker().busy() && !app.lighting()->loading();
    });
  }

  QTemporaryDir home_;
  std::string state_;
  QString err_;
};

QTEST_MAIN(SharedKeyboardTest)
#include "shared_keyboard_test.moc"
