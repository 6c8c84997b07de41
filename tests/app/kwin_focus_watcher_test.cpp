// The KWin watcher against a KWin the test plays on a session bus of its own: the script it
// has KWin load names korvel's bus name, it is run where Plasma 6 and Plasma 5 put it (and
// through start() when Plasma 5 gave its object path to another script), the reports arrive
// as KWin sends them (the class list as variants, the pid as text), a fresh watcher waits for
// the first list, calls from others than KWin are ignored, and Stop unloads the script.
//
// The fake KWin answers on a thread of its own: the watcher's calls block until answered.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QProcess>
#include <QRecursiveMutex>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <filesystem>

#include "app/kwin_focus_watcher.h"
#include "support/qt_wait.h"

using namespace korvel;
using test::ProcessUntil;

namespace {

// kNeverRuns: a KWin that loads the script and runs it nowhere, not even on start().
enum class Paths { kPlasma6, kPlasma5, kPlasma5Taken, kNeverRuns };

class FakeKWin;

// One loaded script's D-Bus object (org.kde.kwin.Script).
class FakeScript : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Script")

 public:
  FakeScript(FakeKWin* kwin) : kwin_(kwin) {}

 public slots:
  Q_SCRIPTABLE void run();
  Q_SCRIPTABLE void stop() {}

 private:
  FakeKWin* kwin_;  // null: another program's script, which runs already
};

// org.kde.kwin.Scripting at /Scripting, owning org.kde.KWin. Running korvel's script means
// reading the service it names and calling it back as the script would.
class FakeKWin : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")

 public:
  FakeKWin(const QString& address, Paths paths, bool listAsStrings)
      : bus_(QDBusConnection::connectToBus(address, "fake-kwin")),
        paths_(paths),
        listAsStrings_(listAsStrings) {}
  ~FakeKWin() override { QDBusConnection::disconnectFromBus("fake-kwin"); }

  // In the fake's thread.
  bool Serve() {
    if (Taken()) {
      other_ = std::make_unique<FakeScript>(nullptr);
      bus_.registerObject("/3", other_.get(), QDBusConnection::ExportScriptableSlots);
    }
    return bus_.registerObject("/Scripting", this, QDBusConnection::ExportScriptableSlots) &&
           bus_.registerService("org.kde.KWin");
  }
  void Report(const QString& resourceClass, const QString& pid) {
    QMutexLocker<QRecursiveMutex> lock(&mutex_);
    Call("Activated", {resourceClass, pid});
  }
  void RunOurs() {
    QMutexLocker<QRecursiveMutex> lock(&mutex_);
    if (running_ || scriptPath_.isEmpty()) return;
    running_ = true;
    QFile file(scriptPath_);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QRegularExpression named(R"re(var service = "(:[0-9.]+)";)re");
    service_ = named.match(QString::fromUtf8(file.readAll())).captured(1);
    const QStringList names = {"GameOne", "Editor", "GameOne"};
    if (listAsStrings_) {
      Call("Windows", {names});
    } else {
      QVariantList variants;
      for (const QString& n : names)
        variants.push_back(n);
      Call("Windows", {QVariant(variants)});
    }
    Call("Activated", {QString("GameOne"), QString("7")});
  }
  QString service() const {
    QMutexLocker<QRecursiveMutex> lock(&mutex_);
    return service_;
  }
  QStringList log() const {
    QMutexLocker<QRecursiveMutex> lock(&mutex_);
    return log_;
  }

 public slots:
  Q_SCRIPTABLE int loadScript(const QString& path, const QString& name) {
    QMutexLocker<QRecursiveMutex> lock(&mutex_);
    log_ << "load " + name;
    if (!scriptPath_.isEmpty()) return -1;
    scriptPath_ = path;
    ours_ = std::make_unique<FakeScript>(this);
    // Plasma 5 registers at a path another script holds: the registration fails unseen.
    if (!Taken())
      bus_.registerObject(paths_ == Paths::kPlasma6 ? "/Scripting/Script3" : "/3", ours_.get(),
                          QDBusConnection::ExportScriptableSlots);
    return 3;
  }
  Q_SCRIPTABLE bool unloadScript(const QString& name) {
    QMutexLocker<QRecursiveMutex> lock(&mutex_);
    log_ << "unload " + name;
    if (scriptPath_.isEmpty()) return false;
    if (!Taken()) bus_.unregisterObject(paths_ == Paths::kPlasma6 ? "/Scripting/Script3" : "/3");
    ours_.reset();
    scriptPath_.clear();
    running_ = false;
    return true;
  }
  Q_SCRIPTABLE void start() {
    {
      QMutexLocker<QRecursiveMutex> lock(&mutex_);
      log_ << "start";
    }
    if (paths_ != Paths::kNeverRuns) RunOurs();
  }

 private:
  bool Taken() const { return paths_ == Paths::kPlasma5Taken || paths_ == Paths::kNeverRuns; }
  void Call(const char* method, const QVariantList& args) {
    if (service_.isEmpty()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service_, kFollowPath, kFollowInterface, method);
    call.setArguments(args);
    bus_.call(call, QDBus::NoBlock);
  }

  QDBusConnection bus_;
  const Paths paths_;
  const bool listAsStrings_;
  mutable QRecursiveMutex mutex_;
  QString scriptPath_, service_;
  bool running_ = false;
  std::unique_ptr<FakeScript> ours_, other_;
  QStringList log_;
};

void FakeScript::run() {
  if (kwin_) kwin_->RunOurs();
}

struct Recorder : FocusWatcher::Listener {
  std::vector<FrontWindow> fronts;
  void OnFront(const FrontWindow& w) override { fronts.push_back(w); }
  void OnLost(const std::string&) override {}
};

