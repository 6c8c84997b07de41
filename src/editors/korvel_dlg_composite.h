// Korvel_DlgComposite: the key-setting dialog. A click on a key or G key of the main window
// opens it for that key's record in the active profile; it gives the key another key or a
// mouse function, a macro, a multimedia key or a device function, on four pages, and its macro
// page is the program's macro editor. One instance, owned by the main window's side and
// reused for every opening; it runs modally.
//
// Skin: "Skins/Composite.ini" (placements) and its pictures: "SCREEN"/"Main" is the background
// (the panel without the macro page's buttons), "Composite_normal.jpg", "_over", "_down",
// "_disable" and "_select" are the state pictures of the image buttons (select = the current
// page's button). The mouse list is placed by "FUNC_MOUSE_SELECT" (like the other lists).
//
// Opening (`Prepare`, which `OpenFor` runs before the dialog's own event loop):
//   - the lists are filled (5 mouse functions, 18 multimedia keys by `KeyName`, 11 device
//     functions), item 0 chosen, the cycle edit "1", the working macro list copied;
//   - the record is read under the configuration lock; its type is the page value (types no
//     page edits open on the single-key page with an empty capture, key-setting rules in
//     config/key_setting.h);
//   - G9 (1143, also the main window's macro button) opens on the macro page with the other
//     page buttons and Clear disabled, centred on the screen; any other key places the dialog
//     beside the key (`PlaceBesideKey`) on the screen that holds the key.
//
// Keyboard. The single-key page captures one key at a time, so a keyboard user can always
// leave it: capture is armed when the dialog opens on that page, and again by a click on the
// key field or Space on it (Tab reaches the field); it ends once the keys pressed since are
// all released (Shift+A captures A, the last key pressed), and the page is then walked with
// Tab like the others (Escape is Cancel again). While capture is armed, and while a macro is
// recorded, the dialog grabs the keyboard, so Super, Menu, Alt+Tab, Tab and Escape come to it
// as keys to capture instead of moving the focus or reaching the desktop. The grab ends with
// the capture, when the page changes, the recording stops, or the dialog closes for any reason
// (OK, Cancel, the keyboard's removal, the program's end). Key events are converted from their
// native scan codes (config/native_keys.h); code 0 and the multimedia keys are left alone
// (under an X11 grab they reach no other program either). A key is captured once per press:
// auto-repeats and a held key do not capture again. With "MOU" checked only the Win and Menu
// keys are captured (the others are taken and dropped while capture is armed); "KB" stores
// whatever was captured last (also a mouse function the record held when it opened), "MOU"
// the mouse list's choice. The key field says whether capture is armed (an orange edge, and
// its empty text says what to do) and the page's hint says how to arm it.
//
// Title: the window's title and the caption in its title bar name the key being edited
// ("COMPOSITE_CAPTION" with the key's name; "COMPOSITE_CAPTION_MACROS" for the macro editor).
//
// OK applies and closes; Apply stores and stays open; Cancel drops every change of the
// opening. Storing writes the record and the macro list (config/key_setting.h) and then calls
// `applied` (the main window refreshes its captions and enables its Apply).
//
// The macro page is a MacroPage (editors/macro_page.h): the dialog makes and places its
// controls, shows them with the page, grabs the keyboard while it records and hands it the keys.
//
// Settings: "PROFILES" / "OnScreenKeyboard" names the on-screen keyboard
// (editors/on_screen_keyboard.h); the macro page keeps "PROFILES" / "RecordDelay".
#pragma once

#include <QRect>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "config/configuration.h"
#include "config/key_setting.h"
#include "config/macro_editing.h"
#include "device/app_state.h"
#include "editors/on_screen_keyboard.h"
#include "mainwindow/korvel_dlg.h"
#include "platform/prompter.h"
#include "platform/settings_store.h"
#include "skin/base_dialog.h"
#include "skin/png_button.h"
#include "skin/skin_check.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace korvel {

class MacroActionModel;
class MacroActionView;
class MacroPage;

// Control ids of the key-setting dialog.
namespace composite {
inline constexpr int kOk = 1, kCancel = 2, kApply = 1015;
inline constexpr int kMacroAdd = 1017, kMacroDelete = 1018, kActionList = 1019;
inline constexpr int kRecord = 1020, kActionDelete = 1021, kActionClear = 1022;
inline constexpr int kActionTop = 1023, kActionUp = 1024, kActionDown = 1025;
inline constexpr int kActionBottom = 1026, kRecordDelay = 1027;
inline constexpr int kPageKey = 1028, kPageMacro = 1029, kPageMedia = 1030, kPageFunction = 1031;
inline constexpr int kClear = 1032, kMask = 1033;
inline constexpr int kCycles = 1125, kMacroList = 1126, kKeyEdit = 1127;
inline constexpr int kMediaList = 1128, kFunctionList = 1129, kTitle = 1131, kOsk = 1132;
inline constexpr int kKeyboardCheck = 1185, kMouseCheck = 1186, kMouseList = 1187;
// Labels (no ids of their own in the dialog template).
inline constexpr int kKeyHint = 2001, kKeyLabel = 2002, kKeyboardLabel = 2003;
inline constexpr int kMouseLabel = 2004, kMacroLabel = 2005, kCyclesLabel = 2006;
inline constexpr int kRecordDelayLabel = 2007, kMediaHint = 2008, kFunctionHint = 2009;
inline constexpr int kCaption = 2010;
}  // namespace composite

