#include "app/kwin_focus_watcher.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file_io.h"

namespace korvel {

namespace {

// How long a start waits for KWin's answers (it answers at once when it is there).
constexpr int kKWinTimeoutMs = 2000;
// The script reports as soon as it runs, within milliseconds. Nothing from it by then means
// the run went to another script's object: Plasma 5 numbers a loaded script by how many are
// loaded, so after an unload a new one gets the number, and the object path, of one still
// there. start() then runs every loaded script that is not running yet, ours among them.
constexpr int kRunCheckMs = 1000;

constexpr const char* kScript =
    R"js(// Korvel: tells Korvel which application is in front (Korvel loads and unloads this script).
(function () {
  var service = "@SERVICE@";
  var path = "/org/korvel/FocusFollow", iface = "org.korvel.FocusFollow";
  // Plasma 6 gives the class as a string, Plasma 5 may give bytes.
  function text(v) {
    if (v === undefined || v === null) return "";
    if (typeof v === "string") return v.substring(0, 4096);
    try {
      if (v instanceof ArrayBuffer) {
        var b = new Uint8Array(v), s = "";
        for (var i = 0; i < b.length && i < 4096; ++i) s += String.fromCharCode(b[i]);
        return s;
      }
    } catch (e) {}
    return String(v).substring(0, 4096);
  }
  function report(w) {
    if (!w) return;
    // The pid as text: how KWin passes a script's number on (32-bit, double) is its own.
    callDBus(service, path, iface, "Activated", text(w.resourceClass), String(Number(w.pid) || 0));
  }
  function windows() {
    var list = workspace.windowList ? workspace.windowList() : workspace.clientList();
    var names = [];
    for (var i = 0; i < list.length; ++i) names.push(text(list[i].resourceClass));
    callDBus(service, path, iface, "Windows", names);
  }
  (workspace.windowActivated || workspace.clientActivated).connect(report);
  (workspace.windowAdded || workspace.clientAdded).connect(windows);
  (workspace.windowRemoved || workspace.clientRemoved).connect(windows);
  windows();
  report(workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient);
})();
)js";

// A unique bus name: ':' then digits and dots. Anything else is never put into the script.
bool IsUniqueName(const QString& name) {
  if (name.size() < 2 || name.front() != u':') return false;
  for (qsizetype i = 1; i < name.size(); ++i) {
    const QChar c = name[i];
    if (!(c.isDigit() || c == u'.')) return false;
  }
  return true;
}

class KWinWatcher;

// The object KWin's script calls (its slots are the D-Bus interface). KWin hands a script's
// array of strings on as variants (av); a list of strings (as) is taken the same.
class Receiver : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.korvel.FocusFollow")

 public:
  explicit Receiver(KWinWatcher& watcher) : watcher_(watcher) {}

 public slots:
  Q_SCRIPTABLE void Activated(const QString& resourceClass, const QString& pid);
  Q_SCRIPTABLE void Windows(const QVariantList& classes);
  Q_SCRIPTABLE void Windows(const QStringList& classes);

 private:
  bool FromKWin() const;
  KWinWatcher& watcher_;
};

class KWinWatcher final : public FocusWatcher {
 public:
  explicit KWinWatcher(QDBusConnection bus) : bus_(std::move(bus)) {}
  ~KWinWatcher() override {
    Stop();
    *alive_ = false;
  }

