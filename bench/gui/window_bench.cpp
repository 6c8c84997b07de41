// The window program's figures (built when the Qt front end is):
//
//   window_first_ready_ms   the main window built, skinned and painted once, the first time in
//                           the process (fonts, picture decoders and the style still cold)
//   window_ready_ms         the same, warm, median of five (what a second window costs)
//   empty_window_mb         memory an empty 1026 x 540 Qt window takes, shown and painted
//   window_extra_mb         memory the main window takes beyond that, shown and painted
//   idle_wakeups_per_s      context switches of a running `korvel --simulate` (offscreen, all
//                           its threads) per second while nothing happens; the target is 0
//   skin_check_ms           the start-up check of the main window's skin (skin/skin_check.h:
//                           every picture read and its header looked at), median of five
#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../bench_registry.h"
#include "bench_app.h"
#include "device/dispatch.h"
#include "localization/text_lookup.h"
#include "mainwindow/korvel_dlg.h"
#include "platform/data_folder.h"

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;

double ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Window {
  Window()
      : settings(std::filesystem::path(home.path().toStdString()) / "settings.ini"),
        texts(DataFolder(), 0),
        context{surfaces, texts, settings, DataFolder(), &status, nullptr, nullptr, {}} {}
  // Built, set up and painted once; milliseconds.
  double Build() {
    const auto t0 = Clock::now();
    dlg = std::make_unique<CKorvelDlg>(context);
    if (!dlg->SetUp()) std::fprintf(stderr, "window: %s\n", qPrintable(dlg->skinError()));
    dlg->show();
    dlg->grab();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  QTemporaryDir home;
  skin::SurfaceCache surfaces;
  SettingsStore settings;
  LanguageTexts texts;
  StatusWord status;
  MainWindowContext context;
  std::unique_ptr<CKorvelDlg> dlg;
};

double first = -1, extraMb = -1, emptyMb = -1;

void MeasureOnce() {
  if (first >= 0) return;
  bench::BenchApp();
  const double before = ResidentMb();
  {
    QDialog empty;
    empty.resize(1026, 540);
    empty.show();
    empty.grab();
    QApplication::processEvents();
    emptyMb = ResidentMb() - before;
  }
  const double base = ResidentMb();
  // Kept to the end: its memory is what is measured. It goes before the application object.
  auto* window = new Window;
  bench::AtEnd([window] { delete window; });
  first = window->Build();
  QApplication::processEvents();
  extraMb = ResidentMb() - base;
}

// Sum of voluntary and involuntary context switches over all threads of `pid`.
long ContextSwitches(pid_t pid) {
  long total = 0;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

double IdleWakeups() {
  const std::filesystem::path korvel = ExecutableFolder() / "korvel";
  if (!std::filesystem::exists(korvel)) return -1;
  QTemporaryDir home;
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string h = home.path().toStdString();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CONFIG_HOME", (h + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (h + "/data").c_str(), 1);
    setenv("XDG_STATE_HOME", (h + "/state").c_str(), 1);  // the virtual keyboard it keeps
    setenv("XDG_RUNTIME_DIR", h.c_str(), 1);
    execl(korvel.c_str(), "korvel", "--simulate", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Let it start and read the keyboard, then count for three seconds.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long a = ContextSwitches(pid);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long b = ContextSwitches(pid);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return (b - a) / 3.0;
}

bench::Register firstReady("window_first_ready_ms", "%.1f", [] {
  MeasureOnce();
  return first;
});
bench::Register ready("window_ready_ms", "%.1f", [] {
  MeasureOnce();
  std::vector<double> samples;
  for (int i = 0; i < 5; ++i) {
    Window w;
    samples.push_back(w.Build());
  }
  return bench::Median(samples);
});
bench::Register emptyMemory("empty_window_mb", "%.1f", [] {
  MeasureOnce();
  return emptyMb;
});
bench::Register extraMemory("window_extra_mb", "%.1f", [] {
  MeasureOnce();
  return extraMb;
});
bench::Register wakeups("idle_wakeups_per_s", "%.1f", [] { return IdleWakeups(); });
bench::Register skinCheck("skin_check_ms", "%.2f", [] {
  MeasureOnce();  // the application and the picture decoders exist, as at start
  const std::filesystem::path skin = DataFolder() / "Skins" / "Main.ini";
  const skin::SkinRequirements requirements = CKorvelDlg::SkinRequirements();
  return bench::MedianMicros(5, [&] { (void)skin::CheckSkin(skin, requirements); }) / 1000.0;
});

}  // namespace