// The fake KWin serving on its thread, korvel's connection and another program's.
struct OnBus {
  OnBus(const QString& address, Paths paths, bool listAsStrings = false)
      : kwin(address, paths, listAsStrings) {
    kwin.moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(
        &kwin, [&] { served = kwin.Serve(); }, Qt::BlockingQueuedConnection);
    korvel = QDBusConnection::connectToBus(address, "korvel");
    other = QDBusConnection::connectToBus(address, "other");
  }
  ~OnBus() {
    QDBusConnection::disconnectFromBus("korvel");
    QDBusConnection::disconnectFromBus("other");
    thread.quit();
    thread.wait();
  }
  FakeKWin kwin;
  QThread thread;
  bool served = false;
  QDBusConnection korvel{QString()}, other{QString()};
};

}  // namespace

class KWinFocusWatcherTest : public QObject {
  Q_OBJECT

 public:
  // The bus daemon is started here, before the test runner starts its threads: a fork in a
  // process with threads breaks ThreadSanitizer's later thread starts.
  KWinFocusWatcherTest() {
    daemon_ = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon_.isEmpty() || !runtime_.isValid()) return;
    bus_.start(daemon_, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    if (bus_.waitForReadyRead(10000)) address_ = QString::fromUtf8(bus_.readLine()).trimmed();
  }

 private slots:
  void initTestCase() {
    if (daemon_.isEmpty()) QSKIP("dbus-daemon is not installed: no session bus of the test's own");
    QVERIFY(runtime_.isValid());
    QVERIFY2(!address_.isEmpty(), qPrintable(bus_.readAllStandardError()));
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
  }
  void cleanupTestCase() {
    if (bus_.state() != QProcess::NotRunning) {
      bus_.terminate();
      bus_.waitForFinished(5000);
    }
  }

  void followsWhereverKWinRunsTheScript_data() {
    QTest::addColumn<Paths>("paths");
    QTest::addColumn<bool>("listAsStrings");
    QTest::newRow("Plasma 6: /Scripting/Script<id>") << Paths::kPlasma6 << false;
    QTest::newRow("Plasma 5: /<id>") << Paths::kPlasma5 << false;
    QTest::newRow("Plasma 5: /<id> another script's, start()") << Paths::kPlasma5Taken << false;
    QTest::newRow("the list as strings (as)") << Paths::kPlasma6 << true;
  }
  void followsWhereverKWinRunsTheScript() {
    QFETCH(Paths, paths);
    QFETCH(bool, listAsStrings);
    OnBus on(address_, paths, listAsStrings);
    QVERIFY(on.served);
    FakeKWin& kwin = on.kwin;
    const QDBusConnection& korvel = on.korvel;
    {
      std::unique_ptr<FocusWatcher> watcher = MakeKWinWatcher(korvel);
      Recorder recorder;
      std::string why;
      QVERIFY2(watcher->Start(recorder, &why), why.c_str());
      // Asked at once, as the profile manager does: the list the script sends when it runs.
      QCOMPARE(watcher->OpenApplications(), (std::vector<std::string>{"Editor", "GameOne"}));
      QCOMPARE(kwin.service(), korvel.baseService());
      QVERIFY(ProcessUntil([&] { return !recorder.fronts.empty(); }));
      QCOMPARE(recorder.fronts[0].app, std::string("GameOne"));
      QCOMPARE(recorder.fronts[0].pid, 7L);
      QCOMPARE(kwin.log().contains("start"), paths == Paths::kPlasma5Taken);

      // Another program calling korvel's object is not KWin: its report goes nowhere. KWin's
      // next one, sent after it, arrives alone.
      QDBusMessage forged = QDBusMessage::createMethodCall(korvel.baseService(), kFollowPath,
                                                           kFollowInterface, "Activated");
      forged << QString("Forged") << QString("1");
      const QDBusPendingCall sent = on.other.asyncCall(forged);
      QVERIFY(ProcessUntil([&] { return sent.isFinished(); }));
      QVERIFY(!sent.isError());
      QMetaObject::invokeMethod(&kwin, [&] { kwin.Report("Editor", "not a pid"); });
      QVERIFY(ProcessUntil([&] { return recorder.fronts.size() >= 2; }));
      QCOMPARE(recorder.fronts.size(), std::size_t{2});
      QCOMPARE(recorder.fronts[1].app, std::string("Editor"));
      QCOMPARE(recorder.fronts[1].pid, 0L);

      const std::filesystem::path script = runtime_.filePath("korvel/kwin-follow.js").toStdString();
      QVERIFY(std::filesystem::exists(script));
      watcher->Stop();
      QVERIFY(!std::filesystem::exists(script));
      QVERIFY(ProcessUntil([&] { return kwin.log().endsWith("unload korvel-follow"); }));
    }
  }

  // While the watcher waits for a list that does not come, what runs meanwhile may end it (the
  // rules turned off by hand, KWin going): the wait ends there and touches nothing of it.
  void aWatcherEndedWhileWaitingForTheListIsLeftAlone() {
    OnBus on(address_, Paths::kNeverRuns);
    QVERIFY(on.served);
    std::unique_ptr<FocusWatcher> watcher = MakeKWinWatcher(on.korvel);
    Recorder recorder;
    std::string why;
    QVERIFY2(watcher->Start(recorder, &why), why.c_str());
    QTimer::singleShot(100, [&] { watcher.reset(); });
    QVERIFY(watcher->OpenApplications().empty());
    QVERIFY(!watcher);
  }

 private:
  QTemporaryDir runtime_;
  QString daemon_;
  QProcess bus_;
  QString address_;
};

QTEST_GUILESS_MAIN(KWinFocusWatcherTest)
#include "kwin_focus_watcher_test.moc"
