// The main window: a full-size keyboard (105 keys, G1-G9, Fn, the flip keys D1-D6) on a dark
// deck, the title bar with the profile sash, and below it the lighting panel and the side
// controls.
#include <QPainterPath>

#include <cstdio>

#include "paint.h"
#include "skin_layout.h"

namespace skingen {

namespace {

// Builds the main window's skin table and the painters that go with it. MainWindowSkin passes one
// vector through four builders, which append Control records giving a skin key, a rectangle and,
// where one is drawn, a face. Keyboard works in key units from the block and row constants below,
// while the title bar and the two lower panels use mostly fixed pixel places. The background
// painter gets its own copy of the table, so that copy has to be taken after all the builders have
// run.
constexpr int kUnit = 40;  // key pitch
// 1024 wide: at 125 % the window still fits a 1280-pixel screen.
constexpr int kWidth = 1024;    // visible window
constexpr int kHeight = 540;    // visible window
// Eight pixels of outside colour separate the strip from the window's bottom edge at 540, so it
// stays clear of the body and its border.
constexpr int kStripTop = 548;  // hidden strip below the window: faces kept off screen
// The extra 48 rows are the 8-pixel gap plus one 40-pixel key face, so the strip covers rows 548
// to 587. A larger kUnit would need more room here.
constexpr int kPictureHeight = kHeight + 48;

constexpr int kGColumn = 30;
// Block edges are fixed numbers that assume 40-pixel units. The main block is 15 units wide and
// ends at 84 + 600 = 684, the navigation block runs from 700 to 820 and the number pad from 836 to
// 996, all inside the deck, which ends at 1008. Changing kUnit means working these out again.
constexpr int kMainBlock = 84;
constexpr int kNavBlock = 700;
constexpr int kNumBlock = 836;
// The function row covers 91 to 131, which leaves a 10-pixel gap before the number row at 141; the
// rows below that follow without gaps.
constexpr int kRowF = 91;
constexpr int kRow1 = 141;

const QRect kDeckRect(16, 60, 992, 294);
const QRect kLightPanel(16, 365, 624, 163);
const QRect kSidePanel(652, 365, 356, 163);

// Three hex digits, zero-padded and in capitals: 0x3B gives KEY_03B and 0xDB gives KEY_0DB. The
// longest result for a 32-bit int is 12 characters plus the terminator, so it fits the buffer.
std::string RowKey(int row) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "KEY_%03X", row);
  return buf;
}

struct KeyDef {
  // Any negative value selects the fixed key KEY_FN in AddKeys; other values go through RowKey.
  int row;      // key-table row, -1 for Fn
  double x, w;  // in units from the block's left edge
  QString legend;
  QString sub;
  // Height in units, last so that the table rows can leave it out; only the number pad's + and
  // Enter set it to 2.
  double h = 1;
};

// Rounds the two edges and takes the width from their difference, so keys that share an edge in
// units share it in pixels too, with no gap or overlap. For A, x = 1.75 and w = 1 in the main
// block give left 154 and right 194, where S begins. Adding 0.5 before the cut to int rounds
// correctly only for values that are not negative.
QRect KeyBox(int blockX, int y, double x, double w, double h = 1) {
  const int left = blockX + int(x * kUnit + 0.5);
  const int right = blockX + int((x + w) * kUnit + 0.5);
  return QRect(left, y, right - left, int(h * kUnit + 0.5));
}

// Appends one keycap per table row in the order given. Legends are copied as they are; the number
// pad's mark on second legends is added later, in Keyboard.
void AddKeys(std::vector<Control>& out, int blockX, int y, const std::vector<KeyDef>& keys) {
  for (const KeyDef& k : keys) {
    Control c;
    c.key = k.row < 0 ? "KEY_FN" : RowKey(k.row);
    c.rect = KeyBox(blockX, y, k.x, k.w, k.h);
    c.face = Face::kKey;
    c.legend = k.legend;
    c.sub = k.sub;
    out.push_back(c);
  }
}

// Row 0 is the function row and has its own place because of the gap below it; rows 1 to 5 step by
// one unit, so row 5 starts at 141 + 160 = 301.
int RowY(int row) {
  return row == 0 ? kRowF : kRow1 + (row - 1) * kUnit;
}

