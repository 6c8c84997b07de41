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
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <filesystem>

#include "app/kwin_focus_watcher.h"
#include "support/qt_wait.h"

using namespace korvel;
using test::ProcessUntil;

namespace {

enum class Paths { kPlasma6, kPlasma5, kPlasma5Taken };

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
    if (paths_ == Paths::kPlasma5Taken) {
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
    if (paths_ != Paths::kPlasma5Taken)
      bus_.registerObject(paths_ == Paths::kPlasma6 ? "/Scripting/Script3" : "/3", ours_.get(),
                          QDBusConnection::ExportScriptableSlots);
    return 3;
  }
  Q_SCRIPTABLE bool unloadScript(const QString& name) {
    QMutexLocker<QRecursiveMutex> lock(&mutex_);
    log_ << "unload " + name;
    if (scriptPath_.isEmpty()) return false;
    if (paths_ != Paths::kPlasma5Taken)
      bus_.unregisterObject(paths_ == Paths::kPlasma6 ? "/Scripting/Script3" : "/3");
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
    RunOurs();
  }

 private:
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

}  // namespace

class KWinFocusWatcherTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty()) QSKIP("dbus-daemon is not installed: no session bus of the test's own");
    QVERIFY(runtime_.isValid());
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
    bus_.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    QVERIFY(bus_.waitForReadyRead(10000));
    address_ = QString::fromUtf8(bus_.readLine()).trimmed();
    QVERIFY(!address_.isEmpty());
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
    FakeKWin kwin(address_, paths, listAsStrings);
    QThread thread;
    kwin.moveToThread(&thread);
    thread.start();
    const auto ended = qScopeGuard([&] {
      QDBusConnection::disconnectFromBus("korvel");
      QDBusConnection::disconnectFromBus("other");
      thread.quit();
      thread.wait();
    });
    bool served = false;
    QMetaObject::invokeMethod(
        &kwin, [&] { served = kwin.Serve(); }, Qt::BlockingQueuedConnection);
    QVERIFY(served);
    {
      QDBusConnection korvel = QDBusConnection::connectToBus(address_, "korvel");
      QDBusConnection other = QDBusConnection::connectToBus(address_, "other");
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
      const QDBusPendingCall sent = other.asyncCall(forged);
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

 private:
  QTemporaryDir runtime_;
  QProcess bus_;
  QString address_;
};

QTEST_GUILESS_MAIN(KWinFocusWatcherTest)
#include "kwin_focus_watcher_test.moc"
