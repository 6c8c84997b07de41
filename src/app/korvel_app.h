// CKorvelApp: the window program, wired together.
//
// It finds the data folder and the user's folders, opens the settings store and the language
// files, builds the device side (the virtual keyboard with --simulate, the hid backend
// otherwise), the keyboard session over the working configuration, and the main window; puts
// an icon in the notification area and runs until the user exits.
//
// Start (`Run`): the instance lock is already ours (main.cpp claims it before any window
// system is touched, instance_channel.h); listen on the instance channel; the set-up (`Start`:
// the check of every window's skin (skin/skin_check.h: a damaged one ends the start with one
// line naming the file and the cause, before anything is opened or shown), working
// configuration, device service, window, tray, the deferred "INIT", the device
// runtime, then the first run's user files); the 210 named events (platform/named_events.h);
// the companion daemon "KeyWarden" beside the program when it is there; then the event loop.
// A real keyboard service that cannot start ends the program with exit code 0 and one line
// that says why (a session without the hardware's service is not an error); `--simulate`
// always starts.
//
// Lifecycle: the window starts hidden, as a tool window without a taskbar button, and opens
// by itself the first time a keyboard is found (not after "/Start", never after a start
// without a keyboard); Open makes it a normal window with a taskbar button. Removal of the
// keyboard closes the About box and the editors and hides the window. Cancel hides it, and the
// tray's Open brings it back (or says that no keyboard is attached). Where the desktop has no
// notification area the window is shown at start, says plainly when no keyboard is attached,
// and Cancel minimises it instead, so the program can always be reached. A notification area
// that appears later (the panel starts after the program at login) takes the program in: the
// icon shows, and a window that was up only for want of it goes there (not one the user opened
// for a keyboard, nor one with a dialog open); closing the window then hides it again.
//
// Requests of a second start (instance channel): "OPEN" is the tray's Open (with the second
// start's activation token, so the window may take the focus on Wayland), "KILL" the tray's
// Exit, "APPLY" the Apply button (`RequestApply`), "SIM <event>" drives the virtual keyboard
// (refused unless it runs with --simulate). Each is answered first and carried out after.
//
// Other programs on the keyboard (korvelctl, or a second user's program): each flow of the
// window holds the keyboard (DeviceLink::HoldFlow, on the flow worker), so the programs' begin
// ... end groups never interleave and each waits for the other ("korvel: waiting for the
// keyboard ..., which another program is using" on stderr after a moment). When another
// program changed the keyboard (its answers reach this program too; a shared virtual keyboard
// tells through its state file), the window reads the keyboard again as soon as that program's
// flow has ended and shows it (`OnChangedElsewhere`); nothing runs for it while nobody writes.
//
// Failed saves are said, one short message each, once until a save of that file works again:
// the settings ("MAIN_SETTINGS_NOT_SAVED"), the light switch in "wskb.ini"
// ("MAIN_LIGHT_SWITCH_NOT_SAVED"), the program's own configuration file (by the session:
// keyboard_session.h); the lighting panel's line says what concerns the colour files.
//
// Exit (`Exit`), from the tray's Exit, the Close button or "KILL": hide the window; close the
// About box and the editors (one that stays open stops the exit here, the program keeps
// running hidden); remove the named events; remove the tray icon and disable Apply; release
// the presence thread from any wait on the window, stop the flow worker and the device runtime
// (joining their threads), save the virtual keyboard's state file; free the configuration;
// leave the event loop. SIGTERM, SIGINT, SIGHUP and the end of the desktop session run the
// same sequence as a forced exit (`ExitKind::kForced`): the editors are closed whatever they
// answer. Nothing in it waits for the user, so the process ends at once.
//
// The exits the user asks for in the window or the tray (the Close button, the tray's Exit,
// closing the window where there is no tray: `UserExit`) first close the editors and, while
// key changes wait to be applied, ask "MAIN_CLOSE_UNAPPLIED": Apply (the program ends once
// they are on the keyboard; a failed write is said and the program stays), Discard (it ends),
// or Cancel (nothing happens). "KILL" from another start is a script's request: it asks
// nothing.
//
// Language (`SetLanguage`): the tray menu and the About box offer the three languages; a
// choice is stored as "dwLanguageId" and every open window reloads its texts at once
// (`languageChanged`, the language message: windows of other parts connect to it). Both lists
// mark a language that no installed font can draw, and choosing one asks first
// (`ChooseLanguage`).
//
// `--trace FILE` appends every report exchanged with the keyboard to FILE, in the trace
// format of korvelctl (device/report_trace.h).
//
// `--screenshot FILE` renders the main window into a PNG once it is loaded (after the first
// keyboard was read, or at once when there is none) and ends; it shows nothing, needs no
// display (the offscreen platform), and takes no part in the instance control
// (window_screenshot.h).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app_follow.h"
#include "app/closable_editors.h"
#include "app/command_line.h"
#include "app/instance_server.h"
#include "app/tray_host_watch.h"
#include "app/window_activation.h"
#include "config/configuration.h"
#include "config/user_colours.h"
#include "device/app_state.h"
#include "device/report_trace.h"
#include "device/runtime.h"
#include "editors/korvel_dlg_composite.h"
#include "editors/korvel_dlg_profile.h"
#include "localization/language.h"
#include "localization/text_lookup.h"
#include "mainwindow/config_captions.h"
#include "mainwindow/korvel_dlg.h"
#include "mainwindow/lighting_panel.h"
#include "mainwindow/side_controls.h"
#include "mainwindow/ui_bridge.h"
#include "platform/named_events.h"
#include "platform/settings_store.h"
#include "session/flow_worker.h"
#include "session/keyboard_session.h"
#include "sim/state_file.h"
#include "skin/surfaces.h"