void Keyboard(std::vector<Control>& out) {
  const QString arrowL = QString::fromUtf8("\u2190"), arrowU = QString::fromUtf8("\u2191"),
                arrowR = QString::fromUtf8("\u2192"), arrowD = QString::fromUtf8("\u2193");
  // Main block.
  AddKeys(out, kMainBlock, RowY(0),
          {{0x01, 0, 1, "Esc", ""},
           {0x3B, 2, 1, "F1", ""},
           {0x3C, 3, 1, "F2", ""},
           {0x3D, 4, 1, "F3", ""},
           {0x3E, 5, 1, "F4", ""},
           {0x3F, 6.5, 1, "F5", ""},
           {0x40, 7.5, 1, "F6", ""},
           {0x41, 8.5, 1, "F7", ""},
           {0x42, 9.5, 1, "F8", ""},
           {0x43, 11, 1, "F9", ""},
           {0x44, 12, 1, "F10", ""},
           {0x57, 13, 1, "F11", ""},
           {0x58, 14, 1, "F12", ""}});
  // Each row of the main block has to end at unit 15 to keep the right edge straight: here
  // Backspace starts at 13 and is 2 wide.
  AddKeys(out, kMainBlock, RowY(1),
          {{0x29, 0, 1, "`", "~"},
           {0x02, 1, 1, "1", "!"},
           {0x03, 2, 1, "2", "@"},
           {0x04, 3, 1, "3", "#"},
           {0x05, 4, 1, "4", "$"},
           {0x06, 5, 1, "5", "%"},
           {0x07, 6, 1, "6", "^"},
           {0x08, 7, 1, "7", "&"},
           {0x09, 8, 1, "8", "*"},
           {0x0A, 9, 1, "9", "("},
           {0x0B, 10, 1, "0", ")"},
           {0x0C, 11, 1, "-", "_"},
           {0x0D, 12, 1, "=", "+"},
           {0x0E, 13, 2, "Backspace", ""}});
  AddKeys(out, kMainBlock, RowY(2),
          {{0x0F, 0, 1.5, "Tab", ""},
           {0x10, 1.5, 1, "Q", ""},
           {0x11, 2.5, 1, "W", ""},
           {0x12, 3.5, 1, "E", ""},
           {0x13, 4.5, 1, "R", ""},
           {0x14, 5.5, 1, "T", ""},
           {0x15, 6.5, 1, "Y", ""},
           {0x16, 7.5, 1, "U", ""},
           {0x17, 8.5, 1, "I", ""},
           {0x18, 9.5, 1, "O", ""},
           {0x19, 10.5, 1, "P", ""},
           {0x1A, 11.5, 1, "[", "{"},
           {0x1B, 12.5, 1, "]", "}"},
           {0x2B, 13.5, 1.5, "\\", "|"}});
  AddKeys(out, kMainBlock, RowY(3),
          {{0x3A, 0, 1.75, "Caps Lock", ""},
           {0x1E, 1.75, 1, "A", ""},
           {0x1F, 2.75, 1, "S", ""},
           {0x20, 3.75, 1, "D", ""},
           {0x21, 4.75, 1, "F", ""},
           {0x22, 5.75, 1, "G", ""},
           {0x23, 6.75, 1, "H", ""},
           {0x24, 7.75, 1, "J", ""},
           {0x25, 8.75, 1, "K", ""},
           {0x26, 9.75, 1, "L", ""},
           {0x27, 10.75, 1, ";", ":"},
           {0x28, 11.75, 1, "'", "\""},
           {0x1C, 12.75, 2.25, "Enter", ""}});
  AddKeys(out, kMainBlock, RowY(4),
          {{0x2A, 0, 1.25, "Shift", ""},
           {0x56, 1.25, 1, "<", ">"},
           {0x2C, 2.25, 1, "Z", ""},
           {0x2D, 3.25, 1, "X", ""},
           {0x2E, 4.25, 1, "C", ""},
           {0x2F, 5.25, 1, "V", ""},
           {0x30, 6.25, 1, "B", ""},
           {0x31, 7.25, 1, "N", ""},
           {0x32, 8.25, 1, "M", ""},
           {0x33, 9.25, 1, ",", "<"},
           {0x34, 10.25, 1, ".", ">"},
           {0x35, 11.25, 1, "/", "?"},
           {0x36, 12.25, 2.75, "Shift", ""}});
  // The widths add up to 15 units here too: the space bar starts at 3.75 and is 6.25 wide, so
  // right Alt begins at exactly 10.
  AddKeys(out, kMainBlock, RowY(5),
          {{0x1D, 0, 1.25, "Ctrl", ""},
           {0xDB, 1.25, 1.25, "Win", ""},
           {0x38, 2.5, 1.25, "Alt", ""},
           {0x39, 3.75, 6.25, "", ""},
           {0xB8, 10, 1, "Alt", ""},
           {0xDC, 11, 1, "Win", ""},
           {-1, 12, 1, "Fn", ""},
           {0xDD, 13, 1, "Menu", ""},
           {0x9D, 14, 1, "Ctrl", ""}});
  // Navigation block.
  AddKeys(out, kNavBlock, RowY(0),
          {{0xB7, 0, 1, "PrtSc", ""}, {0x46, 1, 1, "ScrLk", ""}, {0x45, 2, 1, "Pause", ""}});
  // The values in this block's Ins to arrow rows are those of the matching number-pad keys plus
  // 0x80, such as 0xC7 for Home here and 0x47 for the pad's 7. The two sets must not be mixed up,
  // as RowKey turns them into different skin keys.
  AddKeys(out, kNavBlock, RowY(1),
          {{0xD2, 0, 1, "Ins", ""}, {0xC7, 1, 1, "Home", ""}, {0xC9, 2, 1, "PgUp", ""}});
  AddKeys(out, kNavBlock, RowY(2),
          {{0xD3, 0, 1, "Del", ""}, {0xCF, 1, 1, "End", ""}, {0xD1, 2, 1, "PgDn", ""}});
  AddKeys(out, kNavBlock, RowY(4), {{0xC8, 1, 1, arrowU, ""}});
  AddKeys(out, kNavBlock, RowY(5),
          {{0xCB, 0, 1, arrowL, ""}, {0xD0, 1, 1, arrowD, ""}, {0xCD, 2, 1, arrowR, ""}});
  // Number pad.
  AddKeys(out, kNumBlock, RowY(1),
          {{0xC5, 0, 1, "Num", ""},
           {0xB5, 1, 1, "/", ""},
           {0x37, 2, 1, "*", ""},
           {0x4A, 3, 1, "-", ""}});
  // The + key is two units high and also fills the fourth column of the next row, which is why
  // that row lists three keys. Enter does the same for the last two rows.
  AddKeys(out, kNumBlock, RowY(2),
          {{0x47, 0, 1, "7", "Home"},
           {0x48, 1, 1, "8", arrowU},
           {0x49, 2, 1, "9", "PgUp"},
           {0x4E, 3, 1, "+", "", 2}});
  AddKeys(out, kNumBlock, RowY(3),
          {{0x4B, 0, 1, "4", arrowL}, {0x4C, 1, 1, "5", ""}, {0x4D, 2, 1, "6", arrowR}});
  AddKeys(out, kNumBlock, RowY(4),
          {{0x4F, 0, 1, "1", "End"},
           {0x50, 1, 1, "2", arrowD},
           {0x51, 2, 1, "3", "PgDn"},
           {0x9C, 3, 1, "Enter", "", 2}});
  AddKeys(out, kNumBlock, RowY(5), {{0x52, 0, 2, "0", "Ins"}, {0x53, 2, 1, ".", "Del"}});
  // Number-pad second legends are functions (drawn small, bottom right), not shifted
  // symbols; a trailing space marks them for the painter.
  for (Control& c : out) {
    // The loop sees every control added so far, title bar included, and the place test alone would
    // also match the window buttons on the right. They are left alone because their second legend
    // is empty, as is that of the pad's 5. The comma and bracket keys keep their symbols unmarked
    // because they lie left of 836.
    if (!c.sub.isEmpty() && c.rect.left() >= kNumBlock) c.sub += ' ';
  }

  // G keys: G1-G5 in the column left of the main block, G6-G9 above the number pad.
  for (int i = 0; i < 9; ++i) {
    Control c;
    c.key = "FUNC_G" + std::to_string(i + 1);
    // For i = 0 to 4 the key sits beside rows 1 to 5; for i = 5 to 8 it takes columns 0 to 3 of
    // the function row, which the number pad leaves free.
    c.rect = i < 5 ? KeyBox(kGColumn, RowY(i + 1), 0, 1) : KeyBox(kNumBlock, RowY(0), i - 5, 1);
    c.face = Face::kGKey;
    c.legend = QString("G%1").arg(i + 1);
    out.push_back(c);
  }

  // The flip group: plate behind F1-F4, its two tabs, their arrows, and D1-D6 sharing the
  // F1-F4 place (their faces live in the hidden strip below the window).
  const QRect f1 = KeyBox(kMainBlock, kRowF, 2, 1), f4 = KeyBox(kMainBlock, kRowF, 5, 1);
  // Leaves a 2-pixel border around the four keys. QRect::right() is the last pixel inside, one
  // less than left plus width, so the width needs 2 + 2 + 1 = 5: 323 - 164 + 5 = 164, which covers
  // 162 to 325.
  const QRect plate(f1.left() - 2, kRowF - 2, f4.right() - f1.left() + 5, kUnit + 4);
  out.push_back({"FLIP_0", plate, Face::kPlate});
  // Two tabs over the plate that read as one: the swap and its handle. Both flip the view.
  const int handle = 30;
  out.push_back({"FLIP_1", QRect(plate.left(), plate.top() - 18, plate.width() - handle, 18),
                 Face::kTab, QString::fromUtf8("F1\u2013F4  \u21C4  D1\u2013D6")});
  // The + 1 again makes up for the inclusive right(). The handle starts at 325 + 1 - 30 = 296,
  // just where the first tab ends (162 + 134), so the two meet without a gap.
  out.push_back({"FLIP_2", QRect(plate.right() + 1 - handle, plate.top() - 18, handle, 18),
                 Face::kTab, QString::fromUtf8("\u21C5")});
  out.push_back({"LEFT_ARROW", QRect(plate.left() - 15, plate.top() - 14, 12, 10), Face::kNone});
  out.push_back({"RIGHT_ARROW", QRect(plate.right() + 4, plate.top() - 14, 12, 10), Face::kNone});
  const int left = f1.left(), width = f4.right() + 1 - f1.left();
  for (int i = 0; i < 6; ++i) {
    // Splits 160 pixels into six keys by rounding each edge (the + 3 is half the divisor), so the
    // error never builds up. The offsets are 0, 27, 53, 80, 107, 133 and 160, which gives widths
    // of 26 or 27 and ends flush with F4.
    const int x0 = left + (width * i + 3) / 6, x1 = left + (width * (i + 1) + 3) / 6;
    Control c;
    c.key = "KEY_D" + std::to_string(i + 1);
    c.rect = QRect(x0, kRowF, x1 - x0, kUnit);
    c.face = Face::kKey;
    c.legend = QString("D%1").arg(i + 1);
    // One row below the strip's top, because faces are drawn one pixel up and left of their place:
    // the 40-pixel face then fills rows 548 to 587 exactly. The x stays that of the visible key,
    // so the six faces do not overlap in the strip either.
    c.source = QPoint(x0, kStripTop + 1);
    out.push_back(c);
  }

  // Indicators: the bank of the G keys over their column, the lock lights over the number pad.
  out.push_back({"LOCK_AB", QRect(kGColumn, kRowF + 9, kUnit, 22), Face::kBank});
  out.push_back({"LOCK_NUM", QRect(kNumBlock + 4, 69, 48, 18), Face::kLed, "NUM"});
  out.push_back({"LOCK_CAPS", QRect(kNumBlock + 56, 69, 52, 18), Face::kLed, "CAPS"});
  out.push_back({"LOCK_SCROLL", QRect(kNumBlock + 110, 69, 48, 18), Face::kLed, "SCRL"});
}

