#include "mainwindow/korvel_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <algorithm>

#include "config/keys.h"
#include "device/dispatch.h"
#include "localization/language_keys.h"
#include "localization/text_format.h"
#include "mainwindow/busy_animation.h"
#include "mainwindow/status_line.h"
#include "skin/bitmap_slider.h"
#include "skin/color_static.h"
#include "skin/focus_ring.h"
#include "skin/picture_static.h"
#include "skin/skin_color_btn.h"

namespace korvel {

using skin::CPngButton;
using skin::StateSet;

namespace {

// The link button's address when the skin names none.
constexpr const char* kDefaultLink = "https://www.ardentkeydeck.example/";

// The image buttons that are not keyboard keys: id, skin key, pictures (normal, hover,
// pressed, disabled, other) as letters N, O, D, X.
struct ButtonPlacement {
  int id;
  const char* key;
  // Five letters, one for each state, which Set() turns into surfaces. "NODXN" gives Apply the X
  // picture when disabled and the normal one in the last state; "NODNX" is the reverse, so a
  // profile button looks normal when disabled and takes X when selected.
  const char* looks;
};
// CreateControls makes entry 0 by itself before the keys and starts its loop at entry 1, so the
// flip plate must stay first. PlaceControls walks the whole table, entry 0 included.
constexpr ButtonPlacement kButtons[] = {
    {ctl::kFlip0, "FLIP_0", "NNNNX"},  // first: the flip keys sit on it
    {ctl::kLink, "VALMOR_LINK", "NOXNN"},       {ctl::kProfileManager, "FUNC_PROFILES", "NODNN"},
    {ctl::kMacroEditor, "FUNC_MACRO", "NODNN"}, {ctl::kOk, "CONTROL_OK", "NODNN"},
    {ctl::kCancel, "CONTROL_CANCEL", "NODNN"},  {ctl::kHelp, "CONTROL_HELP", "NODNN"},
    {ctl::kClose, "CONTROL_CLOSE", "NODNN"},    {ctl::kMinimize, "CONTROL_MINIMIZE", "NODNN"},
    {ctl::kMenu, "CONTROL_MENU", "NODNN"},      {ctl::kApply, "CONTROL2_APPLY", "NODXN"},
    {ctl::kLockCaps, "LOCK_CAPS", "NNNNO"},     {ctl::kLockNum, "LOCK_NUM", "NNNNO"},
    {ctl::kLockScroll, "LOCK_SCROLL", "NNNNO"}, {ctl::kBank, "LOCK_AB", "NNNNO"},
    {ctl::kFlip1, "FLIP_1", "NODNX"},           {ctl::kFlip2, "FLIP_2", "NODNX"},
    {ctl::kVersion, "VALMOR_VER", "NNNNN"},     {ctl::kProfile1, "FUNC_PROFILE1", "NODNX"},
    {ctl::kProfile2, "FUNC_PROFILE2", "NODNX"}, {ctl::kProfile3, "FUNC_PROFILE3", "NODNX"},
    {ctl::kDefault, "FUNC_DEFAULT", "NODNX"},   {ctl::kReport1, "FUNC_REPORT1", "NODNX"},
    {ctl::kReport2, "FUNC_REPORT2", "NODNX"},   {ctl::kReport3, "FUNC_REPORT3", "NODNX"},
    {ctl::kReport4, "FUNC_REPORT4", "NODNX"},
};

// A control that takes only its place from the skin. It has no state letters, because its picture,
// text or value is set elsewhere.
struct WidgetPlacement {
  int id;
  const char* key;
};
// Labels of the lighting panel and the side panel.
constexpr WidgetPlacement kLabels[] = {
    {1171, "CONTROL_DengStatic"},   {1172, "CONTROL_LightStatic"},  {1166, "CONTROL_SpeedStatic"},
    {1148, "CONTROL_BLFXStatic"},   {1151, "CONTROL_FYYSStatic"},   {1176, "CONTROL_FYSJSStatic"},
    {1182, "CONTROL_FYCFStatic"},   {1181, "CONTROL_FYdjcfStatic"}, {1184, "CONTROL_FYggcfStatc"},
    {1154, "CONTROL_HXysStatic"},   {1173, "CONTROL_HXsjsStatic"},  {1157, "CONTROL_JTysStatic"},
    {1159, "CONTROL_USERysStatic"}, {1161, "CONTROL_USERjsStatic"}, {1163, "CONTROL_USERgjStatic"},
    {1186, "CONTROL_TSysStatic"},   {1189, "CONTROL_TSsjsStatic"},  {1190, "CONTROL_CDysStatic"},
    {1193, "CONTROL_CDsjsStatic"},  {1204, "CONTROL_UsbStatic"},    {1207, "CONTROL_RGBStatic"},
};
// Row 1167 is ctl::kLightSwitch, the one picture here that CreateControls connects to a click.
constexpr WidgetPlacement kPictures[] = {
    {1167, "CONTROL_DengStaPic"},    {1149, "CONTROL_BLFXLStaPic"},
    {1150, "CONTROL_BLFXRStaPic"},   {1175, "CONTROL_FYSJSStaPic"},
    {1183, "CONTROL_FYdjcfStaPic"},  {1180, "CONTROL_FYggcfStaPic"},
    {1156, "CONTROL_HXsjsStaPic"},   {1164, "CONTROL_USERgjStaPic1"},
    {1165, "CONTROL_USERgjStaPic2"}, {1188, "CONTROL_TSsjsStaPic"},
    {1192, "CONTROL_CDsjsStaPic"},   {1194, "CONTROL_HONGPIC"},
    {1195, "CONTROL_HUANGPIC"},      {1196, "CONTROL_LVPIC"},
    {1197, "CONTROL_LANPIC"},        {1211, "CONTROL_Color1"},
    {1212, "CONTROL_Color2"},        {1213, "CONTROL_Color3"},
    {1214, "CONTROL_Color4"},        {1215, "CONTROL_Color5"},
    {1216, "CONTROL_Color6"},        {1217, "CONTROL_Color7"},
    {1218, "CONTROL_Color8"},        {ctl::kBusy, "CONTROL_JDTStatic"},
};
constexpr WidgetPlacement kColourButtons[] = {
    {1152, "CONTROL_FYYSButton"},   {1155, "CONTROL_HXysButton"},   {1158, "CONTROL_JTysButton"},
    {1160, "CONTROL_USERysButton"}, {1162, "CONTROL_USERjsButton"}, {1187, "CONTROL_TSysButton"},
    {1191, "CONTROL_CDysButton"},
};
constexpr WidgetPlacement kEdits[] = {{1208, "COLOR_R"}, {1209, "COLOR_G"}, {1210, "COLOR_B"}};

// Every lighting-panel control but the switch and its label: hidden while the panel is
// closed. The lighting panel shows the ones its mode uses. Group by group in the order Tab
// reaches them.
constexpr int kPanelControls[] = {1146, 1172, 1178, 1166, 1179, 1148, 1149, 1150, 1154, 1155, 1173,
                                  1156, 1151, 1152, 1176, 1175, 1194, 1195, 1196, 1197, 1198, 1159,
                                  1160, 1161, 1162, 1163, 1164, 1165, 1207, 1208, 1209, 1210, 1157,
                                  1158, 1180, 1181, 1182, 1183, 1184, 1186, 1187, 1188, 1189, 1190,
                                  1191, 1192, 1193, 1211, 1212, 1213, 1214, 1215, 1216, 1217, 1218};

// Buttons that only show something (the lock and bank lights, the flip plate and arrows, the
// version): no focus, nothing to activate.
constexpr int kIndicators[] = {ctl::kFlip0, ctl::kLockCaps, ctl::kLockNum,   ctl::kLockScroll,
                               ctl::kBank,  ctl::kVersion,  ctl::kLeftArrow, ctl::kRightArrow};
// The Tab order's groups, each read row by row: the title bar, the side controls.
constexpr int kTitleBar[] = {ctl::kProfileManager, ctl::kLink,     ctl::kWeb1,
                             ctl::kWeb2,           ctl::kWeb3,     ctl::kMenu,
                             ctl::kHelp,           ctl::kMinimize, ctl::kClose};
// OrderTabs sorts this group by placement, so membership matters here rather than sequence. A side
// button left out of the list gets no place in the chain.
constexpr int kSideControls[] = {ctl::kReport1,     ctl::kReport2,  ctl::kReport3,  ctl::kReport4,
                                 ctl::kProfile1,    ctl::kProfile2, ctl::kProfile3, ctl::kDefault,
                                 ctl::kMacroEditor, ctl::kApply,    ctl::kOk,       ctl::kCancel};

const QColor kLabelColour(200, 206, 216);

// fromStdString decodes the bytes as UTF-8.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

std::filesystem::path SkinsDir(const std::filesystem::path& dataFolder) {
  return dataFolder / "Skins";
}

// Tells keyboard-map buttons from the rest when one is clicked. A matrix position of 0 is valid,
// hence the `>= 0`; the D keys are also looked up in their own list, so they count whatever
// MatrixPosition gives for them.
bool IsKeyboardButton(int id) {
  return MatrixPosition(id) >= 0 ||
         std::find(kDKeyIds.begin(), kDKeyIds.end(), id) != kDKeyIds.end();
}

}  // namespace

// The text style of the captioned side buttons: 10 pt, white, orange when hovered or pressed,
// grey when disabled, blue when selected, centred on one line.
QString AccessibleLabel(const std::string& text) {
  QString label = QString::fromStdString(text).trimmed();
  // Takes off both the ASCII colon and the full-width one (U+FF1A), which Chinese texts use, and
  // repeats for a run of them: "Speed::" becomes "Speed".
  while (label.endsWith(u':') || label.endsWith(QChar(0xFF1A)))
    label.chop(1);
  // The second trim removes a space that stood before the colon: "Light :" is chopped to "Light "
  // and returned as "Light". A text of colons alone comes back empty.
  return label.trimmed();
}

QPoint PlaceOnScreen(const QRect& wanted, const QRect& keep, const QRect& available) {
  // One axis: where a window of `length` wanted at `at` starts on [low, low + span), keeping
  // [keepFrom, keepTo) of it inside when the whole does not fit.
  auto axis = [](int at, int length, int low, int span, int keepFrom, int keepTo) {
    if (length <= span) return std::clamp(at, low, low + span - length);
    const int first = low - keepFrom;      // the kept part starts at the area's start
    const int last = low + span - keepTo;  // the kept part ends at the area's end
    if (first <= last) return std::clamp(at, first, last);
    return last;  // too long even for the kept part: its far end shows
  };
  const QRect kept = keep.isValid() ? keep : QRect(QPoint(0, 0), wanted.size());
  const int x = axis(wanted.x(), wanted.width(), available.x(), available.width(), kept.left(),
                     kept.right() + 1);
  const int y = axis(wanted.y(), wanted.height(), available.y(), available.height(), kept.top(),
                     kept.bottom() + 1);
  // The title bar is what moves the window: its top never goes above the area.
  return {x, std::max(y, available.y() - kept.top())};
}

// Returns a fresh copy that callers may adjust: PlaceControls changes the format for the sash, and
// the size, face and format for the version label, while ApplyTexts uses it as it is.
skin::TextStyle ButtonTextStyle() {
  skin::TextStyle style;
  style.draw = true;
  style.pointSize = 10;
  style.face = QStringLiteral("Arial Unicode MS");
  style.normal = QColor(0xFF, 0xFF, 0xFF);
  style.hover = QColor(0xFF, 0x82, 0x00);
  style.pressed = QColor(0xFF, 0x9B, 0x04);
  style.disabled = QColor(0x7F, 0x7F, 0x7F);
  style.other = QColor(0x00, 0x64, 0xFF);
  style.format = skin::text_format::kDefault;
  return style;
}

CKorvelDlg::CKorvelDlg(MainWindowContext& context, QWidget* parent)
    : CBaseDialog(parent, SkinsDir(context.dataFolder) / "Main.ini", context.surfaces),
      ctx_(context),
      pictures_(Q(SkinsDir(context.dataFolder).string())) {
  setObjectName("CKorvelDlg");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  CreateControls();
  // Enter and Escape go to the focused control before the window sees them: they are dropped
  // on their way there (eventFilter).
  qApp->installEventFilter(this);
}

// Defined here because the header only forward-declares BusyAnimation, and destroying the
// unique_ptr needs the complete type.
CKorvelDlg::~CKorvelDlg() = default;

// Dereferenced without a check: the constructor has created the strip under this id, so the lookup
// and the cast both succeed.
ProgressStrip& CKorvelDlg::progress() {
  return *ControlAs<ProgressStrip>(ctl::kProgress);
}

// Creates the button, registers it and connects its click. The lambda holds the id and picks the
// route at click time: keyboard map first, then the flip keys, then the general signal.
skin::CPngButton* CKorvelDlg::AddButton(int id, const std::string& key) {
  auto* button = new CPngButton(this);
  AddWidget(id, key, button);
  connect(button, &QAbstractButton::clicked, this, [this, id] {
    if (IsKeyboardButton(id)) {
      OnKeyClicked(id);
    } else if (id == ctl::kFlip1 || id == ctl::kFlip2) {
      // Either flip key toggles the view; neither stands for a particular one.
      ToggleFlip();
    } else {
      emit command(id);
    }
  });
  return button;
}

// The object name is more than a label: PlaceControls reads it back as the skin key for the G
// keys, D keys and web buttons. An id must be used once, since a second widget under it would
// replace the first in `controls_` while both stayed children of the window.
void CKorvelDlg::AddWidget(int id, const std::string& key, QWidget* widget) {
  widget->setObjectName(Q(key));
  widget->setProperty("controlId", id);
  controls_[id] = ControlEntry{widget, qobject_cast<CPngButton*>(widget)};
  ids_.insert(Q(key), id);
}

void CKorvelDlg::CreateControls() {
  // Creation order is stacking order: the flip plate first, the keys above it.
  AddButton(kButtons[0].id, kButtons[0].key);
  for (const KeyIdentity& key : KeyList())
    AddButton(key.controlId, KeySkinName(key.row));
  for (int i = 0; i < kGKeyButtons; ++i)
    AddButton(kGKeyIds[i], "FUNC_G" + std::to_string(i + 1));
  AddButton(kFnId, "KEY_FN");
  for (std::size_t i = 0; i < kDKeyIds.size(); ++i)
    AddButton(kDKeyIds[i], "KEY_D" + std::to_string(i + 1));
  for (std::size_t i = 1; i < std::size(kButtons); ++i)
    AddButton(kButtons[i].id, kButtons[i].key);
  // The arrows only show the flip view; a click on one does nothing (and, being a button,
  // does not start a window drag either).
  AddButton(ctl::kLeftArrow, "LEFT_ARROW");
  AddButton(ctl::kRightArrow, "RIGHT_ARROW");
  // Placed only: the background shows their icons.
  AddButton(ctl::kWeb1, "CONTROL_Network");
  AddButton(ctl::kWeb2, "CONTROL_Facebook");
  AddButton(ctl::kWeb3, "CONTROL_twitter");

  for (const WidgetPlacement& s : kLabels) {
    auto* label = new skin::ColorStatic(this);
    label->SetTextColor(kLabelColour);
    label->SetFontHeight(12);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    AddWidget(s.id, s.key, label);
  }
  for (const WidgetPlacement& s : kPictures) {
    auto* picture = new skin::PictureStatic(this);
    AddWidget(s.id, s.key, picture);
    if (s.id == ctl::kLightSwitch) {
      connect(picture, &skin::PictureStatic::clicked, this,
              [this] { emit command(ctl::kLightSwitch); });
    }
  }
  for (const WidgetPlacement& s : kColourButtons)
    AddWidget(s.id, s.key, new skin::CSkinColorBtn(this));
  for (const WidgetPlacement& s : kEdits) {
    auto* edit = new QLineEdit(this);
    edit->setAlignment(Qt::AlignCenter);
    edit->setMaxLength(3);
    AddWidget(s.id, s.key, edit);
  }
  auto* modes = new QComboBox(this);
  AddWidget(ctl::kModeList, "CONTROL_XGcombox", modes);
  auto* slotList = new QComboBox(this);
  slotList->setEditable(true);
  AddWidget(ctl::kSlotList, "CONTROL_umCombo", slotList);
  AddWidget(ctl::kBrightness, "CONTROL_LightSlider",
            new skin::CBitmapSlider(ctl::kBrightness, this));
  AddWidget(ctl::kSpeed, "CONTROL_SpeedSlider", new skin::CBitmapSlider(ctl::kSpeed, this));
  AddWidget(ctl::kProgress, "CONTROL_ProgressBar", new ProgressStrip(this));
  status_ = new StatusLine(this);
  // The arrow keys never change the lighting mode while its list has the focus.
  modes->installEventFilter(this);
  // Indicators and plates show a state and do nothing when clicked: Tab passes them by.
  for (int id : kIndicators)
    Control(id)->setFocusPolicy(Qt::NoFocus);
  ControlAs<skin::PictureStatic>(ctl::kLightSwitch)->SetActivatable(true);
}

// Gives null for an unknown id. Callers in this class that use the result directly rely on
// CreateControls having made every id they pass.
QWidget* CKorvelDlg::Control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second.widget;
}