  bool Start(Listener& listener, std::string* why) override {
    Stop();
    if (!bus_.isConnected()) {
      *why = "there is no D-Bus session bus to reach KWin";
      return false;
    }
    const QDBusReply<QString> owner = bus_.interface()->serviceOwner(kKWinService);
    if (!owner.isValid() || owner.value().isEmpty()) {
      *why = "KWin is not on the session bus";
      return false;
    }
    kwinOwner_ = owner.value();
    const QString self = bus_.baseService();
    if (!IsUniqueName(self)) {
      *why = "the session bus gave no usable name";
      return false;
    }
    receiver_ = std::make_unique<Receiver>(*this);
    if (!bus_.registerObject(kFollowPath, receiver_.get(),
                             QDBusConnection::ExportScriptableSlots)) {
      *why = "cannot offer KWin the object to report to";
      receiver_.reset();
      return false;
    }
    if (!WriteScript(self.toStdString(), why) || !LoadScript(why)) {
      Stop();
      return false;
    }
    watcher_ = std::make_unique<QDBusServiceWatcher>(
        kKWinService, bus_,
        QDBusServiceWatcher::WatchForUnregistration | QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, watcher_.get(),
                     [this](const QString&, const QString&, const QString&) {
                       Lost("KWin left the session bus");
                     });
    listener_ = &listener;
    QTimer::singleShot(kRunCheckMs, receiver_.get(), [this] {
      if (heard_) return;
      QDBusMessage start = QDBusMessage::createMethodCall(kKWinService, "/Scripting",
                                                          "org.kde.kwin.Scripting", "start");
      bus_.call(start, QDBus::NoBlock);
    });
    return true;
  }

  void Stop() override {
    listener_ = nullptr;
    heard_ = listed_ = waited_ = false;
    windows_.clear();
    if (waitingForList_) waitingForList_->quit();
    // Stop may run inside the service watcher's own signal (KWin went): it goes afterwards.
    if (watcher_) watcher_.release()->deleteLater();
    if (loaded_) {
      // Nobody waits for the answer: KWin may be gone already.
      QDBusMessage unload = QDBusMessage::createMethodCall(
          kKWinService, "/Scripting", "org.kde.kwin.Scripting", "unloadScript");
      unload << QString(kKWinScriptName);
      bus_.call(unload, QDBus::NoBlock);
      loaded_ = false;
    }
    if (receiver_) {
      bus_.unregisterObject(kFollowPath);
      receiver_.reset();
    }
    if (!scriptPath_.empty()) {
      std::error_code ec;
      std::filesystem::remove(scriptPath_, ec);
      scriptPath_.clear();
    }
  }

  // The script sends the list when it starts: a watcher started just now (the profile
  // manager asking while nothing is followed) waits for it, once, a bounded time, taking no
  // input. What runs meanwhile may stop and delete this watcher (KWin going, the rules
  // turned off by hand): then there is no list.
  std::vector<std::string> OpenApplications() const override {
    if (receiver_ && !listed_ && !waited_) {
      waited_ = true;
      const std::shared_ptr<bool> alive = alive_;
      QEventLoop wait;
      waitingForList_ = &wait;
      QTimer::singleShot(kKWinTimeoutMs, &wait, &QEventLoop::quit);
      wait.exec(QEventLoop::ExcludeUserInputEvents);
      if (!*alive) return {};
      waitingForList_ = nullptr;
    }
    return windows_;
  }

  // From the receiver, for calls from KWin only.
  const QString& kwinOwner() const { return kwinOwner_; }
  void Activated(const QString& resourceClass, const QString& pid) {
    heard_ = true;
    bool number = false;
    const long id = pid.left(20).toLong(&number);
    if (listener_)
      listener_->OnFront(
          {resourceClass.left(kMaxReportedName).toStdString(), number && id > 0 ? id : 0});
  }
  void Windows(const QStringList& classes) {
    heard_ = true;
    listed_ = true;
    std::vector<std::string> names;
    for (const QString& c : classes.mid(0, 4096))
      names.push_back(c.left(kMaxReportedName).toStdString());
    windows_ = DistinctApplications(std::move(names));
    if (waitingForList_) waitingForList_->quit();
  }

 private:
  void Lost(const char* why) {
    Listener* listener = listener_;
    listener_ = nullptr;
    loaded_ = false;  // nothing left to unload
    if (listener) listener->OnLost(why);
  }