void TitleBar(std::vector<Control>& out, const QString& version) {
  // Starting at x = 1 lets the face, moved one pixel left, touch the picture's edge. The sash
  // reaches down to 78, past the 56-pixel title bar and over the deck's top edge.
  out.push_back({"FUNC_PROFILES", QRect(1, 2, 150, 76), Face::kRibbon});
  out.push_back({"VALMOR_VER", QRect(314, 24, 70, 16), Face::kVersion, "v" + version});
  // One line the program writes after a backup, a restore or the like.
  out.push_back({"CONTROL_StatusMsg", QRect(396, 18, 344, 22), Face::kNone});
  // This array and the key names below are matched by index, so a new button needs an entry in
  // both, in the same position, and a higher count in the loop and in the places worked out from
  // it.
  const Icon icons[] = {Icon::kLink, Icon::kMenu, Icon::kHelp, Icon::kMinimize, Icon::kClose};
  const char* keys[] = {"VALMOR_LINK", "CONTROL_MENU", "CONTROL_HELP", "CONTROL_MINIMIZE",
                        "CONTROL_CLOSE"};
  for (int i = 0; i < 5; ++i) {
    // Counts back from the right margin: the first button lands at 848 and the last at 976, ending
    // at 1008 in line with the deck.
    const int x = kWidth - 16 - 32 * (5 - i);
    out.push_back({keys[i], QRect(x, 13, 32, 32), Face::kRoundIcon, {}, {}, icons[i]});
  }
  // The three web buttons are placed only; their icons are part of the background.
  const char* web[] = {"CONTROL_Network", "CONTROL_Facebook", "CONTROL_twitter"};
  // A control with an icon but no face is what Background looks for when it paints these; giving
  // them a face would drop the icons from the background.
  const Icon webIcons[] = {Icon::kGlobe, Icon::kChat, Icon::kShare};
  for (int i = 0; i < 3; ++i) {
    out.push_back({web[i],
                   QRect(kWidth - 16 - 32 * 5 - 14 - 28 * (3 - i), 15, 28, 28),
                   Face::kNone,
                   {},
                   {},
                   webIcons[i]});
  }
}