namespace korvel {

class AboutBox;
class InstanceLock;
class KorvelTray;
class NoKeyboardView;
class WindowScreenshot;

namespace sim {
class VirtualKeyboard;
}

struct AppOptions {
  bool simulate = false;
  // The virtual keyboard's state file, shared flow by flow with korvelctl and other programs
  // (sim/state_file.h); the program's plain --simulate gives the one korvelctl --simulate keeps
  // (DefaultVirtualKeyboardState). Empty: a keyboard of this run's own, nothing loaded or saved
  // (tests that build the application themselves).
  std::string simulateState;
  QString screenshot;  // render the window into this PNG and end
  bool start = false;  // "/Start": do not open the window by itself
  std::string trace;   // append every report exchanged with the keyboard to this file
  // Applied to the virtual keyboard as the program starts ("detach": start without one).
  std::optional<SimEvent> simEvent;
  // Tests: pretend the desktop has (true) or lacks (false) a notification area
  // (trayWatch()->Pretend changes it later).
  std::optional<bool> trayAvailable;
};

// How an exit was asked for (see above).
enum class ExitKind { kUser, kForced };

class CKorvelApp : public QObject {
  Q_OBJECT

 public:
  explicit CKorvelApp(AppOptions options);
  ~CKorvelApp() override;

  // Sets everything up and starts the device side; false (with a message on stderr) when
  // the program cannot run (`startFailureCode` then is the process's exit code).
  bool Start();
  int startFailureCode() const { return startFailureCode_; }
  // The whole run: the instance channel (when `lock` holds the instance lock), Start, the
  // named events, the companion daemon, the event loop; the process's exit code.
  int Run(InstanceLock* lock = nullptr);
  // The exit sequence. False when an editor stayed open and the program goes on.
  bool Exit(ExitKind kind = ExitKind::kUser);
  // The exit the user asked for (above): may ask about unapplied key changes first.
  void UserExit();
  bool exiting() const { return exiting_; }
  // Another start of the program asked for Apply ("APPLY"): runs Apply as the button does.
  void RequestApply();
  // A request of a second start; the answer line. The work is queued behind the answer.
  std::string HandleRequest(const InstanceRequest& request);
  // Drives the virtual keyboard; false when there is none.
  bool ApplySimEvent(SimEvent event);

  // Open: the window with a taskbar button, raised and focused (with `activationToken` on
  // Wayland, window_activation.h), or "MAIN_NO_DEVICE_PROMPT" without a keyboard.
  void Open(std::string activationToken = {});
  void ShowAbout();
  // Stores language `index` (0..2) and renews every open window's texts.
  void SetLanguage(int index);
  // The user's choice in the tray menu or the About box: as SetLanguage, but a language that
  // no installed font can draw is asked about first ("LANGUAGE_NO_FONT_PROMPT", No the
  // default); false when it was not switched.
  bool ChooseLanguage(int index);
  // Whether an installed font draws language `index` (language_item.h); tests replace it
  // before Start.
  std::function<bool(int index)> languageFontAvailable;
  bool TrayAvailable() const;

  // The editors that removal and the exit close (the About box is the first).
  ClosableEditors& editors() { return editors_; }

