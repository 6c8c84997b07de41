// MacroPage: the macro page of the key-setting dialog, which is the program's macro editor.
//
// It holds the dialog's own copy of the macro list for one opening (MacroEditor), shows the
// selected macro's name, cycle count and actions, and adds, deletes, renames and records
// macros and moves, deletes and clears their actions. Nothing reaches the working
// configuration before the dialog stores (`Commit`, then the dialog's StoreKeySetting).
//
// The dialog makes the page's controls, places them from its skin, shows and hides them with
// the page and hands them over once (`Bind`); the page drives them. It tells the dialog when
// something changed (to enable Apply) and when a recording starts or stops (the dialog then
// takes or releases the keyboard grab, and hands the page every key while it records).
//
// Renaming: every typed character renames the selected macro (an empty name or another
// macro's name is replaced by the next automatic name once the edit ends: Enter, leaving the
// field, choosing another macro, storing). The cycle edit takes 1..255 (clamped while typed).
//
// Settings: "PROFILES" / "RecordDelay" (the name is the "MACRO_ACTION_RECORD_DELAY" text, the
// same in every language) says whether recording keeps the delays between keys, "1" or "0"
// (default "0": every action then gets 50 ms).
//
// A message box ends a recording first: it needs the keyboard.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/macro_editing.h"
#include "platform/prompter.h"
#include "skin/png_button.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace korvel {

struct CompositeContext;
class MacroActionModel;
class MacroActionView;

class MacroPage : public QObject {
  Q_OBJECT

 public:
  // The page's controls, made and placed by the dialog (the action list is the page's own,
  // `view()`).
  struct Controls {
    QComboBox* list = nullptr;  // editable: the macro names, and the selected one's name
    QLineEdit* cycles = nullptr;
    QCheckBox* recordDelay = nullptr;
    skin::CPngButton* add = nullptr;
    skin::CPngButton* remove = nullptr;
    skin::CPngButton* record = nullptr;
    skin::CPngButton* actionDelete = nullptr;
    skin::CPngButton* actionClear = nullptr;
    skin::CPngButton* actionTop = nullptr;
    skin::CPngButton* actionUp = nullptr;
    skin::CPngButton* actionDown = nullptr;
    skin::CPngButton* actionBottom = nullptr;
  };
  struct Hooks {
    std::function<void()> changed;           // the opening now differs from what is stored
    std::function<void()> recordingChanged;  // a recording started or stopped
    // The record button's pictures by state letters (as the dialog's other buttons).
    std::function<skin::StateSet(const char*)> looks;
  };

  // `dialog` parents the action list; `context` outlives the page.
  MacroPage(CompositeContext& context, QWidget* dialog, Hooks hooks);

  MacroActionView* view() const { return view_; }
  MacroActionModel* model() const { return model_; }
  const MacroEditor& editor() const { return macros_; }
  int selected() const;
  bool recording() const { return recorder_.recording(); }

  void Bind(const Controls& controls);

  // An opening: the working macro list copied, the cycle edit "1", the record-delay box from
  // the settings, and the macro with id `macroId` selected (none or an unknown id: the first).
  void Open(std::optional<uint32_t> macroId);
  // The end of an opening (OK, Cancel, removal): a recording stops, the copy is dropped.
  void Close();

  // Before storing: the recording stops, the name and cycle edits end, and the selected macro
  // takes the cycle count. Returns the selected macro's id (0 = none) and sets `cycles`.
  uint16_t Commit(int* cycles);
  // After the list was stored: its macros are no longer new.
  void Stored() { macros_.ClearNewFlags(); }

  // A pending rename ends (the user turns to another page, or stores).
  void FinishRename();
  void StopRecording();
  // A key while recording; false when it is not the recorder's and may go on. `eventTime` is
  // the window system's time stamp (0: none), by which a repeat the system did not mark is
  // told (config/macro_editing.h).
  bool OnRecordedKey(uint16_t code, bool press, bool autoRepeat, uint64_t eventTime = 0);
  // How long a release waits for the press that would make it a repeat.
  static constexpr int kRepeatPairMs = 100;

  // The texts of the current language that the page sets itself.
  void ApplyTexts();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Changed();
  void ShowMacro(int index);
  void UpdateButtons();
  void OnAdd();
  void OnDelete();
  void OnTyped(const QString& text);
  void OnCyclesEdited(const QString& text);
  void FinishCycles();
  void StartRecording();
  void AddRecorded(const MacroAction& action);
  void AddRecorded(const MacroRecorder::Result& recorded);
  void MoveAction(int where);
  void OnActionDelete();
  void OnActionClear();
  void OnRecordDelayClicked();
  bool RecordDelays() const;
  std::string RecordDelayEntry() const;
  int Cycles() const;
  std::u16string NewMacroPrefix() const;
  QString Text(std::string_view key) const;
  bool Show(const Prompt& prompt);

  CompositeContext& ctx_;
  Hooks hooks_;
  Controls c_;
  QLineEdit* nameEdit_ = nullptr;  // the macro name: the list's own edit
  MacroEditor macros_;
  MacroRecorder recorder_;
  uint64_t keysSeen_ = 0;  // keys handed to the recorder so far
  MacroActionModel* model_ = nullptr;
  MacroActionView* view_ = nullptr;
};

}  // namespace korvel
