// CKorvelDlg: the main window.
//
// A skinned window (`CBaseDialog`) whose every control is placed and pictured from
// "Skins/Main.ini" and a few whole-window state pictures: "main_normal.jpg" (N),
// "main_over.jpg" (O), "main_down.jpg" (D), "main_disable.jpg" (X: the selected look of most
// buttons, and Apply's disabled look), "Arrow.jpg" (the flip arrows' frames) and
// "main_color0.jpg" / "main_color1.jpg" (the key buttons' check pair, kept switched off).
// The "second set" of state pictures that only the Flip0 plate switches to is the first set
// again: the same files, so the same surfaces.
//
// Controls are found by the skin key they are placed by (their object name), or by their
// numeric id (`Control`). The window shows:
//   - the keyboard map: 105 keys, G1-G9, Fn and the flip keys D1-D6 (see keyboard map below);
//   - the title bar: profile sash (caption = the active profile's name, turned 26.8 degrees),
//     version, web, link, menu, help, minimize and close buttons;
//   - the lighting panel's controls (their behaviour belongs to the lighting panel; here they
//     are placed, pictured and, while the panel is closed, hidden);
//   - report rate, profile, default, macro, Apply, OK and Cancel buttons, which report their
//     clicks through `command`.
//
// Keyboard map. A click on a key, G key, Fn or D1-D6:
//   1. with the lighting panel open, goes to the painter (`MainWindowContext::paint`) with the
//      button's matrix position (keys their own, G keys 125, Fn 110); nothing else;
//   2. otherwise the record it edits is resolved (G keys by bank, keys by their row; Fn and
//      D1-D6 edit nothing), the button is lit (hover pictures) while the key-setting dialog
//      runs for that record, and gets its normal pictures back afterwards.
// With the panel closed every key and G button shows its selected look when its record has a
// function, and carries its caption (tooltip); G1-G5 also show the bank's name ("A1".."B5").
// With the panel open the buttons show colour frames instead. The flip view ("PROFILES" /
// "Flip" in the settings, "0" or "1") shows F1-F4 or, in their place, D1-D6; the other group
// is disabled and hidden (they share one place on the skin), and the flip arrows point down
// (view 0) or up (view 1). The view is read from the settings at set-up and on each toggle,
// never while painting.
//
// Keyboard access. Tab walks the controls in reading order: the title bar (profile sash first),
// the side controls, the keyboard map row by row (G keys with the rows they sit in), then the
// lighting switch and the panel's controls group by group; indicators (lock and bank lights, the
// flip plate and arrows, the version) take no focus. Space clicks the focused button
// (skin/png_button.h). Every control carries an accessible name from the language file: its
// caption or prompt text, the key buttons their tooltip (key and assignment); they follow a
// language switch (ApplyTexts, RefreshMarks).
//
// Enter and Escape do nothing here (they would end the dialog and drop its pictures): they
// are dropped before the focused control sees them, so no button clicks on Enter either; only
// the fields that take text (the colour numbers, a slot's name) keep them. F1 opens the help
// page as the Help button does. Closing
// the window from outside (the window manager, Alt+F4) does not end it either: it becomes
// `closeRequested`, and the program decides (hide to the tray, or quit when there is none).
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "mainwindow/key_map.h"
#include "platform/settings_store.h"
#include "platform/text_source.h"
#include "skin/base_dialog.h"
#include "skin/png_button.h"
#include "skin/skin_check.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace korvel {

class BusyAnimation;
class ProgressStrip;
class StatusLine;
class StatusWord;

namespace skin {
class CBitmapSlider;
class CSkinColorBtn;
class ColorStatic;
}  // namespace skin

// Control ids of the main window.
namespace ctl {
inline constexpr int kOk = 1, kCancel = 2;
inline constexpr int kProfileManager = 1005, kApply = 1006, kMacroEditor = 1007;
inline constexpr int kLink = 1121, kHelp = 1122, kMinimize = 1123, kClose = 1124;
inline constexpr int kLockCaps = 1125, kLockNum = 1126, kLockScroll = 1127, kBank = 1128;
inline constexpr int kFlip0 = 1129, kFlip1 = 1130, kFlip2 = 1131;
inline constexpr int kLeftArrow = 1132, kRightArrow = 1133, kVersion = 1134;
inline constexpr int kProfile1 = 1135, kProfile2 = 1136, kProfile3 = 1137, kDefault = 1138;
inline constexpr int kMenu = 1139;
inline constexpr int kReport1 = 1147, kReport2 = 1168, kReport3 = 1169, kReport4 = 1170;
inline constexpr int kEnter = 1070, kBracketRight = 1055;
inline constexpr int kLightSwitch = 1167, kLightLabel = 1171;
inline constexpr int kModeList = 1146, kSlotList = 1198;
inline constexpr int kBrightness = 1178, kSpeed = 1179;
inline constexpr int kBusy = 1177;
inline constexpr int kWeb1 = 1219, kWeb2 = 1220, kWeb3 = 1221;
inline constexpr int kProgress = 1250;  // the progress strip (no id of its own on Windows)
}  // namespace ctl

