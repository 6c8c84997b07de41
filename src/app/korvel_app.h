// CKorvelApp: the window program, wired together.
//
// It finds the data folder and the user's folders, opens the settings store and the language
// files, builds the device side (the virtual keyboard with --simulate, the hid backend
// otherwise), the keyboard session over the working configuration, and the main window; puts
// an icon in the notification area and runs until the user exits.
//
// Lifecycle: the window starts hidden and opens by itself the first time a keyboard is found
// (unless started with "/Start"); it hides when the keyboard goes away, Cancel hides it, and
// the tray's Open brings it back (or says that no keyboard is attached). Where the desktop
// has no notification area the window is shown at start and Cancel minimises it instead, so
// the program can always be reached.
//
// Shutdown first releases the presence thread from any wait on the window, then stops the
// device runtime (joining its threads), saves the virtual keyboard's state file, and ends.
//
// `--trace FILE` appends every report exchanged with the keyboard to FILE, in the trace
// format of korvelctl (device/report_trace.h).
//
// `--screenshot FILE` renders the main window into a PNG once it is loaded (after the first
// keyboard was read, or at once when there is none) and ends; it shows nothing and needs no
// display (the offscreen platform).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "config/configuration.h"
#include "device/app_state.h"
#include "device/report_trace.h"
#include "device/runtime.h"
#include "editors/korvel_dlg_composite.h"
#include "editors/korvel_dlg_profile.h"
#include "localization/language.h"
#include "localization/text_lookup.h"
#include "mainwindow/config_captions.h"
#include "mainwindow/korvel_dlg.h"
#include "mainwindow/side_controls.h"
#include "mainwindow/ui_bridge.h"
#include "platform/settings_store.h"
#include "session/flow_worker.h"
#include "session/keyboard_session.h"
#include "sim/state_file.h"
#include "skin/surfaces.h"

class QMenu;
class QSystemTrayIcon;

namespace korvel {

namespace sim {
class VirtualKeyboard;
}

struct AppOptions {
  bool simulate = false;
  std::string simulateState;  // empty: the built-in keyboard, nothing loaded or saved
  QString screenshot;         // render the window into this PNG and end
  bool start = false;         // "/Start": do not open the window by itself
  std::string trace;          // append every report exchanged with the keyboard to this file
};

class CKorvelApp : public QObject {
  Q_OBJECT

 public:
  explicit CKorvelApp(AppOptions options);
  ~CKorvelApp() override;

  // Sets everything up and starts the device side; false (with a message on stderr) when
  // the program cannot run.
  bool Start();
  // Start, then the event loop; the process's exit code.
  int Run();
  // Ends the program as the tray's Exit does.
  void Exit();
  // Another start of the program asked for Apply ("APPLY"): runs Apply as the button does.
  void RequestApply();

  CKorvelDlg* window() { return window_.get(); }
  const AppState& state() const { return state_; }
  sim::VirtualKeyboard* virtualKeyboard() { return virtual_; }
  bool hasTray() const { return tray_ != nullptr; }
  SideControls* sideControls() { return sideControls_.get(); }
  DeviceRuntime* runtime() { return runtime_.get(); }
  QtPrompter& prompter() { return prompter_; }
  CKorvel_DlgProfile* profileDialog() { return profileDialog_.get(); }
  Korvel_DlgComposite* composite() { return composite_.get(); }
  ConfigStore& store() { return store_; }
  KeyboardSession* session() { return session_.get(); }

 private:
  bool OpenDevice(std::string* error);
  void CreateTray();
  void OnAttached();
  void OnRemoved();
  void Open();
  void OnCommand(int id);
  void HideWindow();
  void TakeScreenshot();
  void Shutdown();

  AppOptions options_;
  std::filesystem::path dataFolder_;
  SettingsStore settings_;
  LanguageChoice language_;
  LanguageTexts texts_;
  skin::SurfaceCache surfaces_;
  AppState state_;
  ConfigStore store_;
  UiBridge bridge_;
  QtPrompter prompter_;
  std::unique_ptr<DeviceService> service_;
  sim::VirtualKeyboard* virtual_ = nullptr;
  std::unique_ptr<sim::StateFile> stateFile_;  // locked for the run
  std::unique_ptr<QtMainWindowSink> sink_;
  std::unique_ptr<ReportTrace> trace_;  // outlives the runtime that writes to it
  std::unique_ptr<DeviceRuntime> runtime_;
  std::unique_ptr<KeyboardSession> session_;
  // Every keyboard flow of the window runs here, one after the other.
  FlowWorker worker_;
  std::unique_ptr<ConfigCaptions> captions_;
  std::unique_ptr<MainWindowContext> context_;
  std::unique_ptr<CKorvelDlg> window_;
  std::unique_ptr<SideControls> sideControls_;
  std::unique_ptr<CKorvel_DlgProfile> profileDialog_;
  // After the window: a child of it, ended first.
  std::unique_ptr<CompositeContext> compositeContext_;
  std::unique_ptr<Korvel_DlgComposite> composite_;
  QSystemTrayIcon* tray_ = nullptr;
  std::unique_ptr<QMenu> trayMenu_;
  int trayIconId_ = kIconNoKeyboard;
  bool shutDown_ = false;
  bool screenshotTaken_ = false;
  int exitCode_ = 0;
};

}  // namespace korvel
