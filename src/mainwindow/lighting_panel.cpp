/*
 * Connects the lighting controls of the main window to the lighting state, the keyboard and the
 * on-screen key preview. A user's change goes from a control handler to the session, which shares
 * the panel's state and is given a transport for writes, and the handler then redraws the affected
 * views from that state. Reads run on the worker one at a time; the readout comes back through a
 * shared outbox, is taken by the session and redraws the whole panel. A write result takes the
 * same way back and can set or clear the failure line. The preview runs on a timer that ticks just
 * while the panel is open, a keyboard is present, the window is on screen and the mode is
 * animated.
 */
#include "mainwindow/lighting_panel.h"

#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "localization/language_keys.h"
#include "mainwindow/key_map.h"
#include "mainwindow/korvel_dlg.h"
#include "mainwindow/lighting_summary.h"
#include "session/flow_worker.h"
#include "skin/bitmap_slider.h"
#include "skin/color_static.h"
#include "skin/digits_validator.h"
#include "skin/picture_static.h"
#include "skin/placement.h"
#include "skin/skin_color_btn.h"

namespace korvel {

// A queued call into the window's thread that is dropped once the panel is gone: the worker
// posts under the lock, and the panel's destructor clears the target under the same lock (Qt
// drops the events still queued for a deleted object).
struct PanelOutbox {
  // Guards the target pointer. It is not recursive, so nothing called while it is held may post
  // again.
  std::mutex mutex;
  QObject* target = nullptr;
  void Post(std::function<void()> fn) {
    std::lock_guard lock(mutex);
    // Queued even if the caller is already in the target's thread: a direct call would run fn with
    // the lock held, and fn may start a load that posts here again. Without a target, fn is
    // dropped unrun.
    if (target) QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
  }
};

namespace {

// One preview step every 50 ms, so an animated mode gets 20 ticks a second.
constexpr int kTickMs = 50;

// Controls of the panel (ids of the main window).
constexpr int kBrightnessLabel = 1172;
constexpr int kSpeedLabel = 1166;
constexpr int kDirectionLabel = 1148, kDirectionLeft = 1149, kDirectionRight = 1150;
// The mode group and the second group are two sets of controls for the same colour and multicolour
// flag. ShowModeControls shows at most one of them, but both are kept up to date.
constexpr int kModeColourLabel = 1154, kModeColour = 1155, kModeMultiLabel = 1173,
              kModeMulti = 1156;
constexpr int kSecondColourLabel = 1151, kSecondColour = 1152, kSecondMultiLabel = 1176,
              kSecondMulti = 1175;
// The position in this array is the choice number given to SetColourChoice, and it also indexes
// the two picture tables below. The three must keep the same order: choice 2 is control 1196 with
// lv.bmp or lvok.bmp.
constexpr int kChoices[] = {1194, 1195, 1196, 1197};
constexpr int kBrushLabel = 1159, kBrush = 1160, kBaseLabel = 1161, kBase = 1162;
constexpr int kToolLabel = 1163, kTool0 = 1164, kTool1 = 1165;
constexpr int kRgbLabel = 1207, kRed = 1208, kGreen = 1209, kBlue = 1210;

constexpr const char* kChoicePlain[] = {"hong.bmp", "huang.bmp", "lv.bmp", "lan.bmp"};
constexpr const char* kChoiceOk[] = {"hongok.bmp", "huangok.bmp", "lvok.bmp", "lanok.bmp"};

// The failure line: placed by the skin, or beside the switch's label when the skin does not
// place it.
constexpr const char* kMessageKey = "CONTROL_LightMsg";
// Covers y 378 to 399, so it ends above the summary's fallback, which starts at 402.
const QRect kMessageFallback(246, 378, 380, 22);
const QColor kMessageColour(255, 150, 60);
// The closed panel's summary: placed by the skin, or over the panel's inside below the switch.
constexpr const char* kSummaryKey = "CONTROL_LightSummary";
const QRect kSummaryFallback(26, 402, 604, 120);

QColor ToQ(Rgb c) {
  return QColor(c.r, c.g, c.b);
}

// Drops the alpha channel. QColor reports channels as ints from 0 to 255, so the narrowing loses
// nothing.
Rgb FromQ(const QColor& c) {
  return {static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
          static_cast<uint8_t>(c.blue())};
}

}  // namespace

// --- load requests ---------------------------------------------------------------------------

void LightingPanel::LoadRequest::Merge(LoadRequest later) {
  // What either request needs is kept, so that one read can serve both. A keyboard report followed
  // by a profile button still recomputes and sends, but no longer follows the active profile.
  slot = slot || later.slot;
  recompute = recompute || later.recompute;
  send = send || later.send;
  followActive = later.followActive;  // a profile button after an attach keeps its profile
  // Callbacks are appended, so they run in the order in which they were asked for, after the one
  // load that serves them.
  for (auto& f : later.taken)
    taken.push_back(std::move(f));
}

// Splits a reason into independent flags, because flags can be merged while two reasons cannot.
// OnReadout turns the merged flags back into one reason, so a change to a row here has to match
// the mapping there.
LightingPanel::LoadRequest LightingPanel::RequestFor(LightingLoadReason reason) {
  switch (reason) {
    case LightingLoadReason::kProfileButton:
      return {true, false, false, true, {}};
    case LightingLoadReason::kKeyboardReport:
      return {true, true, true, true, {}};
    case LightingLoadReason::kChangedElsewhere:
      return {true, true, true, false, {}};
    default:
      return {false, false, true, false, {}};
  }
}

// --- construction ----------------------------------------------------------------------------

LightingPanel::LightingPanel(CKorvelDlg& window, const TextSource& texts,
                             KeyboardCommands& commands, FlowWorker& worker,
                             const UserColourFiles* files, std::filesystem::path templateFile,
                             QObject* parent)
    : QObject(parent),
      outbox_(std::make_shared<PanelOutbox>()),
      window_(window),
      texts_(texts),
      commands_(commands),
      worker_(worker),
      files_(files),
      templateFile_(std::move(templateFile)),
      transport_(commands, worker,
                 [box = outbox_, this](int rc) { box->Post([this, rc] { OnWriteResult(rc); }); }),
      session_(transport_, state_, files) {
  // From here on posted calls are delivered. The callbacks hold the outbox by shared_ptr beside
  // the raw panel pointer: the mutex outlives the panel, and the pointer is used just inside a
  // call that the outbox has delivered.
  outbox_->target = this;
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, &LightingPanel::Tick);