// The text style of the captioned buttons of the main window and the editor dialogs: 10 pt,
// white, orange when hovered or pressed, grey when disabled, blue when selected, centred on
// one line.
skin::TextStyle ButtonTextStyle();

// A language-file caption as an accessible name: without a trailing colon.
QString AccessibleLabel(const std::string& text);

// Where a window wanted at `wanted` (global coordinates) goes on a screen whose available area
// is `available`: moved as little as needed so that it lies inside the area. A window larger
// than the area in a direction keeps `keep` (a rectangle in the window's own coordinates: its
// title bar and window buttons) inside it instead, so it can still be dragged, minimised and
// closed; where even `keep` is too wide, its far end (the Close button's side) stays on the
// screen. The top of `keep` never goes above the area.
QPoint PlaceOnScreen(const QRect& wanted, const QRect& keep, const QRect& available);

// The caption and assignment mark of one key or G-key record. `warning`: the key lost its
// macro (damaged macro memory on the keyboard); it shows unassigned, in a warning frame.
struct KeyCaption {
  std::string text;
  bool assigned = false;
  bool warning = false;
};

// What the keyboard map reads from the working configuration (current profile).
class KeyCaptions {
 public:
  virtual ~KeyCaptions() = default;
  virtual KeyCaption Key(const KeyIdentity& key) = 0;
  // G key `position` (0-8) in `bank`.
  virtual KeyCaption GKey(int position, int bank) = 0;
};

// The key-setting dialog's entry point: runs modally for the record of `target`.
class KeySettingEditor {
 public:
  virtual ~KeySettingEditor() = default;
  virtual void OpenFor(int controlId, const KeyTarget& target, QWidget* button) = 0;
};

struct MainWindowContext {
  skin::SurfaceCache& surfaces;
  const TextSource& texts;
  SettingsStore& settings;
  std::filesystem::path dataFolder;        // holds "Skins"
  const StatusWord* statusWord = nullptr;  // the G-key bank; null = bank A
  KeyCaptions* captions = nullptr;
  KeySettingEditor* editor = nullptr;
  // Painting a key's colour while the lighting panel is open: (control id, matrix position).
  std::function<void(int, int)> paint;
};

class CKorvelDlg : public skin::CBaseDialog {
  Q_OBJECT

 public:
  explicit CKorvelDlg(MainWindowContext& context, QWidget* parent = nullptr);
  ~CKorvelDlg() override;

  // What "Skins/Main.ini" must give for the window to be usable (skin/skin_check.h): the
  // keyboard map, the side buttons and the light switch, and the state pictures.
  static skin::SkinRequirements SkinRequirements();

  // The view's set-up: skin, pictures, placement, texts, flip view. False when the skin's
  // background or mask cannot be loaded (`skinError()` says which).
  bool SetUp();

  QWidget* Control(int id) const;
  skin::CPngButton* Button(int id) const;
  template <typename T>
  T* ControlAs(int id) const {
    return qobject_cast<T*>(Control(id));
  }

  // Texts of the current language (the language message).
  void ApplyTexts();
  // The Tab order: the title bar, the side controls and the keyboard map, each read row by
  // row, then the lighting panel. Again after a control's focus policy changed.
  void OrderTabs();
  // The profile sash: the active profile's name and its tooltip.
  void SetProfileCaption(const QString& name, const QString& tooltip);
  // One line in the title bar that says what a command did (a backup, a restore), instead of
  // a box (mainwindow/status_line.h). `problem` draws it in the warning colour.
  void ShowStatus(const QString& text, bool problem = false);
  QString statusText() const;
  // The part of the window that must stay on the screen: the title bar from the version to
  // the window buttons (menu, help, minimise, close), in the window's coordinates.
  QRect TitleBarKeep() const;
  // Moves the window to `PlaceOnScreen` on the screen it is on, when that changes its place;
  // `centre` centres it on the primary screen first.
  void KeepOnScreen(bool centre);

