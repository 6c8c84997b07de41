// korvel: the window program.
//
//   korvel [--simulate[=STATE]] [--trace=FILE] [--screenshot FILE] [/Start]
//
// Without a display it cannot show its window; it says so (and --screenshot still works, on
// the offscreen platform). SIGINT and SIGTERM end it the way the tray's Exit does, so the
// virtual keyboard's state file is saved.
#include <QApplication>
#include <QPalette>
#include <QSocketNotifier>
#include <QStyleFactory>

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/korvel_app.h"
#include "platform/paths.h"

#ifndef KORVEL_VERSION
#define KORVEL_VERSION "0.0.0"
#endif

namespace {

constexpr int kExitUsage = 2;

const char* kUsage =
    "usage: korvel [--simulate[=STATE]] [--trace=FILE] [--screenshot FILE] [/Start]\n"
    "\n"
    "Configures the ARDENT KEYDECK keyboard. Korvel waits in the notification area and opens\n"
    "its window when the keyboard is plugged in.\n"
    "\n"
    "  --simulate[=STATE]  use the virtual keyboard instead of hardware; with =STATE its\n"
    "                      memory is loaded from STATE when it exists and saved back at exit\n"
    "  --trace=FILE        append every report exchanged with the keyboard to FILE, one\n"
    "                      line each (\"> \" sent, \"< \" received, hex bytes), as korvelctl\n"
    "                      --trace does\n"
    "  --screenshot FILE   render the main window, once loaded, into the PNG file FILE and\n"
    "                      exit (needs no display)\n"
    "  /Start              stay in the notification area when the keyboard is found\n"
    "  --help, --version\n";

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = write(signalPipe[1], &c, 1);
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

bool IEquals(const char* a, const char* b) {
  return strcasecmp(a, b) == 0;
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
  p.setColor(QPalette::Mid, QColor(60, 66, 78));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(110, 116, 128));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(110, 116, 128));
  app.setPalette(p);
}

}  // namespace

int main(int argc, char** argv) {
  korvel::AppOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts("korvel " KORVEL_VERSION);
      return 0;
    }
    if (arg == "--simulate") {
      options.simulate = true;
    } else if (arg.rfind("--simulate=", 0) == 0) {
      options.simulate = true;
      options.simulateState = arg.substr(std::strlen("--simulate="));
      if (options.simulateState.empty()) {
        std::fprintf(stderr, "korvel: --simulate= needs a state file name\n%s", kUsage);
        return kExitUsage;
      }
    } else if (arg == "--screenshot" || arg.rfind("--screenshot=", 0) == 0) {
      std::string file = arg == "--screenshot" ? (i + 1 < argc ? argv[++i] : "")
                                               : arg.substr(std::strlen("--screenshot="));
      if (file.empty()) {
        std::fprintf(stderr, "korvel: --screenshot needs a file name\n%s", kUsage);
        return kExitUsage;
      }
      options.screenshot = QString::fromLocal8Bit(file.c_str());
    } else if (arg == "--trace" || arg.rfind("--trace=", 0) == 0) {
      options.trace =
          arg == "--trace" ? (i + 1 < argc ? argv[++i] : "") : arg.substr(std::strlen("--trace="));
      if (options.trace.empty()) {
        std::fprintf(stderr, "korvel: --trace needs a file name\n%s", kUsage);
        return kExitUsage;
      }
    } else if (IEquals(argv[i], "/Start")) {
      options.start = true;
    } else if (IEquals(argv[i], "/Kill")) {
      // No other instance to end: go on as if the switch were absent.
    } else if (arg.rfind("-", 0) == 0 && arg != "-platform" && arg != "-display") {
      std::fprintf(stderr, "korvel: unknown option %s\n%s", arg.c_str(), kUsage);
      return kExitUsage;
    }
  }

  if (const std::string problem = korvel::UserFoldersProblem(); !problem.empty()) {
    std::fprintf(stderr, "korvel: %s\n", problem.c_str());
    return 1;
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
  }

  QApplication::setApplicationName("korvel");
  QApplication::setApplicationVersion(KORVEL_VERSION);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication app(argc, argv);
  DarkPalette(app);

  korvel::CKorvelApp korvel(options);
  if (pipe(signalPipe) == 0) {
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
      char c;
      [[maybe_unused]] const ssize_t n = read(signalPipe[0], &c, 1);
      QCoreApplication::quit();
    });
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
  }
  return korvel.Run();
}