// Also null when the control exists but is not a CPngButton, such as a label or a slider. The cast
// was done once in AddWidget, so paint callbacks can ask often at the cost of one map lookup.
CPngButton* CKorvelDlg::Button(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second.button;
}

// Picks from the surfaces held at the time of the call, so n_, o_, d_ and x_ must be loaded first.
// That is why LoadSurfaces calls it last and PlaceControls runs after LoadSurfaces.
StateSet CKorvelDlg::Set(const char* looks) const {
  return skin::LookLetters{n_, o_, d_, x_, nullptr}.Pick(looks);
}

void CKorvelDlg::LoadSurfaces() {
  const std::filesystem::path skins = SkinsDir(ctx_.dataFolder);
  // Goes through the surface cache of the context, which the base dialog was also given. The
  // result is not tested here; SetUp's false comes from ApplySkin alone.
  auto get = [&](const char* name) { return ctx_.surfaces.Get(Q((skins / name).string())); };
  // The pictures SkinRequirements names.
  n_ = get("main_normal.jpg");
  o_ = get("main_over.jpg");
  d_ = get("main_down.jpg");
  x_ = get("main_disable.jpg");
  arrow_ = get("Arrow.jpg");
  color0_ = get("main_color0.jpg");
  color1_ = get("main_color1.jpg");
  // The looks shared by the key buttons: own pictures for normal, hover and pressed, the normal
  // one when disabled, X when selected.
  keyLooks_ = Set("NODNX");
}

