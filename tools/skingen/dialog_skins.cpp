// The two editor dialogs: the key-setting dialog ("Composite.ini") and the profile manager
// ("Profile.ini"). Same look as the main window; buttons whose captions come from the
// language files are blank pills, the others carry icons.
#include <QPainterPath>

#include "paint.h"
#include "skin_layout.h"

namespace skingen {

namespace {

// Works in logical pixels and paints from back to front, so the order of the steps matters.
// DrawPicture runs it once per picture and scale, before any face is drawn.
void DialogBackground(QPainter& p, QSize size, QRect panel) {
  using namespace palette;
  p.setRenderHint(QPainter::Antialiasing);
  // The fill covers the corners that the rounded body leaves free; a QImage made from a size
  // starts with undefined pixels, so without it they would hold garbage.
  p.fillRect(QRect(QPoint(0, 0), size), kOutside);
  QPainterPath body;
  body.addRoundedRect(QRectF(0, 0, size.width(), size.height()), 14, 14);
  p.fillPath(body, kBody);
  // The bar is a plain rectangle, so the clip keeps its square corners from spilling over the
  // rounded ones. Restoring drops the clip before the outline is drawn.
  p.save();
  p.setClipPath(body);
  p.fillRect(QRect(0, 0, size.width(), 44), kBar);
  p.fillRect(QRect(0, 44, size.width(), 1), QColor(34, 38, 45));
  p.restore();
  p.setPen(QPen(QColor(48, 53, 62), 1));
  p.setBrush(Qt::NoBrush);
  // The half-pixel inset centres the one-pixel pen on the outermost pixels: for a width of 590 the
  // edges lie at 0.5 and 589.5, which fills columns 0 and 589.
  p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 14, 14);
  // A small brand mark in the title bar.
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawRoundedRect(QRectF(20, 15, 14, 14), 3, 3);
  // Painting the middle in the bar's colour turns the square into a ring: 14 wide with a 6 wide
  // hole leaves 4 pixels on each side.
  p.setBrush(kBar);
  p.drawRoundedRect(QRectF(24, 19, 6, 6), 1.5, 1.5);
  Caption(p, QPoint(42, 27), "KORVEL");
  if (!panel.isNull()) Panel(p, panel, kPanel, 10);
}

// Paints the window's shape black on the white image WriteWindow prepares; DrawPicture takes dark
// pixels as inside. The radius of 14 must match the body in DialogBackground, or the cut-out and
// the drawn corners part. The size is captured by value because the function outlives this call.
std::function<void(QPainter&)> RoundedMask(QSize size) {
  return [size](QPainter& p) {
    QPainterPath body;
    body.addRoundedRect(QRectF(0, 0, size.width(), size.height()), 14, 14);
    p.fillPath(body, Qt::black);
  };
}

}  // namespace

