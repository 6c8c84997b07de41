/*
 * Paints control faces in a given look, and offers the panels, captions and line icons that a
 * window background is built from. DrawFace skips controls with a source point and hands the rest,
 * shifted by (-1, -1), to DrawFaceAt, which picks a helper by Face; the helper then picks its
 * colours by Look. Keycaps take a longer path: CapFace gives the top surface, KeyLegends sizes and
 * places the text on it, and Cap paints both. The helpers change pen, brush and font freely and
 * rely on the save and restore in DrawFaceAt.
 */
#include "paint.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace skingen {

namespace {

using namespace palette;

// Sets the painter's font and pen and leaves them set, so anything drawn afterwards has to choose
// its own pen.
void Text(QPainter& p, const QRectF& r, int flags, const QString& text, const QColor& colour,
          const QFont& font) {
  p.setFont(font);
  p.setPen(colour);
  p.drawText(r, flags, text);
}

// The smallest type a legend may shrink to.
constexpr int kSmallestLegend = 7;

// `px`, or smaller where `text` would not fit `width` at it.
QFont Fitted(const QString& text, qreal width, int px, int weight) {
  QFont f = Font(px, weight);
  // Steps down one pixel at a time until the text fits. At 7 the loop ends whether it fits or not,
  // so a very long legend can still be wider than `width`; a `px` of 7 or less is returned
  // unchanged.
  while (px > kSmallestLegend && QFontMetricsF(f).horizontalAdvance(text) > width)
    f = Font(--px, weight);
  return f;
}

// A keycap inside `r` (the control's box; the cap keeps a 2-pixel gap to it).
void Cap(QPainter& p, QRect r, Look look, const Control& c, bool gkey) {
  const QRectF box = QRectF(r).adjusted(2, 2, -2, -2);
  const bool pressed = look == Look::kPressed;
  // Skirt: the darker body of the cap, visible as its lower rim.
  QPainterPath skirt;
  skirt.addRoundedRect(box, 6, 6);
  p.fillPath(skirt, QColor(9, 10, 13));
  // The face moves when the key is pressed, and everything below is placed relative to it, so
  // highlight, ring and legends sink with it.
  QRectF face = CapFace(r, pressed);
  QLinearGradient g(face.topLeft(), face.bottomLeft());
  QColor top(52, 57, 66), bottom(38, 42, 49);
  if (gkey) {
    top = QColor(58, 52, 47);
    bottom = QColor(42, 38, 35);
  }
  if (pressed) {
    top = top.darker(125);
    bottom = bottom.darker(120);
  }
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  QPainterPath facePath;
  facePath.addRoundedRect(face, 5, 5);
  p.fillPath(facePath, g);
  // The highlight stops 5 pixels short of either end, the corner radius, so it stays on the
  // straight part of the edge. It is fainter while pressed.
  p.setPen(QPen(QColor(255, 255, 255, pressed ? 10 : 22), 1));
  p.drawLine(face.topLeft() + QPointF(5, 0.5), face.topRight() + QPointF(-5, 0.5));

  QColor legend = gkey ? QColor(255, 170, 92) : kText;
  // A default QColor is invalid. Looks that set no ring, such as the normal and assigned ones,
  // leave it so, and the isValid() test below then skips the outline.
  QColor ring;
  switch (look) {
    case Look::kHover:
      ring = kAccent;
      legend = QColor(255, 255, 255);
      break;
    case Look::kPressed:
      ring = kPressed;
      legend = kPressed;
      break;
    case Look::kOther: {
      // Assigned: a blue bar along the front edge and a blue dot.
      QPainterPath bar;
      bar.addRoundedRect(QRectF(face.left() + 4, face.bottom() - 4, face.width() - 8, 2.5), 1, 1);
      p.fillPath(bar, kSelect);
      p.setPen(Qt::NoPen);
      p.setBrush(kSelect);
      p.drawEllipse(QPointF(face.right() - 5, face.top() + 5), 2.2, 2.2);
      legend = QColor(150, 190, 255);
      break;
    }
    case Look::kCheckOff:
      ring = QColor(70, 76, 88);
      break;
    case Look::kCheckOn:
      ring = QColor(120, 220, 255);
      break;
    default:
      break;
  }
  if (ring.isValid()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ring, 1.6));
    // The inset is half the pen width of 1.6, so the ring's outer edge lies on the edge of the
    // face instead of spilling onto the skirt.
    p.drawRoundedRect(face.adjusted(0.8, 0.8, -0.8, -0.8), 4.5, 4.5);
    if (look == Look::kHover) {
      QColor glow = kAccent;
      glow.setAlpha(60);
      p.setPen(QPen(glow, 1));
      p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
  }