  message_ = new skin::ColorStatic(&window_);
  message_->setObjectName(kMessageKey);
  message_->SetTextColor(kMessageColour);
  message_->SetFontHeight(12);
  message_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // A placement equal to a default one is read as the skin having no entry for the key, and the
  // fixed rectangle is used instead.
  const skin::Placement placed = window_.skin().Read(kMessageKey);
  message_->setGeometry(placed == skin::Placement{} ? kMessageFallback : placed.rect());
  message_->hide();

  summary_ = new LightingSummary(&window_);
  const skin::Placement summaryPlace = window_.skin().Read(kSummaryKey);
  summary_->setGeometry(summaryPlace == skin::Placement{} ? kSummaryFallback : summaryPlace.rect());
  // Under every other control: it shares its place only with the panel's controls, which show
  // when it does not, and what covers the window (the no-keyboard view) covers it too.
  summary_->lower();
  ShowSummary();

  Connect();
}

// The target is cleared in the destructor's body, before the members go, so a result arriving
// during their destruction finds nobody to call. If the worker is inside Post at this moment, the
// destructor waits for it.
LightingPanel::~LightingPanel() {
  std::lock_guard lock(outbox_->mutex);
  outbox_->target = nullptr;
}

void LightingPanel::Connect() {
  window_.installEventFilter(this);

  auto* modes = window_.ControlAs<QComboBox>(ctl::kModeList);
  // QComboBox emits activated for a user's choice and not for setCurrentIndex, so refilling the
  // list from the state does not come back as a mode change.
  connect(modes, &QComboBox::activated, this, &LightingPanel::ChooseMode);

  for (int id : {ctl::kBrightness, ctl::kSpeed}) {
    connect(window_.ControlAs<skin::CBitmapSlider>(id), &skin::CBitmapSlider::positionChanged, this,
            &LightingPanel::OnSlider);
  }
  auto picture = [this](int id) { return window_.ControlAs<skin::PictureStatic>(id); };
  connect(picture(kDirectionLeft), &skin::PictureStatic::clicked, this,
          [this] { OnDirection(lighting::kDirectionFirst); });
  connect(picture(kDirectionRight), &skin::PictureStatic::clicked, this,
          [this] { OnDirection(lighting::kDirectionSecond); });
  connect(picture(kModeMulti), &skin::PictureStatic::clicked, this,
          [this] { OnMulticolour(false); });
  connect(picture(kSecondMulti), &skin::PictureStatic::clicked, this,
          [this] { OnMulticolour(true); });
  // k is captured by value: each picture keeps its own choice number after the loop has moved on.
  for (int k = 0; k < 4; ++k)
    connect(picture(kChoices[k]), &skin::PictureStatic::clicked, this, [this, k] { OnChoice(k); });
  connect(picture(kTool0), &skin::PictureStatic::clicked, this, [this] { OnTool(0); });
  connect(picture(kTool1), &skin::PictureStatic::clicked, this, [this] { OnTool(1); });
  // The pictures that act as buttons are reached by Tab and clicked by Space too.
  for (int id : {kDirectionLeft, kDirectionRight, kModeMulti, kSecondMulti, kTool0, kTool1})
    picture(id)->SetActivatable(true);
  for (int id : kChoices)
    picture(id)->SetActivatable(true);
  window_.OrderTabs();

  auto colour = [this](int id) { return window_.ControlAs<skin::CSkinColorBtn>(id); };
  // Both buttons lead to one handler because they edit the same colour.
  for (int id : {kModeColour, kSecondColour})
    connect(colour(id), &skin::CSkinColorBtn::colorPicked, this, &LightingPanel::OnModeColour);
  connect(colour(kBrush), &skin::CSkinColorBtn::colorPicked, this, &LightingPanel::OnBrushColour);
  connect(colour(kBase), &skin::CSkinColorBtn::colorPicked, this, &LightingPanel::OnBaseColour);

  // One validator serves the three edits. QLineEdit does not take ownership of a validator, so the
  // panel is its parent.
  const auto* digits = new skin::DigitsValidator(3, this);
  for (int id : {kRed, kGreen, kBlue}) {
    auto* edit = window_.ControlAs<QLineEdit>(id);
    edit->setValidator(digits);
    connect(edit, &QLineEdit::textChanged, this, [this, id] { OnRgbEdit(id); });
  }

  auto* slotList = window_.ControlAs<QComboBox>(ctl::kSlotList);
  // Without this, Enter in the editable list would add the typed text as a new item, and the list
  // positions would no longer match the slot numbers.
  slotList->setInsertPolicy(QComboBox::NoInsert);
  connect(slotList, &QComboBox::activated, this, &LightingPanel::OnSlotChosen);
  // A combo box has a line edit just while it is editable. editingFinished comes on Enter and also
  // on loss of focus, so OnSlotRenamed has to expect calls without any change.
  if (QLineEdit* edit = slotList->lineEdit())
    connect(edit, &QLineEdit::editingFinished, this, &LightingPanel::OnSlotRenamed);
}

