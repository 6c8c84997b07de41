/*
 * Shows one key's setting on four pages and writes it to the store of one profile slot. Prepare
 * loads the skin, reads the record of the target row and fills the controls; OpenFor then runs the
 * dialog. The user's choices gather in page_, captured_, keyboardChecked_, the lists and the macro
 * page until ApplySetting turns them into one record. Key events go through event() to HandleKey,
 * which feeds the macro recording or the armed key field, and UpdateGrab holds the keyboard while
 * one of these wants it. OK, Cancel and an outside end share Close.
 */
#include "editors/korvel_dlg_composite.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>

#include "config/keys.h"
#include "config/native_keys.h"
#include "editors/macro_action_list.h"
#include "editors/macro_page.h"
#include "localization/language_keys.h"
#include "localization/text_format.h"
#include "skin/color_static.h"
#include "skin/digits_validator.h"
#include "skin/focus_ring.h"

namespace korvel {

using skin::CPngButton;
namespace id = composite;

namespace {

// While the window system has not mapped the dialog yet, its keyboard grab is tried again.
constexpr int kGrabRetryMs = 20;
// 50 tries with a 20 ms pause between them make 49 pauses, 980 ms, before the window system's grab
// is given up.
constexpr int kGrabTries = 50;

const QColor kLabelColour(200, 206, 216);
const QColor kHintColour(150, 158, 172);

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// The image buttons: id, skin key, pictures (normal, hover, pressed, disabled, other) as
// letters N, O, D, X (disabled) and S (selected).
struct ButtonPlacement {
  int id;
  const char* key;
  const char* looks;
};
// Letter five is the picture for the state SetOther switches on: the page buttons have S there and
// so can show as selected, the others repeat N. The two decorative strips are NNNNN because they
// are disabled and must still look normal.
constexpr ButtonPlacement kButtons[] = {
    {id::kPageKey, "CONTROL_KEY", "NODXS"},
    {id::kPageMacro, "CONTROL_MACRO", "NODXS"},
    {id::kPageMedia, "CONTROL_MEDIA", "NODXS"},
    {id::kPageFunction, "CONTROL_FUNCTION", "NODXS"},
    {id::kClear, "CONTROL_CLEAR", "NODXN"},
    {id::kOsk, "CONTROL_OSK", "NODXN"},
    {id::kMask, "CONTROL_MASK", "NNNNN"},
    {id::kTitle, "CONTROL_TITLE", "NNNNN"},
    {id::kMacroAdd, "FUNC_MACRO_ADD", "NODXN"},
    {id::kMacroDelete, "FUNC_MACRO_DELETE", "NODXN"},
    {id::kRecord, "FUNC_MACRO_RECORD", "NODXN"},
    {id::kActionDelete, "FUNC_MACRO_DELETE2", "NODXN"},
    {id::kActionClear, "FUNC_MACRO_CLEAR", "NODXN"},
    {id::kActionTop, "FUNC_MACRO_UP_TOP", "NODXN"},
    {id::kActionUp, "FUNC_MACRO_UP", "NODXN"},
    {id::kActionDown, "FUNC_MACRO_DOWN", "NODXN"},
    {id::kActionBottom, "FUNC_MACRO_DOWN_BOTTOM", "NODXN"},
    {id::kOk, "CONTROL_OK", "NODXN"},
    {id::kCancel, "CONTROL_CANCEL", "NODXN"},
    {id::kApply, "CONTROL2_APPLY", "NODXN"},
};

// The controls of each page (the page buttons, Clear, the keyboard button, OK, Cancel and
// Apply are always shown).
constexpr int kSingleKeyControls[] = {id::kKeyHint,       id::kKeyLabel,      id::kKeyEdit,
                                      id::kKeyboardCheck, id::kKeyboardLabel, id::kMouseCheck,
                                      id::kMouseLabel,    id::kMouseList};
constexpr int kMacroControls[] = {
    id::kMacroLabel,  id::kMacroList, id::kMacroAdd,     id::kMacroDelete,
    id::kActionList,  id::kRecord,    id::kActionDelete, id::kActionClear,
    id::kActionTop,   id::kActionUp,  id::kActionDown,   id::kActionBottom,
    id::kCyclesLabel, id::kCycles,    id::kRecordDelay,  id::kRecordDelayLabel};
constexpr int kMediaControls[] = {id::kMediaHint, id::kMediaList};
constexpr int kFunctionControls[] = {id::kFunctionHint, id::kFunctionList};

uint64_t SteadyMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

// Returns the dialog's top left corner in desktop coordinates. It tries right and below, right and
// above, left and below, then left and above, and takes the first place with room on the screen.
// Example: a 500x400 dialog for a 60x40 key at 1800,900 on a 1920x1080 screen at 0,0 has right
// 1860 and bottom 940; 60 pixels are too few on the right and 140 too few below, so it goes to
// 1800-500, 900-400, which is 1300,500.
QPoint PlaceBesideKey(const QRect& key, const QSize& size, const QRect& screen) {
  // In the screen's own coordinates; right and bottom are the first pixels outside the key.
  const int left = key.x() - screen.x(), top = key.y() - screen.y();
  const int right = left + key.width(), bottom = top + key.height();
  const int w = size.width(), h = size.height();
  const int sw = screen.width(), sh = screen.height();
  QPoint at(right, bottom);
  if (sw - right >= w && sh - bottom >= h) {
    at = {right, bottom};
  } else if (sw - right >= w && top >= h) {
    at = {right, top - h};
  } else if (left < w) {
    at = {right, bottom};
  } else if (sh - bottom >= h) {
    at = {left - w, bottom};
  } else if (top >= h) {
    at = {left - w, top - h};
  }
  // Back to desktop coordinates, for a screen that does not start at 0,0; one at x 1920 adds 1920.
  return at + screen.topLeft();
}

Korvel_DlgComposite::Korvel_DlgComposite(CompositeContext& context, QWidget* parent)
    : CBaseDialog(parent, context.dataFolder / "Skins" / "Composite.ini", context.surfaces),
      ctx_(context) {
  setObjectName("Korvel_DlgComposite");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  // Modal to the main window only: the tray icon and its menu stay usable (Exit closes this
  // dialog), and so does the About box.
  setWindowModality(Qt::WindowModal);
  if (!ctx_.clock) ctx_.clock = SteadyMs;
  CreateControls();
}

Korvel_DlgComposite::~Korvel_DlgComposite() {
  ReleaseGrab();
}

// --- set-up ---

CPngButton* Korvel_DlgComposite::AddButton(int controlId, const char* key) {
  auto* button = new CPngButton(this);
  AddWidget(controlId, key, button);
  // Reached by Tab; a click leaves the focus where it is (the macro name or an action being
  // edited keeps it).
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

// Registers a control under its id. The object name is the skin key, and PlaceControls reads it
// back to find where a label, list or field belongs, so it must not be changed for other purposes.
void Korvel_DlgComposite::AddWidget(int controlId, const char* key, QWidget* widget) {
  widget->setObjectName(QString::fromLatin1(key));
  widget->setProperty("controlId", controlId);
  controls_[controlId] = widget;
}

QWidget* Korvel_DlgComposite::Control(int controlId) const {
  const auto it = controls_.find(controlId);
  return it == controls_.end() ? nullptr : it->second;
}

// Null for an unknown id and for a control that is not an image button. Callers here use the
// result unchecked, which holds for the ids in kButtons once CreateControls has run.
CPngButton* Korvel_DlgComposite::Button(int controlId) const {
  return qobject_cast<CPngButton*>(Control(controlId));
}

// Builds the controls once; Prepare only fills and places them again at each opening. The buttons
// come first and the macro page last, because Bind hands that page controls that must exist by
// then.
void Korvel_DlgComposite::CreateControls() {
  for (const ButtonPlacement& b : kButtons)
    AddButton(b.id, b.key);
  for (int decor : {id::kMask, id::kTitle}) {
    Button(decor)->setEnabled(false);
    Button(decor)->setFocusPolicy(Qt::NoFocus);
  }

  auto label = [this](int controlId, const char* key, const QColor& colour) {
    auto* l = new skin::ColorStatic(this);
    l->SetTextColor(colour);
    l->setWordWrap(false);
    AddWidget(controlId, key, l);
  };
  label(id::kKeyHint, "KEY_SETTING", kHintColour);
  label(id::kKeyLabel, "TISHI_SINGLE_STATIC", kLabelColour);
  label(id::kKeyboardLabel, "FUNC_KEY_RADIO_KB_STATIC", kLabelColour);
  label(id::kMouseLabel, "FUNC_KEY_RADIO_MOU_STATIC", kLabelColour);
  label(id::kMacroLabel, "MARCO_NAME_SETTING", kLabelColour);
  label(id::kCyclesLabel, "FUNC_MACRO_CYCLES_PROMPT", kLabelColour);
  label(id::kRecordDelayLabel, "FUNC_MACRO_RECORD_DELAY2", kLabelColour);
  label(id::kMediaHint, "MEDIA_SETTING_TISHI", kHintColour);
  label(id::kFunctionHint, "FUNCTION_KEY_SETTING_TISHI", kHintColour);
  label(id::kCaption, "CONTROL_CAPTION", kLabelColour);
  // Plain text, so a key name with a < or & is shown as it is and not read as markup.
  ControlAs<QLabel>(id::kCaption)->setTextFormat(Qt::PlainText);
  // The hints say how the page is used; they wrap rather than run out of the panel.
  for (int hint : {id::kKeyHint, id::kMediaHint, id::kFunctionHint})
    ControlAs<QLabel>(hint)->setWordWrap(true);

  auto* keyEdit = new QLineEdit(this);
  keyEdit->setReadOnly(true);
  // Reached by Tab: Space on it (or a click) arms the capture.
  keyEdit->setFocusPolicy(Qt::StrongFocus);
  keyEdit->setContextMenuPolicy(Qt::NoContextMenu);
  keyEdit->installEventFilter(this);
  AddWidget(id::kKeyEdit, "FUNC_KEY_INPUT", keyEdit);
  AddWidget(id::kKeyboardCheck, "FUNC_KEY_RADIO_KB", new QCheckBox(this));
  AddWidget(id::kMouseCheck, "FUNC_KEY_RADIO_MOU", new QCheckBox(this));
  AddWidget(id::kMouseList, "FUNC_MOUSE_SELECT", new QComboBox(this));
  AddWidget(id::kMediaList, "FUNC_MEDIA_SELECT", new QComboBox(this));
  AddWidget(id::kFunctionList, "FUNC_FUNCTION_SELECT", new QComboBox(this));

  auto* macroList = new QComboBox(this);
  macroList->setEditable(true);
  macroList->setInsertPolicy(QComboBox::NoInsert);
  // An editable combo box completes typed text by default, which could turn a new name into that
  // of an existing macro.
  macroList->setCompleter(nullptr);
  macroList->lineEdit()->setMaxLength(kMaxMacroNameChars);
  AddWidget(id::kMacroList, "FUNC_MACRO_LIST", macroList);
  auto* cycles = new QLineEdit(this);
  cycles->setValidator(new skin::DigitsValidator(3, cycles));
  cycles->setAlignment(Qt::AlignCenter);
  AddWidget(id::kCycles, "FUNC_MACRO_CYCLES", cycles);
  AddWidget(id::kRecordDelay, "FUNC_MACRO_RECORD_DELAY", new QCheckBox(this));

  // The macro page reports back through these: an edit enables Apply, a start or end of recording
  // takes or frees the keyboard, and looks gives it the dialog's pictures.
  MacroPage::Hooks hooks;
  hooks.changed = [this] { MarkChanged(); };
  hooks.recordingChanged = [this] { UpdateGrab(); };
  hooks.looks = [this](const char* letters) { return Looks(letters); };
  macroPage_ = new MacroPage(ctx_, this, std::move(hooks));
  AddWidget(id::kActionList, "FUNC_MACRO_LIST2", macroPage_->view());
  macroPage_->Bind({macroList, cycles, ControlAs<QCheckBox>(id::kRecordDelay),
                    Button(id::kMacroAdd), Button(id::kMacroDelete), Button(id::kRecord),
                    Button(id::kActionDelete), Button(id::kActionClear), Button(id::kActionTop),
                    Button(id::kActionUp), Button(id::kActionDown), Button(id::kActionBottom)});

  // Wiring.
  auto onClick = [this](int controlId, auto fn) {
    connect(Button(controlId), &QAbstractButton::clicked, this, fn);
  };
  onClick(id::kPageKey, [this] { OnPageButton(kPageSingleKey); });
  onClick(id::kPageMacro, [this] { OnPageButton(kPageMacro); });
  onClick(id::kPageMedia, [this] { OnPageButton(kPageMedia); });
  onClick(id::kPageFunction, [this] { OnPageButton(kPageFunction); });
  onClick(id::kClear, [this] { Clear(); });
  onClick(id::kOsk, [this] { StartOnScreenKeyboard(osk_); });
  onClick(id::kOk, [this] { accept(); });
  onClick(id::kCancel, [this] { reject(); });
  onClick(id::kApply, [this] { ApplySetting(); });

  // Uses clicked, not toggled: the setChecked calls in ShowSingleKey must not come back here. A
  // click on the box that is already checked unticks it, and ShowSingleKey ticks it again, so the
  // two behave as a radio pair.
  connect(ControlAs<QCheckBox>(id::kKeyboardCheck), &QCheckBox::clicked, this,
          [this] { SetKeyboardChecked(true); });
  connect(ControlAs<QCheckBox>(id::kMouseCheck), &QCheckBox::clicked, this,
          [this] { SetKeyboardChecked(false); });
  // The activated signal comes from the user alone, so filling or preselecting the list does not
  // overwrite captured_.
  connect(ControlAs<QComboBox>(id::kMouseList), &QComboBox::activated, this, [this](int i) {
    if (keyboardChecked_) return;
    captured_ = MouseChoices()[static_cast<std::size_t>(std::clamp(i, 0, kMouseChoices - 1))].code;
    MarkChanged();
  });
  connect(ControlAs<QComboBox>(id::kMediaList), &QComboBox::activated, this,
          [this] { MarkChanged(); });
  connect(ControlAs<QComboBox>(id::kFunctionList), &QComboBox::activated, this,
          [this] { MarkChanged(); });
}

// Turns five letters into the pictures for a button's states. PlaceControls loads the pictures, so
// it has to do that before the first call.
skin::StateSet Korvel_DlgComposite::Looks(const char* letters) const {
  return skin::LookLetters{n_, o_, d_, x_, s_}.Pick(letters);
}

skin::SkinRequirements Korvel_DlgComposite::SkinRequirements() {
  return {{"CONTROL_OK", "CONTROL_CANCEL", "CONTROL_CLEAR", "CONTROL_KEY", "CONTROL_MACRO",
           "CONTROL_MEDIA", "CONTROL_FUNCTION"},
          {"Composite_normal.jpg", "Composite_over.jpg", "Composite_down.jpg",
           "Composite_disable.jpg", "Composite_select.jpg"}};
}

// Runs at each opening, after ApplySkin. Image buttons are placed by their key together with their
// pictures; the rest are placed by object name, so the second loop passes over the buttons.
void Korvel_DlgComposite::PlaceControls() {
  const skin::SkinFile& file = skin();
  auto get = [&](const char* name) { return ctx_.surfaces.Get(file.PicturePath(name)); };
  n_ = get("Composite_normal.jpg");
  o_ = get("Composite_over.jpg");
  d_ = get("Composite_down.jpg");
  x_ = get("Composite_disable.jpg");
  s_ = get("Composite_select.jpg");
  for (const ButtonPlacement& b : kButtons)
    skin::PlaceImage(*Button(b.id), file, b.key, Looks(b.looks));
  for (const auto& [controlId, widget] : controls_) {
    if (!qobject_cast<CPngButton*>(widget))
      skin::Place(*widget, file, widget->objectName().toStdString());
  }
  // The skin disables buttons it does not place; the decorative strips are never enabled.
  for (int decor : {id::kMask, id::kTitle})
    Button(decor)->setEnabled(false);
  const skin::TextStyle style = ButtonTextStyle();
  for (const ButtonPlacement& b : kButtons)
    Button(b.id)->SetTextStyle(style);
  // Tab reads the dialog as it is laid out: the page buttons, the page's fields, then OK,
  // Cancel and Apply. While the key page captures keys, Tab is a key to capture like any other.
  std::vector<QWidget*> tabs;
  for (const auto& [controlId, widget] : controls_)
    tabs.push_back(widget);
  skin::SetTabChain(skin::SortByPlacement(tabs));
}

void Korvel_DlgComposite::FillLists() {
  const TextSource& t = ctx_.texts;
  auto refill = [](QComboBox* list, const QStringList& items) {
    const int keep = list->currentIndex();
    list->clear();
    list->addItems(items);
    // Index -1 passes the test and stays -1, so a list that shows no choice does not gain one. An
    // index beyond the new end becomes 0, for example 5 in a list of 3.
    list->setCurrentIndex(keep < list->count() ? keep : 0);
  };
  QStringList mouse, media, functions;
  for (const MouseChoice& m : MouseChoices())
    mouse.push_back(Q(t.Text("TEXT", m.languageKey)));
  for (const MediaKey& m : MediaKeys())
    media.push_back(Q(KeyName(t, m.code)));
  for (int i = 0; i < kDeviceFunctions; ++i)
    functions.push_back(Q(t.Text("TEXT", DeviceFunctionKey(i))));
  refill(ControlAs<QComboBox>(id::kMouseList), mouse);
  refill(ControlAs<QComboBox>(id::kMediaList), media);
  refill(ControlAs<QComboBox>(id::kFunctionList), functions);
}

void Korvel_DlgComposite::ApplyTexts() {
  ApplyTexts(true);
}

void Korvel_DlgComposite::ApplyTexts(bool lists) {
  const TextSource& t = ctx_.texts;
  auto text = [&](std::string_view key) { return Q(t.Text("TEXT", key)); };
  ControlAs<QLabel>(id::kCaption)->setText(caption());
  setWindowTitle(caption() + QStringLiteral(" \u2013 Korvel"));
  const std::pair<int, std::string_view> captions[] = {
      {id::kPageKey, LangKey("SINGLE_KEY")},    {id::kPageMacro, LangKey("MACRO_SETTING")},
      {id::kPageMedia, LangKey("MULTI_MEDIA")}, {id::kPageFunction, LangKey("FUNCTION_KEY")},
      {id::kActionDelete, LangKey("A_DELETE")}, {id::kActionClear, LangKey("A_CLEAR")},
      {id::kActionTop, LangKey("A_TOP")},       {id::kActionUp, LangKey("A_UP")},
      {id::kActionDown, LangKey("A_DOWN")},     {id::kActionBottom, LangKey("A_BOTTOM")},
      {id::kOk, LangKey("MACRO_OK")},           {id::kCancel, LangKey("MACRO_CANCLE")},
      {id::kApply, LangKey("PROFILE_APPLY")},
  };
  for (const auto& [controlId, key] : captions)
    Button(controlId)->setText(text(key));
  const std::pair<int, std::string_view> labels[] = {
      {id::kCyclesLabel, LangKey("MACRO_CYCLES")},
      {id::kRecordDelayLabel, LangKey("RECORD_DELAY")},
      {id::kKeyboardLabel, LangKey("IDS_MACRO_KB_KEY")},
      {id::kMouseLabel, LangKey("IDS_MACRO_MOU_KEY")},
      {id::kKeyLabel, LangKey("SINGLE_STATIC")},
      {id::kMacroLabel, LangKey("MACRO_NAME_SETTING")},
      {id::kKeyHint, LangKey("KEY_SETTING_TISHI")},
      {id::kMediaHint, LangKey("MEDIA_EDIT_TISHI")},
      {id::kFunctionHint, LangKey("FUNCTION_TISHI")},
  };
  for (const auto& [controlId, key] : labels)
    ControlAs<QLabel>(controlId)->setText(text(key));
  // What a screen reader says for the controls without a caption of their own (a captioned
  // button says its caption).
  const std::pair<int, std::string_view> names[] = {
      {id::kClear, LangKey("COMPOSITE_PROMPT_CLEAR")},
      {id::kOsk, LangKey("COMPOSITE_PROMPT_OSK")},
      {id::kMacroAdd, LangKey("COMPOSITE_PROMPT_MACRO_ADD")},
      {id::kMacroDelete, LangKey("COMPOSITE_PROMPT_MACRO_DELETE")},
      {id::kKeyEdit, LangKey("SINGLE_STATIC")},
      {id::kKeyboardCheck, LangKey("IDS_MACRO_KB_KEY")},
      {id::kMouseCheck, LangKey("IDS_MACRO_MOU_KEY")},
      {id::kMouseList, LangKey("IDS_MACRO_MOU_KEY")},
      {id::kMediaList, LangKey("MULTI_MEDIA")},
      {id::kFunctionList, LangKey("FUNCTION_KEY")},
      {id::kMacroList, LangKey("MACRO_NAME_SETTING")},
      {id::kCycles, LangKey("MACRO_CYCLES")},
      {id::kRecordDelay, LangKey("RECORD_DELAY")},
      {id::kActionList, LangKey("MACRO_SETTING")},
  };
  for (const auto& [controlId, key] : names)
    Control(controlId)->setAccessibleName(AccessibleLabel(t.Text("TEXT", key)));
  macroPage_->ApplyTexts();

  Button(id::kClear)->SetTooltip(text(LangKey("COMPOSITE_PROMPT_CLEAR")), true);
  if (osk_.found()) {
    Button(id::kOsk)->SetTooltip(text(LangKey("COMPOSITE_PROMPT_OSK")), true);
  } else {
    // Rich text, so that the long explanation wraps.
    const QString why = Q(FormatText(t.Text("TEXT", LangKey("COMPOSITE_PROMPT_OSK_MISSING")),
                                     {ctx_.settings.path().string()}));
    // Escaped because the settings path goes into rich text, where a < or & in it would be read as
    // markup.
    Button(id::kOsk)->SetTooltip(QStringLiteral("<p>%1</p>").arg(why.toHtmlEscaped()), true);
  }
  if (lists) FillLists();
  ShowCaptured();
  ShowArmed();
}

QString Korvel_DlgComposite::caption() const {
  const TextSource& t = ctx_.texts;
  if (macroOnly_) return Q(t.Text("TEXT", LangKey("COMPOSITE_CAPTION_MACROS")));
  std::string name;
  if (row_ >= kKeyRows && row_ < kKeyRows + kGKeyCount) {
    // Rows nine apart share a name: offset 1 and offset 10 from kKeyRows both give 1 + 1, G2.
    name = "G" + std::to_string((row_ - kKeyRows) % 9 + 1);
  } else if (const uint16_t code = CodeOfRow(row_); code != 0) {
    name = KeyName(t, code);
  }
  return Q(FormatText(t.Text("TEXT", LangKey("COMPOSITE_CAPTION")), {name}));
}

// --- opening and closing ---

void Korvel_DlgComposite::OpenFor(int controlId, const KeyTarget& target, QWidget* button) {
  // An open dialog is left as it is, and a failed Prepare shows nothing.
  if (isOpen() || !Prepare(controlId, target, button)) return;
  exec();
  // The loop may also end from outside (the program quits): close as Cancel does.
  if (isOpen()) reject();
}

// Sets the dialog up while it is still hidden. False means that it is open already or that the
// skin failed; both returns come before filling_ is raised, so the flag cannot stay set.
bool Korvel_DlgComposite::Prepare(int, const KeyTarget& target, QWidget* button) {
  if (isOpen()) return false;
  if (!ApplySkin()) {
    qWarning("korvel: the key-setting dialog cannot be shown: %s", qPrintable(skinError()));
    return false;
  }
  // From here to step 5 the lists and the macro page are filled by code; MarkChanged ignores them
  // until the flag falls.
  filling_ = true;
  PlaceControls();
  row_ = target.row;
  macroOnly_ = target.macroEditing;
  const int active = ctx_.state.activeProfile.load();
  // The slot is fixed for this opening: ApplySetting writes to it even if the active profile
  // changes meanwhile. A value outside 0..2, such as -1, uses slot 0.
  slot_ = active >= 0 && active < 3 ? active : 0;
  opened_ = ctx_.store.Record(slot_, row_);

  // 1. Lists, cycle count and the dialog's own copy of the macro list.
  osk_ = FindOnScreenKeyboard(
      Q(ctx_.settings.GetProfileString(kProfilesSection, kOnScreenKeyboardEntry, "")));
  Button(id::kOsk)->setEnabled(osk_.found());
  FillLists();
  for (int list : {id::kMouseList, id::kMediaList, id::kFunctionList})
    ControlAs<QComboBox>(list)->setCurrentIndex(0);

  // 2. The record: its type is the page value.
  page_ = opened_.type;
  captured_ = 0;
  keyboardChecked_ = true;
  ControlAs<QComboBox>(id::kMediaList)->setCurrentIndex(0);
  switch (opened_.type) {
    case KF_KEY:
      captured_ = opened_.value;
      break;
    case KF_MEDIA:
      // A value beyond the list selects nothing (-1) rather than a wrong entry; the last valid
      // value is kMediaKeys - 1.
      ControlAs<QComboBox>(id::kMediaList)
          ->setCurrentIndex(opened_.value < kMediaKeys ? static_cast<int>(opened_.value) : -1);
      break;
    case KF_DEVICE_FUNCTION:
      ControlAs<QComboBox>(id::kFunctionList)
          ->setCurrentIndex(opened_.value < kDeviceFunctions ? static_cast<int>(opened_.value)
                                                             : -1);
      break;
    default:
      break;
  }
  // The range check comes first because the cast keeps 16 bits: 0x10004 would be tested as 4.
  if (captured_ <= 0xFFFF && IsMouseCode(static_cast<uint16_t>(captured_))) {
    // A mouse code switches to MOU and the list shows it. Without a match the list stays at entry
    // 0, while captured_ keeps the record's code.
    keyboardChecked_ = false;
    for (int i = 0; i < kMouseChoices; ++i)
      if (MouseChoices()[static_cast<std::size_t>(i)].code == captured_)
        ControlAs<QComboBox>(id::kMouseList)->setCurrentIndex(i);
  }

  // 3. G9 and the main window's macro button: the macro page only.
  if (macroOnly_) page_ = kPageMacro;
  // The macro editor cannot leave its page: the other page buttons and Clear are off.
  for (int page : {id::kPageKey, id::kPageMedia, id::kPageFunction, id::kClear})
    Button(page)->setEnabled(!macroOnly_);
  Button(id::kPageMacro)->setEnabled(true);

  macroPage_->Open(opened_.type == KF_MACRO ? std::optional<uint32_t>(opened_.value)
                                            : std::nullopt);
  ShowPage(page_);

  // 4. Beside the key, or centred for the macro editor.
  const QSize size = this->size();
  // The screen is looked for in steps: the one under the key's centre, the parent's, the primary
  // one, and failing all a 1920x1080 area, so that the placing has a size to work with.
  QScreen* screen = nullptr;
  QRect key;
  if (button != nullptr && !macroOnly_) {
    key = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
    screen = QGuiApplication::screenAt(key.center());
  }
  if (screen == nullptr && parentWidget() != nullptr) screen = parentWidget()->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
  if (!key.isNull()) {
    move(PlaceBesideKey(key, size, area));
  } else {
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(area.center());
    move(frame.topLeft());
  }

  // 5. Texts (the lists were filled in step 1).
  ApplyTexts(false);
  changed_ = false;
  Button(id::kApply)->setEnabled(false);
  // Counted before Arm, which arms an open dialog only. The keyboard is not taken yet: UpdateGrab
  // waits until the dialog is visible.
  ++openCount_;
  filling_ = false;
  // Opened on the key page: the next key is the one to capture, and the field has the focus.
  Arm(true);
  if (SingleKeyShown()) Control(id::kKeyEdit)->setFocus(Qt::OtherFocusReason);
  return true;
}

void Korvel_DlgComposite::CloseIfOpen() {
  if (isOpen()) reject();
}

void Korvel_DlgComposite::accept() {
  // Stored before Close, which ends the macro page's session. The check keeps a second accept from
  // storing again.
  if (isOpen()) ApplySetting();
  Close();
  CBaseDialog::accept();
}

void Korvel_DlgComposite::reject() {
  Close();
  CBaseDialog::reject();
}

// The common end of OK and Cancel. It may run again on a closed dialog: the grab is released once
// and the count does not go below 0.
void Korvel_DlgComposite::Close() {
  macroPage_->Close();
  armed_ = false;
  held_.clear();
  ReleaseGrab();
  changed_ = false;
  if (openCount_ > 0) --openCount_;
}

void Korvel_DlgComposite::showEvent(QShowEvent* event) {
  CBaseDialog::showEvent(event);
  // Prepare armed the capture while the dialog was hidden; now that it is visible the keyboard can
  // be grabbed.
  UpdateGrab();
}

void Korvel_DlgComposite::hideEvent(QHideEvent* event) {
  ReleaseGrab();
  CBaseDialog::hideEvent(event);
}

// --- storing ---

void Korvel_DlgComposite::ApplySetting() {
  int cycles = 1;
  // Commit comes first: it returns the macro's id and fills in cycles, and the macro list passed
  // to StoreKeySetting below has to contain what it committed.
  const uint16_t macroId = macroPage_->Commit(&cycles);

  KeySettingChoice c;
  c.row = row_;
  c.page = page_;
  c.mouse = !keyboardChecked_;
  c.captured = captured_;
  c.mouseIndex = std::max(0, ControlAs<QComboBox>(id::kMouseList)->currentIndex());
  c.macroId = macroId;
  c.cycles = cycles;
  c.mediaIndex = ControlAs<QComboBox>(id::kMediaList)->currentIndex();
  c.functionIndex = ControlAs<QComboBox>(id::kFunctionList)->currentIndex();
  c.opened = opened_;
  StoreKeySetting(ctx_.store, slot_, row_, BuildKeySetting(c), macroPage_->editor().macros());
  // The list is the working list now: its macros are no longer new.
  macroPage_->Stored();
  changed_ = false;
  Button(id::kApply)->setEnabled(false);
  if (ctx_.applied) ctx_.applied();
}

// --- pages ---

bool Korvel_DlgComposite::SingleKeyShown() const {
  // page_ can hold a value without a page of its own, such as kPageCleared, so the shown page is
  // compared and not page_.
  return PageShownFor(static_cast<uint16_t>(page_)) == kPageSingleKey;
}

void Korvel_DlgComposite::MarkChanged() {
  if (filling_) return;
  changed_ = true;
  Button(id::kApply)->setEnabled(true);
}

void Korvel_DlgComposite::OnPageButton(int page) {
  if (page == page_) return;
  // Keeps a cleared key cleared: the page button does not turn kPageCleared back into
  // kPageSingleKey; a captured key or a click on KB or MOU does.
  if (page == kPageSingleKey && page_ == kPageCleared) return;
  macroPage_->FinishRename();
  page_ = page;
  ShowPage(page_);
  MarkChanged();
}

// Shows the controls of one page and hides the rest, then brings the button pictures, the field
// and the grab in line. It sets neither page_ nor changed_, so Prepare can call it too.
void Korvel_DlgComposite::ShowPage(int page) {
  const int shown = PageShownFor(static_cast<uint16_t>(page));
  auto show = [this](std::span<const int> ids, bool visible) {
    for (int controlId : ids)
      if (QWidget* w = Control(controlId)) w->setVisible(visible);
  };
  // The four lists share no id; a control in two of them would take its visibility from the later
  // call.
  show(kSingleKeyControls, shown == kPageSingleKey);
  show(kMacroControls, shown == kPageMacro);
  show(kMediaControls, shown == kPageMedia);
  show(kFunctionControls, shown == kPageFunction);
  Button(id::kPageKey)->SetOther(shown == kPageSingleKey, true);
  Button(id::kPageMacro)->SetOther(shown == kPageMacro, true);
  Button(id::kPageMedia)->SetOther(shown == kPageMedia, true);
  Button(id::kPageFunction)->SetOther(shown == kPageFunction, true);
  if (shown == kPageSingleKey) {
    ShowSingleKey();
  } else if (shown != kPageMacro) {
    macroPage_->StopRecording();
  }
  // Another page ends the capture; coming back to the key page does not arm it (a keyboard
  // user's next Tab would be taken): the field or Space on it does.
  if (shown != kPageSingleKey) armed_ = false;
  ShowArmed();
  UpdateGrab();
}

void Korvel_DlgComposite::ShowSingleKey() {
  ControlAs<QCheckBox>(id::kKeyboardCheck)->setChecked(keyboardChecked_);
  ControlAs<QCheckBox>(id::kMouseCheck)->setChecked(!keyboardChecked_);
  Control(id::kKeyEdit)->setEnabled(keyboardChecked_);
  Control(id::kMouseList)->setEnabled(!keyboardChecked_);
  ShowCaptured();
}

void Korvel_DlgComposite::ShowCaptured() {
  QString name;
  // With MOU checked or nothing captured the field stays empty, which lets the placeholder of
  // ShowArmed be seen.
  if (keyboardChecked_ && captured_ != 0) {
    // A stored value above 0xFFFF is no key code to look up, so its number is shown; the cast
    // would cut 65536 down to 0.
    name = captured_ <= 0xFFFF
               ? Q(KeyName(ctx_.texts, static_cast<uint16_t>(captured_)))
               : Q(FormatText(ctx_.texts.Text("TEXT", "UNKNOWN_KEY"), {std::to_string(captured_)}));
  }
  ControlAs<QLineEdit>(id::kKeyEdit)->setText(name);
}

void Korvel_DlgComposite::SetKeyboardChecked(bool keyboard) {
  // The captured code stays what it is: "KB" stores it (a mouse function the record held, or
  // a Win key captured while "MOU" was checked), "MOU" the mouse list's choice.
  keyboardChecked_ = keyboard;
  // A capture still armed stays so: with "MOU" it takes the Win and Menu keys alone.
  page_ = kPageSingleKey;
  ShowPage(page_);
  MarkChanged();
}

void Korvel_DlgComposite::Clear() {
  // Leaves the current page in the usual way first. From the macro page, page_ becomes
  // kPageSingleKey here and kPageCleared below. On a key already cleared this call changes
  // nothing, and the test that follows ends the method.
  OnPageButton(kPageSingleKey);
  if (page_ != kPageSingleKey) return;
  captured_ = 0;
  keyboardChecked_ = true;
  page_ = kPageCleared;
  ShowPage(page_);
  MarkChanged();
}

// --- the macro page ---

bool Korvel_DlgComposite::recording() const {
  return macroPage_->recording();
}
const MacroEditor& Korvel_DlgComposite::macroEditor() const {
  return macroPage_->editor();
}
int Korvel_DlgComposite::selectedMacro() const {
  return macroPage_->selected();
}
MacroActionView* Korvel_DlgComposite::actionView() const {
  return macroPage_->view();
}
MacroActionModel* Korvel_DlgComposite::actionModel() const {
  return macroPage_->model();
}

// --- keyboard ---

bool Korvel_DlgComposite::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      // Asked before the base class, which would use Tab to move the focus and Escape to close;
      // while keys are captured or recorded these can be keys like any other.
      if (HandleKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
      }
      break;
    case QEvent::ShortcutOverride:
      // While keys are captured or recorded no shortcut may take them.
      if (grabbing_) {
        event->accept();
        return true;
      }
      break;
    default:
      break;
  }
  return CBaseDialog::event(event);
}

void Korvel_DlgComposite::keyPressEvent(QKeyEvent* event) {
  // Enter ends nothing here (the dialog has no default button); Escape is Cancel.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  CBaseDialog::keyPressEvent(event);
}

// Returns true when the key is used up. Recording has priority; otherwise the key field must be
// armed and its page shown. Everything else goes on to the normal handling of the dialog.
bool Korvel_DlgComposite::HandleKey(QKeyEvent* event) {
  const bool recording = macroPage_->recording();
  if (!isOpen() || (!recording && !(armed_ && SingleKeyShown()))) return false;
  const bool press = event->type() == QEvent::KeyPress;
  const uint16_t code =
      KeyCodeOfNativeKey(kNativeKeySystem, event->nativeScanCode(), event->nativeVirtualKey(),
                         (event->modifiers() & Qt::ControlModifier) != 0);
  if (recording)
    return macroPage_->OnRecordedKey(code, press, event->isAutoRepeat(), event->timestamp());
  switch (ClassifyCapture(code, press, event->isAutoRepeat(), keyboardChecked_)) {
    case CaptureAction::kPass:
      return false;
    case CaptureAction::kSwallow:
      break;
    case CaptureAction::kCapture:
      captured_ = code;
      keySinceArmed_ = true;  // also a key reported only by its release (Print Screen)
      page_ = kPageSingleKey;
      ShowCaptured();
      MarkChanged();
      break;
  }
  // The capture ends when every key pressed since it was armed is up again, whether it was
  // captured or only taken ("MOU" captures the Win keys alone); an auto-repeat arrives as a
  // release and a press of a key still held.
  if (event->isAutoRepeat()) return true;
  if (press) {
    keySinceArmed_ = true;
    // Example: press A, press B, release A, release B. held_ goes {A}, {A, B}, {B}, {} and the
    // capture ends at the last step, not when A comes up.
    if (std::find(held_.begin(), held_.end(), code) == held_.end()) held_.push_back(code);
  } else {
    std::erase(held_, code);
    // keySinceArmed_ covers a key that was already down: the Space that armed the field is
    // released with held_ empty, and unless that release is itself captured, the capture goes on.
    if (held_.empty() && keySinceArmed_) Arm(false);
  }
  return true;
}

// Starts or ends the capture. A request to arm is dropped when the dialog is closed or another
// page is shown. Keys held from before are forgotten, so what arrives from now on decides the end.
void Korvel_DlgComposite::Arm(bool on) {
  armed_ = on && isOpen() && SingleKeyShown();
  keySinceArmed_ = false;
  held_.clear();
  ShowArmed();
  UpdateGrab();
}

void Korvel_DlgComposite::ShowArmed() {
  auto* edit = ControlAs<QLineEdit>(id::kKeyEdit);
  const TextSource& t = ctx_.texts;
  const QString what = Q(t.Text(
      "TEXT", armed_ ? LangKey("COMPOSITE_PROMPT_PRESS_KEY") : LangKey("COMPOSITE_PROMPT_ARM")));
  // The field shows the placeholder while it is empty; the description and the border tell the
  // state also when a key name stands in it.
  edit->setPlaceholderText(what);
  edit->setAccessibleDescription(what);
  edit->setStyleSheet(armed_ ? QStringLiteral("QLineEdit { border: 2px solid #ff8a1f; "
                                              "border-radius: 3px; padding: 0 2px; }")
                             : QString());
}

bool Korvel_DlgComposite::eventFilter(QObject* watched, QEvent* event) {
  // (The field is disabled while "MOU" is checked.)
  if (watched == Control(id::kKeyEdit) && isOpen() && SingleKeyShown()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !armed_) Arm(true);
        break;
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Space arms and is used up, since true stops it here. Once armed it is left alone,
        // because Space is then a key to capture.
        if (key->key() == Qt::Key_Space && !key->isAutoRepeat() && !armed_) {
          Arm(true);
          return true;
        }
        break;
      }
      default:
        break;
    }
  }
  return CBaseDialog::eventFilter(watched, event);
}

