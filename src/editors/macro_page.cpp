#include "editors/macro_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <mutex>

#include "editors/korvel_dlg_composite.h"
#include "editors/macro_action_list.h"
#include "localization/language_keys.h"
#include "platform/settings_store.h"
#include "platform/utf.h"

namespace korvel {

MacroPage::MacroPage(CompositeContext& context, QWidget* dialog, Hooks hooks)
    : QObject(dialog), ctx_(context), hooks_(std::move(hooks)) {
  // The model works on the page's macro list by reference, so changes to macros_ are visible to it
  // at once and must be matched by a reset or row signals.
  model_ = new MacroActionModel(macros_, ctx_.texts, this);
  view_ = new MacroActionView(dialog);
  view_->setModel(model_);
}

void MacroPage::Bind(const Controls& controls) {
  c_ = controls;
  nameEdit_ = c_.list->lineEdit();
  nameEdit_->installEventFilter(this);
  // The combo box holds the focus for its edit and hands the edit Enter and the end of the
  // focus itself; on either it would select the macro whose name is typed (another macro,
  // when the typed name clashes) or insert the text as an item of its own. The rename ends
  // here first (`eventFilter`), and the box neither inserts nor completes names.
  c_.list->installEventFilter(this);
  c_.list->setInsertPolicy(QComboBox::NoInsert);
  c_.list->setCompleter(nullptr);

  auto onClick = [this](skin::CPngButton* button, auto fn) {
    connect(button, &QAbstractButton::clicked, this, fn);
  };
  onClick(c_.add, [this] { OnAdd(); });
  onClick(c_.remove, [this] { OnDelete(); });
  onClick(c_.record, [this] {
    if (recorder_.recording())
      StopRecording();
    else
      StartRecording();
  });
  onClick(c_.actionDelete, [this] { OnActionDelete(); });
  onClick(c_.actionClear, [this] { OnActionClear(); });
  onClick(c_.actionTop, [this] { MoveAction(0); });
  onClick(c_.actionUp, [this] { MoveAction(view_->currentRow() - 1); });
  onClick(c_.actionDown, [this] { MoveAction(view_->currentRow() + 1); });
  onClick(c_.actionBottom, [this] { MoveAction(model_->rowCount() - 1); });

  connect(c_.list, &QComboBox::activated, this, [this](int i) {
    FinishRename();
    ShowMacro(i);
  });
  connect(c_.list->lineEdit(), &QLineEdit::textEdited, this, &MacroPage::OnTyped);
  connect(c_.list->lineEdit(), &QLineEdit::editingFinished, this, &MacroPage::FinishRename);
  connect(c_.cycles, &QLineEdit::textEdited, this, &MacroPage::OnCyclesEdited);
  connect(c_.cycles, &QLineEdit::editingFinished, this, &MacroPage::FinishCycles);
  connect(c_.recordDelay, &QCheckBox::clicked, this, &MacroPage::OnRecordDelayClicked);

  auto* delegate = new MacroActionDelegate(*model_, view_);
  view_->setItemDelegate(delegate);
  connect(model_, &MacroActionModel::edited, this, [this] { Changed(); });
  connect(model_, &MacroActionModel::delayCapped, this, [this] {
    // After the edit has ended: a box in the middle of it would end it once more.
    QTimer::singleShot(0, this, [this] {
      Show(Prompt{"MACRO_ACTION_ERR_DELAY_MAX", {std::to_string(kMaxMacroDelayMs)}});
    });
  });
  connect(delegate, &MacroActionDelegate::delayEditStarted, this, &MacroPage::StopRecording);
  connect(view_, &MacroActionView::modifyRefused, this, [this] {
    Show(Prompt{"MACRO_ACTION_ERR_MODIFY", {}, PromptKind::kNotice});
  });
}

bool MacroPage::eventFilter(QObject* watched, QEvent* event) {
  // Enter in the macro name ends the rename, and so does the end of the focus: the edited
  // macro keeps its place and takes its final name (the next automatic one for a clash)
  // before the combo box looks at the text. (Only the pointers are compared: the edit also
  // reports its own destruction here, from inside the combo box's.)
  if (watched != nameEdit_ && watched != c_.list) return QObject::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      FinishRename();
      return true;
    }
  } else if (event->type() == QEvent::FocusOut && watched == c_.list) {
    FinishRename();
  }
  return QObject::eventFilter(watched, event);
}

QString MacroPage::Text(std::string_view key) const {
  return QString::fromStdString(ctx_.texts.Text("TEXT", key));
}