  // --- Keyboard map ---
  void OnKeyClicked(int controlId);
  int bank() const;
  // The bank indicator and the G keys' captions and marks follow `bank` (0 = A, 1 = B).
  void ShowBank(int bank);
  // Captions and marks of every key and G key (when the panel is closed).
  void RefreshMarks();
  void RefreshGKeys();
  // Every key and G key back to its ordinary pictures (after a profile change).
  void RefreshKeyPictures();
  bool lightingPanelOpen() const { return panelOpen_; }
  // Opening clears the key frames and marks; closing clears the frames, shows the marks again
  // and hides every lighting-panel control but the switch and its label. With the panel
  // closed, ClearKeyFrames leaves the warning frames of keys that lost their macro.
  void SetLightingPanelOpen(bool open);
  void ClearKeyFrames();
  void SetKeyFrame(int controlId, const QColor& colour);
  void ClearKeyFrame(int controlId);
  // Frames of many keys at once (an invalid colour clears one), repainted together in one
  // pass: the lighting preview changes up to every key twenty times a second.
  void SetKeyFrames(const std::vector<std::pair<int, QColor>>& frames);
  int flipView() const { return flip_; }
  void ToggleFlip();
  void ApplyFlipView();

  // --- While a keyboard flow runs ---
  // Busy: every control that could change the configuration or talk to the keyboard is
  // disabled (the side buttons and the lighting panel's controls; key clicks do nothing), and
  // caption refreshes wait until the flow ends (the flow may hold the configuration lock).
  // Not busy: the controls this disabled come back; Apply comes back only as it was. The focus
  // waits on the window meanwhile and goes back to the control that had it (Qt would hand it
  // on to the next control, ring and all, and leave it there).
  void SetBusy(bool busy);
  bool busy() const { return busy_; }
  BusyAnimation& busyAnimation() { return *busyAnimation_; }
  ProgressStrip& progress();
  // The macro editor button: the key-setting dialog for G9 in the bank shown, told by the
  // control id (1007) to open on its macro page. It is a click on G9, so with the lighting
  // panel open it goes to the painter as G9 would.
  void OpenMacroEditor();

  // Surfaces of the main window's state pictures.
  const skin::StateSet& keyLooks() const { return keyLooks_; }
  skin::PictureCache& pictures() { return pictures_; }

 signals:
  // A button without a keyboard-map meaning was clicked (Apply, OK, profile buttons ...).
  void command(int controlId);
  // The window manager asked to close the window; it is still open.
  void closeRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool DropsKey(QObject* watched, const QKeyEvent& key) const;
  // A key's assignment mark, and the warning frame of a key that lost its macro.
  void ShowMark(int controlId, const KeyCaption& caption);
  struct Frame {
    int x = 1, y = 1;
  };
  void CreateControls();
  skin::CPngButton* AddButton(int id, const std::string& key);
  void AddWidget(int id, const std::string& key, QWidget* widget);
  void LoadSurfaces();
  void PlaceControls();
  void ApplyAccessibleNames();
  void InstallHooks();
  void RepaintAfter(const skin::CPngButton* source, QWidget* target);
  void RepaintTogether(std::vector<skin::CPngButton*> buttons,
                       std::vector<const skin::CPngButton*> frameOnly);
  // While RepaintTogether runs the paint callbacks, the neighbours they ask for join its pass.
  std::vector<skin::CPngButton*>* joining_ = nullptr;
  // The window's shown children as RepaintTogether last saw them (in stacking order, with
  // their places) and, worked out from that, the ones nothing shown above them meets
  // (sorted). The preview asks twenty times a second; the stack seldom changes.
  struct StackEntry {
    const QWidget* widget;
    QRect geometry;
    bool operator==(const StackEntry&) const = default;
  };
  std::vector<StackEntry> stack_, stackNow_;
  std::vector<const QWidget*> uncovered_;
  const std::vector<const QWidget*>& Uncovered();
  void UpdateArrow(int arrowId);
  void ShowSwitch();
  void HidePanelControls();
  skin::StateSet Set(const char* looks) const;

  MainWindowContext& ctx_;
  struct ControlEntry {
    QWidget* widget = nullptr;
    skin::CPngButton* button = nullptr;  // the same control when it is a button
  };
  std::unordered_map<int, ControlEntry> controls_;
  QHash<QString, int> ids_;
  skin::PictureCache pictures_;
  skin::Surface n_, o_, d_, x_, arrow_, color0_, color1_;
  skin::StateSet keyLooks_;
  std::map<std::string, Frame> frames_;  // arrow frames from "BUTTONINFO2"
  std::array<int, 2> arrowFrame_{1, 1};  // frame number of the left and right arrow
  bool panelOpen_ = false;
  std::set<int> warned_;  // keys in the warning frame (while the panel is closed)
  int shownBank_ = 0;
  int flip_ = 0;  // the flip view in use, as last read from the settings
  bool busy_ = false;
  bool marksStale_ = false;             // a caption refresh was asked for while busy
  std::vector<QWidget*> lockedByBusy_;  // what SetBusy(true) disabled
  QPointer<QWidget> focusBeforeBusy_;   // the focus it took away, given back afterwards
  std::unique_ptr<BusyAnimation> busyAnimation_;
  StatusLine* status_ = nullptr;
};

}  // namespace korvel