  // Legends go on last, over the ring and the assigned bar. Only the main legend takes the look's
  // colour; a secondary one stays kSubText.
  for (const Legend& l : KeyLegends(c, face))
    Text(p, l.box, l.flags, l.text, l.secondary ? kSubText : legend, l.font);
}

// Draws the button's shape without a caption. `apply` matters for Look::kOther alone: there the
// Apply button gets the same dim colours as the disabled look, while other buttons get the light
// selected pill.
void Pill(QPainter& p, QRect r, Look look, bool apply, qreal radius = 7) {
  // Inset so that its outline keeps clear of the button's edge (see skin_layout.h).
  const QRectF box = QRectF(r).adjusted(2, 2, -2, -2);
  QColor fill(38, 42, 50), edge(60, 66, 78);
  switch (look) {
    case Look::kHover:
      fill = QColor(46, 51, 62);
      edge = kAccent;
      break;
    case Look::kPressed:
      fill = QColor(28, 31, 37);
      edge = kPressed;
      break;
    case Look::kOther:
      if (apply) {
        fill = QColor(30, 33, 39);
        edge = QColor(46, 50, 58);
      } else {
        // Selected: a light pill, so the blue caption of the selected look stands out.
        fill = QColor(218, 228, 248);
        edge = kSelect;
      }
      break;
    case Look::kDisabled:
      fill = QColor(30, 33, 39);
      edge = QColor(46, 50, 58);
      break;
    default:
      break;
  }
  // The gradient starts 12 % lighter at the top and ends in the plain fill, so changing `fill` for
  // a look adjusts both ends.
  QLinearGradient g(box.topLeft(), box.bottomLeft());
  g.setColorAt(0, fill.lighter(112));
  g.setColorAt(1, fill);
  p.setPen(QPen(edge, 1.2));
  p.setBrush(g);
  p.drawRoundedRect(box, radius, radius);
}

// In the normal look there is no disc, just the icon on the background. Hover and pressed add one,
// red for the close button, whose icon stays white when pressed while the others turn to kPressed.
// A 32-pixel control gets a 28-pixel disc and a 14-pixel icon.
void RoundIcon(QPainter& p, QRect r, Look look, Icon icon) {
  const QRectF box = QRectF(r).adjusted(2, 2, -2, -2);
  QColor iconColour(170, 178, 191);
  if (look == Look::kHover || look == Look::kPressed) {
    QColor fill = icon == Icon::kClose ? QColor(229, 72, 77) : QColor(48, 53, 64);
    if (look == Look::kPressed) fill = fill.darker(130);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(box);
    iconColour = look == Look::kPressed && icon != Icon::kClose ? kPressed : QColor(255, 255, 255);
  } else if (look == Look::kOther) {
    // The link button shows this picture while pressed.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(32, 36, 44));
    p.drawEllipse(box);
    iconColour = kPressed;
  }
  DrawIcon(p, box.adjusted(7, 7, -7, -7), icon, iconColour);
}