void MacroPage::ApplyTexts() {
  // Copied from the combo box, so its accessible name has to be set before this runs.
  c_.list->lineEdit()->setAccessibleName(c_.list->accessibleName());
  c_.record->setText(recorder_.recording() ? Text(LangKey("MACRO_ACTION_STOP_RECORD"))
                                           : Text(LangKey("A_RECORD")));
  view_->setToolTip(Text(LangKey("MACRO_EDIT_TISHI")));
  model_->SetHeaders({Text(LangKey("MACRO_KEYS_TISHI")), Text(LangKey("MACRO_ACTION_TISHI")),
                      Text(LangKey("MACRO_DELAY_MS"))});
  model_->ReloadTexts();
}

// --- opening and closing ---

void MacroPage::Open(std::optional<uint32_t> macroId) {
  // Remains visible when there is no macro, since ShowMacro fills the field only for a valid
  // index.
  c_.cycles->setText(QStringLiteral("1"));
  macros_.Reset(ctx_.store.Macros());
  // Deselecting first keeps ShowMacro below from storing the "1" just set as the cycle count of a
  // previously shown macro.
  model_->ShowMacro(-1);
  c_.list->clear();
  for (const MacroRecord& m : macros_.macros())
    c_.list->addItem(QString::fromStdU16String(m.Name()));
  c_.recordDelay->setChecked(RecordDelays());
  int macro =
      macroId && *macroId <= 0xFFFF ? macros_.IndexOfId(static_cast<uint16_t>(*macroId)) : -1;
  // An unknown or absent id falls back to the first macro; with an empty list the index stays -1.
  if (macro < 0 && macros_.count() > 0) macro = 0;
  StopRecording();
  ShowMacro(macro);
}

void MacroPage::Close() {
  StopRecording();
  // The model lets go of its macro before the list is emptied, because it reads the actions
  // directly from there.
  model_->ShowMacro(-1);
  c_.list->clear();
  macros_.Reset({});
}

// Settles everything pending before reading the result. Returns id 0 when no macro is selected;
// the cycle count is written to the caller even then.
uint16_t MacroPage::Commit(int* cycles) {
  StopRecording();
  FinishRename();
  FinishCycles();
  *cycles = Cycles();
  const int macro = selected();
  if (macro < 0) return 0;
  macros_.SetRepeat(macro, *cycles);
  return macros_.At(macro).id;
}

void MacroPage::Changed() {
  if (hooks_.changed) hooks_.changed();
}

bool MacroPage::Show(const Prompt& prompt) {
  // A box needs the keyboard: a recording ends first.
  StopRecording();
  return ctx_.prompter.Show(prompt);
}

// --- the list ---

int MacroPage::selected() const {
  return model_->macro();
}

std::u16string MacroPage::NewMacroPrefix() const {
  return Utf8ToUtf16(ctx_.texts.Text("TEXT", "MACRO_NEW_PREFIX"));
}

int MacroPage::Cycles() const {
  return ClampCycles(c_.cycles->text().toLongLong());
}

// Single place where the selection changes: it saves the cycle count of the macro being left, then
// brings combo box, action table, cycle field and buttons to the new one.
void MacroPage::ShowMacro(int index) {
  const int previous = selected();
  // The old index must still mean the same macro at this point, which is why OnDelete deselects
  // before it removes.
  if (previous >= 0 && previous != index) macros_.SetRepeat(previous, Cycles());
  // With an empty list this turns 0 into -1, the value for no selection.
  if (index >= macros_.count()) index = macros_.count() - 1;
  {
    const QSignalBlocker block(c_.list);
    c_.list->setCurrentIndex(index);
    if (index < 0) c_.list->setEditText(QString());
  }
  model_->ShowMacro(index);
  if (index >= 0) c_.cycles->setText(QString::number(ClampCycles(macros_.At(index).repeat)));
  UpdateButtons();
}

void MacroPage::UpdateButtons() {
  // Enabled exactly when a macro is selected; a recording keeps the list as it is.
  const bool isSelected = selected() >= 0;
  for (skin::CPngButton* b : {c_.remove, c_.record, c_.actionDelete, c_.actionClear, c_.actionTop,
                              c_.actionUp, c_.actionDown, c_.actionBottom})
    b->setEnabled(isSelected);
  const bool isRecording = recorder_.recording();
  // Adding, deleting or choosing another macro would change the target of the recorded keys, so
  // these are locked meanwhile. The record button stays enabled, as it also stops the recording.
  // The remove button was set in the loop above and is narrowed here.
  c_.add->setEnabled(!isRecording);
  c_.remove->setEnabled(isSelected && !isRecording);
  c_.list->setEnabled(!isRecording);
}