void LightingPanel(std::vector<Control>& out) {
  // Everything in this panel is placed without a face, so the table draws nothing for it and
  // several controls may share a rectangle.
  auto add = [&](const char* key, QRect r) { out.push_back({key, r, Face::kNone}); };
  add("CONTROL_DengStaPic", QRect(30, 378, 46, 22));
  add("CONTROL_DengStatic", QRect(84, 378, 150, 22));
  // The panel's one line about a change the keyboard did not take or a file not saved.
  add("CONTROL_LightMsg", QRect(246, 378, 380, 22));
  // What the closed panel shows instead of its controls: the current effect.
  add("CONTROL_LightSummary", QRect(26, 402, 604, 120));
  add("CONTROL_XGcombox", QRect(30, 410, 196, 26));
  add("CONTROL_LightStatic", QRect(30, 446, 76, 20));
  add("CONTROL_LightSlider", QRect(110, 446, 116, 20));
  add("CONTROL_SpeedStatic", QRect(30, 474, 76, 20));
  add("CONTROL_SpeedSlider", QRect(110, 474, 116, 20));
  add("CONTROL_RGBStatic", QRect(30, 502, 36, 20));
  add("COLOR_R", QRect(70, 500, 48, 22));
  add("COLOR_G", QRect(122, 500, 48, 22));
  add("COLOR_B", QRect(174, 500, 48, 22));
  // Direction group; its three places (modes 1-3, mode 12, the others) coincide here.
  for (const char* suffix : {"", "2", "3"}) {
    out.push_back({std::string("CONTROL_BLFXStatic") + suffix, QRect(246, 410, 180, 20)});
    out.push_back({std::string("CONTROL_BLFXLStaPic") + suffix, QRect(246, 432, 44, 28)});
    out.push_back({std::string("CONTROL_BLFXRStaPic") + suffix, QRect(294, 432, 44, 28)});
  }
  // The colour groups are never shown together, so they share one place.
  for (auto [label, button, multiLabel, multiPic] :
       {std::array<const char*, 4>{"CONTROL_HXysStatic", "CONTROL_HXysButton",
                                   "CONTROL_HXsjsStatic", "CONTROL_HXsjsStaPic"},
        std::array<const char*, 4>{"CONTROL_FYYSStatic", "CONTROL_FYYSButton",
                                   "CONTROL_FYSJSStatic", "CONTROL_FYSJSStaPic"},
        std::array<const char*, 4>{"CONTROL_TSysStatic", "CONTROL_TSysButton",
                                   "CONTROL_TSsjsStatic", "CONTROL_TSsjsStaPic"},
        std::array<const char*, 4>{"CONTROL_CDysStatic", "CONTROL_CDysButton",
                                   "CONTROL_CDsjsStatic", "CONTROL_CDsjsStaPic"}}) {
    // Each group has a label above a button on the left, at 246, and a second pair on the right,
    // at 330. Both stay in the panel's middle column, between the hairlines at 238 and 446.
    add(label, QRect(246, 466, 80, 20));
    add(button, QRect(246, 490, 64, 24));
    add(multiLabel, QRect(330, 466, 100, 20));
    add(multiPic, QRect(330, 490, 44, 24));
  }
  // This group has only the left pair and uses the same place as the four groups above.
  add("CONTROL_JTysStatic", QRect(246, 466, 80, 20));
  add("CONTROL_JTysButton", QRect(246, 490, 64, 24));
  add("CONTROL_FYCFStatic", QRect(246, 466, 180, 20));
  add("CONTROL_FYdjcfStatic", QRect(246, 490, 60, 20));
  add("CONTROL_FYggcfStatc", QRect(340, 490, 60, 20));
  add("CONTROL_FYdjcfStaPic", QRect(306, 490, 28, 24));
  add("CONTROL_FYggcfStaPic", QRect(400, 490, 28, 24));
  const char* choices[] = {"CONTROL_HONGPIC", "CONTROL_HUANGPIC", "CONTROL_LVPIC",
                           "CONTROL_LANPIC"};
  for (int i = 0; i < 4; ++i)
    add(choices[i], QRect(246 + 34 * i, 468, 28, 24));
  // Mode 20.
  add("CONTROL_umCombo", QRect(456, 410, 170, 26));
  add("CONTROL_USERysStatic", QRect(456, 446, 84, 20));
  add("CONTROL_USERysButton", QRect(544, 444, 64, 24));
  add("CONTROL_USERjsStatic", QRect(456, 474, 84, 20));
  add("CONTROL_USERjsButton", QRect(544, 472, 64, 24));
  add("CONTROL_USERgjStatic", QRect(456, 502, 84, 20));
  add("CONTROL_USERgjStaPic1", QRect(544, 500, 30, 24));
  add("CONTROL_USERgjStaPic2", QRect(578, 500, 30, 24));
  // The temporary string lives until the call returns, and Control copies its characters into its
  // own key, so passing c_str() here leaves nothing dangling.
  for (int i = 0; i < 8; ++i)
    add(("CONTROL_Color" + std::to_string(i + 1)).c_str(), QRect(456 + 20 * i, 380, 16, 16));
}