bool CKorvelDlg::SetUp() {
  // Leaves before anything is placed, so after a false return the window has its widgets but no
  // geometry, pictures or paint callbacks.
  if (!ApplySkin()) return false;
  LoadSurfaces();
  PlaceControls();
  // Must follow PlaceControls: the groups are sorted by where the controls sit, and before
  // placement they have no positions to sort by.
  OrderTabs();
  InstallHooks();
  ApplyFlipView();
  ShowBank(bank());
  RefreshMarks();
  // `panelOpen_` is still false on a first set-up, so this shows the closed picture, and the next
  // step hides the panel's controls to match.
  ShowSwitch();
  HidePanelControls();
  ApplyTexts();
  return true;
}

void CKorvelDlg::PlaceControls() {
  const skin::SkinFile& file = skin();
  // The keyboard map.
  for (int id : kGKeyIds)
    skin::PlaceImage(*Button(id), file, Control(id)->objectName().toStdString(), keyLooks_);
  for (const KeyIdentity& key : KeyList())
    skin::PlaceImage(*Button(key.controlId), file, KeySkinName(key.row), keyLooks_);
  skin::PlaceImage(*Button(kFnId), file, "KEY_FN", keyLooks_);
  // The keys are cut from the window's own background: a colour frame shows their picture
  // inside and repaints the key alone.
  for (int id : kGKeyIds)
    Button(id)->SetBorderBackdrop(true);
  for (const KeyIdentity& key : KeyList())
    Button(key.controlId)->SetBorderBackdrop(true);
  Button(kFnId)->SetBorderBackdrop(true);
  // D1-D6 share the place of F1-F4; their faces come from a second source point.
  for (int id : kDKeyIds) {
    const std::string key = Control(id)->objectName().toStdString();
    skin::PlaceTwoKey(*Button(id), file, key, skin::kButtonInfo2, key, keyLooks_);
  }
  // G1-G5 show the bank's name for them ("A1" ... "B5") in a corner.
  skin::TextStyle bankStyle;
  bankStyle.draw = true;
  bankStyle.pointSize = 7;
  bankStyle.face = QStringLiteral("Tahoma Unicode MS");
  bankStyle.normal = QColor(255, 170, 92);
  bankStyle.hover = QColor(255, 255, 255);
  bankStyle.pressed = QColor(0xFF, 0x9B, 0x04);
  bankStyle.disabled = QColor(0x7F, 0x7F, 0x7F);
  bankStyle.other = QColor(150, 190, 255);
  bankStyle.format =
      skin::text_format::kRight | skin::text_format::kBottom | skin::text_format::kSingleLine;
  for (int i = 0; i < 5; ++i) {
    CPngButton* g = Button(kGKeyIds[i]);
    g->SetTextStyle(bankStyle);
    g->SetTextMargins(0, -6, 0, -6);
  }

  for (const ButtonPlacement& placed : kButtons)
    skin::PlaceImage(*Button(placed.id), file, placed.key, Set(placed.looks));
  Button(ctl::kLink)->SetTooltip(Q(file.Value("SCREEN", "Link", kDefaultLink)), true);

  // The profile sash's caption runs along it.
  skin::TextStyle sash = ButtonTextStyle();
  sash.format = skin::text_format::kSingleLine | skin::text_format::kBottom;
  Button(ctl::kProfileManager)->SetTextStyle(sash);
  Button(ctl::kProfileManager)->SetRotation(268, true);

  // The version label draws no caption of its own; the skin shows the version.
  CPngButton* version = Button(ctl::kVersion);
  version->setText(QString());
  skin::TextStyle versionStyle = ButtonTextStyle();
  versionStyle.pointSize = 8;
  versionStyle.face = QStringLiteral("Verdana Unicode MS");
  versionStyle.format =
      skin::text_format::kSingleLine | skin::text_format::kVCenter | skin::text_format::kLeft;
  version->SetTextStyle(versionStyle);
  version->setEnabled(false);

  // The flip arrows: place from "BUTTONINFO", frames from "BUTTONINFO2" of "Arrow.jpg".
  const StateSet arrows{arrow_, arrow_, arrow_, arrow_, arrow_};
  for (const char* row : {"UP_ARROW_", "DOWN_ARROW_"}) {
    for (const char* side : {"LEFT", "RIGHT"}) {
      for (int n = 1; n <= 2; ++n) {
        const std::string key = std::string(row) + side + std::to_string(n);
        const skin::Placement p = file.Read(key, skin::kButtonInfo2);
        frames_[key] = Frame{p.x, p.y};
      }
    }
  }
  skin::PlaceTwoKey(*Button(ctl::kLeftArrow), file, "LEFT_ARROW", skin::kButtonInfo2,
                    "DOWN_ARROW_LEFT1", arrows);
  skin::PlaceTwoKey(*Button(ctl::kRightArrow), file, "RIGHT_ARROW", skin::kButtonInfo2,
                    "DOWN_ARROW_RIGHT1", arrows);
  for (int id : {ctl::kWeb1, ctl::kWeb2, ctl::kWeb3})
    skin::Place(*Control(id), file, Control(id)->objectName().toStdString());

  // Everything else is placed only.
  auto place = [&](const WidgetPlacement& s) { skin::Place(*Control(s.id), file, s.key); };
  for (const WidgetPlacement& s : kLabels)
    place(s);
  for (const WidgetPlacement& s : kPictures)
    place(s);
  for (const WidgetPlacement& s : kColourButtons)
    place(s);
  for (const WidgetPlacement& s : kEdits)
    place(s);
  place({ctl::kModeList, "CONTROL_XGcombox"});
  place({ctl::kSlotList, "CONTROL_umCombo"});
  place({ctl::kBrightness, "CONTROL_LightSlider"});
  place({ctl::kSpeed, "CONTROL_SpeedSlider"});

  // Pictures the panel starts with; the lighting panel changes them as its state says.
  auto* brightness = ControlAs<skin::CBitmapSlider>(ctl::kBrightness);
  brightness->SetRange(0, 4);
  brightness->SetBitmapChannel(pictures_.Get("0.bmp"));
  auto* speed = ControlAs<skin::CBitmapSlider>(ctl::kSpeed);
  speed->SetRange(0, 4);
  speed->SetBitmapChannel(pictures_.Get("5.bmp"));
  ControlAs<skin::PictureStatic>(ctl::kBusy)->SetPicture(pictures_.Get("jdt1.bmp"), "jdt1.bmp");
  Control(ctl::kBusy)->hide();
  busyAnimation_ =
      std::make_unique<BusyAnimation>(*ControlAs<skin::PictureStatic>(ctl::kBusy), pictures_, this);
  place({ctl::kProgress, "CONTROL_ProgressBar"});
  Control(ctl::kProgress)->hide();
  status_->Place(file);
}