// May be called at any time: with nothing to change it does nothing. So whoever changes armed_,
// the page or the recording can call it without checking first.
void Korvel_DlgComposite::UpdateGrab() {
  const bool want =
      isOpen() && isVisible() && ((armed_ && SingleKeyShown()) || macroPage_->recording());
  if (want && !grabbing_) {
    grabKeyboard();
    grabbing_ = true;
    grabTries_ = 0;
    ConfirmGrab();
  } else if (!want) {
    ReleaseGrab();
  }
}

void Korvel_DlgComposite::ConfirmGrab() {
  // Qt sends this dialog every key event from now on; the window system's grab (which keeps
  // the desktop's own keys away) needs the window mapped first.
  if (!grabbing_) return;
  QWindow* window = windowHandle();
  if (window != nullptr && window->isExposed() && window->setKeyboardGrabEnabled(true)) return;
  // The dialog is the timer's context, so one destroyed meanwhile gets no call. After the last try
  // the grab inside Qt stays, without the window system's.
  if (++grabTries_ < kGrabTries) QTimer::singleShot(kGrabRetryMs, this, [this] { ConfirmGrab(); });
}

void Korvel_DlgComposite::ReleaseGrab() {
  if (!grabbing_) return;
  // A ConfirmGrab still waiting on its timer sees this flag down and does nothing.
  grabbing_ = false;
  releaseKeyboard();
}

}  // namespace korvel