  CKorvelDlg* window() { return window_.get(); }
  LightingPanel* lighting() { return lighting_.get(); }
  const AppState& state() const { return state_; }
  sim::VirtualKeyboard* virtualKeyboard() { return virtual_; }
  bool hasTray() const { return tray_ != nullptr && TrayAvailable(); }
  KorvelTray* tray() { return tray_.get(); }
  TrayHostWatch* trayWatch() { return trayWatch_.get(); }
  WindowActivation& activation() { return activation_; }
  AboutBox* about() { return about_.get(); }
  NoKeyboardView* noKeyboardView() { return noKeyboard_; }
  const NamedEvents& namedEvents() const { return events_; }
  InstanceServer& server() { return server_; }
  SideControls* sideControls() { return sideControls_.get(); }
  DeviceRuntime* runtime() { return runtime_.get(); }
  FlowWorker& worker() { return worker_; }
  QtPrompter& prompter() { return prompter_; }
  // The editor dialogs, built on first use (the first paint does not need them).
  CKorvel_DlgProfile* profileDialog();
  Korvel_DlgComposite* composite();
  ConfigStore& store() { return store_; }
  KeyboardSession* session() { return session_.get(); }
  // Profiles following the application in front (null before Start).
  AppFollow* follow() { return follow_.get(); }
  // What the profile manager says about the desktop and following it there.
  QString FollowStatus() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // The language message: every window reloads its texts (index 0..2).
  void languageChanged(int index);

 private:
  bool OpenDevice(std::string* error);
  void CreateTray();
  void CreateFollow();
  void OnTrayHostChanged(bool present);
  void OnAttached();
  void OnRemoved();
  void OnDiagnosticChanged();
  void OnChangedElsewhere();
  void ShowWindow(std::string activationToken = {});
  void SetTaskbarButton(bool on);
  void StartCompanion();
  void OnCommand(int id);
  void HideWindow();
  void Shutdown();

  AppOptions options_;
  std::filesystem::path dataFolder_;
  // The user data folder: the virtual keyboard's own with --simulate, so that trying things
  // out never touches the real keyboard's colour files and profile file.
  std::filesystem::path userData_;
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
  std::unique_ptr<sim::StateFile> stateFile_;  // locked flow by flow, shared with other programs
  std::unique_ptr<QtMainWindowSink> sink_;
  std::unique_ptr<ReportTrace> trace_;  // outlives the runtime that writes to it
  std::unique_ptr<DeviceRuntime> runtime_;
  std::unique_ptr<KeyboardSession> session_;
  // Every keyboard flow of the window runs here, one after the other.
  FlowWorker worker_;
  std::unique_ptr<ConfigCaptions> captions_;
  std::unique_ptr<MainWindowContext> context_;
  std::unique_ptr<CKorvelDlg> window_;
  std::unique_ptr<WindowScreenshot> screenshot_;  // --screenshot only; ends before the window
  std::unique_ptr<SideControls> sideControls_;
  std::unique_ptr<CKorvel_DlgProfile> profileDialog_;
  // After the window: a child of it, ended first.
  std::unique_ptr<CompositeContext> compositeContext_;
  std::unique_ptr<Korvel_DlgComposite> composite_;
  // What a key click opens: the key-setting dialog, built then.
  std::unique_ptr<KeySettingEditor> editorOpener_;
  std::unique_ptr<UserColourFiles> colourFiles_;
  std::unique_ptr<LightingPanel> lighting_;
  std::unique_ptr<TrayHostWatch> trayWatch_;
  std::unique_ptr<KorvelTray> tray_;
  std::unique_ptr<AppFollow> follow_;
  WindowActivation activation_;
  std::unique_ptr<AboutBox> about_;
  NoKeyboardView* noKeyboard_ = nullptr;  // a child of the window
  ClosableEditors editors_;
  InstanceServer server_;
  NamedEvents events_;
  bool exiting_ = false;
  bool exitAsked_ = false;  // UserExit's question or its Apply is on its way
  bool shutDown_ = false;
  int startFailureCode_ = 1;
  bool accessNoticeShown_ = false;  // the window opened once for a keyboard we may not open
  // The window is up (or minimised instead of hidden) only because there was no notification
  // area to go to: it goes there once one appears.
  bool shownForWantOfTray_ = false;
  // A failed save of the settings / of the light switch was said (until one works again).
  std::atomic<bool> settingsFailureSaid_{false};
  bool switchFailureSaid_ = false;
  int exitCode_ = 0;
};

}  // namespace korvel