void SidePanel(std::vector<Control>& out) {
  out.push_back({"CONTROL_UsbStatic", QRect(666, 378, 100, 22)});
  const char* rates[] = {"FUNC_REPORT1", "FUNC_REPORT2", "FUNC_REPORT3", "FUNC_REPORT4"};
  for (int k = 0; k < 4; ++k) {
    Control c{rates[k], QRect(772 + 58 * k, 376, 54, 26), Face::kRate};
    // Set on its own because the member comes after the legends and the icon, which the
    // initializer leaves at their defaults. The four buttons get 1 to 4 bars.
    c.bars = k + 1;
    out.push_back(c);
  }
  // With a pitch of 112 and a width of 106 the row runs from 666 to 996, the same right edge as
  // the two rows of buttons below it.
  for (int k = 0; k < 3; ++k) {
    out.push_back({"FUNC_PROFILE" + std::to_string(k + 1), QRect(666 + 112 * k, 412, 106, 28),
                   Face::kTextButton});
  }
  out.push_back({"FUNC_DEFAULT", QRect(666, 448, 162, 28), Face::kTextButton});
  out.push_back({"FUNC_MACRO", QRect(834, 448, 162, 28), Face::kTextButton});
  out.push_back({"CONTROL_JDTStatic", QRect(668, 493, 24, 24)});
  out.push_back({"CONTROL2_APPLY", QRect(700, 490, 96, 30), Face::kApply});
  out.push_back({"CONTROL_OK", QRect(802, 490, 96, 30), Face::kTextButton});
  // Four pixels narrower than its two neighbours so that the row also ends at 996.
  out.push_back({"CONTROL_CANCEL", QRect(904, 490, 92, 30), Face::kTextButton});
  // How far a long transfer has come (drawn by the program, under the bottom row).
  out.push_back({"CONTROL_ProgressBar", QRect(700, 523, 296, 3)});
}

