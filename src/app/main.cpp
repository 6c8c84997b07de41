// korvel: the window program.
//
//   korvel [--simulate[=STATE]] [--trace=FILE] [--screenshot FILE] [/Start] [/Kill]
//          [--sim-event EVENT]
//
// The command line and the instance control come first, before any window system is touched:
// a second start hands its request to the running instance and ends (exit code 0), so
// `korvel /Kill` and `korvel --sim-event ...` work from a script without a display.
// Without a display the program cannot show its window; it says so (and --screenshot still
// works, on the offscreen platform). SIGINT, SIGTERM and SIGHUP end it through the exit
// sequence (CKorvelApp::Exit); the handler only writes a byte to a pipe that the event loop
// watches.
#include <QApplication>
#include <QPalette>
#include <QPixmapCache>
#include <QSocketNotifier>
#include <QStyleFactory>

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/instance_channel.h"
#include "app/korvel_app.h"
#include "platform/paths.h"

#ifndef KORVEL_VERSION
#define KORVEL_VERSION "0.0.0"
#endif

namespace {

using namespace std::chrono_literals;
using korvel::InstanceLock;
using korvel::InstanceRequest;
using korvel::RequestKind;

constexpr int kExitUsage = 2;
// How long a second start waits for the running instance to take its request (it may still
// be starting), and how long "/Kill" waits for it to end.
constexpr auto kRequestPatience = 5s;
constexpr auto kKillPatience = 5s;

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const int saved = errno;
  const char c = 1;
  [[maybe_unused]] const ssize_t n = write(signalPipe[1], &c, 1);
  errno = saved;
}

// This start is not the instance: sends the request the command line asks for ("KILL", a
// simulation event, or "OPEN") to the running one and says what happened; the process's exit
// code. "OPEN" carries the activation token the desktop gave this start, with which the
// running window may take the focus on Wayland.
int HandOver(InstanceLock& lock, const korvel::CommandLine& cl) {
  InstanceRequest request = korvel::OpenRequest(std::getenv("XDG_ACTIVATION_TOKEN"));
  if (cl.kill) {
    request = {RequestKind::kKill};
  } else if (cl.simEvent) {
    request = {RequestKind::kSimEvent, *cl.simEvent};
  }
  const korvel::SendResult sent = korvel::SendRequest(lock.socketPath(), request, kRequestPatience);
  if (!sent.answered) {
    std::fprintf(stderr, "korvel: Korvel is running, but %s. End it (korvel /Kill) or wait.\n",
                 sent.error.c_str());
    return 1;
  }
  if (sent.answer == korvel::kAnswerNoSimulation) {
    std::fprintf(stderr,
                 "korvel: the running Korvel uses the real keyboard; --sim-event only drives "
                 "the virtual keyboard of a Korvel started with --simulate.\n");
    return kExitUsage;
  }
  if (request.kind == RequestKind::kKill && !lock.WaitForRelease(kKillPatience)) {
    std::fprintf(stderr,
                 "korvel: the running Korvel did not end; an open dialog may be waiting for "
                 "you.\n");
    return 1;
  }
  return 0;
}

// Without a display the window is rendered on Qt's offscreen platform, which says at every
// start that it cannot raise a window or set its mask and, where XDG_RUNTIME_DIR is unset (a
// root shell, a container), which folder it takes instead: nothing a user can or needs to act
// on. Those lines are dropped; every other message goes through as before.
QtMessageHandler previousHandler = nullptr;

void OffscreenMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtCriticalMsg && type != QtFatalMsg &&
      (message.startsWith(QLatin1String("This plugin does not support")) ||
       message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))) {
    return;
  }
  previousHandler(type, context, message);
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

void DarkPalette(QApplication& app) {
  app.setStyle(QStyleFactory::create("Fusion"));
  QPalette p;
  const QColor window(28, 31, 37), base(21, 23, 28), text(223, 227, 234);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(38, 42, 50));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, QColor(47, 125, 255));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, QColor(28, 31, 37));
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, QColor(130, 138, 152));
  p.setColor(QPalette::Link, QColor(110, 168, 255));
  p.setColor(QPalette::LinkVisited, QColor(160, 140, 255));
  p.setColor(QPalette::Mid, QColor(60, 66, 78));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(110, 116, 128));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(110, 116, 128));
  app.setPalette(p);
}

}  // namespace