// --- loads -----------------------------------------------------------------------------------

void LightingPanel::RequestLoad(LightingLoadReason reason) {
  RequestLoad(RequestFor(reason));
}

// At most one read is on its way and at most one request waits behind it. Three requests arriving
// during a read are merged into a single further read, started by OnReadout.
void LightingPanel::RequestLoad(LoadRequest request) {
  if (loadInFlight_) {
    if (again_)
      again_->Merge(std::move(request));
    else
      again_ = std::move(request);
    return;
  }
  StartLoad(std::move(request));
}

// Shows the profile from the state at once, then reads the keyboard to bring it up to date;
// `taken` runs after that readout has been taken. A profile out of range changes nothing in the
// state, but the read and the callback still happen. An open panel is closed at the end.
void LightingPanel::LoadProfile(int profile, std::function<void()> taken) {
  if (profile >= 0 && profile < lighting::kProfiles) {
    state_.SetProfile(profile);
    Refresh();
  }
  LoadRequest request = RequestFor(LightingLoadReason::kProfileButton);
  if (taken) request.taken.push_back(std::move(taken));
  RequestLoad(std::move(request));
  if (isOpen()) SetOpen(false);
}

// Does nothing for the profile already shown, so repeated reports of it cost no read. The profile
// button's reason is used because the profile is known here and the readout must not replace it.
void LightingPanel::FollowActiveProfile(int profile) {
  if (profile < 0 || profile >= lighting::kProfiles || profile == state_.profile) return;
  state_.SetProfile(profile);
  Refresh();
  RequestLoad(LightingLoadReason::kProfileButton);
}

void LightingPanel::StartLoad(LoadRequest request) {
  // Taken before the read is posted, so OnReadout can tell whether a write was queued behind this
  // read.
  const uint64_t mark = transport_.queued();
  // The flag takes the result of Post, so that after a false the next request starts its own read
  // instead of waiting for one that will not come. Should the dropped handler run during Post
  // itself, its reset is still queued and thus follows this assignment.
  loadInFlight_ = worker_.Post(
      [commands = &commands_, box = outbox_, this, mark, request = std::move(request)] {
        // Runs on the worker, so it touches the commands and the outbox but not the panel's
        // members. The shared pointer lets the queued call be copied without copying the readout.
        auto readout = std::make_shared<LightingReadout>(ReadLightingFromKeyboard(*commands));
        box->Post([this, readout, mark, request] { OnReadout(*readout, mark, request); });
      },
      // Dropped at shutdown: nothing is on its way any more.
      [box = outbox_, this] { box->Post([this] { loadInFlight_ = false; }); });
}

void LightingPanel::OnReadout(const LightingReadout& readout, uint64_t mark, LoadRequest request) {
  loadInFlight_ = false;
  // For example, the mark is 7 and a slider move then queues a write, making it 8: the keyboard
  // was read before that write, so taking the readout would put the slider back.
  if (transport_.queued() != mark) {
    // The user changed something after this read was queued: the readout would show the old
    // value. Read again behind the change.
    if (again_) request.Merge(*std::exchange(again_, std::nullopt));
    // The waiting request goes along with the new read, and the callbacks of both wait for it. The
    // state and the views stay as they are until a readout is taken.
    StartLoad(std::move(request));
    return;
  }
  keyboardPresent_ = readout.statusResult == kSuccess;
  // A negative number means that the readout brings no active profile, and the current one stays.
  // This comes before Take, which works on the state with the new profile.
  if (request.followActive && readout.activeProfile >= 0) state_.profile = readout.activeProfile;
  // The reverse of RequestFor. Recompute is tested before slot because the two recomputing reasons
  // set the slot flag too.
  const LightingLoadReason reason = request.recompute
                                        ? (request.send ? LightingLoadReason::kKeyboardReport
                                                        : LightingLoadReason::kChangedElsewhere)
                                    : request.slot ? LightingLoadReason::kProfileButton
                                                   : LightingLoadReason::kLightingChanged;
  const int failures = session_.fileFailures();
  (void)session_.Take(readout, reason);
  ++loadsTaken_;
  Refresh();
  AfterFileWork(failures);
  emit loaded();
  // Asked for while this one was read: the keyboard may have changed since.
  if (again_) StartLoad(*std::exchange(again_, std::nullopt));
  // Last: what waited for this load may ask the user something.
  for (const auto& f : request.taken)
    f();
}