// Paints from back to front: outside colour, body, title bar, border, brand, panels, hairlines,
// web icons and finally the strip. The list of controls is used only to find the web icons.
void Background(QPainter& p, const std::vector<Control>& controls) {
  using namespace palette;
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRect(0, 0, kWidth, kPictureHeight), kOutside);
  QPainterPath body;
  body.addRoundedRect(QRectF(0, 0, kWidth, kHeight), 16, 16);
  p.fillPath(body, kBody);
  p.save();
  // Keeps the square title bar inside the body's rounded top corners. The matching restore matters
  // as well: with the clip still set, the strip at the bottom, which lies outside the body, would
  // not be painted.
  p.setClipPath(body);
  p.fillRect(QRect(0, 0, kWidth, 56), kBar);
  p.fillRect(QRect(0, 56, kWidth, 1), QColor(34, 38, 45));
  p.restore();
  p.setPen(QPen(QColor(48, 53, 62), 1));
  p.setBrush(Qt::NoBrush);
  // The half-pixel inset centres the 1-pixel pen on the outermost pixels, so the border is not
  // smeared over two rows by antialiasing.
  p.drawRoundedRect(QRectF(0.5, 0.5, kWidth - 1, kHeight - 1), 16, 16);

  // Brand.
  QFont logo = Font(22, QFont::Black);
  logo.setLetterSpacing(QFont::AbsoluteSpacing, 3);
  p.setFont(logo);
  p.setPen(kText);
  p.drawText(QPoint(184, 37), "KORVEL");
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawEllipse(QPointF(302, 33), 3, 3);
  Caption(p, QPoint(186, 50), "ARDENT KEYDECK");

  Panel(p, kDeckRect, palette::kDeck, 12);
  Panel(p, kLightPanel, kPanel, 10);
  Panel(p, kSidePanel, kPanel, 10);
  // A hairline between the lighting panel's columns.
  p.fillRect(QRect(238, 404, 1, 112), QColor(40, 44, 52));
  p.fillRect(QRect(446, 404, 1, 112), QColor(40, 44, 52));
  p.fillRect(QRect(kWidth - 16 - 32 * 5 - 8, 19, 1, 20), QColor(48, 53, 62));

  // Icons of the placed-only web buttons.
  for (const Control& c : controls) {
    if (c.face == Face::kNone && c.icon != Icon::kNone) {
      // Shrinking the 28-pixel box by 7 on each side leaves a 14-pixel icon in its centre.
      DrawIcon(p, QRectF(c.rect).adjusted(7, 7, -7, -7), c.icon, QColor(130, 138, 152), 1.5);
    }
  }
  // The hidden strip behind the off-screen faces has the flip plate's colour.
  p.fillRect(QRect(0, kStripTop, kWidth, kPictureHeight - kStripTop), QColor(20, 22, 27));
}

}  // namespace

