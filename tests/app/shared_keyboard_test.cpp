// The window program and korvelctl on one keyboard (a virtual keyboard's state file, shared as
// a real keyboard is): the command waits for the window's flow and says so, and the window
// shows what the command changed without writing anything back.
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/korvel_app.h"
#include "config/profile_file.h"
#include "sim/virtual_keyboard.h"
#include "support/qt_home.h"
#include "support/qt_wait.h"

using namespace korvel;
using test::ProcessUntil;

class SharedKeyboardTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    test::UseTestHome(home_);
    state_ = (home_.path() + "/kb.state").toStdString();
    trace_ = (home_.path() + "/window.trace").toStdString();
  }

  void theWindowAndACommandTakeTurnsAndTheWindowShowsTheChange() {
    AppOptions options;
    options.simulate = true;
    options.simulateState = state_;
    options.trayAvailable = true;
    options.trace = trace_;
    CKorvelApp app(options);
    QVERIFY(app.Start());
    QVERIFY(Settled(app));
    QCOMPARE(app.state().activeProfile.load(), 0);

    // While a flow of the window runs, a command waits for it (not for the window's whole
    // run), says so after a moment, and then goes through.
    auto hold = std::make_unique<DeviceLink::FlowHold>(app.runtime()->link().HoldFlow());
    Ctl({"profile", "2"});
    QVERIFY(ProcessUntil([&] { return !Running() || Err().contains("waiting for"); }));
    QVERIFY2(Err().contains("korvelctl: waiting for the virtual keyboard's state file " +
                            QString::fromStdString(state_) + ", which another program is using"),
             qPrintable(Err()));
    hold.reset();
    QVERIFY(Finished());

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
    const qsizetype before = TraceLines().size();
    Ctl({"rate", "1"});
    QVERIFY(Finished());
    QVERIFY2(keyboard.LoadState(state_, &error), error.c_str());
    const int rate = keyboard.Lighting()[active * 42 + kReportRateByte];
    QVERIFY(rate != 3);  // a fresh keyboard's
    const int rateButtons[] = {ctl::kReport1, ctl::kReport2, ctl::kReport3, ctl::kReport4};
    QVERIFY(ProcessUntil([&] { return app.window()->Button(rateButtons[rate])->other(); }));
    // Read, and nothing written back (not even its per-key colours, which the keyboard cannot
    // report): another window program on a keyboard would take a write for a change and read
    // and write in turn, for ever.
    QVERIFY(Settled(app));
    const QStringList after = TraceLines().mid(before);
    QVERIFY(!after.filter(QRegularExpression("^> 04 .. .. 05 ")).isEmpty());
    const QRegularExpression write("^> 04 .. .. (04|06|08|0A|11) ");
    QVERIFY2(after.filter(write).isEmpty(), qPrintable(after.filter(write).join('\n')));

    ConfigStore other;
    CreateEmpty(other);
    KeyFunction toB;
    toB.type = KF_KEY;
    toB.value = 0x30;                    // B
    other.SetRecord(active, 0x1E, toB);  // A
    const std::filesystem::path file = home_.path().toStdString() + "/other.kbp";
    QVERIFY(Save(other, file));
    QCOMPARE(app.store().Record(active, 0x1E).type, uint16_t{KF_DEFAULT});
    Ctl({"restore", file.string()});
    QVERIFY(Finished());
    QVERIFY(ProcessUntil([&] { return app.store().Record(active, 0x1E).type == KF_KEY; }));
    QVERIFY(Settled(app));
    QVERIFY(!app.window()->Button(ctl::kApply)->isEnabled());
    app.Exit();
  }

 private:
  // Starts korvelctl on the state file, its stderr into a file (a plain fork and exec: the
  // child starts no thread before it is korvelctl).
  void Ctl(const std::vector<std::string>& args) {
    const std::string err = (home_.path() + "/ctl.err").toStdString();
    std::vector<std::string> all = {KORVELCTL, "--simulate=" + state_};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
      ::execv(KORVELCTL, argv.data());
      ::_exit(127);
    }
    status_ = -1;
  }
  QStringList TraceLines() const {
    QFile file(QString::fromStdString(trace_));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  QString Err() const {
    QFile file(home_.path() + "/ctl.err");
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
  }
  bool Running() {
    if (status_ != -1) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return false;
  }
  bool Finished() {
    const bool done = ProcessUntil([&] { return !Running(); });
    if (!done || status_ != 0) {
      qWarning("korvelctl: exit %d: %s", status_, qPrintable(Err()));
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
  std::string trace_;
  pid_t pid_ = -1;
  int status_ = -1;
};

QTEST_MAIN(SharedKeyboardTest)
#include "shared_keyboard_test.moc"