// --- results and messages --------------------------------------------------------------------

void LightingPanel::OnWriteResult(int result) {
  // A success clears the line just when it shows a write failure: a message about a file or a name
  // has nothing to do with this write and stays.
  if (result != kSuccess) {
    messageKind_ = MessageKind::kWrite;
    ShowMessage(QString::fromStdString(texts_.Text("LIGHT", "MSG_WRITE_FAILED")));
  } else if (messageKind_ == MessageKind::kWrite) {
    ShowMessage({});
  }
}

// The session counts its file failures, and callers note the count before an operation and pass it
// here afterwards. A count going from 2 to 3 shows the message; an unchanged count leaves the line
// alone, including an older message.
void LightingPanel::AfterFileWork(int failuresBefore) {
  if (session_.fileFailures() > failuresBefore) {
    messageKind_ = MessageKind::kFile;
    ShowMessage(QString::fromStdString(texts_.Text("LIGHT", "MSG_SAVE_FAILED")));
  }
}

// Callers set messageKind_ before passing a text. An empty text hides the line and resets the
// kind, so OnWriteResult does not take a hidden line for a write failure.
void LightingPanel::ShowMessage(const QString& text) {
  if (text.isEmpty()) messageKind_ = MessageKind::kNone;
  message_->setText(text);
  message_->setVisible(!text.isEmpty());
}

QString LightingPanel::message() const {
  return message_->text();
}

// --- entry points ----------------------------------------------------------------------------

void LightingPanel::SetReportRate(int index) {
  // An index outside the range goes to the nearest valid rate instead of being refused.
  index = std::clamp(index, 0, lighting::kMaxReportRate);
  (void)session_.SetReportRate(index);
}

void LightingPanel::RestoreDefaults() {
  const int failures = session_.fileFailures();
  (void)session_.RestoreDefaults(templateFile_);
  Refresh();
  AfterFileWork(failures);
}

// The state and the controls keep their values. With the flag off no preview is drawn until a
// readout reports success again.
void LightingPanel::KeyboardRemoved() {
  keyboardPresent_ = false;
  timer_.stop();
  ClearFrames();
}

// --- the panel -------------------------------------------------------------------------------

void LightingPanel::Toggle() {
  SetOpen(!isOpen());
}

void LightingPanel::SetOpen(bool open) {
  // Closing needs no answer from the user, and without a confirmation callback opening goes
  // straight ahead.
  if (!open || !confirmOpen) {
    Show(open);
    return;
  }
  // The answer may arrive after the panel is gone, hence the guarded pointer. An answer of false
  // leaves the panel closed.
  QPointer<LightingPanel> self(this);
  (void)confirmOpen(state_.profile, [self](bool switched) {
    if (self && switched) self->Show(true);
  });
}

// The session's switch is set first because the steps that follow ask isOpen() for what to show.
// Whether the switch was saved goes to the switchSaved callback and not to the failure line.
void LightingPanel::Show(bool open) {
  const bool saved = session_.SetPanelOpen(open);
  if (switchSaved) switchSaved(saved);
  const int failures = session_.fileFailures();  // the switch's own failure is said above
  ShowPanel();
  PlaceDirectionGroup();
  RestartPreview();
  AfterFileWork(failures);
}

void LightingPanel::ApplyTexts() {
  const QString other = QString::fromStdString(texts_.Text("LIGHT", "Other"));
  const QString automatic = QString::fromStdString(texts_.Text("LIGHT", "Automatic"));
  for (int id : {kModeColour, kSecondColour, kBrush, kBase}) {
    window_.ControlAs<skin::CSkinColorBtn>(id)->SetOtherText(other);
    window_.ControlAs<skin::CSkinColorBtn>(id)->SetAutomaticText(automatic);
  }
  ApplyAccessibleNames();
  ShowSummary();
  auto* modes = window_.ControlAs<QComboBox>(ctl::kModeList);
  // Clearing and refilling changes the current index several times; no listener should take that
  // for a choice.
  const QSignalBlocker quiet(modes);
  modes->clear();
  for (const std::string& text : ModeListTexts(state_, texts_))
    modes->addItem(QString::fromStdString(text));
  // A list position is not a mode number. ListPositionOf gives the place of a mode in the list,
  // and ChooseMode goes the other way with ModeAt.
  modes->setCurrentIndex(state_.ListPositionOf(state_.mode));
}

