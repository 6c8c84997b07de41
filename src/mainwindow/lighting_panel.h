// LightingPanel: the lighting half of the main window. It gives the panel's controls (placed
// and pictured by `CKorvelDlg`) their behaviour, loads the keyboard's lighting, and runs the
// preview on the key buttons.
//
// Device work never runs on the window's thread. Every change updates `LightingState` at once
// (the panel shows it and keeps it whatever the keyboard answers) and queues its begin/end
// group on the window's flow worker (the one queue of its keyboard work, behind any Apply),
// which sends the groups one after another in the order they were made. A group the keyboard did
// not take is said in one short line in the panel (no box); so is a user colour file that could not
// be written. The next group that goes through clears the line.
//
// Loads. The keyboard's lighting (supported modes, the three blocks, the panel switch, and for
// a profile button or an attach the user slot of mode 20) is read on the worker and taken on
// the window's thread: at set-up, when a keyboard is attached, when the keyboard reports that
// it changed its lighting itself (event 1025), and for a profile button. Requests that come
// while a load is on its way are merged into one more load after it. A readout that was made
// before a change the user made since is not taken (it would show the old value); it is read
// again behind that change. After every load the panel is refreshed (mode list, sliders,
// colours, pictures, the slot list, which controls show) and the report-rate buttons show the
// loaded index. Unless a profile button chose the profile, the lighting profile follows the
// keyboard's active profile read with it. A record with any byte values shows a sound panel:
// a mode outside the list selects nothing and shows no control, sliders are clamped to their
// range, a direction other than 0 shows the first direction, an unknown colour choice marks
// no picture; nothing is written until the user changes something.
//
// The red, green and blue edits take numbers 0..255 (256 and above become 255) and change
// nothing; they are shown with the colour buttons and show the colour last chosen or loaded.
//
// Preview. While the panel is open and the window is on screen (shown, not minimised) and a
// keyboard is there, a 50 ms timer runs the preview of an animated mode; the still modes (6,
// 20) and the dark ones are drawn once per change and need no timer. Only key buttons whose
// colour changed since the last frame are repainted; every lit key is drawn at its level, the
// dimmest of a fading tail too. A hidden or minimised window, or one waiting in the tray, has no
// timer running at all.
//
// Closed, the panel shows the current effect instead of an empty box: its name in the language
// chosen, its colour, and that the switch opens the panel to change it (LightingSummary). The
// switch does what it always did.
//
// Painting (mode 20): a key click with the panel open comes here with the key's matrix
// position (the keyboard map resolves it: keys their own, G keys 125, Fn 110).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "config/lighting_model.h"
#include "config/lighting_preview.h"
#include "config/user_colours.h"
#include "platform/text_source.h"
#include "session/lighting_session.h"

class QColor;

namespace korvel {

class CKorvelDlg;
class KeyboardCommands;
class FlowWorker;
class LightingSummary;
struct PanelOutbox;

namespace skin {
class ColorStatic;
}

class LightingPanel : public QObject {
  Q_OBJECT

 public:
  // `files` may be null (no user data folder): the switch then reads closed and mode 20's
  // slots live in memory only. `templateFile` is the factory user colour file.
  LightingPanel(CKorvelDlg& window, const TextSource& texts, KeyboardCommands& commands,
                FlowWorker& worker, const UserColourFiles* files,
                std::filesystem::path templateFile, QObject* parent = nullptr);
  ~LightingPanel() override;

  // --- loads ---------------------------------------------------------------------------
  // Reads the lighting on the worker and takes it when it arrives (see above).
  void RequestLoad(LightingLoadReason reason);
  // A profile button: `profile` (0..2) becomes the lighting profile, its lighting, slot names
  // and slot are loaded, and an open panel is closed. `taken` (optional) runs once that load
  // has been taken, after what it sends (the slot's per-key colours) was queued.
  void LoadProfile(int profile, std::function<void()> taken = {});
  // The keyboard's active profile changed by another way than the profile buttons and the
  // panel (the profile manager): it becomes the lighting profile at once, so the next change
  // goes to its block, and its lighting, slot names and slot are loaded. An open panel stays
  // open. Nothing happens when it is the lighting profile already or not a profile (-1).
  void FollowActiveProfile(int profile);
  // True while a load is queued or on its way.
  bool loading() const { return loadInFlight_; }
  // Loads taken so far (tests wait for the next one).
  int loadsTaken() const { return loadsTaken_; }

  // --- entry points for the side controls ------------------------------------------------
  // A report-rate button: writes byte 15 (`index`, 0..3) of the lighting profile's block.
  void SetReportRate(int index);
  // The default button, after the user said Yes, while the panel is open: the current
  // profile's factory lighting (and user colour file), then the panel redrawn.
  void RestoreDefaults();
  // The keyboard went away: the preview stops and the frames go.
  void KeyboardRemoved();