void IconButton(QPainter& p, QRect r, Look look, Icon icon) {
  Pill(p, r, look, false, 6);
  QColor colour = look == Look::kHover      ? QColor(255, 255, 255)
                  : look == Look::kPressed  ? kPressed
                  : look == Look::kDisabled ? QColor(80, 86, 96)
                                            : QColor(190, 197, 208);
  // The icon takes half the shorter side, so a 30 by 24 button gets 12 pixels. The centre comes
  // from QRectF because QRect::center() rounds down to whole pixels and would set the icon
  // slightly off in boxes of even size.
  const qreal side = std::min(r.width(), r.height()) * 0.5;
  QRectF box(0, 0, side, side);
  box.moveCenter(QRectF(r).center());
  DrawIcon(p, box, icon, colour);
}

void Band(QPainter& p, QPointF centre, Look look) {
  // A sash through `centre` at 26.8 degrees, the angle its caption is drawn at.
  p.save();
  // From here the band is drawn as a level rectangle around the origin. Qt turns clockwise for
  // positive angles, so -26.8 makes it rise to the right. At 800 long it reaches well past the
  // window's corner in both directions and its ends do not show.
  p.translate(centre);
  p.rotate(-26.8);
  const qreal thick = 30;
  const QRectF band(-400, -thick / 2, 800, thick);
  QLinearGradient g(band.topLeft(), band.bottomLeft());
  QColor top(255, 138, 31), bottom(214, 92, 10);
  if (look == Look::kHover) {
    top = QColor(255, 170, 80);
    bottom = QColor(240, 118, 24);
  } else if (look == Look::kPressed) {
    top = QColor(200, 96, 16);
    bottom = QColor(170, 72, 8);
  }
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.fillRect(band, g);
  p.setPen(QPen(QColor(255, 255, 255, 70), 1));
  p.drawLine(band.topLeft() + QPointF(0, 2.5), band.topRight() + QPointF(0, 2.5));
  p.drawLine(band.bottomLeft() - QPointF(0, 2.5), band.bottomRight() - QPointF(0, 2.5));
  QPen stitch(QColor(255, 255, 255, 90), 1, Qt::DashLine);
  stitch.setDashPattern({3, 3});
  p.setPen(stitch);
  p.drawLine(band.topLeft() + QPointF(0, 5), band.topRight() + QPointF(0, 5));
  p.drawLine(band.bottomLeft() - QPointF(0, 5), band.bottomRight() - QPointF(0, 5));
  p.restore();
}