// Gives screen readers a name for controls that carry no text of their own, such as the pictures
// and colour buttons. The names come from the language texts, so they are set again with each
// ApplyTexts.
void LightingPanel::ApplyAccessibleNames() {
  auto light = [this](std::string_view key) { return AccessibleLabel(texts_.Text("LIGHT", key)); };
  const std::pair<int, QString> names[] = {{ctl::kModeList, light(LangKey("LIGHT", "Mode"))},
                                           {ctl::kSlotList, light(LangKey("LIGHT", "Slot"))},
                                           {ctl::kBrightness, light(LangKey("LIGHT", "Light"))},
                                           {ctl::kSpeed, light(LangKey("LIGHT", "Speed"))},
                                           {kDirectionLeft, light(LangKey("LIGHT", "FX1"))},
                                           {kDirectionRight, light(LangKey("LIGHT", "FX2"))},
                                           {kModeColour, light(LangKey("LIGHT", "Color"))},
                                           {kSecondColour, light(LangKey("LIGHT", "Color"))},
                                           {kModeMulti, light(LangKey("LIGHT", "DC"))},
                                           {kSecondMulti, light(LangKey("LIGHT", "DC"))},
                                           {kBrush, light(LangKey("LIGHT", "Color"))},
                                           {kBase, light(LangKey("LIGHT", "JColor"))},
                                           {kTool0, light(LangKey("LIGHT", "Tool1"))},
                                           {kTool1, light(LangKey("LIGHT", "Tool2"))},
                                           {kRed, light(LangKey("LIGHT", "Red"))},
                                           {kGreen, light(LangKey("LIGHT", "Green"))},
                                           {kBlue, light(LangKey("LIGHT", "Blue"))},
                                           {kChoices[0], light(LangKey("LIGHT", "Red"))},
                                           {kChoices[1], light(LangKey("LIGHT", "Yellow"))},
                                           {kChoices[2], light(LangKey("LIGHT", "Green"))},
                                           {kChoices[3], light(LangKey("LIGHT", "Blue"))}};
  for (const auto& [id, text] : names)
    window_.Control(id)->setAccessibleName(text);
  // The slot list's edit has the focus while a name is typed.
  if (QLineEdit* edit = window_.ControlAs<QComboBox>(ctl::kSlotList)->lineEdit())
    edit->setAccessibleName(light(LangKey("LIGHT", "Slot")));
}

// Redraws the whole panel from the state without changing it. The preview comes last and starts
// from its beginning, so an animation jumps back on each call.
void LightingPanel::Refresh() {
  ApplyTexts();
  ShowSliders();
  ShowColours();
  ShowMulticolour();
  ShowUserGroup();
  ShowChoice();
  ShowDirectionPictures();
  ShowSlotList();
  // The three number fields are shared: in the user colour mode they show the brush, otherwise the
  // mode's colour.
  ShowRgb(ToQ(state_.mode == lighting::kUserColourMode ? state_.brush : state_.colour));
  ShowPanel();
  PlaceDirectionGroup();
  RestartPreview();
}

// A click on a key has a meaning just in the user colour mode and is ignored in the others.
void LightingPanel::PaintKey(int /*controlId*/, int matrix) {
  if (state_.mode != lighting::kUserColourMode) return;
  const int failures = session_.fileFailures();
  (void)session_.PaintKey(matrix);
  AfterFileWork(failures);
  Redraw();
}

// --- controls --------------------------------------------------------------------------------

void LightingPanel::ChooseMode(int position) {
  const int mode = state_.ModeAt(position);
  // A position without a mode, such as -1 for no selection, changes nothing.
  if (mode < 0) return;
  ClearFrames();
  (void)session_.SelectMode(mode);
  // Place and pictures of the direction controls, the preview and the set of visible controls all
  // depend on the mode. The summary can wait: it is hidden while the panel is open, and ShowPanel
  // fills it on closing.
  PlaceDirectionGroup();
  ShowDirectionPictures();
  RestartPreview();
  ShowModeControls();
}

void LightingPanel::OnSlider(int id, int position) {
  auto* slider = window_.ControlAs<skin::CBitmapSlider>(id);
  if (id == ctl::kBrightness) {
    slider->SetBitmapChannel(window_.pictures().Get(QString("%1.bmp").arg(position)));
    (void)session_.SetBrightness(position);
  } else {
    // The speed pictures are numbered after the five for brightness: positions 0 to 4 use 5.bmp to
    // 9.bmp, so position 3 shows 8.bmp.
    slider->SetBitmapChannel(window_.pictures().Get(QString("%1.bmp").arg(5 + position)));
    (void)session_.SetSpeed(LightingState::SpeedOfSliderPosition(position));
  }
}

void LightingPanel::OnDirection(uint8_t direction) {
  (void)session_.SetDirection(direction);
  ShowDirectionPictures();
  Redraw();
}

// Views are refreshed from the state after the session has worked on it, so the multicolour
// picture shows whatever that flag is now, and both colour buttons follow the one that was used.
void LightingPanel::OnModeColour(const QColor& colour) {
  (void)session_.ChooseColour(FromQ(colour));
  ShowColours();
  ShowMulticolour();
  ShowRgb(colour);
  Redraw();
}

void LightingPanel::OnMulticolour(bool secondGroup) {
  (void)session_.ToggleMulticolour(secondGroup);
  ShowMulticolour();
  Redraw();
}

// No redraw of the preview follows, because the colour choice is not part of its input.
void LightingPanel::OnChoice(int choice) {
  (void)session_.SetColourChoice(choice);
  ShowChoice();
}

