// The key-setting dialog's macro editor on macros of 2000 actions (the largest):
//
//   macro2000_open_ms     the dialog opened on the macro page of a 2000-action macro, shown and
//                         painted (median of five)
//   macro2000_record_us   one recorded key press inserted at the top of 1999 actions, the list
//                         repainted (median of 200)
//   macro2000_move_us     the top action moved to the bottom with the Bottom button, the list
//                         repainted (median of 200)
//   macro2000_switch_ms   switching the shown macro between two of 2000 actions, the list
//                         repainted (median of 20)
//
// Every step stays far below what a user notices (about 50 ms): the list never copies the
// actions and paints only the rows on screen.
#include <QComboBox>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "../bench_registry.h"
#include "bench_app.h"
#include "editors/korvel_dlg_composite.h"
#include "editors/macro_action_list.h"
#include "localization/text_lookup.h"
#include "platform/data_folder.h"

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;
namespace id = korvel::composite;

constexpr int kG9Row = 264;
constexpr uint32_t kXkbA = 30 + 8;  // evdev + 8

MacroRecord Full(const char16_t* name, uint16_t macroId, int actions) {
  MacroRecord m = NewMacroRecord(name, macroId);
  m.newFlag = 0;
  for (int i = 0; i < actions; ++i)
    m.actions[static_cast<std::size_t>(i)] = {10, static_cast<uint16_t>(0x10 + i % 40),
                                              static_cast<uint16_t>(i % 2)};
  m.actionCount = static_cast<uint16_t>(actions);
  return m;
}

struct Editor {
  explicit Editor(int actions)
      : settings(std::filesystem::path(home.path().toStdString()) / "settings.ini"),
        texts(DataFolder(), 0),
        context{surfaces, texts, settings, DataFolder(), store, state, prompter, {}, {}} {
    Configuration c = EmptyConfiguration();
    c.macros = {Full(u"One", 1, actions), Full(u"Two", 2, actions)};
    c.At(0, kG9Row) = {KF_MACRO, 1, 1, 0, 0};
    store.Install(std::move(c));
    dialog = std::make_unique<Korvel_DlgComposite>(context);
  }
  // Opened, shown and painted; milliseconds.
  double Open() {
    const auto t0 = Clock::now();
    if (!dialog->Prepare(1143, KeyTarget{kG9Row, true, true}, nullptr))
      std::fprintf(stderr, "composite: %s\n", qPrintable(dialog->skinError()));
    dialog->show();
    dialog->grab();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  // The list painted as the screen would show it (every visible row drawn).
  void Paint() { dialog->actionView()->grab(); }

  QTemporaryDir home;
  skin::SurfaceCache surfaces;
  SettingsStore settings;
  LanguageTexts texts;
  ConfigStore store;
  AppState state;
  SilentPrompter prompter;
  CompositeContext context;
  std::unique_ptr<Korvel_DlgComposite> dialog;
};

double OpenMs() {
  bench::BenchApp();
  std::vector<double> samples;
  for (int i = 0; i < 5; ++i) {
    Editor e(kMaxMacroActions);
    samples.push_back(e.Open());
    e.dialog->reject();
  }
  return bench::Median(samples);
}

double RecordMicros() {
  bench::BenchApp();
  Editor e(kMaxMacroActions - 1);
  e.Open();
  e.dialog->Button(id::kRecord)->click();
  std::vector<double> samples;
  for (int i = 0; i < 200; ++i) {
    e.dialog->actionView()->SelectRow(0);
    e.Paint();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, kXkbA, 0, 0, "a");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, kXkbA, 0, 0, "a");
    const auto t0 = Clock::now();
    QCoreApplication::sendEvent(e.dialog.get(), &press);
    e.Paint();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    QCoreApplication::sendEvent(e.dialog.get(), &release);  // the list is full: not added
    e.dialog->actionModel()->RemoveAction(1);
  }
  e.dialog->reject();
  return bench::Median(samples);
}

double MoveMicros() {
  bench::BenchApp();
  Editor e(kMaxMacroActions);
  e.Open();
  return bench::MedianMicros(200, [&] {
    e.dialog->actionView()->SelectRow(0);
    e.dialog->Button(id::kActionBottom)->click();
    e.Paint();
  });
}

double SwitchMs() {
  bench::BenchApp();
  Editor e(kMaxMacroActions);
  e.Open();
  auto* list = e.dialog->ControlAs<QComboBox>(id::kMacroList);
  int next = 1;
  const double us = bench::MedianMicros(20, [&] {
    emit list->activated(next);
    next = 1 - next;
    e.Paint();
  });
  return us / 1000.0;
}

const bench::Register kOpen("macro2000_open_ms", "%.1f", [] { return OpenMs(); });
const bench::Register kRecord("macro2000_record_us", "%.0f", [] { return RecordMicros(); });
const bench::Register kMove("macro2000_move_us", "%.0f", [] { return MoveMicros(); });
const bench::Register kSwitch("macro2000_switch_ms", "%.2f", [] { return SwitchMs(); });

}  // namespace