  // --- the panel -----------------------------------------------------------------------
  bool isOpen() const { return state_.panelOpen; }
  // The light switch: opens (after `confirmOpen` agrees) or closes the panel and stores it.
  void Toggle();
  void SetOpen(bool open);
  // Opens or closes without asking (after the switch agreed, and for closing).
  void Show(bool open);
  // Rebuilds every control from the state (after a load, the defaults).
  void Refresh();
  // The texts of the current language: the mode list's names, the colour popups' button, the
  // controls' accessible names.
  void ApplyTexts();
  // A key click while the panel is open.
  void PaintKey(int controlId, int matrix);

  // Asked before the panel opens, with the lighting profile: the profile switch, which may
  // ask about unapplied key changes and then makes that profile the keyboard's active one. It
  // returns false when it refuses at once (the panel stays closed), else calls `done` with
  // whether the switch went through (the panel opens then). Unset: the panel opens at once.
  std::function<bool(int profile, std::function<void(bool)> done)> confirmOpen;
  // After every store of the switch's position ("DengCheck" in "wskb.ini"): whether it was
  // written. The panel's own message line says what happens to colours; the switch is saved
  // with the panel closed as often as open, so the window says this one.
  std::function<void(bool saved)> switchSaved;

  const LightingState& state() const { return state_; }
  LightingSession& session() { return session_; }
  QTimer& previewTimer() { return timer_; }
  // Preview ticks run so far.
  int previewTicks() const { return ticks_; }
  // The line the panel shows about a failure, empty when there is none.
  QString message() const;
  LightingSummary& summary() { return *summary_; }

 signals:
  // A load was taken and the panel refreshed from it.
  void loaded();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyAccessibleNames();
  struct LoadRequest {
    bool slot = false;          // also the slot names and the user slot
    bool recompute = false;     // and the follow flags of all profiles
    bool followActive = false;  // the lighting profile follows the keyboard's active one
    bool send = false;          // with `slot`: the user slot is sent, not only shown
    std::vector<std::function<void()>> taken;  // run once the load has been taken
    void Merge(LoadRequest other);
  };
  static LoadRequest RequestFor(LightingLoadReason reason);

  void Connect();
  void RequestLoad(LoadRequest request);
  void StartLoad(LoadRequest request);
  void OnReadout(const LightingReadout& readout, uint64_t mark, LoadRequest request);
  void OnWriteResult(int result);
  void AfterFileWork(int failuresBefore);
  void ShowMessage(const QString& text);

  // Controls.
  void ChooseMode(int position);
  void OnSlider(int id, int position);
  void OnDirection(uint8_t direction);
  void OnModeColour(const QColor& colour);
  void OnMulticolour(bool secondGroup);
  void OnChoice(int choice);
  void OnRgbEdit(int id);
  void OnSlotChosen(int index);
  void OnSlotRenamed();
  void OnBrushColour(const QColor& colour);
  void OnBaseColour(const QColor& colour);
  void OnTool(int tool);

  // Views of the state.
  void ShowPanel();
  // The closed panel's summary of the effect (hidden while the panel is open).
  void ShowSummary();
  void ShowModeControls();
  void PlaceDirectionGroup();
  void ShowDirectionPictures();
  void ShowSliders();
  void ShowColours();
  void ShowMulticolour();
  void ShowChoice();
  void ShowUserGroup();
  void ShowSlotList();
  void ShowRgb(const QColor& colour);
  void SetPicture(int id, const char* name);

  // Preview.
  bool WindowOnScreen() const;
  bool PreviewWanted() const;
  void Redraw();
  void RestartPreview();
  void UpdateTimer();
  void Tick();
  void ClearFrames();

  std::shared_ptr<PanelOutbox> outbox_;  // the worker's way back (first: the transport uses it)
  CKorvelDlg& window_;
  const TextSource& texts_;
  KeyboardCommands& commands_;
  FlowWorker& worker_;
  const UserColourFiles* files_;
  std::filesystem::path templateFile_;
  LightingState state_;
  QueuedLightingTransport transport_;
  LightingSession session_;

  bool loadInFlight_ = false;
  std::optional<LoadRequest> again_;  // asked for while a load was on its way
  int loadsTaken_ = 0;
  bool keyboardPresent_ = false;

  LightingPreview preview_;
  QTimer timer_;
  int ticks_ = 0;
  std::array<KeyLight, kPreviewKeys> shown_{};  // what the key buttons show
  KeyLight shownG_;                             // the G keys' frame (mode 20)
  bool framesShown_ = false;
  enum class MessageKind { kNone, kWrite, kFile, kName };
  skin::ColorStatic* message_ = nullptr;
  LightingSummary* summary_ = nullptr;
  MessageKind messageKind_ = MessageKind::kNone;
  bool rgbUpdating_ = false;
};

}  // namespace korvel