void MacroPage::OnAdd() {
  if (macros_.full()) {
    Show(Prompt{"MACRO_ERR_MAX", {std::to_string(kMaxMacros)}});
    return;
  }
  // A name still being typed belongs to the old macro and must be stored before ShowMacro replaces
  // the text in the edit.
  FinishRename();
  const int added = macros_.Add(NewMacroPrefix());
  if (added < 0) return;
  // The item goes to the end of the combo box, so its position matches only as long as Add puts
  // the new macro last.
  c_.list->addItem(QString::fromStdU16String(macros_.At(added).Name()));
  ShowMacro(added);
  Changed();
}

void MacroPage::OnDelete() {
  const int macro = selected();
  if (macro < 0) return;
  const MacroRecord& m = macros_.At(macro);
  // Only a macro whose newFlag is 0 is looked up in the working keys; others are deleted without a
  // question.
  if (m.newFlag == 0) {
    bool inUse = false;
    {
      // The lock covers just the lookup and is released before the question appears, so the
      // configuration is not held while the user decides.
      std::lock_guard lock(ctx_.store.configLock());
      inUse = MacroInUse(ctx_.store.working().keys, m.id);
    }
    if (inUse && !Show(Prompt{"MACRO_DELETE_CONFIRM_OF_KEYS", {}, PromptKind::kQuestion})) return;
  }
  // Must come before Remove: the model reads the list directly, and ShowMacro would otherwise
  // write the deleted macro's cycle count into the one that took over its index.
  model_->ShowMacro(-1);
  macros_.Remove(macro);
  {
    const QSignalBlocker block(c_.list);
    c_.list->removeItem(macro);
  }
  // Goes to the macro before the deleted one: 3 leads to 2. After deleting 0 the next macro has
  // moved up to 0, and with none left the selection is -1.
  ShowMacro(macro > 0 ? macro - 1 : (macros_.count() > 0 ? 0 : -1));
  Changed();
}

// Runs on each keystroke in the name field. The name is stored right away but not yet in its final
// form (last argument false), so the stored name may differ from the text in the edit until
// FinishRename.
void MacroPage::OnTyped(const QString& text) {
  QLineEdit* edit = c_.list->lineEdit();
  const int cursor = edit->cursorPosition();
  const std::u16string prefix = NewMacroPrefix();
  if (macros_.count() == 0) {
    // With an empty list, typing a name can create the first macro; if the count is still 0
    // afterwards, there is nothing to show.
    macros_.Rename(-1, text.toStdU16String(), prefix, false);
    if (macros_.count() == 0) return;
    {
      const QSignalBlocker block(c_.list);
      c_.list->addItem(QString::fromStdU16String(macros_.At(0).Name()));
    }
    ShowMacro(0);
  } else {
    const int macro = selected();
    if (macro < 0) return;
    const std::u16string stored = macros_.Rename(macro, text.toStdU16String(), prefix, false);
    const QSignalBlocker block(c_.list);
    c_.list->setItemText(macro, QString::fromStdU16String(stored));
  }
  // The combo box puts the item's text into its edit; the user goes on typing their own.
  if (edit->text() != text) edit->setText(text);
  // setText moves the cursor to the end, so without this, typing in the middle of a name would
  // jump.
  edit->setCursorPosition(cursor);
  Changed();
}

// Gives the name its final form (last argument true) and shows the result. It can be called from
// several places in a row: once the edit holds the stored name, the next call returns at once and
// reports no change.
void MacroPage::FinishRename() {
  const int macro = selected();
  if (macro < 0) return;
  QLineEdit* edit = c_.list->lineEdit();
  const QString typed = edit->text();
  if (typed == QString::fromStdU16String(macros_.At(macro).Name())) return;
  const std::u16string stored =
      macros_.Rename(macro, typed.toStdU16String(), NewMacroPrefix(), true);
  const QSignalBlocker block(c_.list);
  c_.list->setItemText(macro, QString::fromStdU16String(stored));
  edit->setText(QString::fromStdU16String(stored));
  Changed();
}

void MacroPage::OnCyclesEdited(const QString& text) {
  // An empty field is left alone while typing, so the user can clear it and enter a new number;
  // FinishCycles fills it in when the edit ends.
  if (!text.isEmpty()) {
    const QString clamped = QString::number(ClampCycles(text.toLongLong()));
    if (clamped != text) c_.cycles->setText(clamped);
  }
  Changed();
}