  bool WriteScript(const std::string& service, std::string* why) {
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) runtime = QDir::tempPath();
    const std::filesystem::path folder = std::filesystem::path(runtime.toStdString()) / "korvel";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    struct stat st {};
    // Only a folder of our own, for us alone: KWin runs what is in the file.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        ::chmod(folder.c_str(), 0700) != 0) {
      *why = "no private folder for the KWin script (" + folder.string() + ")";
      return false;
    }
    const std::string text = KWinScript(service);
    scriptPath_ = folder / "kwin-follow.js";
    const FileResult written = WriteFileSafely(
        scriptPath_, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    if (!written) {
      *why = WriteFailureText(scriptPath_, written);
      scriptPath_.clear();
      return false;
    }
    return true;
  }

  bool LoadScript(std::string* why) {
    QDBusInterface scripting(kKWinService, "/Scripting", "org.kde.kwin.Scripting", bus_);
    scripting.setTimeout(kKWinTimeoutMs);
    // One left over from a run that did not end well would keep the name.
    scripting.call("unloadScript", QString(kKWinScriptName));
    const QDBusReply<int> id = scripting.call(
        "loadScript", QString::fromStdString(scriptPath_.string()), QString(kKWinScriptName));
    if (!id.isValid() || id.value() < 0) {
      *why = "KWin did not load the script" +
             (id.isValid() ? std::string() : ": " + id.error().message().toStdString());
      return false;
    }
    loaded_ = true;
    // Plasma 6 puts the script at /Scripting/Script<id>, Plasma 5 (5.27 too) at /<id>;
    // start() runs whatever is loaded and not running yet.
    for (const QString& path : {QStringLiteral("/Scripting/Script%1").arg(id.value()),
                                QStringLiteral("/%1").arg(id.value())}) {
      QDBusMessage run =
          QDBusMessage::createMethodCall(kKWinService, path, "org.kde.kwin.Script", "run");
      if (bus_.call(run, QDBus::Block, kKWinTimeoutMs).type() == QDBusMessage::ReplyMessage)
        return true;
    }
    const QDBusMessage started = scripting.call("start");
    if (started.type() == QDBusMessage::ReplyMessage) return true;
    *why = "KWin did not run the script";
    return false;
  }

  QDBusConnection bus_;
  QString kwinOwner_;
  std::unique_ptr<Receiver> receiver_;
  std::unique_ptr<QDBusServiceWatcher> watcher_;
  std::filesystem::path scriptPath_;
  bool loaded_ = false;
  bool heard_ = false;   // the script has called since it was loaded
  bool listed_ = false;  // and sent the list of windows
  std::vector<std::string> windows_;
  mutable bool waited_ = false;  // for the first list, since Start
  mutable QEventLoop* waitingForList_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Listener* listener_ = nullptr;
};

bool Receiver::FromKWin() const {
  return calledFromDBus() && message().service() == watcher_.kwinOwner();
}

void Receiver::Activated(const QString& resourceClass, const QString& pid) {
  if (FromKWin()) watcher_.Activated(resourceClass, pid);
}

void Receiver::Windows(const QVariantList& classes) {
  if (!FromKWin()) return;
  QStringList names;
  for (const QVariant& c : classes.mid(0, 4096)) {
    // Each element arrives as the variant itself or still wrapped in its D-Bus variant.
    const QVariant value =
        c.metaType() == QMetaType::fromType<QDBusVariant>() ? c.value<QDBusVariant>().variant() : c;
    if (value.metaType() == QMetaType::fromType<QString>()) names.push_back(value.toString());
  }
  watcher_.Windows(names);
}

void Receiver::Windows(const QStringList& classes) {
  if (FromKWin()) watcher_.Windows(classes);
}

}  // namespace

std::string KWinScript(const std::string& service) {
  std::string text = kScript;
  const std::string marker = "@SERVICE@";
  text.replace(text.find(marker), marker.size(), service);
  return text;
}

std::unique_ptr<FocusWatcher> MakeKWinWatcher() {
  return MakeKWinWatcher(QDBusConnection::sessionBus());
}

std::unique_ptr<FocusWatcher> MakeKWinWatcher(const QDBusConnection& bus) {
  return std::make_unique<KWinWatcher>(bus);
}

}  // namespace korvel

#include "kwin_focus_watcher.moc"