void CKorvelDlg::OrderTabs() {
  // A generic lambda, because the id lists are partly plain arrays and partly other containers. It
  // keeps the order of the list it is given.
  auto controls = [this](const auto& ids) {
    std::vector<QWidget*> out;
    for (int id : ids)
      out.push_back(Control(id));
    return out;
  };
  std::vector<QWidget*> keys = controls(kGKeyIds);
  for (const KeyIdentity& key : KeyList())
    keys.push_back(Control(key.controlId));
  // The flip keys join the keyboard group, so Tab meets them in the row where they sit and not
  // among the side controls.
  for (int id : {kFnId, ctl::kFlip1, ctl::kFlip2})
    keys.push_back(Control(id));
  // D1-D6 and F1-F4 are both in the chain although they share a place. Qt's Tab skips hidden and
  // disabled widgets, so the group out of view is passed over and a flip needs no new chain.
  for (int id : kDKeyIds)
    keys.push_back(Control(id));
  std::vector<QWidget*> chain;
  // Each group is sorted by itself and then appended. Sorting all of them together would mix side
  // buttons into the keyboard rows beside them.
  for (auto group : {controls(kTitleBar), controls(kSideControls), keys}) {
    const std::vector<QWidget*> sorted = skin::SortByPlacement(group);
    chain.insert(chain.end(), sorted.begin(), sorted.end());
  }
  // The lighting panel moves its controls with the mode and sets them in columns: its order is
  // the switch, then group by group as the panel shows them (the mode and its sliders, the
  // direction, the colours, the colour choices, the user colours, the colour's numbers).
  chain.push_back(Control(ctl::kLightSwitch));
  // Appended as listed, without sorting, so here the order of kPanelControls is the Tab order.
  for (QWidget* w : controls(kPanelControls))
    chain.push_back(w);
  skin::SetTabChain(chain);
}