Window CompositeSkin() {
  Window w;
  w.iniName = "Composite.ini";
  w.size = QSize(590, 420);
  auto& c = w.controls;
  auto text = [&](const char* key, QRect r) { c.push_back({key, r, Face::kTextButton}); };
  auto icon = [&](const char* key, QRect r, Icon i) {
    c.push_back({key, r, Face::kIconButton, {}, {}, i});
  };
  // The macro page's buttons: not part of the background the other pages show.
  auto macroText = [&](const char* key, QRect r) {
    // The final true sets pageOnly: DrawPicture skips these faces in the kBare picture but paints
    // them in the other five.
    c.push_back({key, r, Face::kTextButton, {}, {}, Icon::kNone, 0, {}, true});
  };
  auto macroIcon = [&](const char* key, QRect r, Icon i) {
    c.push_back({key, r, Face::kIconButton, {}, {}, i, 0, {}, true});
  };
  // Gives the program a placement in the ini; with kNone, DrawPicture leaves the background under
  // the rectangle unmoved.
  auto pos = [&](const char* key, QRect r) { c.push_back({key, r, Face::kNone}); };
  // The title bar: the caption the program writes (the key being edited), then the strip.
  pos("CONTROL_CAPTION", QRect(110, 11, 300, 22));
  c.push_back({"CONTROL_TITLE", QRect(420, 20, 150, 4), Face::kDecor});
  c.push_back({"CONTROL_MASK", QRect(20, 360, 550, 4), Face::kDecor});
  const char* pages[] = {"CONTROL_KEY", "CONTROL_MACRO", "CONTROL_MEDIA", "CONTROL_FUNCTION"};
  // Tabs start at x 20, 140, 260 and 380; being 116 wide they leave gaps of 4, and the last ends
  // at 496, clear of the eraser at 506.
  for (int i = 0; i < 4; ++i)
    c.push_back({pages[i], QRect(20 + 120 * i, 54, 116, 30), Face::kTab2});
  icon("CONTROL_CLEAR", QRect(506, 54, 30, 30), Icon::kEraser);
  icon("CONTROL_OSK", QRect(540, 54, 30, 30), Icon::kKeyboard);

  // Single-key page (its hint takes two lines).
  pos("KEY_SETTING", QRect(36, 98, 518, 34));
  pos("TISHI_SINGLE_STATIC", QRect(36, 144, 120, 22));
  pos("FUNC_KEY_INPUT", QRect(160, 142, 220, 26));
  pos("FUNC_KEY_RADIO_KB", QRect(36, 186, 20, 20));
  pos("FUNC_KEY_RADIO_KB_STATIC", QRect(60, 186, 180, 20));
  pos("FUNC_KEY_RADIO_MOU", QRect(36, 218, 20, 20));
  pos("FUNC_KEY_RADIO_MOU_STATIC", QRect(60, 218, 96, 20));
  pos("FUNC_MOUSE_SELECT", QRect(160, 214, 220, 26));
  // Macro page.
  pos("MARCO_NAME_SETTING", QRect(36, 104, 240, 20));
  pos("FUNC_MACRO_LIST", QRect(36, 128, 234, 26));
  macroIcon("FUNC_MACRO_ADD", QRect(274, 128, 26, 26), Icon::kPlus);
  macroIcon("FUNC_MACRO_DELETE", QRect(304, 128, 26, 26), Icon::kMinus);
  pos("FUNC_MACRO_LIST2", QRect(36, 162, 294, 184));
  macroText("FUNC_MACRO_RECORD", QRect(344, 128, 210, 30));
  // Two columns of 102 with a gap of 6 span 344 to 554, the width of the record button above; rows
  // are 34 apart.
  macroText("FUNC_MACRO_DELETE2", QRect(344, 166, 102, 28));
  macroText("FUNC_MACRO_CLEAR", QRect(452, 166, 102, 28));
  macroText("FUNC_MACRO_UP_TOP", QRect(344, 200, 102, 28));
  macroText("FUNC_MACRO_UP", QRect(452, 200, 102, 28));
  macroText("FUNC_MACRO_DOWN", QRect(344, 234, 102, 28));
  macroText("FUNC_MACRO_DOWN_BOTTOM", QRect(452, 234, 102, 28));
  pos("FUNC_MACRO_CYCLES_PROMPT", QRect(344, 276, 130, 22));
  pos("FUNC_MACRO_CYCLES", QRect(478, 274, 76, 26));
  pos("FUNC_MACRO_RECORD_DELAY", QRect(344, 314, 20, 20));
  pos("FUNC_MACRO_RECORD_DELAY2", QRect(368, 314, 186, 20));
  // Multimedia and device-function pages.
  pos("MEDIA_SETTING_TISHI", QRect(36, 104, 518, 20));
  pos("FUNC_MEDIA_SELECT", QRect(36, 136, 280, 26));
  // Shares both rectangles with the media page, which works because neither page has a painted
  // face there.
  pos("FUNCTION_KEY_SETTING_TISHI", QRect(36, 104, 518, 20));
  pos("FUNC_FUNCTION_SELECT", QRect(36, 136, 280, 26));
  // Bottom row.
  c.push_back({"CONTROL2_APPLY", QRect(270, 374, 96, 32), Face::kApply});
  text("CONTROL_OK", QRect(372, 374, 96, 32));
  text("CONTROL_CANCEL", QRect(474, 374, 96, 32));

  // Main names the bare picture, so the macro buttons don't show through on other pages. These
  // names must match the files listed below; WriteWindow doesn't compare them.
  w.entries = {{"SCREEN", "Main", "Composite_back.jpg"}, {"SCREEN", "Mask", "Composite_mask.bmp"}};
  w.pictures = {{"Composite_back.jpg", Look::kBare},    {"Composite_normal.jpg", Look::kNormal},
                {"Composite_over.jpg", Look::kHover},   {"Composite_down.jpg", Look::kPressed},
                {"Composite_select.jpg", Look::kOther}, {"Composite_disable.jpg", Look::kDisabled}};
  w.maskFile = "Composite_mask.bmp";
  const QSize size = w.size;
  // The look is ignored: the states differ in their faces, not in the background.
  w.background = [size](QPainter& p, Look) { DialogBackground(p, size, QRect(20, 92, 550, 262)); };
  w.mask = RoundedMask(size);
  return w;
}

Window ProfileSkin() {
  Window w;
  w.iniName = "Profile.ini";
  w.size = QSize(520, 600);
  auto& c = w.controls;
  c.push_back({"CONTROL_CAPTION", QRect(110, 11, 390, 22), Face::kNone});
  c.push_back({"PROGRAM_LIST", QRect(20, 58, 480, 212), Face::kNone});
  // The applications in front: the switch, the desktop line, the rules and their buttons.
  c.push_back({"APPS_PANEL", QRect(20, 334, 480, 204), Face::kNone});
  c.push_back({"FUNC_ADD", QRect(20, 286, 38, 34), Face::kIconButton, {}, {}, Icon::kPlus});
  c.push_back({"FUNC_LOAD", QRect(62, 286, 38, 34), Face::kIconButton, {}, {}, Icon::kFolder});
  c.push_back({"FUNC_DELETE", QRect(104, 286, 38, 34), Face::kIconButton, {}, {}, Icon::kTrash});
  c.push_back({"CONTROL2_APPLY", QRect(200, 550, 96, 34), Face::kApply});
  c.push_back({"CONTROL_OK", QRect(302, 550, 96, 34), Face::kTextButton});
  c.push_back({"CONTROL_CANCEL", QRect(404, 550, 96, 34), Face::kTextButton});
  w.entries = {{"SCREEN", "Main", "Profile_normal.jpg"}, {"SCREEN", "Mask", "Profile_mask.bmp"}};
  // There is no bare picture here: the normal one is also the window's background, so it carries
  // the painted buttons.
  w.pictures = {{"Profile_normal.jpg", Look::kNormal},
                {"Profile_over.jpg", Look::kHover},
                {"Profile_down.jpg", Look::kPressed}};
  w.maskFile = "Profile_mask.bmp";
  const QSize size = w.size;
  // The null rectangle makes DialogBackground skip the inner panel.
  w.background = [size](QPainter& p, Look) { DialogBackground(p, size, QRect()); };
  w.mask = RoundedMask(size);
  return w;
}

}  // namespace skingen