void LightingPanel::OnRgbEdit(int id) {
  // Skips the changes made by the program: ShowRgb filling the fields and the correction below,
  // which would otherwise call this handler again.
  if (rgbUpdating_) return;
  auto* edit = window_.ControlAs<QLineEdit>(id);
  // The number is read as "%d" reads it; 256 and above is written back as 255. Nothing else
  // follows from the edits.
  bool ok = false;
  const int value = edit->text().toInt(&ok);
  // 300 becomes 255, while 255 and 007 stay as typed. An empty field is not a number and is left
  // alone, so the user can clear it before typing.
  if (ok && value > 255) {
    rgbUpdating_ = true;
    edit->setText(QStringLiteral("255"));
    rgbUpdating_ = false;
  }
}

// The brush, base and tool views are redrawn together with the list, so they show what the state
// holds for the chosen slot.
void LightingPanel::OnSlotChosen(int index) {
  const int failures = session_.fileFailures();
  (void)session_.SelectSlot(index);
  ShowUserGroup();
  ShowSlotList();
  AfterFileWork(failures);
  Redraw();
}

void LightingPanel::OnSlotRenamed() {
  auto* slotList = window_.ControlAs<QComboBox>(ctl::kSlotList);
  const int slot = state_.slot;
  // The slot can lie outside the list, for which ShowSlotList shows the nearest entry; a name
  // typed then belongs to no slot and is ignored.
  if (slot < 0 || slot >= kUserSlots) return;
  const QString text = slotList->lineEdit()->text();
  const std::string name = text.toStdString();
  // Leaving the field without a change ends here, so no file is written for it.
  if (name == state_.slotNames[static_cast<std::size_t>(slot)]) return;
  if (text.contains(QChar('\n')) || text.contains(QChar('\r'))) {
    messageKind_ = MessageKind::kName;
    ShowMessage(QString::fromStdString(texts_.Text("LIGHT", "MSG_NAME_REFUSED")));
    // Puts the name from the state back in place of the refused text.
    ShowSlotList();
    return;
  }
  if (!session_.RenameSlot(slot, name)) {
    messageKind_ = MessageKind::kFile;
    ShowMessage(QString::fromStdString(texts_.Text("LIGHT", "MSG_SAVE_FAILED")));
  }
  ShowSlotList();
}

// The preview needs no redraw: its input has the colours of the keys but not the brush, which
// PaintKey puts to use later.
void LightingPanel::OnBrushColour(const QColor& colour) {
  const int failures = session_.fileFailures();
  session_.SetBrushColour(FromQ(colour));
  ShowRgb(colour);
  AfterFileWork(failures);
}

void LightingPanel::OnBaseColour(const QColor& colour) {
  const int failures = session_.fileFailures();
  (void)session_.SetBaseColour(FromQ(colour));
  ShowUserGroup();
  ShowRgb(colour);
  AfterFileWork(failures);
  Redraw();
}

void LightingPanel::OnTool(int tool) {
  const int failures = session_.fileFailures();
  session_.SetTool(tool);
  ShowUserGroup();
  AfterFileWork(failures);
}

// --- views of the state ----------------------------------------------------------------------

void LightingPanel::SetPicture(int id, const char* name) {
  auto* picture = window_.ControlAs<skin::PictureStatic>(id);
  const QString file = QString::fromLatin1(name);
  // Compares by file name, so a picture already shown is neither fetched nor set again.
  if (picture->pictureName() != file) picture->SetPicture(window_.pictures().Get(file), file);
}

void LightingPanel::ShowPanel() {
  // Closing hides the mode's controls first, so the focus leaves them the way they want.
  if (!isOpen()) ShowModeControls();
  // The switch's picture, the key marks, the frames; closing hides every panel control.
  if (window_.lightingPanelOpen() != isOpen()) window_.SetLightingPanelOpen(isOpen());
  // On opening, the order is the reverse of closing: the window shows its panel first, then the
  // controls that the mode does not use are hidden.
  if (isOpen()) ShowModeControls();
  ShowSummary();
}

void LightingPanel::ShowSummary() {
  // The content is set even when the summary stays hidden, so it is up to date when it appears.
  summary_->SetContent(SummaryOf(state_, texts_));
  summary_->setVisible(!isOpen());
}