void CKorvelDlg::RepaintAfter(const CPngButton* source, QWidget* target) {
  // A neighbour that overlaps the button is stacked above it, and Qt repaints what is stacked
  // above a spot it repaints; asking for it again would repaint the pair for ever.
  if (target && target->isVisible() && !target->geometry().intersects(source->geometry())) {
    auto* button = qobject_cast<CPngButton*>(target);
    // While RepaintTogether is collecting, a neighbouring button joins its list, once at most,
    // instead of scheduling an update of its own. Outside that pass, or for a target that is not a
    // button, the ordinary update() applies.
    if (joining_ && button) {
      if (std::find(joining_->begin(), joining_->end(), button) == joining_->end())
        joining_->push_back(button);
    } else {
      target->update();
    }
  }
}

// The callbacks look the view and the buttons up when they run, so installing them once is enough;
// a flip or a bank change needs no new hooks.
void CKorvelDlg::InstallHooks() {
  // Neighbours cut from the same pictures are repainted after these buttons paint.
  Button(ctl::kBank)->SetPaintCallback([this](CPngButton* self, bool) {
    for (int id : kGKeyIds)
      RepaintAfter(self, Button(id));
  });
  Button(ctl::kEnter)->SetPaintCallback([this](CPngButton* self, bool) {
    RepaintAfter(self, Button(ctl::kBracketRight));
  });
  Button(ctl::kFlip0)->SetPaintCallback([this](CPngButton* self, bool) {
    // Asks for the group that is in view. The other group shares the place but is hidden, and
    // RepaintAfter would drop it anyway.
    if (flipView() == 0) {
      for (int id : kF1ToF4Ids)
        RepaintAfter(self, Button(id));
    } else {
      for (int id : kDKeyIds)
        RepaintAfter(self, Button(id));
    }
    RepaintAfter(self, Button(kF5Id));
    RepaintAfter(self, Button(ctl::kFlip1));
    RepaintAfter(self, Button(ctl::kFlip2));
  });
  // The arrow follows its flip key: when the key paints with `normal` set, the arrow's frame is
  // checked against the current view. Painting in another state leaves the arrow alone.
  Button(ctl::kFlip1)->SetPaintCallback([this](CPngButton*, bool normal) {
    if (normal) UpdateArrow(ctl::kLeftArrow);
  });
  Button(ctl::kFlip2)->SetPaintCallback([this](CPngButton*, bool normal) {
    if (normal) UpdateArrow(ctl::kRightArrow);
  });
}