void MacroPage::FinishCycles() {
  const QString clamped = QString::number(Cycles());
  if (c_.cycles->text() != clamped) c_.cycles->setText(clamped);
}

// --- recording ---

std::string MacroPage::RecordDelayEntry() const {
  // The value's name is a language text that is the same in every language; a language file
  // that lacks it must not make up another name.
  std::string name = ctx_.texts.Text("TEXT", "MACRO_ACTION_RECORD_DELAY");
  if (name.empty() || name == "#Error") name = "RecordDelay";
  return name;
}

bool MacroPage::RecordDelays() const {
  return ctx_.settings.GetProfileString(kProfilesSection, RecordDelayEntry(), "0") == "1";
}

void MacroPage::OnRecordDelayClicked() {
  // Toggles the stored setting and then makes the box follow it, so the two agree even if they
  // differed before the click. A running recording keeps the choice it got at its start.
  const bool on = !RecordDelays();
  ctx_.settings.WriteProfileString(kProfilesSection, RecordDelayEntry(), on ? "1" : "0");
  c_.recordDelay->setChecked(on);
}

void MacroPage::StartRecording() {
  if (selected() < 0 || recorder_.recording()) return;
  // Settles the name first, because the combo box is disabled for the length of the recording.
  FinishRename();
  recorder_.Start(ctx_.clock(), RecordDelays());
  c_.record->setText(Text("MACRO_ACTION_STOP_RECORD"));
  if (hooks_.looks) c_.record->SetStateImages(hooks_.looks("DDDXD"));
  UpdateButtons();
  if (hooks_.recordingChanged) hooks_.recordingChanged();
}

void MacroPage::StopRecording() {
  if (!recorder_.recording()) return;
  AddRecorded(recorder_.Stop());
  c_.record->setText(Text("MACRO_ACTION_RECORD"));
  if (hooks_.looks) c_.record->SetStateImages(hooks_.looks("NODXN"));
  UpdateButtons();
  if (hooks_.recordingChanged) hooks_.recordingChanged();
}

bool MacroPage::OnRecordedKey(uint16_t code, bool press, bool autoRepeat, uint64_t eventTime) {
  const MacroRecorder::Result r = recorder_.OnKey(code, press, autoRepeat, ctx_.clock(), eventTime);
  AddRecorded(r);
  ++keysSeen_;
  if (recorder_.holding()) {
    // A release held back: recorded unless the press of a repeat comes with it at once.
    QTimer::singleShot(kRepeatPairMs, this, [this, seen = keysSeen_] {
      if (seen == keysSeen_ && recorder_.recording()) AddRecorded(recorder_.Flush());
    });
  }
  return r.taken;
}

void MacroPage::AddRecorded(const MacroRecorder::Result& r) {
  for (int i = 0; i < r.count; ++i)
    AddRecorded(r.actions[i]);
}

void MacroPage::AddRecorded(const MacroAction& action) {
  const int row = model_->InsertAction(view_->currentRow(), action);
  if (row < 0) return;  // 2000 actions: the macro is full
  // Selecting the new row makes the next action land below it. With row 4 selected, two recorded
  // actions become rows 5 and 6; without this step the second would push in before the first.
  view_->SelectRow(row);
  Changed();
}

// --- actions ---

void MacroPage::MoveAction(int where) {
  const int row = view_->currentRow();
  if (row < 0) return;
  const int moved = model_->MoveAction(row, where);
  view_->SelectRow(moved);
  // The click gave the focus to the button; handing it back lets the arrow keys work in the list
  // again.
  view_->setFocus();
  if (moved != row) Changed();
}

void MacroPage::OnActionDelete() {
  const int row = view_->currentRow();
  if (row < 0) return;
  model_->RemoveAction(row);
  // Selects the action that moved up into the gap. Deleting the last of 5 rows gives min(4, 3) =
  // 3, and deleting the only row gives -1, which clears the selection.
  view_->SelectRow(std::min(row, model_->rowCount() - 1));
  view_->setFocus();
  Changed();
}

void MacroPage::OnActionClear() {
  if (model_->rowCount() == 0) return;
  // Asking ends a running recording, even if the answer is no, so no recorded key can arrive while
  // the list is being cleared.
  if (!Show(Prompt{"MACRO_ACTION_CLEAR_CONFIRM", {}, PromptKind::kQuestion})) return;
  model_->ClearActions();
  Changed();
}

}  // namespace korvel