// The sash runs on beyond the button to the window's edges: that part belongs to the
// background and is drawn unmoved in its normal look; the button's own part is drawn moved
// by (-1, -1) like every face.
void Ribbon(QPainter& p, QRect control, Look look) {
  // The band runs a little above the button's centre, where its turned caption sits.
  // Outside the button the window shows the band where it lies; inside, the button shows its
  // block one pixel down and right, so the band is drawn there moved up and left (the block's
  // top row and left column belong to the window's view, see main.cpp).
  // The band is drawn once unclipped and then copied: a dashed stitch drawn under a clip
  // may start its dashes elsewhere.
  const QPointF lift(-1.5, -3.5);
  // One pixel less in each direction: the button's block has its first row and column outside this
  // area, so what remains starts at the control's own corner and is 149 by 75 for a 150 by 76
  // control.
  const QRect inner(control.topLeft(), control.size() - QSize(1, 1));
  auto band = [&](Look bandLook) {
    // The image takes the target's size, pixel ratio and render hints so that it can be copied
    // without scaling. A new QImage holds undefined pixels, so it must be filled with transparent
    // before the band is drawn on it.
    QImage image(p.device()->width(), p.device()->height(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(p.device()->devicePixelRatio());
    image.fill(Qt::transparent);
    QPainter bp(&image);
    bp.setRenderHints(p.renderHints());
    Band(bp, QRectF(control).center() + lift, bandLook);
    return image;
  };
  p.save();
  p.setClipRegion(QRegion(0, 0, p.device()->width(), p.device()->height()).subtracted(inner));
  p.drawImage(0, 0, band(Look::kNormal));
  // setClipRect replaces the earlier clip rather than narrowing it. An intersection with the
  // region above would be empty, and the button's part would not be drawn at all.
  p.setClipRect(inner);
  p.drawImage(-1, -1, band(look));
  p.restore();
}

void Led(QPainter& p, QRect r, Look look, const Control& c) {
  // Look::kHover stands for "lit" here; any other look draws the light as off.
  const bool on = look == Look::kHover;
  const QPointF dot(r.left() + 9, r.center().y() + 0.5);
  if (on) {
    // The glow fades to nothing at a radius of 8 around a dot centred 9 pixels from the left, so
    // it ends before the text at 18.
    QRadialGradient glow(dot, 8);
    glow.setColorAt(0, QColor(51, 209, 122, 150));
    glow.setColorAt(1, QColor(51, 209, 122, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(dot, 8, 8);
  }
  p.setPen(QPen(QColor(0, 0, 0, 120), 1));
  p.setBrush(on ? kLedOn : QColor(40, 45, 53));
  p.drawEllipse(dot, 3.5, 3.5);
  Text(p, QRectF(r).adjusted(18, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, c.legend,
       on ? kText : kSubText, Font(9, QFont::DemiBold));
}

// Look::kHover means bank B, anything else bank A. For the 40 by 22 box the inner area is 33 by
// 15, so each half is 16.5 wide; B's half is A's moved right by its own width, and the lit letter
// turns dark to read on the accent colour.
void Bank(QPainter& p, QRect r, Look look) {
  // Two segments "A" and "B"; the lit one is the bank in use.
  const QRectF box = QRectF(r).adjusted(1.5, 1.5, -1.5, -1.5);
  p.setPen(QPen(kEdge, 1));
  p.setBrush(QColor(22, 24, 29));
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  const bool b = look == Look::kHover;
  QRectF half = box.adjusted(2, 2, -2, -2);
  half.setWidth(half.width() / 2);
  QRectF lit = b ? half.translated(half.width(), 0) : half;
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawRoundedRect(lit, lit.height() / 2, lit.height() / 2);
  Text(p, half, Qt::AlignCenter, "A", b ? kSubText : QColor(20, 20, 20), Font(10, QFont::Bold));
  Text(p, half.translated(half.width(), 0), Qt::AlignCenter, "B", b ? QColor(20, 20, 20) : kSubText,
       Font(10, QFont::Bold));
}

// The fill matches the strip colour in the main window's Background, so cap corners look the same
// in either place. Change the two together. Look::kOther affects just the outline.
void Plate(QPainter& p, QRect r, Look look) {
  const QRectF box = QRectF(r).adjusted(1.5, 1.5, -1.5, -1.5);
  p.setPen(QPen(look == Look::kOther ? kSelect : QColor(40, 45, 54), 1));
  p.setBrush(QColor(20, 22, 27));
  p.drawRoundedRect(box, 8, 8);
}

// The tab keeps no margin at the bottom, so it sits directly on what lies below it.
void Tab(QPainter& p, QRect r, Look look, const Control& c) {
  const QRectF box = QRectF(r).adjusted(1.5, 1.5, -1.5, 0);
  QColor fill(26, 29, 35), text = kSubText, edge(44, 49, 58);
  if (look == Look::kHover) {
    text = QColor(255, 255, 255);
    edge = kAccent;
  } else if (look == Look::kPressed) {
    text = kPressed;
    fill = QColor(20, 22, 27);
  } else if (look == Look::kOther) {
    fill = QColor(24, 40, 72);
    text = QColor(200, 220, 255);
    edge = kSelect;
  }
  QPainterPath path;
  // The path runs up the left side, over the top and down the right, and is left open. Qt still
  // fills an open path as if it were closed, but strokes no line along the bottom, so the tab
  // seems to grow out of the plate.
  path.moveTo(box.bottomLeft());
  path.lineTo(box.left(), box.top() + 5);
  path.quadTo(box.topLeft(), box.topLeft() + QPointF(5, 0));
  path.lineTo(box.right() - 5, box.top());
  path.quadTo(box.topRight(), box.topRight() + QPointF(0, 5));
  path.lineTo(box.bottomRight());
  p.setPen(QPen(edge, 1));
  p.setBrush(fill);
  p.drawPath(path);
  Text(p, box, Qt::AlignCenter, c.legend, text, Font(9, QFont::DemiBold));
}

void Rate(QPainter& p, QRect r, Look look, const Control& c) {
  Pill(p, r, look, false, 6);
  QColor on = look == Look::kOther     ? kSelect
              : look == Look::kHover   ? QColor(255, 255, 255)
              : look == Look::kPressed ? kPressed
                                       : QColor(200, 206, 216);
  // The selected pill is light, so its unlit bars need a paler blue than the dark grey used on the
  // other looks.
  QColor off = look == Look::kOther ? QColor(160, 176, 205) : QColor(70, 76, 88);
  const qreal w = 4, gap = 3;
  const qreal total = 4 * w + 3 * gap;
  const qreal x0 = r.center().x() - total / 2 + 0.5;
  const qreal base = r.bottom() - 6;
  for (int i = 0; i < 4; ++i) {
    // Bars grow from a common base line: 5, 8.5, 12 and 15.5 high. With four 4-pixel bars and
    // three 3-pixel gaps the group is 25 wide, centred in the button. With `bars` = 2 the first
    // two take the lit colour.
    const qreal h = 5 + i * 3.5;
    p.setPen(Qt::NoPen);
    p.setBrush(i < c.bars ? on : off);
    p.drawRoundedRect(QRectF(x0 + i * (w + gap), base - h, w, h), 1, 1);
  }
}

void Tab2(QPainter& p, QRect r, Look look) {
  // Inset so that its outline keeps clear of the button's edge (see skin_layout.h).
  const QRectF box = QRectF(r).adjusted(2, 2, -2, -2);
  QColor fill(30, 33, 40), edge(50, 55, 65);
  if (look == Look::kHover) {
    fill = QColor(40, 44, 54);
    edge = kAccent;
  } else if (look == Look::kPressed) {
    fill = QColor(24, 26, 31);
    edge = kPressed;
  } else if (look == Look::kOther) {
    fill = QColor(24, 48, 92);
    edge = kSelect;
  } else if (look == Look::kDisabled) {
    fill = QColor(26, 28, 33);
    edge = QColor(38, 42, 50);
  }
  p.setPen(QPen(edge, 1.2));
  p.setBrush(fill);
  p.drawRoundedRect(box, 6, 6);
  // The selected look also gets a 2-pixel line near the bottom, 12 pixels in from either side. No
  // caption is drawn here.
  if (look == Look::kOther) {
    p.setPen(Qt::NoPen);
    p.setBrush(kSelect);
    p.drawRoundedRect(QRectF(box.left() + 12, box.bottom() - 3, box.width() - 24, 2), 1, 1);
  }
}

}  // namespace

// Sizes are in pixels, not points, so text does not grow with the screen's DPI setting. Fitted
// measures with this same function, so the width it checks belongs to the font that is later
// drawn. Without DejaVu Sans installed Qt picks another family, and the fitted sizes may differ.
QFont Font(int pixelSize, int weight) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(pixelSize);
  f.setWeight(QFont::Weight(weight));
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

// The half-pixel inset centres the one-pixel outline on whole pixels. Pen and brush are left
// changed for the caller.
void Panel(QPainter& p, QRectF r, const QColor& fill, qreal radius) {
  p.setPen(QPen(palette::kEdge, 1));
  p.setBrush(fill);
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// `at` is the left end of the text's baseline, not a top-left corner, so the letters stand above
// it.
void Caption(QPainter& p, QPoint at, const QString& text) {
  QFont f = Font(9, QFont::Bold);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  p.setFont(f);
  p.setPen(palette::kSubText);
  p.drawText(at, text);
}

// Draws inside `b`, mostly in fractions of its width and height, so an icon scales with its box,
// though some insets and corner radii are fixed. The painter is saved and restored around the
// drawing, so a case may change pen, brush or rotation without affecting the caller.
void DrawIcon(QPainter& p, QRectF b, Icon icon, const QColor& colour, qreal penWidth) {
  p.save();
  QPen pen(colour, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QPointF c = b.center();
  const qreal w = b.width(), h = b.height();
  switch (icon) {
    case Icon::kClose:
      p.drawLine(b.topLeft() + QPointF(1, 1), b.bottomRight() - QPointF(1, 1));
      p.drawLine(b.topRight() + QPointF(-1, 1), b.bottomLeft() + QPointF(1, -1));
      break;
    case Icon::kMinimize:
      p.drawLine(QPointF(b.left() + 1, c.y() + 0.5), QPointF(b.right() - 1, c.y() + 0.5));
      break;
    case Icon::kHelp: {
      // The glyph is set larger than the box, 17 pixels for a 14-pixel icon, so the text rectangle
      // is widened by 4 on every side to give it room.
      p.setFont(Font(int(h * 1.25), QFont::Bold));
      p.drawText(b.adjusted(-4, -4, 4, 4), Qt::AlignCenter, "?");
      break;
    }
    case Icon::kMenu:
      for (int i = -1; i <= 1; ++i)
        p.drawLine(QPointF(b.left() + 1, c.y() + i * h / 3),
                   QPointF(b.right() - 1, c.y() + i * h / 3));
      break;
    case Icon::kLink: {
      // Two chain links.
      p.save();
      p.translate(c);
      p.rotate(-45);
      const qreal lw = w * 0.62, lh = h * 0.36;
      // Both links are drawn level around the centre and turned by the rotation above. One ends at
      // +1 and the other starts at -1, so they overlap by 2 pixels in the middle and read as
      // joined.
      p.drawRoundedRect(QRectF(-lw + 1, -lh / 2, lw, lh), lh / 2, lh / 2);
      p.drawRoundedRect(QRectF(-1, -lh / 2, lw, lh), lh / 2, lh / 2);
      p.restore();
      break;
    }
    case Icon::kGlobe:
      p.drawEllipse(b);
      p.drawEllipse(QRectF(c.x() - w * 0.22, b.top(), w * 0.44, h));
      p.drawLine(QPointF(b.left(), c.y()), QPointF(b.right(), c.y()));
      break;
    case Icon::kChat: {
      QPainterPath path;
      path.addRoundedRect(QRectF(b.left(), b.top(), w, h * 0.72), 3, 3);
      p.drawPath(path);
      p.drawLine(QPointF(b.left() + w * 0.3, b.top() + h * 0.72),
                 QPointF(b.left() + w * 0.2, b.bottom()));
      p.drawLine(QPointF(b.left() + w * 0.2, b.bottom()),
                 QPointF(b.left() + w * 0.5, b.top() + h * 0.72));
      break;
    }
    case Icon::kShare: {
      const QPointF a(b.right() - 2, b.top() + 2), m(b.left() + 2, c.y()),
          z(b.right() - 2, b.bottom() - 2);
      p.drawLine(a, m);
      p.drawLine(m, z);
      p.setBrush(colour);
      for (QPointF q : {a, m, z})
        p.drawEllipse(q, 2.2, 2.2);
      break;
    }
    case Icon::kPlus:
      // Draws the upright stroke here and falls through to the minus case for the level one.
      p.drawLine(QPointF(c.x(), b.top()), QPointF(c.x(), b.bottom()));
      [[fallthrough]];
    case Icon::kMinus:
      p.drawLine(QPointF(b.left(), c.y()), QPointF(b.right(), c.y()));
      break;
    case Icon::kFolder: {
      QPainterPath path;
      path.moveTo(b.left(), b.bottom());
      path.lineTo(b.left(), b.top() + h * 0.1);
      path.lineTo(b.left() + w * 0.38, b.top() + h * 0.1);
      path.lineTo(b.left() + w * 0.5, b.top() + h * 0.25);
      path.lineTo(b.right(), b.top() + h * 0.25);
      path.lineTo(b.right(), b.bottom());
      path.closeSubpath();
      p.drawPath(path);
      break;
    }
    case Icon::kTrash:
      p.drawLine(QPointF(b.left(), b.top() + h * 0.18), QPointF(b.right(), b.top() + h * 0.18));
      p.drawLine(QPointF(c.x() - w * 0.15, b.top()), QPointF(c.x() + w * 0.15, b.top()));
      p.drawRoundedRect(QRectF(b.left() + w * 0.15, b.top() + h * 0.18, w * 0.7, h * 0.82), 2, 2);
      p.drawLine(QPointF(c.x(), b.top() + h * 0.38), QPointF(c.x(), b.bottom() - h * 0.15));
      break;
    case Icon::kEraser: {
      p.save();
      p.translate(c);
      p.rotate(-40);
      p.drawRoundedRect(QRectF(-w * 0.55, -h * 0.25, w * 1.1, h * 0.5), 2, 2);
      p.drawLine(QPointF(-w * 0.1, -h * 0.25), QPointF(-w * 0.1, h * 0.25));
      p.restore();
      break;
    }
    case Icon::kKeyboard: {
      p.drawRoundedRect(QRectF(b.left(), b.top() + h * 0.15, w, h * 0.7), 2, 2);
      // drawPoint leaves a dot as wide as the pen, and the round cap makes it round; these dots
      // are the keys. The line below them is the space bar.
      p.setPen(QPen(colour, penWidth * 0.8, Qt::SolidLine, Qt::RoundCap));
      for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 4; ++i)
          p.drawPoint(QPointF(b.left() + w * (0.2 + i * 0.2), b.top() + h * (0.38 + row * 0.18)));
      p.drawLine(QPointF(b.left() + w * 0.3, b.top() + h * 0.7),
                 QPointF(b.right() - w * 0.3, b.top() + h * 0.7));
      break;
    }
    case Icon::kNone:
      break;
  }
  p.restore();
}

// Draws at `r` and ignores the control's own `rect` and `source`, so a face can be placed
// somewhere other than where its control sits, such as in the hidden strip.
void DrawFaceAt(QPainter& p, const Control& c, QRect r, Look look) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  switch (c.face) {
    case Face::kKey:
      Cap(p, r, look, c, false);
      break;
    case Face::kGKey:
      Cap(p, r, look, c, true);
      break;
    case Face::kTextButton:
      Pill(p, r, look, false);
      break;
    case Face::kApply:
      Pill(p, r, look, true);
      break;
    case Face::kRoundIcon:
      RoundIcon(p, r, look, c.icon);
      break;
    case Face::kIconButton:
      IconButton(p, r, look, c.icon);
      break;
    case Face::kRibbon:
      // DrawFace has already moved the rectangle by (-1, -1). Ribbon works from the unmoved
      // control and does its own shift for the part inside the button, so the move is undone
      // first.
      Ribbon(p, r.translated(1, 1), look);
      break;
    case Face::kLed:
      Led(p, r, look, c);
      break;
    case Face::kBank:
      Bank(p, r, look);
      break;
    case Face::kPlate:
      Plate(p, r, look);
      break;
    case Face::kTab:
      Tab(p, r, look, c);
      break;
    case Face::kRate:
      Rate(p, r, look, c);
      break;
    case Face::kVersion:
      Text(p, r, Qt::AlignLeft | Qt::AlignVCenter, c.legend, palette::kSubText, Font(9));
      break;
    case Face::kTab2:
      Tab2(p, r, look);
      break;
    case Face::kDecor: {
      QLinearGradient g(r.topLeft(), r.topRight());
      g.setColorAt(0, QColor(255, 138, 31, 0));
      g.setColorAt(0.5, QColor(255, 138, 31, 200));
      g.setColorAt(1, QColor(255, 138, 31, 0));
      p.fillRect(QRectF(r).adjusted(1, r.height() / 2.0 - 1, -1, -(r.height() / 2.0 - 1)), g);
      break;
    }
    case Face::kNone:
      break;
  }
  p.restore();
}

void DrawFace(QPainter& p, const Control& c, Look look) {
  // A null QPoint is (0, 0), so a source at exactly that point counts as no source.
  if (c.source.isNull()) DrawFaceAt(p, c, c.rect.translated(-1, -1), look);
}

QRectF CapFace(QRect r, bool pressed) {
  const QRectF box = QRectF(r).adjusted(2, 2, -2, -2);
  return box.adjusted(2, pressed ? 2.5 : 1, -2, pressed ? -1.5 : -4);
}

std::vector<Legend> KeyLegends(const Control& c, QRectF face) {
  // Legends keep 2 pixels clear of the cap's face on either side.
  const QRectF text = face.adjusted(2, 2, -2, -3);
  // For a one-unit key the face is 32 wide and this is 28, the width the legends below are fitted
  // to.
  const qreal room = text.width();
  if (c.face == Face::kGKey) {
    // The program writes the bank's name for the key into the lower right corner.
    return {{text.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, c.legend,
             Fitted(c.legend, room - 1, 12, QFont::DemiBold), false}};
  }
  if (!c.sub.isEmpty()) {
    // Two legends: the shifted symbol above the main one, or a numpad function below.
    if (c.sub.endsWith(' ')) {
      // The marker space is trimmed before measuring as well as before drawing; otherwise it would
      // count towards the width.
      return {{text, Qt::AlignLeft | Qt::AlignTop, c.legend,
               Fitted(c.legend, room, 12, QFont::DemiBold), false},
              {text, Qt::AlignRight | Qt::AlignBottom, c.sub.trimmed(),
               Fitted(c.sub.trimmed(), room, 8, QFont::Normal), true}};
    }
    return {{text, Qt::AlignHCenter | Qt::AlignTop, c.sub, Fitted(c.sub, room, 10, QFont::Normal),
             true},
            {text, Qt::AlignHCenter | Qt::AlignBottom, c.legend,
             Fitted(c.legend, room, 12, QFont::DemiBold), false}};
  }
  // The face is 8 pixels narrower than the key. A 1.25-unit key such as Ctrl has 42 and stays
  // centred; a 1.5-unit key such as Tab has 52 and counts as wide, with its legend at the lower
  // left.
  const bool wide = face.width() > 50;
  const int n = int(c.legend.size());
  // Longer legends start smaller: "Q" at 14, "Esc" at 11, "Home" at 10, "PrtSc" at 9. The narrow D
  // keys, with faces of 18 or 19 pixels, are held to 10, and wide keys to 11. Fitted may shrink
  // the result further.
  int px = n <= 1 ? 14 : n <= 3 ? 11 : n == 4 ? 10 : 9;
  if (face.width() < 26) px = std::min(px, 10);
  if (wide) px = std::min(px, 11);
  const int weight = n <= 3 ? QFont::DemiBold : QFont::Normal;
  const QRectF box = wide ? text.adjusted(3, 0, 0, -2) : text;
  return {{box, wide ? (Qt::AlignLeft | Qt::AlignBottom) : int(Qt::AlignCenter), c.legend,
           Fitted(c.legend, box.width(), px, weight), false}};
}

}  // namespace skingen