void CKorvelDlg::UpdateArrow(int arrowId) {
  const bool left = arrowId == ctl::kLeftArrow;
  // View 1 with the right arrow on frame 1 gives "UP_ARROW_RIGHT1"; any other view gives the
  // "DOWN" name. Element 0 of `arrowFrame_` belongs to the left arrow, element 1 to the right.
  const std::string key = std::string(flipView() == 1 ? "UP_ARROW_" : "DOWN_ARROW_") +
                          (left ? "LEFT" : "RIGHT") + std::to_string(arrowFrame_[left ? 0 : 1]);
  const auto it = frames_.find(key);
  // A frame number other than 1 or 2 has no entry, and the arrow then keeps the frame it shows.
  if (it == frames_.end()) return;
  CPngButton* arrow = Button(arrowId);
  // This runs from a paint callback, so the source point is set only when it differs; otherwise
  // each paint of the flip key would change the arrow again.
  if (arrow->sourcePoint() != QPoint(it->second.x, it->second.y))
    arrow->SetSourcePoint(it->second.x, it->second.y);
}

// Derives the picture from `panelOpen_` alone, so it has to run after that flag changes.
void CKorvelDlg::ShowSwitch() {
  auto* sw = ControlAs<skin::PictureStatic>(ctl::kLightSwitch);
  const QString name = panelOpen_ ? "dengdown.bmp" : "dengup.bmp";
  sw->SetPicture(pictures_.Get(name), name);
}

// The switch and its label are not in the list and stay visible, or the closed panel could not be
// opened again.
void CKorvelDlg::HidePanelControls() {
  for (int id : kPanelControls)
    if (QWidget* w = Control(id)) w->hide();
}

// Reads every text afresh from `ctx_.texts`, so it can run again after a language change. It does
// not touch the captions of the keys; those need RefreshMarks as well.
void CKorvelDlg::ApplyTexts() {
  const TextSource& t = ctx_.texts;
  auto text = [&](const char* key) { return Q(t.Text("TEXT", key)); };
  auto light = [&](const char* key) { return Q(t.Text("LIGHT", key)); };
  setWindowTitle(text("MAIN_CAPTION"));
  Button(ctl::kHelp)->SetTooltip(text("MAIN_HELP_PROMPT"), true);
  Button(ctl::kMinimize)->SetTooltip(text("MAIN_MINIMIZE_PROMPT"), true);
  Button(ctl::kMenu)->SetTooltip(text("MAIN_MENU_PROMPT"), true);
  Button(ctl::kClose)->SetTooltip(text("MAIN_CLOSE_PROMPT"), true);

  // The cast makes an id that is missing or is not a label a silent no-op.
  auto label = [&](int id, const QString& s) {
    if (auto* l = qobject_cast<QLabel*>(Control(id))) l->setText(s);
  };
  label(1207, QStringLiteral("RGB"));
  label(1204, light("Usb"));
  label(1171, light("Deng"));
  label(1172, light("Light"));
  label(1148, light("FX"));
  label(1166, light("Speed"));
  // Three labels share one language key, as the two in the next loop do; a new wording changes
  // them together.
  for (int id : {1151, 1154, 1159})
    label(id, light("Color"));
  label(1161, light("JColor"));
  for (int id : {1173, 1176})
    label(id, light("DC"));
  label(1163, light("Tool"));

  const skin::TextStyle style = ButtonTextStyle();
  const std::pair<int, const char*> captions[] = {
      {ctl::kProfile1, "PROFILE_1"},      {ctl::kProfile2, "PROFILE_2"},
      {ctl::kProfile3, "PROFILE_3"},      {ctl::kMacroEditor, "PROFILE_MACRO"},
      {ctl::kDefault, "PROFILE_DEFAULT"}, {ctl::kOk, "PROFILE_OK"},
      {ctl::kCancel, "PROFILE_CANCLE"},   {ctl::kApply, "PROFILE_APPLY"}};
  for (const auto& [id, key] : captions) {
    CPngButton* b = Button(id);
    b->setText(text(key));
    // The style goes on together with the caption, and setting it again on a later language change
    // has no further effect.
    b->SetTextStyle(style);
  }
  ApplyAccessibleNames();
}

