// SideControls: what the main window's side buttons do, and Apply.
//
// The window (`CKorvelDlg`) places the buttons and reports their clicks; this class gives
// them their behaviour:
//   Apply (1006), OK (1: Apply, then hide), the default button (1138), the report-rate
//   buttons (1147, 1168-1170), the on-board profile buttons (1135-1137) with the profile
//   switch, the profile sash's caption (`BuildProfileMenu`), the menu button (1139: restore
//   from and back up to a profile file), help (1122), the link (1121) and web buttons
//   (1219-1221), the macro editor button (1007) and the profile manager button (1005).
//
// Keyboard work never runs on the window's thread. Each click that talks to the keyboard
// becomes one flow on the `FlowWorker` (the one queue of every keyboard flow of the window):
// the window is busy meanwhile (`CKorvelDlg::SetBusy`: the controls that could change the
// configuration or talk to the keyboard are disabled, the busy picture runs, long transfers
// fill the progress strip), and the flow's result comes back to the window's thread, where
// Apply's state, the captions and messages are updated. The locks keep their meaning: a flow
// holds them on the worker, and nothing in the window waits for them while it runs.
//
// A keyboard that could not be read when it attached is read again by the next click on a key,
// the macro editor or the default button, and by OK or an "APPLY" request (`RetryReadThen`);
// that click goes on once the read worked. Nothing is written meanwhile (the session refuses).
//
// Apply: with changes pending, the flow saves the working configuration into the own file,
// makes the applied copy and writes the active profile (begin, macro area, key table, end),
// then, when the "VerifyWrites" setting is on (the default), reads the macro area and the
// table back and compares. Apply is disabled only when the save and the write (and the
// read-back) succeeded; otherwise it stays enabled and a message says what failed: refused,
// unanswered, unplugged, or which part read back different. Without changes pending, Apply
// sends nothing and the busy picture only flashes. Another start of the program can ask for
// Apply ("APPLY" on the instance channel): `Apply` is that entry point.
//
// Feedback: a backup or a restore that went through says so in one line of the window's title
// bar (`CKorvelDlg::ShowStatus`), not in a box; a failure is a box. Help says, in a box naming
// the page, when the page is missing or nothing on the desktop opens it. A profile manager row
// below the three on-board profiles checked for Apply sends nothing (the keyboard has no such
// profile) and says so.
//
// Settings (application section "KORVEL" of settings.ini, read when used): "VerifyWrites"
// (1 = on, the default; 0 = off), "Link" (the link button's address; default: the skin's
// "SCREEN"/"Link"), "Web1".."Web3" (the web buttons' addresses). Only http and https
// addresses are opened, through the desktop's URL handler; the help page is a local file.
//
// Hooks: the lighting panel takes over the lighting part of the profile buttons, the
// report-rate buttons and the default button (`LightingHooks`); until it is there, a report-
// rate button writes byte 15 itself and the profile buttons read it back for the selected
// look. The key-setting dialog tells whether it is open (`compositeOpen`), and the profile
// manager is opened through `openProfileManager`.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "device/app_state.h"
#include "device/commands.h"
#include "mainwindow/korvel_dlg.h"
#include "mainwindow/ui_bridge.h"
#include "platform/settings_store.h"
#include "platform/text_source.h"
#include "session/flow_worker.h"
#include "session/keyboard_session.h"
#include "session/profile_flows.h"

class QUrl;

namespace korvel {

inline constexpr std::string_view kKorvelSection = "KORVEL";

struct SideControlsContext {
  CKorvelDlg& window;
  KeyboardSession& session;
  KeyboardCommands& commands;
  FlowWorker& worker;
  UiBridge& bridge;
  Prompter& prompter;
  const TextSource& texts;
  SettingsStore& settings;
  AppState& state;
  std::filesystem::path dataFolder;      // holds "Help/index.html"
  std::filesystem::path userDataFolder;  // the own configuration file, new profile files
};

// What the lighting panel does for the side controls. Called on the window's thread; the
// panel queues its keyboard work on the same worker.
struct LightingHooks {
  // Profile button steps 1-3: `profile` becomes the lighting profile, its lighting (and slot)
  // is loaded and shown, and an open panel is closed. `taken` runs once the load has been
  // taken and what it sends (the slot's per-key colours) is queued on the worker.
  std::function<void(int profile, std::function<void()> taken)> loadProfile;
  // A report-rate button (0..3): shows it selected and writes byte 15 of the block.
  std::function<void(int index)> setReportRate;
  // The default button, panel open: the factory lighting of the current profile.
  std::function<void()> restoreDefaults;
  std::function<bool()> panelOpen;
};

// The desktop's file dialog for a profile file ("*.kbp" or anything, default extension
// "kbp"), starting at `start` (a folder and a file name or pattern); empty when cancelled.
// Qt's dialog, so the desktop's own (or the XDG portal's inside a sandbox) is used.
QString ChooseProfileFile(QWidget* parent, bool save, const QString& start);

class SideControls : public QObject {
  Q_OBJECT

 public:
  explicit SideControls(SideControlsContext context, QObject* parent = nullptr);
  ~SideControls() override;

