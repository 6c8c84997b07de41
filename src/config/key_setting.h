// The rules of the key-setting dialog that need no window: which record a choice makes, how
// the key records follow an edited macro list, and what a key event does on the single-key
// page. The dialog (editors/) shows the choice; this decides what is stored.
//
// Pages: 0 cleared, 2 single key, 4 macro, 7 multimedia, 8 device function. A record opened
// with a type that no page edits (1 disabled, 3 launch, 5 stop macro, 6 text, or a type above
// 8 from a profile file) opens on the single-key page with an empty capture and keeps its type
// as the page value until a page, "KB", "MOU" or Clear replaces it.
//
// Building the record (`BuildKeySetting`), first match wins:
//   - the auxiliary value is the G id for the G-key rows 256..273, else 0;
//   - page 2 with "KB": `KF_KEY` with the captured code; `KF_DEFAULT` when nothing is
//     captured or the key was given its own code;
//   - page 2 with "MOU": `KF_KEY` with the code of the mouse choice;
//   - page 4: `KF_MACRO` with the macro's id and the cycle count (1..255) as auxiliary value;
//     `KF_DEFAULT` when there is no macro;
//   - pages 7 and 8: the chosen index; when the opened index was one the list cannot show
//     (from a profile file) and nothing else was chosen, that index is kept;
//   - page 0: `KF_DEFAULT`;
//   - a kept type 1, 3, 5 or 6: that type again with value 0;
//   - a kept type above 8: the record as it was opened (the dialog showed nothing of it, so it
//     writes nothing of its own into it).
// Selection mark and reserved word are 0, as every editor stores records.
//
// Storing (`StoreKeySetting`), in one hold of the configuration lock:
//   1. with an edited macro list: every `KF_MACRO` record of the whole table whose id is no
//      longer in the list, or names a macro created in the dialog (a deleted macro's id may
//      have been given to a new one), becomes `KF_DEFAULT`; one with id 0 takes the first
//      macro's id when there is one; then the list, new-macro flags cleared, replaces the
//      working list;
//   2. the record's string slot is released, unless the record is a launch-program or text
//      record (the dialog stores one only when it kept the type it opened with: the program
//      path or text stays the record's own; released, the record would launch nothing and a
//      later save and load could give it another record's text);
//   3. the record is written into the slot.
#pragma once

#include <cstdint>
#include <optional>

#include "config/configuration.h"

namespace korvel {

inline constexpr int kPageCleared = 0;
inline constexpr int kPageSingleKey = 2;
inline constexpr int kPageMacro = 4;
inline constexpr int kPageMedia = 7;
inline constexpr int kPageFunction = 8;

inline constexpr int kMinCycles = 1;
inline constexpr int kMaxCycles = 255;

// The page a record opens on: 4, 7 and 8 their own; every other type the single-key page.
int PageShownFor(uint16_t type);

struct KeySettingChoice {
  int row = 0;         // the record's row (0..273)
  int page = 0;        // the page value: 0, 2, 4, 7, 8 or a kept type
  bool mouse = false;  // "MOU" checked (else "KB")
  uint32_t captured = 0;
  int mouseIndex = 0;    // 0..4
  uint16_t macroId = 0;  // 0 = the macro list is empty
  int cycles = kMinCycles;
  int mediaIndex = -1;     // -1: nothing chosen
  int functionIndex = -1;  // -1: nothing chosen
  KeyFunction opened;      // the record as the dialog opened it
};

KeyFunction BuildKeySetting(const KeySettingChoice& choice);

// The cycle edit: 0 or less becomes 1, 256 or more 255.
int ClampCycles(long long value);

// Turns `KF_MACRO` records to the list's ids (step 1 above, without replacing the list).
// Returns the number of records changed.
int ReconcileMacroRecords(KeyFunctionTable& keys, const MacroList& macros);

// Whether a record of the table plays the macro with `id`.
bool MacroInUse(const KeyFunctionTable& keys, uint16_t id);

// Steps 1-3 above; `macros` empty = the list was not edited.
void StoreKeySetting(ConfigStore& store, int slot, int row, const KeyFunction& record,
                     std::optional<MacroList> macros);

// What a key event does on the single-key page.
enum class CaptureAction {
  kPass,     // not ours: code 0 and the multimedia keys reach the system
  kSwallow,  // taken, nothing captured
  kCapture,  // taken and captured
};
// `keyboardChecked`: "KB" is checked. A press that is not an auto-repeat is captured, and any
// transition of Print Screen (a key some systems report only on release). With "MOU" checked
// nothing is captured but the Win and Menu keys (0x15B..0x15D), which are captured whatever the
// check boxes say; the captured code is what "KB" then stores.
CaptureAction ClassifyCapture(uint16_t code, bool press, bool autoRepeat, bool keyboardChecked);

}  // namespace korvel