void CKorvelDlg::ApplyAccessibleNames() {
  // What a screen reader says for each control, in the current language. The key buttons
  // say their key and assignment (RefreshMarks); the lighting panel names its own controls.
  const TextSource& t = ctx_.texts;
  auto name = [&](int id, const std::string& s) {
    Control(id)->setAccessibleName(AccessibleLabel(s));
  };
  const std::pair<int, std::string_view> named[] = {
      {ctl::kProfileManager, LangKey("PROFILE_TIP")},
      {ctl::kLink, LangKey("MAIN_LINK_PROMPT")},
      {ctl::kWeb1, LangKey("MAIN_WEB1_PROMPT")},
      {ctl::kWeb2, LangKey("MAIN_WEB2_PROMPT")},
      {ctl::kWeb3, LangKey("MAIN_WEB3_PROMPT")},
      {ctl::kMenu, LangKey("MAIN_MENU_PROMPT")},
      {ctl::kHelp, LangKey("MAIN_HELP_PROMPT")},
      {ctl::kMinimize, LangKey("MAIN_MINIMIZE_PROMPT")},
      {ctl::kClose, LangKey("MAIN_CLOSE_PROMPT")},
      {ctl::kFlip1, LangKey("MAIN_FLIP_PROMPT")},
      {ctl::kFlip2, LangKey("MAIN_FLIP_PROMPT")},
      {ctl::kProfile1, LangKey("PROFILE_1")},
      {ctl::kProfile2, LangKey("PROFILE_2")},
      {ctl::kProfile3, LangKey("PROFILE_3")},
      {ctl::kMacroEditor, LangKey("PROFILE_MACRO")},
      {ctl::kDefault, LangKey("PROFILE_DEFAULT")},
      {ctl::kOk, LangKey("PROFILE_OK")},
      {ctl::kCancel, LangKey("PROFILE_CANCLE")},
      {ctl::kApply, LangKey("PROFILE_APPLY")},
      {ctl::kBank, LangKey("FUNC_KEY_DESC10")},
      {ctl::kVersion, LangKey("LANG_ABOUT_TITLE")}};
  for (const auto& [id, key] : named)
    name(id, t.Text("TEXT", key));
  const int rates[] = {ctl::kReport1, ctl::kReport2, ctl::kReport3, ctl::kReport4};
  for (int k = 0; k < 4; ++k) {
    const std::string rate =
        FormatText(t.Text("TEXT", "MAIN_REPORT_PROMPT"), {std::to_string(k + 1)});
    name(rates[k], rate);
    // The buttons show bars only: the tooltip says which rate each one is.
    Button(rates[k])->SetTooltip(QString::fromStdString(rate), true);
  }
  name(ctl::kLightSwitch, t.Text("LIGHT", "Deng"));
  const std::pair<int, uint16_t> locks[] = {
      {ctl::kLockCaps, 0x3A}, {ctl::kLockNum, 0x45}, {ctl::kLockScroll, 0x46}};
  for (const auto& [id, code] : locks)
    name(id, KeyName(t, code));
  // Key legends the keyboard prints, the same in every language.
  name(kFnId, "Fn");
  for (std::size_t i = 0; i < kDKeyIds.size(); ++i)
    name(kDKeyIds[i], "D" + std::to_string(i + 1));
  for (int id : {ctl::kLeftArrow, ctl::kRightArrow})
    name(id, t.Text("TEXT", "MAIN_FLIP_PROMPT"));
}

// Changes text and tooltip only; the style and rotation given in PlaceControls stay.
void CKorvelDlg::SetProfileCaption(const QString& name, const QString& tooltip) {
  CPngButton* b = Button(ctl::kProfileManager);
  b->setText(name);
  b->SetTooltip(tooltip, true);
  b->update();
}

void CKorvelDlg::ShowStatus(const QString& text, bool problem) {
  status_->Show(text, problem);
}

QString CKorvelDlg::statusText() const {
  return status_->shownText();
}

QRect CKorvelDlg::TitleBarKeep() const {
  QRect keep;
  for (int id : {ctl::kVersion, ctl::kLink, ctl::kMenu, ctl::kHelp, ctl::kMinimize, ctl::kClose}) {
    // A control the skin does not place sits at (1, 1), 1 x 1: it says nothing of the bar.
    if (const QWidget* w = Control(id); w && w->geometry() != QRect(1, 1, 1, 1))
      keep = keep.united(w->geometry());
  }
  // The title bar runs along the top: keep it from the window's top edge down.
  if (!keep.isNull()) keep.setTop(0);
  return keep;
}

void CKorvelDlg::KeepOnScreen(bool centre) {
  // Centred: on the primary screen. Otherwise on the screen it is on (by its middle, so a
  // hidden window keeps its screen), or the nearest Qt knows.
  const QScreen* screen =
      centre ? QGuiApplication::primaryScreen() : QGuiApplication::screenAt(geometry().center());
  if (screen == nullptr) screen = this->screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  QRect wanted = geometry();
  if (centre) wanted.moveCenter(area.center());
  const QPoint at = PlaceOnScreen(wanted, TitleBarKeep(), area);
  if (at != pos()) move(at);
}

void CKorvelDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
      event->accept();
      return;
    case Qt::Key_F1:
      // The help key opens the help page as the Help button does.
      event->accept();
      emit command(ctl::kHelp);
      return;
    default:
      CBaseDialog::keyPressEvent(event);
  }
}