int main(int argc, char** argv) {
  const korvel::CommandLine cl =
      korvel::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  for (const std::string& note : cl.notes)
    std::fprintf(stderr, "korvel: %s\n", note.c_str());
  if (cl.help) {
    std::fputs(korvel::kKorvelUsage, stdout);
    return 0;
  }
  if (cl.version) {
    std::puts("korvel " KORVEL_VERSION);
    return 0;
  }
  if (!cl.error.empty()) {
    std::fprintf(stderr, "korvel: %s\n%s", cl.error.c_str(), korvel::kKorvelUsage);
    return kExitUsage;
  }

  korvel::AppOptions options;
  options.simulate = cl.simulate;
  options.simulateState = cl.simulateState;
  options.screenshot = QString::fromLocal8Bit(cl.screenshot.c_str());
  options.start = cl.start;
  options.trace = cl.trace;
  options.simEvent = cl.simEvent;

  // One instance per user. A screenshot run renders beside a running instance, apart from it.
  std::unique_ptr<InstanceLock> lock;
  if (cl.screenshot.empty()) {
    std::string why;
    const std::filesystem::path folder =
        korvel::PrivateRuntimeFolder(std::getenv("XDG_RUNTIME_DIR"), getuid(), &why);
    if (!folder.empty()) {
      lock = std::make_unique<InstanceLock>(folder);
      switch (lock->TryClaim(&why)) {
        case InstanceLock::Claim::kRunning:
          return HandOver(*lock, cl);
        case InstanceLock::Claim::kError:
          lock.reset();
          break;
        case InstanceLock::Claim::kPrimary:
          break;
      }
    }
    if (!lock)
      std::fprintf(stderr, "korvel: running without the one-instance check: %s\n", why.c_str());
  }
  // This start is the instance: "/Kill" found nothing to end and is ignored.
  if (cl.simEvent && !cl.simulate) {
    std::fprintf(stderr,
                 "korvel: --sim-event drives a virtual keyboard: no Korvel runs, so start one "
                 "with --simulate.\n");
    return kExitUsage;
  }

  if (const std::string problem = korvel::UserFoldersProblem(); !problem.empty()) {
    std::fprintf(stderr, "korvel: %s\n", problem.c_str());
    return 1;
  }
  // A plain --simulate is the virtual keyboard that korvelctl --simulate keeps: the window and
  // the commands take turns on it flow by flow, so each shows what the other did. Its folder
  // is made on first use, private like the other base folders.
  if (options.simulate && options.simulateState.empty()) {
    const std::filesystem::path state = korvel::DefaultVirtualKeyboardState();
    std::string why;
    if (!korvel::MakePrivateFolders(state.parent_path(), &why)) {
      std::fprintf(stderr, "korvel: the virtual keyboard's state file cannot be kept: %s\n",
                   why.c_str());
      return 1;
    }
    options.simulateState = state.string();
  }

  const bool hasDisplay = IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
  if (!IsSet("QT_QPA_PLATFORM") && !hasDisplay) {
    if (options.screenshot.isEmpty()) {
      std::fprintf(stderr,
                   "korvel: there is no display to show the window on (DISPLAY and "
                   "WAYLAND_DISPLAY are not set). Start it in a desktop session, or render "
                   "the window into a picture with --screenshot FILE.\n");
      return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    previousHandler = qInstallMessageHandler(OffscreenMessages);
  }

  QApplication::setApplicationName("korvel");
  QApplication::setApplicationVersion(KORVEL_VERSION);
  // The desktop entry's name: on Wayland the window's app id, by which the desktop finds the
  // entry's name and icon for the window; on X11 a hint beside the window class.
  QGuiApplication::setDesktopFileName("org.korvel.Korvel");
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication app(argc, argv);
  // Nothing goes into Qt's global pixmap cache (the style files its drawings there): each entry
  // starts a flush timer that wakes the program once more 10 to 30 s later, also when it waits
  // hidden in the tray. The skin keeps its own pictures.
  QPixmapCache::setCacheLimit(0);
  DarkPalette(app);

  korvel::CKorvelApp korvel(options);
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&korvel] {
      char c[16];
      while (read(signalPipe[0], c, sizeof c) > 0) {
      }
      korvel.Exit(korvel::ExitKind::kForced);
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
      sigaction(sig, &action, nullptr);
  }
  return korvel.Run(lock.get());
}