  void SetLightingHooks(LightingHooks hooks) { lighting_ = std::move(hooks); }
  std::function<bool()> compositeOpen;
  std::function<void()> openProfileManager;
  // The profile manager has changes not applied yet (asked before a switch).
  std::function<bool()> profileDialogChanged;
  // After a switch went through: the profile manager checks the row when it is open.
  std::function<void(int profile)> profileSwitched;
  // The window is settled again (no flow runs, nothing left to apply): a switch that waited
  // for it may go now.
  std::function<void()> settled;
  // Hides the window (OK); the program's lifecycle decides how.
  std::function<void()> hideWindow;
  // Test seams: the file dialog (save = true for a save dialog; an empty result = cancelled)
  std::function<QString(bool save, const QString& start)> chooseFile;
  // and the URL handler (false: nothing could open the address).
  std::function<bool(const QUrl&)> openUrl;

  // A click the window reported; false when it is not one of the side controls.
  bool HandleCommand(int id);

  // --- Apply ---
  // `done` (optional) runs on the window's thread when Apply ended, with whether everything
  // was applied (true, too, when nothing was pending).
  void Apply(std::function<void(bool)> done = {});
  void EnableApply(bool enable);
  // While the keyboard could not be read at attach (KeyboardSession::readFailed), a click that
  // would change or write the configuration reads it again first: `then` runs once that worked
  // (at once when nothing failed).
  void RetryReadThen(std::function<void()> then);
  bool applyEnabled() const { return state_.applyEnabled.load() != 0; }

  // --- profiles ---
  // Profile button p (0..2), the five steps, in a fixed order: the switch (step 4) waits until
  // the lighting load of steps 1-3 has been taken, so the profile's per-key colours reach the
  // keyboard before it switches. The window is busy meanwhile.
  void ChooseProfile(int profile);
  // Makes `profile` active, first settling unapplied changes (the question); `done(switched)`
  // on the window's thread. Settles nothing and returns false at once while the key-setting
  // dialog is open.
  bool SwitchProfile(int profile, std::function<void(bool)> done = {});
  // A switch that nobody clicked (the application in front changed): queued behind any flow,
  // written only when the keyboard is not on `profile` already, in a click's order (the
  // profile's lighting and user slot loaded and sent, then the switch) and followed by the
  // profile buttons, the sash and the key pictures as after a click. Asks nothing and,
  // when it fails, shows no message (the buttons show the profile the keyboard is on).
  void FollowProfile(int profile);
  // The sash's caption and tooltip from the active profile, the profile buttons' selected
  // look.
  void BuildProfileMenu();
  const ProfileMenu& profileMenu() const { return menu_; }
  // After every read of the active profile (attach, switch): buttons and sash.
  void ShowActiveProfile();
  // A keyboard was attached and the working configuration rebuilt from it: nothing is
  // pending, the active profile shows, and (until the lighting panel loads the lighting) the
  // report rate is read for its buttons.
  void KeyboardAttached();
  // Selected look of report-rate button `index` (above 3: button 4).
  void ShowReportRate(int index);

  // The profile manager's Apply for `rows`, as a flow; then the sash, the active profile,
  // the captions; Apply disabled (the configuration was rebuilt). `done` after all that.
  // Unapplied key changes are asked about first ("PROFILE_SELECT_PROMPT": Yes applies them,
  // No drops them), as a profile switch asks; an Apply that fails leaves them pending and
  // nothing switched.
  void ApplyProfileRows(std::vector<ProfileRow> rows, std::function<void()> done);

  // --- files ---
  void Restore(const QString& path);
  void Backup(const QString& path);
  void ShowMenu();

  // --- the flow runner ---
  // Runs `flow` on the worker with the window busy; `done` on the window's thread after it.
  // With `progress`, the session's transfer progress fills the strip.
  void RunFlow(std::function<void()> flow, std::function<void()> done, bool progress = false);
  // From a device thread (the rebuild on attach): the window shows busy, `flow` runs on the
  // worker behind any flow there, and the caller waits for it. False when the worker stopped.
  bool RunFromDeviceThread(std::function<void()> flow);
  // The window is busy with a flow (its own or a device thread's).
  bool busy() const { return busyCount_ > 0; }

  // Opens an address when it is http or https (or the local help page); false when it was not
  // opened (refused, or nothing on the desktop opens it).
  bool OpenAddress(const QString& address, bool localAllowed = false);
  QString Setting(std::string_view entry, const QString& fallback) const;
  // The addresses of the link and web buttons.
  QString LinkAddress() const;
  QString WebAddress(int index) const;

 private:
  void BeginBusy();
  void EndBusy();
  void Show(const Prompt& prompt);
  void AfterSwitch(const SwitchOutcome& out, const std::function<void(bool)>& done);
  // Profile button steps 1-3 for `profile` (its lighting loaded, or only its report rate read
  // when there is no lighting panel); `then` once that load has been taken, the window busy
  // until then.
  void LoadLightingThen(int profile, std::function<void()> then);
  // The switch of FollowProfile, once the profile's lighting has been taken.
  void SwitchFollowed(int profile);
  void DefaultButton();
  void SetReportRate(int index);
  void ReadReportRate(int profile);
  void OpenHelp();
  QString Text(const char* key) const;
  QString ChooseFile(bool save);

  SideControlsContext ctx_;
  AppState& state_;
  LightingHooks lighting_;
  ProfileMenu menu_;
  int busyCount_ = 0;
  bool asking_ = false;  // the switch question is showing
  // Progress of the running flow, handed to the window's thread.
  struct ProgressBox {
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> total{0};
    std::atomic<bool> posted{false};
  };
  std::shared_ptr<ProgressBox> progress_ = std::make_shared<ProgressBox>();
};

}  // namespace korvel