void LightingPanel::ShowModeControls() {
  const bool open = isOpen();
  const ModeTraits t = TraitsOf(state_.mode);
  // Each control stands in exactly one group. One listed twice would get the visibility of the
  // later group, whatever the earlier one said.
  const std::pair<std::vector<int>, bool> groups[] = {
      {{ctl::kModeList, kBrightnessLabel, ctl::kBrightness}, open && t.shown},
      {{kSpeedLabel, ctl::kSpeed}, open && t.speed},
      {{kDirectionLabel, kDirectionLeft, kDirectionRight},
       open && t.direction != DirectionKind::kNone},
      {{kModeColourLabel, kModeColour, kModeMultiLabel, kModeMulti},
       open && t.colour == ColourGroup::kMode},
      {{kSecondColourLabel, kSecondColour, kSecondMultiLabel, kSecondMulti},
       open && t.colour == ColourGroup::kSecond},
      {{kChoices[0], kChoices[1], kChoices[2], kChoices[3]}, open && t.colourChoice},
      {{ctl::kSlotList, kBrushLabel, kBrush, kBaseLabel, kBase, kToolLabel, kTool0, kTool1},
       open && t.userColours},
      // The numbers of a colour go with the colour buttons.
      {{kRgbLabel, kRed, kGreen, kBlue}, open && (t.colour != ColourGroup::kNone || t.userColours)},
  };
  // The focus leaves a control that goes first: Qt would hand it on to the next control of
  // the panel, and an edit that keeps it hidden goes on blinking its cursor, waking the
  // program twice a second where nobody sees it.
  if (QWidget* focus = window_.focusWidget()) {
    for (const auto& [ids, shown] : groups) {
      for (int id : ids) {
        QWidget* w = window_.Control(id);
        // The focus may sit in a child of the control, as with the edit inside the slot list, so
        // testing the control itself is not enough.
        if (!shown && w && (w == focus || w->isAncestorOf(focus))) window_.setFocus();
      }
    }
  }
  // A separate pass, so that the focus has left every group about to go before the first control
  // is hidden.
  for (const auto& [ids, shown] : groups) {
    for (int id : ids)
      if (QWidget* w = window_.Control(id)) w->setVisible(shown);
  }
}

// The skin has up to three places for the direction controls, told apart by a suffix on the key.
// Mode 2 reads CONTROL_BLFXStatic2 for the label, mode 12 CONTROL_BLFXStatic3 and mode 5 the plain
// key.
void LightingPanel::PlaceDirectionGroup() {
  const char* suffix = "";
  if (state_.mode >= 1 && state_.mode <= 3)
    suffix = "2";
  else if (state_.mode == 12)
    suffix = "3";
  const std::pair<int, const char*> group[] = {{kDirectionLabel, "CONTROL_BLFXStatic"},
                                               {kDirectionLeft, "CONTROL_BLFXLStaPic"},
                                               {kDirectionRight, "CONTROL_BLFXRStaPic"}};
  for (const auto& [id, key] : group)
    skin::Move(*window_.Control(id), window_.skin(), std::string(key) + suffix);
}

void LightingPanel::ShowDirectionPictures() {
  // Any direction byte but 0 is the first direction, as the preview reads it.
  const bool first = state_.direction != lighting::kDirectionSecond;
  const char* left;
  const char* right;
  // In each pair the chosen side gets the picture whose name ends in "down". In mode 12 the first
  // direction gives updown.bmp on the left and downup.bmp on the right; the second gives upup.bmp
  // and downdown.bmp.
  if (state_.mode == 12) {
    left = first ? "updown.bmp" : "upup.bmp";
    right = first ? "downup.bmp" : "downdown.bmp";
  } else if (state_.mode == 18) {
    left = first ? "kuosandown.bmp" : "kuosan.bmp";
    right = first ? "julong.bmp" : "julongdown.bmp";
  } else {
    left = first ? "leftdown.bmp" : "leftup.bmp";
    right = first ? "rightup.bmp" : "rightdown.bmp";
  }
  SetPicture(kDirectionLeft, left);
  SetPicture(kDirectionRight, right);
}

void LightingPanel::ShowSliders() {
  // Values from the keyboard may lie outside 0..4: the sliders show the nearest position.
  const int brightness = std::clamp(state_.brightness, 0, lighting::kMaxLevel);
  // The slider runs against the stored value. Speed 0 gives position 4 and picture 9.bmp; a stored
  // 7 gives -3, which is clamped to position 0 and picture 5.bmp.
  const int speed = std::clamp(lighting::kMaxLevel - state_.speed, 0, lighting::kMaxLevel);
  auto* b = window_.ControlAs<skin::CBitmapSlider>(ctl::kBrightness);
  b->SetPos(brightness);
  b->SetBitmapChannel(window_.pictures().Get(QString("%1.bmp").arg(brightness)));
  auto* s = window_.ControlAs<skin::CBitmapSlider>(ctl::kSpeed);
  s->SetPos(speed);
  s->SetBitmapChannel(window_.pictures().Get(QString("%1.bmp").arg(5 + speed)));
}

void LightingPanel::ShowColours() {
  for (int id : {kModeColour, kSecondColour})
    window_.ControlAs<skin::CSkinColorBtn>(id)->SetColor(ToQ(state_.colour));
}

void LightingPanel::ShowMulticolour() {
  const char* name = state_.multicolour ? "sjsdown.bmp" : "sjsup.bmp";
  SetPicture(kModeMulti, name);
  SetPicture(kSecondMulti, name);
}

void LightingPanel::ShowChoice() {
  // A stored choice outside 0 to 3 matches no picture, and all four are drawn plain.
  for (int k = 0; k < 4; ++k)
    SetPicture(kChoices[k], state_.colourChoice == k ? kChoiceOk[k] : kChoicePlain[k]);
}

void LightingPanel::ShowUserGroup() {
  window_.ControlAs<skin::CSkinColorBtn>(kBrush)->SetColor(ToQ(state_.brush));
  window_.ControlAs<skin::CSkinColorBtn>(kBase)->SetColor(ToQ(state_.base));
  // The tools exclude each other; a number other than 0 or 1 shows neither as chosen.
  SetPicture(kTool0, state_.tool == 0 ? "user1down.bmp" : "user1up.bmp");
  SetPicture(kTool1, state_.tool == 1 ? "user2down.bmp" : "user2up.bmp");
}

