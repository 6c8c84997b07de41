// Drawing primitives of the Korvel skin: colours, keycaps, buttons and icons.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRect>

#include <vector>

#include "skin_layout.h"

namespace skingen {

namespace palette {
inline const QColor kOutside{255, 255, 255};
inline const QColor kBody{23, 25, 30};     // window body
inline const QColor kBar{19, 21, 25};      // title bar
inline const QColor kDeck{14, 16, 20};     // keyboard deck
inline const QColor kPanel{28, 31, 37};    // lighting panel and control area
inline const QColor kEdge{44, 49, 58};     // hairlines
inline const QColor kText{223, 227, 234};  // legends
inline const QColor kSubText{130, 138, 152};
inline const QColor kAccent{255, 138, 31};   // hover, orange
inline const QColor kPressed{255, 164, 58};  // pressed
inline const QColor kSelect{47, 125, 255};   // selected / assigned, blue
inline const QColor kLedOn{51, 209, 122};
}  // namespace palette

QFont Font(int pixelSize, int weight = QFont::Normal);

// Draws one control's face for `look` into its place moved by (-1, -1) (see skin_layout.h).
void DrawFace(QPainter& p, const Control& control, Look look);
// The same face at an explicit rectangle (used for faces kept off the visible window).
void DrawFaceAt(QPainter& p, const Control& control, QRect at, Look look);

// One legend baked into a keycap: drawn with `font` inside `box` aligned by `flags`.
struct Legend {
  QRectF box;
  int flags;
  QString text;
  QFont font;
  bool secondary;  // the shifted symbol or numpad function, drawn dimmer
};
// The face of a keycap drawn for the control's box `r` (the legends' room).
QRectF CapFace(QRect r, bool pressed);
// The legends of a key or G key with cap face `face`, each at the largest type that fits
// its key (down to 7 pixels).
std::vector<Legend> KeyLegends(const Control& control, QRectF face);

void DrawIcon(QPainter& p, QRectF box, Icon icon, const QColor& colour, qreal pen = 1.8);
// A panel: rounded rectangle with a hairline edge.
void Panel(QPainter& p, QRectF r, const QColor& fill, qreal radius = 10);
// A section caption baked into a background ("LIGHTING" style small capitals).
void Caption(QPainter& p, QPoint at, const QString& text);

}  // namespace skingen