// Enter, Return and Escape, pressed or released in this window: dropped before the focused
// control takes them (a button would click on Enter, the lighting switch close the panel).
// The fields that take text keep them (Enter ends a slot's new name there).
bool CKorvelDlg::DropsKey(QObject* watched, const QKeyEvent& key) const {
  switch (key.key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
    case Qt::Key_Escape:
      break;
    default:
      return false;
  }
  if (!watched->isWidgetType()) return false;
  const auto* widget = static_cast<const QWidget*>(watched);
  if (widget == this || widget->window() != this) return false;  // the window drops its own
  if (qobject_cast<const QLineEdit*>(widget)) return false;
  if (const auto* combo = qobject_cast<const QComboBox*>(widget); combo && combo->isEditable())
    return false;
  return true;
}

bool CKorvelDlg::eventFilter(QObject* watched, QEvent* event) {
  const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
  if (key && DropsKey(watched, *static_cast<QKeyEvent*>(event))) return true;
  if (watched == Control(ctl::kModeList) && key) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      case Qt::Key_Down:
        return true;
      default:
        break;
    }
  }
  return CBaseDialog::eventFilter(watched, event);
}

void CKorvelDlg::SetBusy(bool busy) {
  // Calls are not counted: after two SetBusy(true), the first SetBusy(false) already unlocks.
  // Returning early also keeps a repeated call from disturbing the saved focus.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    std::vector<int> guarded = {
        ctl::kOk,       ctl::kProfileManager, ctl::kApply,    ctl::kMacroEditor, ctl::kMenu,
        ctl::kProfile1, ctl::kProfile2,       ctl::kProfile3, ctl::kDefault,     ctl::kReport1,
        ctl::kReport2,  ctl::kReport3,        ctl::kReport4,  ctl::kLightSwitch};
    guarded.insert(guarded.end(), std::begin(kPanelControls), std::end(kPanelControls));
    // The focus is read and moved before anything is disabled, because Qt would shift it to
    // another control as soon as its owner is disabled.
    QWidget* focus = focusWidget();
    for (int id : guarded) {
      // isAncestorOf also catches a focus resting on a child widget inside a guarded control, not
      // just on the control itself.
      if (QWidget* w = Control(id); focus && w && (w == focus || w->isAncestorOf(focus))) {
        focusBeforeBusy_ = focus;
        setFocus(Qt::OtherFocusReason);
      }
    }
    for (int id : guarded) {
      QWidget* w = Control(id);
      // Only controls enabled at this moment are disabled and remembered. If Apply was already
      // grey it is not in the list, so it stays grey when the flow ends.
      if (w && w->isEnabled()) {
        w->setEnabled(false);
        lockedByBusy_.push_back(w);
      }
    }
    busyAnimation_->Start();
    return;
  }
  // Controls must be enabled before the focus goes back, since the check below refuses a disabled
  // one.
  for (QWidget* w : lockedByBusy_)
    w->setEnabled(true);
  lockedByBusy_.clear();
  // Back where it was, with the ring it had: the focus "comes back", as after a dialog.
  if (focusBeforeBusy_ && focusBeforeBusy_->isEnabled() && focusBeforeBusy_->isVisible() &&
      (focusWidget() == nullptr || focusWidget() == this))
    focusBeforeBusy_->setFocus(Qt::ActiveWindowFocusReason);
  // Forgotten even when the focus was not restored, for instance because the control was hidden
  // meanwhile or the user had moved to another one.
  focusBeforeBusy_ = nullptr;
  busyAnimation_->Stop();
  progress().SetProgress(0, 0);
  if (marksStale_) {
    // The flag is cleared first and `busy_` is already false, so the postponed refresh can go
    // through. However many were asked for during the flow, one is done.
    marksStale_ = false;
    RefreshMarks();
  }
}

skin::SkinRequirements CKorvelDlg::SkinRequirements() {
  skin::SkinRequirements r;
  for (const KeyIdentity& key : KeyList())
    r.placements.push_back(KeySkinName(key.row));
  for (int g = 1; g <= kGKeyButtons; ++g)
    r.placements.push_back("FUNC_G" + std::to_string(g));
  for (const char* key :
       {"CONTROL2_APPLY", "CONTROL_OK", "CONTROL_CANCEL", "CONTROL_CLOSE", "CONTROL_MINIMIZE",
        "FUNC_PROFILE1", "FUNC_PROFILE2", "FUNC_PROFILE3", "FUNC_DEFAULT", "FUNC_MACRO",
        "FUNC_REPORT1", "FUNC_REPORT2", "FUNC_REPORT3", "FUNC_REPORT4", "CONTROL_DengStaPic"})
    r.placements.emplace_back(key);
  r.pictures = {"main_normal.jpg",  "main_over.jpg",   "main_down.jpg",
                "main_disable.jpg", "main_color0.jpg", "main_color1.jpg"};
  return r;
}

void CKorvelDlg::OpenMacroEditor() {
  if (busy_) return;
  // The macro button is a click on G9: with the lighting panel open that paints G9's colour.
  if (panelOpen_) {
    OnKeyClicked(kMacroEditorKey);
    return;
  }
  const std::optional<KeyTarget> target = ResolveKeyTarget(kMacroEditorKey, bank());
  if (target && ctx_.editor)
    ctx_.editor->OpenFor(ctl::kMacroEditor, *target, Button(kMacroEditorKey));
}

void CKorvelDlg::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window open. The program's own close() calls end up here too, so
  // to quit it must act on the signal, not call close() again.
  event->ignore();
  emit closeRequested();
}

}  // namespace korvel