Window MainWindowSkin(const QString& version) {
  Window w;
  w.iniName = "Main.ini";
  // The size includes the hidden strip, so the pictures are 588 high although the visible window
  // is 540.
  w.size = QSize(kWidth, kPictureHeight);
  TitleBar(w.controls, version);
  Keyboard(w.controls);
  LightingPanel(w.controls);
  SidePanel(w.controls);
  w.entries = {{"SCREEN", "Main", "main_normal.jpg"},
               {"SCREEN", "Mask", "main_mask.bmp"},
               {"SCREEN", "Link", "https://www.ardentkeydeck.example/"}};
  // One file for each look this window uses; the dialog-only looks have no picture here.
  w.pictures = {{"main_normal.jpg", Look::kNormal},   {"main_over.jpg", Look::kHover},
                {"main_down.jpg", Look::kPressed},    {"main_disable.jpg", Look::kOther},
                {"main_color0.jpg", Look::kCheckOff}, {"main_color1.jpg", Look::kCheckOn}};
  w.maskFile = "main_mask.bmp";
  // The lambda outlives this function, so it captures a copy of the table instead of referring to
  // the local window. Controls added to w after this point would not reach the background.
  const std::vector<Control> controls = w.controls;
  // The look is ignored: each state picture gets the same background.
  w.background = [controls](QPainter& p, Look) { Background(p, controls); };
  w.mask = [](QPainter& p) {
    // The mask needs a hard edge, so antialiasing is off and no grey pixels appear along the
    // corners. The shape must stay the same as the body in Background; the strip lies outside it
    // and so does not become part of the window.
    p.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath body;
    body.addRoundedRect(QRectF(0, 0, kWidth, kHeight), 16, 16);
    p.fillPath(body, Qt::black);
  };
  return w;
}

}  // namespace skingen