void LightingPanel::ShowSlotList() {
  auto* slotList = window_.ControlAs<QComboBox>(ctl::kSlotList);
  const QSignalBlocker quiet(slotList);
  // The edit is an object of its own, so blocking the combo box does not silence the signals that
  // the edit sends while the list is refilled.
  const QSignalBlocker quietEdit(slotList->lineEdit());
  slotList->clear();
  for (const std::string& name : state_.slotNames)
    slotList->addItem(QString::fromStdString(name));
  // The clamp is for display and leaves the state alone: slot -1 shows the first name but stays
  // -1.
  slotList->setCurrentIndex(std::clamp(state_.slot, 0, kUserSlots - 1));
}

void LightingPanel::ShowRgb(const QColor& colour) {
  // Each setText emits textChanged; the flag makes OnRgbEdit ignore these.
  rgbUpdating_ = true;
  window_.ControlAs<QLineEdit>(kRed)->setText(QString::number(colour.red()));
  window_.ControlAs<QLineEdit>(kGreen)->setText(QString::number(colour.green()));
  window_.ControlAs<QLineEdit>(kBlue)->setText(QString::number(colour.blue()));
  rgbUpdating_ = false;
}

// --- preview ---------------------------------------------------------------------------------

bool LightingPanel::WindowOnScreen() const {
  return window_.isVisible() && !window_.isMinimized();
}

// The one condition for drawing frames, tested by the timer, the redraws and the event filter
// alike. Whether the timer runs depends on the mode as well.
bool LightingPanel::PreviewWanted() const {
  return isOpen() && keyboardPresent_ && WindowOnScreen();
}

// The frames are cleared before the first tick, which then sends the lit keys afresh. Drawing that
// frame here spares the user a wait of one interval. If no preview is wanted, the keys are left
// cleared.
void LightingPanel::RestartPreview() {
  preview_.Restart();
  ClearFrames();
  if (PreviewWanted()) Tick();
  UpdateTimer();
}

void LightingPanel::Redraw() {
  // An animated mode shows the change with its next tick; a still one is drawn now.
  if (PreviewWanted() && !preview::Animated(state_.mode)) Tick();
}

void LightingPanel::UpdateTimer() {
  if (PreviewWanted() && preview::Animated(state_.mode)) {
    // Starting a running QTimer begins its interval again, so frequent calls would hold back the
    // next tick.
    if (!timer_.isActive()) timer_.start();
  } else {
    timer_.stop();
  }
}

void LightingPanel::Tick() {
  // The timer may still fire after a condition has lapsed, and this stops it then.
  if (!PreviewWanted()) {
    timer_.stop();
    return;
  }
  ++ticks_;
  PreviewInput input;
  input.mode = state_.mode;
  input.direction = state_.direction;
  input.multicolour = state_.multicolour;
  input.colour = state_.colour;
  // The profile is used as an array index, so a number out of range is brought to the nearest
  // profile.
  const int profile = std::clamp(state_.profile, 0, lighting::kProfiles - 1);
  input.perKey = state_.perKey[static_cast<std::size_t>(profile)];
  preview_.Tick(input);

  // Only the buttons whose colour changed are repainted, all in one pass.
  std::vector<std::pair<int, QColor>> changes;
  const PreviewFrame& frame = preview_.Frame();
  for (int key = 0; key < kPreviewKeys; ++key) {
    const KeyLight& now = frame[static_cast<std::size_t>(key)];
    KeyLight& shown = shown_[static_cast<std::size_t>(key)];
    if (now == shown) continue;
    // shown_ holds what the window was last told, not what the preview last computed, and has to
    // change together with the list of changes.
    shown = now;
    // An invalid QColor tells the window that the key is not lit.
    changes.emplace_back(preview::ControlIdOf(key), now.lit ? ToQ(now.colour) : QColor());
  }
  // The G keys take part only in mode 20, in the colour of their shared position.
  KeyLight g;
  if (state_.mode == lighting::kUserColourMode) g = {state_.KeyColour(profile, kGKeyMatrix), true};
  // The G keys share one light, so one comparison decides for all of them, and a change is sent to
  // each.
  if (g != shownG_) {
    shownG_ = g;
    for (int id : kGKeyIds)
      changes.emplace_back(id, g.lit ? ToQ(g.colour) : QColor());
  }
  if (!changes.empty()) window_.SetKeyFrames(changes);
}

// The window's frames and the two records of them are cleared together. With the records left, the
// next tick would find the keys unchanged and leave them dark.
void LightingPanel::ClearFrames() {
  window_.ClearKeyFrames();
  shown_.fill({});
  shownG_ = {};
}

bool LightingPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::WindowStateChange:
        // Back on screen: draw the frame at once, then tick again if the mode moves.
        if (PreviewWanted()) Tick();
        UpdateTimer();
        break;
      case QEvent::Hide:
        UpdateTimer();
        break;
      default:
        break;
    }
  }
  // The events are watched and not consumed; the window still handles them itself.
  return QObject::eventFilter(watched, event);
}

}  // namespace korvel
