// The skin of Korvel's windows as one table: every control's skin key, place and face.
//
// The generator draws every picture of a window from its table and writes the window's skin
// file from the same table, so a picture and the placement that cuts controls out of it can
// never disagree. Faces are drawn at the control's place moved up and left by one pixel,
// because an image button copies its face from (x - 1, y - 1) of a state picture; every face
// keeps at least a one-pixel margin of its surroundings so the background (the normal picture
// itself) and the button meet without a seam.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace skingen {

// The looks a state picture can show.
enum class Look {
  kNormal,
  kHover,
  kPressed,
  kOther,     // the selected look (assigned key, chosen profile); also greyed-out Apply
  kDisabled,  // dialogs only: greyed out
  kCheckOff,  // key colour marks, off
  kCheckOn,   // key colour marks, on
  kBare,      // a dialog's background: the normal look without the faces of page-only controls
};

enum class Face {
  kNone,        // placed only: the widget draws itself or a picture file sits there
  kKey,         // keycap with a baked legend
  kGKey,        // programmable key
  kTextButton,  // pill button whose caption the program draws; other = selected
  kApply,       // like kTextButton, but its other look is the greyed-out one
  kRoundIcon,   // title bar button with an icon
  kIconButton,  // square button with an icon (dialogs)
  kRibbon,      // the profile sash across the top-left corner
  kLed,         // lock indicator: off in the normal picture, lit in the hover picture
  kBank,        // A/B bank indicator: A lit normally, B lit in the hover picture
  kPlate,       // the flip plate behind F1-F4
  kTab,         // flip tabs above the plate
  kRate,        // report-rate button with signal bars
  kVersion,     // the version text
  kTab2,        // dialog page tab (caption drawn by the program); other = current page
  kDecor,       // decorative strip that looks the same in every picture
};

enum class Icon {
  kNone,
  kClose,
  kMinimize,
  kHelp,
  kMenu,
  kLink,
  kGlobe,
  kChat,
  kShare,
  kPlus,
  kMinus,
  kFolder,
  kTrash,
  kEraser,
  kKeyboard,
};

struct Control {
  std::string key;  // "BUTTONINFO" key
  QRect rect;       // where the control is placed (client pixels)
  Face face = Face::kNone;
  QString legend;  // main legend (keys), or text baked into the face
  QString sub;     // second legend (shifted symbol, numpad function)
  Icon icon = Icon::kNone;
  int bars = 0;  // report-rate buttons
  // Where the face is drawn instead of `rect` (two-key placements whose source point lies
  // outside the visible window); written to "BUTTONINFO2" under `key`. Null = at `rect`.
  QPoint source;
  // Shown on one page of a dialog only: left out of the background picture ("SCREEN"/"Main"),
  // so a page that hides the control shows an empty panel there.
  bool pageOnly = false;
};

struct Entry {  // a plain ini value outside "BUTTONINFO"
  std::string section;
  std::string key;
  std::string value;
};

struct Picture {
  std::string file;  // file name in the Skins folder
  Look look;
};

struct Window {
  std::string iniName;  // "Main.ini"
  QSize size;           // the pictures' size
  std::vector<Control> controls;
  std::vector<Entry> entries;     // "SCREEN" values and extra sections
  std::vector<Picture> pictures;  // the state pictures
  std::string maskFile;           // shape mask ("SCREEN"/"Mask")
  std::function<void(class QPainter&, Look)> background;
  std::function<void(class QPainter&)> mask;  // paints the inside black on white
};

Window MainWindowSkin(const QString& version);
Window CompositeSkin();
Window ProfileSkin();

// The lighting panel's pictures and the other small bitmaps, by file name, at `scale` times
// their size (device pixel ratio `scale`).
std::vector<std::pair<std::string, QImage>> PanelBitmaps(int scale = 1);
// "Arrow.jpg" and the frame entries it answers to, at `scale` times its size.
QImage ArrowSprite(std::vector<Entry>* frames, int scale = 1);

}  // namespace skingen
