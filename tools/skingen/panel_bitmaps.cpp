// The small pictures of the lighting panel (switch, directions, colour choices, multicolour,
// tools, slider positions), the busy animation, the colour swatches and the flip-arrow
// sprite. They sit on the panel's flat colour, so they blend wherever they are placed.
#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainterPath>

#include <cmath>

#include "paint.h"
#include "skin_layout.h"

namespace skingen {

namespace {

using namespace palette;

// The scale the pictures are being drawn at (PanelBitmaps, ArrowSprite).
int drawScale = 1;

// A picture of w x h logical pixels at the drawing scale.
QImage Blank(int w, int h, const QColor& fill = kPanel) {
  // The pixel buffer grows with the scale while the device pixel ratio keeps painter coordinates
  // logical: a 44 x 28 picture at scale 2 holds 88 x 56 pixels and is still drawn as 44 x 28.
  // RGB32 carries no transparency, so this fill is what antialiased edges blend into.
  QImage img(w * drawScale, h * drawScale, QImage::Format_RGB32);
  img.setDevicePixelRatio(drawScale);
  img.fill(fill);
  return img;
}

// Keeps a painter open on the image for as long as the canvas lives. Declare it after its image,
// as the functions below do, so that painting ends before the image is destroyed.
struct Canvas {
  explicit Canvas(QImage& img) : p(&img) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
  }
  QPainter p;
};

// A rounded chip with an edge that lights up when `on`.
void Chip(QPainter& p, QRectF r, bool on) {
  p.setPen(QPen(on ? kAccent : QColor(56, 62, 74), 1.2));
  p.setBrush(on ? QColor(54, 40, 28) : QColor(36, 40, 48));
  // The inset is half the pen width of 1.2, which keeps the whole outline inside `r` instead of
  // being clipped at the picture's border.
  p.drawRoundedRect(r.adjusted(0.6, 0.6, -0.6, -0.6), 6, 6);
}

// Draws the arrow pointing right with its tip at the origin, then lets the transform place and
// turn it. With y growing downwards, angle 0 points right, 90 down and -90 up. The shaft runs back
// `len` from the tip; save and restore keep the transform away from later drawing.
void Arrow(QPainter& p, QPointF tip, qreal angleDeg, qreal len, const QColor& c) {
  p.save();
  p.translate(tip);
  p.rotate(angleDeg);
  QPen pen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.drawLine(QPointF(0, 0), QPointF(-len, 0));
  p.drawLine(QPointF(0, 0), QPointF(-5, -4));
  p.drawLine(QPointF(0, 0), QPointF(-5, 4));
  p.restore();
}

QImage Direction(qreal angle, bool on) {
  QImage img = Blank(44, 28);
  Canvas c(img);
  Chip(c.p, QRectF(0, 0, 44, 28), on);
  const QPointF mid(22, 14);
  const qreal rad = angle * M_PI / 180;
  // The tip lies 9 pixels from the centre and the shaft is 17 long, so the arrow reaches from +9
  // to -8 and looks centred at each angle. For 90 degrees the tip is (22, 23).
  const QPointF tip = mid + QPointF(std::cos(rad) * 9, std::sin(rad) * 9);
  Arrow(c.p, tip, angle, 17, on ? kAccent : QColor(170, 178, 191));
  return img;
}

// Arrows pointing inwards (gather) or outwards (spread).
QImage Radial(bool inwards, bool on) {
  QImage img = Blank(44, 28);
  Canvas c(img);
  Chip(c.p, QRectF(0, 0, 44, 28), on);
  const QColor col = on ? kAccent : QColor(170, 178, 191);
  // Inwards, the tips stop at x 19 and 25, leaving a gap in the middle. Outwards, the tails end at
  // 17 and 27, which leaves room for the centre dot from 20 to 24.
  if (inwards) {
    Arrow(c.p, QPointF(19, 14), 0, 9, col);
    Arrow(c.p, QPointF(25, 14), 180, 9, col);
  } else {
    Arrow(c.p, QPointF(36, 14), 0, 9, col);
    Arrow(c.p, QPointF(8, 14), 180, 9, col);
  }
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(col);
  if (!inwards) c.p.drawEllipse(QPointF(22, 14), 2, 2);
  return img;
}

QImage Swatch(const QColor& colour, bool ok) {
  QImage img = Blank(28, 24);
  Canvas c(img);
  // The chosen swatch gets a thicker white edge as well as the tick.
  c.p.setPen(QPen(ok ? QColor(255, 255, 255) : QColor(56, 62, 74), ok ? 2 : 1));
  c.p.setBrush(colour);
  c.p.drawRoundedRect(QRectF(3, 2, 22, 20), 5, 5);
  if (ok) {
    QPen pen(QColor(255, 255, 255), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    c.p.setPen(pen);
    c.p.drawPolyline(QPolygonF({QPointF(9, 12), QPointF(13, 16), QPointF(19, 8)}));
  }
  return img;
}

QImage Multicolour(bool on) {
  QImage img = Blank(44, 24);
  Canvas c(img);
  Chip(c.p, QRectF(0, 0, 44, 24), on);
  // The sweep starts at the top. Its seven stops run from 0 to 1, and the first and last hue are
  // equal so that the ring closes without a visible seam.
  QConicalGradient g(QPointF(22, 12), 90);
  const QColor hues[] = {QColor(255, 60, 60),  QColor(255, 200, 40), QColor(60, 220, 90),
                         QColor(40, 200, 255), QColor(90, 90, 255),  QColor(230, 70, 220),
                         QColor(255, 60, 60)};
  for (int i = 0; i < 7; ++i) {
    QColor h = hues[i];
    if (!on) {
      // The off look keeps some of each hue's brightness, squeezed into 40 to 167. The first red
      // has a grey value of 127, giving 127 / 2 + 40 = 103.
      const int grey = qGray(h.rgb()) / 2 + 40;
      h = QColor(grey, grey, grey);
    }
    g.setColorAt(i / 6.0, h);
  }
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(g);
  c.p.drawEllipse(QPointF(22, 12), 7.5, 7.5);
  // Covering the middle with the chip's own fill turns the disc into a ring, so these two colours
  // must match those in Chip.
  c.p.setBrush(on ? QColor(54, 40, 28) : QColor(36, 40, 48));
  c.p.drawEllipse(QPointF(22, 12), 3, 3);
  return img;
}

// `fill` picks the bucket, otherwise the brush is drawn.
QImage Tool(bool fill, bool on) {
  QImage img = Blank(30, 24);
  Canvas c(img);
  Chip(c.p, QRectF(0, 0, 30, 24), on);
  const QColor col = on ? kAccent : QColor(170, 178, 191);
  QPen pen(col, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  c.p.setPen(pen);
  c.p.setBrush(Qt::NoBrush);
  if (!fill) {
    // A brush: handle and tip.
    c.p.drawLine(QPointF(20, 5), QPointF(12, 14));
    QPainterPath tip;
    tip.moveTo(12, 14);
    tip.quadTo(7, 15, 8, 19);
    tip.quadTo(12, 20, 14, 16);
    tip.closeSubpath();
    c.p.setBrush(col);
    c.p.drawPath(tip);
  } else {
    // A bucket pouring the base colour.
    c.p.save();
    // Moving the origin to the bucket's centre first makes it tilt about itself. The drop is drawn
    // after the restore, in upright picture coordinates.
    c.p.translate(14, 12);
    c.p.rotate(-30);
    c.p.drawRoundedRect(QRectF(-5, -5, 10, 10), 1.5, 1.5);
    c.p.restore();
    c.p.setBrush(col);
    c.p.drawEllipse(QPointF(22, 17), 2, 2.6);
  }
  return img;
}

QImage Switch(bool on) {
  QImage img = Blank(46, 22);
  Canvas c(img);
  const QRectF track(2, 3, 42, 16);
  c.p.setPen(QPen(on ? kAccent : QColor(60, 66, 78), 1));
  c.p.setBrush(on ? QColor(255, 138, 31) : QColor(40, 44, 52));
  c.p.drawRoundedRect(track, 8, 8);
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(on ? QColor(255, 255, 255) : QColor(150, 158, 170));
  // Both knob positions leave 2 pixels to the track's end: 10 - 6 is 4 against a track start of 2,
  // and 36 + 6 is 42 against its end at 44.
  c.p.drawEllipse(QPointF(on ? 36 : 10, 11), 6, 6);
  return img;
}

QImage Slider(int step, int steps, const QColor& from, const QColor& to) {
  QImage img = Blank(116, 20);
  Canvas c(img);
  const qreal left = 9, right = 107, mid = 10;
  // `step` counts from 0 to steps - 1, and `steps` must be at least 2 because of the division.
  // Step 2 of 5 gives 9 + 98 * 2 / 4 = 58, the middle of the track.
  const qreal x = left + (right - left) * step / (steps - 1);
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(QColor(44, 48, 57));
  c.p.drawRoundedRect(QRectF(left - 2, mid - 2.5, right - left + 4, 5), 2.5, 2.5);
  // The gradient spans the full track, not just the filled part, so a higher step uncovers more of
  // the same colours instead of stretching them.
  QLinearGradient g(QPointF(left, 0), QPointF(right, 0));
  g.setColorAt(0, from);
  g.setColorAt(1, to);
  c.p.setBrush(g);
  c.p.drawRoundedRect(QRectF(left - 2, mid - 2.5, x - left + 4, 5), 2.5, 2.5);
  // Tick dots appear on the 5-step sliders; on the 16-step one they would crowd together.
  if (steps <= 8) {
    for (int i = 0; i < steps; ++i) {
      const qreal tx = left + (right - left) * i / (steps - 1);
      c.p.setBrush(i <= step ? QColor(255, 255, 255, 140) : QColor(90, 96, 108));
      c.p.drawEllipse(QPointF(tx, mid), 1.3, 1.3);
    }
  }
  c.p.setPen(QPen(QColor(0, 0, 0, 110), 1));
  c.p.setBrush(QColor(240, 242, 246));
  c.p.drawEllipse(QPointF(x, mid), 6.5, 6.5);
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(to);
  c.p.drawEllipse(QPointF(x, mid), 2.5, 2.5);
  return img;
}

QImage Busy(int frame) {
  QImage img = Blank(24, 24);
  Canvas c(img);
  for (int i = 0; i < 10; ++i) {
    // Adding 10 keeps the remainder from going negative for frames 0 to 9. In frame 0, dot 0 has
    // age 0 and dot 9 has age 1, so the tail trails behind as the newest dot moves clockwise from
    // the top.
    const int age = (frame - i + 10) % 10;  // 0 = the newest dot
    const qreal a = (i * 36 - 90) * M_PI / 180;
    QColor col = kAccent;
    // Opacity falls by 28 per step of age: 255, 227 and so on to 31 at age 8. The floor of 30
    // takes effect at age 9, where the sum would give 3.
    col.setAlpha(std::max(30, 255 - age * 28));
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(col);
    c.p.drawEllipse(QPointF(12 + std::cos(a) * 8.5, 12 + std::sin(a) * 8.5), age == 0 ? 2.4 : 1.8,
                    age == 0 ? 2.4 : 1.8);
  }
  return img;
}

}  // namespace

std::vector<std::pair<std::string, QImage>> PanelBitmaps(int scale) {
  // Must come before the first picture, because Blank reads this shared value. It stays set after
  // the return, so calls with different scales must not overlap.
  drawScale = scale;
  std::vector<std::pair<std::string, QImage>> out;
  out.emplace_back("dengup.bmp", Switch(false));
  out.emplace_back("dengdown.bmp", Switch(true));
  // "...down" is the chosen direction, "...up" the other one.
  out.emplace_back("leftup.bmp", Direction(180, false));
  out.emplace_back("leftdown.bmp", Direction(180, true));
  out.emplace_back("rightup.bmp", Direction(0, false));
  out.emplace_back("rightdown.bmp", Direction(0, true));
  out.emplace_back("upup.bmp", Direction(-90, false));
  out.emplace_back("updown.bmp", Direction(-90, true));
  out.emplace_back("downup.bmp", Direction(90, false));
  out.emplace_back("downdown.bmp", Direction(90, true));
  out.emplace_back("julong.bmp", Radial(true, false));
  out.emplace_back("julongdown.bmp", Radial(true, true));
  out.emplace_back("kuosan.bmp", Radial(false, false));
  out.emplace_back("kuosandown.bmp", Radial(false, true));
  const std::pair<const char*, QColor> choices[] = {{"hong", QColor(235, 64, 64)},
                                                    {"huang", QColor(245, 200, 40)},
                                                    {"lv", QColor(60, 205, 100)},
                                                    {"lan", QColor(50, 120, 250)}};
  for (const auto& [name, colour] : choices) {
    // Each colour yields a plain picture and a ticked one, such as "hong.bmp" and "hongok.bmp".
    out.emplace_back(std::string(name) + ".bmp", Swatch(colour, false));
    out.emplace_back(std::string(name) + "ok.bmp", Swatch(colour, true));
  }
  out.emplace_back("sjsup.bmp", Multicolour(false));
  out.emplace_back("sjsdown.bmp", Multicolour(true));
  out.emplace_back("user1up.bmp", Tool(false, false));
  out.emplace_back("user1down.bmp", Tool(false, true));
  out.emplace_back("user2up.bmp", Tool(true, false));
  out.emplace_back("user2down.bmp", Tool(true, true));
  // Slider pictures: 0-4 brightness, 5-9 speed (positions 0-4), 10-25 a 16-step slider.
  for (int i = 0; i <= 4; ++i)
    out.emplace_back(std::to_string(i) + ".bmp",
                     Slider(i, 5, QColor(120, 60, 10), QColor(255, 160, 60)));
  // The three slider loops share one run of file numbers, so changing the number of steps in one
  // means moving the offsets of those after it.
  for (int i = 0; i <= 4; ++i)
    out.emplace_back(std::to_string(i + 5) + ".bmp",
                     Slider(i, 5, QColor(20, 70, 140), QColor(70, 190, 255)));
  for (int i = 0; i <= 15; ++i)
    out.emplace_back(std::to_string(i + 10) + ".bmp",
                     Slider(i, 16, QColor(70, 76, 88), QColor(220, 226, 236)));
  // File names count from 1 but frames from 0: "jdt1.bmp" is frame 0 and "jdt10.bmp" is frame 9.
  for (int i = 1; i <= 10; ++i)
    out.emplace_back("jdt" + std::to_string(i) + ".bmp", Busy(i - 1));
  const QColor swatches[] = {QColor(255, 0, 0),   QColor(255, 128, 0),  QColor(255, 255, 0),
                             QColor(0, 255, 0),   QColor(0, 255, 255),  QColor(0, 0, 255),
                             QColor(160, 0, 255), QColor(255, 255, 255)};
  for (int i = 0; i < 8; ++i) {
    // The fill colour is the whole picture here, so no canvas is needed.
    QImage img = Blank(16, 16, swatches[i]);
    out.emplace_back("Color" + std::to_string(i + 1) + ".bmp", img);
  }
  return out;
}

// Appends eight entries to `frames`, which must not be null; whatever it already holds is kept.
// The coordinates written are logical pixels and do not change with `scale`.
QImage ArrowSprite(std::vector<Entry>* frames, int scale) {
  drawScale = scale;
  // Frames of 12 x 10 on the deck's colour: columns LEFT1, LEFT2, RIGHT1, RIGHT2; rows UP, DOWN.
  // Frame 1 is the resting look, frame 2 the lit one.
  constexpr int kW = 12, kH = 10, kPitchX = 14, kPitchY = 12;
  QImage img = Blank(4 * kPitchX + 2, 2 * kPitchY + 2, palette::kDeck);
  Canvas c(img);
  const char* rows[] = {"UP_ARROW_", "DOWN_ARROW_"};
  const char* sides[] = {"LEFT", "RIGHT"};
  for (int row = 0; row < 2; ++row) {
    for (int side = 0; side < 2; ++side) {
      for (int n = 1; n <= 2; ++n) {
        const int col = side * 2 + (n - 1);
        const int x = 1 + col * kPitchX, y = 1 + row * kPitchY;  // source point
        // The entry names the source point, but the frame is drawn one pixel up and left of it,
        // following the skin's (x - 1, y - 1) copying rule.
        const QRectF box(x - 1, y - 1, kW, kH);
        QPen pen(n == 1 ? QColor(150, 158, 170) : palette::kAccent, 1.8, Qt::SolidLine,
                 Qt::RoundCap, Qt::RoundJoin);
        c.p.setPen(pen);
        const qreal cx = box.center().x(), cy = box.center().y();
        // The sign flips the chevron: for up, the middle point sits at cy - 2 and the ends at cy +
        // 2.
        const qreal d = row == 0 ? -1 : 1;  // up or down
        c.p.drawPolyline(QPolygonF(
            {QPointF(cx - 4, cy - 2 * d), QPointF(cx, cy + 2 * d), QPointF(cx + 4, cy - 2 * d)}));
        // For row 1, side 1 and n 2 the column is 3, so "DOWN_ARROW_RIGHT2" gets "43,13,12,10"
        // while its box starts at (42, 12).
        frames->push_back({"BUTTONINFO2", std::string(rows[row]) + sides[side] + std::to_string(n),
                           std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(kW) +
                               "," + std::to_string(kH)});
      }
    }
  }
  return img;
}

}  // namespace skingen