// Where the dialog goes beside a key: `key` is the key button's rectangle, `screen` the
// screen's available area, both in global coordinates. Right of and below the key when it
// fits; else right of and above; else, when there is no room on the left either, right of and
// below anyway; else left of the key, below or above, or right of and below.
QPoint PlaceBesideKey(const QRect& key, const QSize& size, const QRect& screen);

struct CompositeContext {
  skin::SurfaceCache& surfaces;
  const TextSource& texts;
  SettingsStore& settings;
  std::filesystem::path dataFolder;  // holds "Skins"
  ConfigStore& store;
  const AppState& state;  // the active profile
  Prompter& prompter;
  // After a record was stored (OK, Apply): refresh the captions, enable the main Apply.
  std::function<void()> applied;
  // Milliseconds of a steady clock (tests set their own).
  std::function<uint64_t()> clock;
};

class Korvel_DlgComposite : public skin::CBaseDialog, public KeySettingEditor {
  Q_OBJECT

 public:
  explicit Korvel_DlgComposite(CompositeContext& context, QWidget* parent = nullptr);
  // What "Skins/Composite.ini" must give for the dialog to be usable (skin/skin_check.h).
  static skin::SkinRequirements SkinRequirements();
  ~Korvel_DlgComposite() override;

  // KeySettingEditor: prepares the dialog and runs it modally.
  void OpenFor(int controlId, const KeyTarget& target, QWidget* button) override;
  // The set-up of an opening without running it; false when the skin cannot be loaded.
  bool Prepare(int controlId, const KeyTarget& target, QWidget* button);
  // Ends the dialog as Cancel does when it is open.
  void CloseIfOpen();
  bool isOpen() const { return openCount_ > 0; }
  // The texts of the current language (the language message).
  void ApplyTexts();
  void ApplyTexts(bool lists);

  QWidget* Control(int id) const;
  skin::CPngButton* Button(int id) const;
  template <typename T>
  T* ControlAs(int id) const {
    return qobject_cast<T*>(Control(id));
  }

  // State, for the main window and tests.
  int page() const { return page_; }
  uint32_t captured() const { return captured_; }
  bool changed() const { return changed_; }
  bool recording() const;
  // Whether the dialog holds the keyboard grab.
  bool grabbing() const { return grabbing_; }
  // Whether the key page captures the next key.
  bool armed() const { return armed_; }
  // The caption of the title bar (the edited key).
  QString caption() const;
  int slot() const { return slot_; }
  int row() const { return row_; }
  const MacroEditor& macroEditor() const;
  int selectedMacro() const;
  MacroActionView* actionView() const;
  MacroActionModel* actionModel() const;
  const OnScreenKeyboard& onScreenKeyboard() const { return osk_; }

  // Stores the record (and the macro list) as Apply does.
  void ApplySetting();

 public slots:
  void accept() override;
  void reject() override;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void CreateControls();
  skin::CPngButton* AddButton(int id, const char* key);
  void AddWidget(int id, const char* key, QWidget* widget);
  void PlaceControls();
  skin::StateSet Looks(const char* letters) const;
  void FillLists();

  // Pages.
  void OnPageButton(int page);
  void ShowPage(int page);
  void ShowSingleKey();
  void SetKeyboardChecked(bool keyboard);
  void Clear();
  void MarkChanged();
  bool SingleKeyShown() const;

  // Keyboard.
  bool HandleKey(QKeyEvent* event);
  void UpdateGrab();
  void ConfirmGrab();
  void ReleaseGrab();
  void ShowCaptured();
  // Arms (or ends) the key page's capture; arming needs the key page shown.
  void Arm(bool on);
  void ShowArmed();

  void Close();

  CompositeContext& ctx_;
  std::map<int, QWidget*> controls_;
  skin::Surface n_, o_, d_, x_, s_;
  MacroPage* macroPage_ = nullptr;
  OnScreenKeyboard osk_;

  // The record being edited.
  int slot_ = 0;
  int row_ = 0;
  KeyFunction opened_;
  bool macroOnly_ = false;

  int page_ = kPageCleared;
  uint32_t captured_ = 0;
  bool keyboardChecked_ = true;
  bool changed_ = false;
  int openCount_ = 0;
  bool grabbing_ = false;
  int grabTries_ = 0;
  bool armed_ = false;
  bool keySinceArmed_ = false;  // a key was pressed (or captured) since capture was armed
  std::vector<uint16_t> held_;  // keys pressed since capture was armed and not released yet
  bool filling_ = false;        // set while the dialog fills its controls (no "changed")
};

}  // namespace korvel
