/*
 * Paints a keycap with QPainter and hands it out as a single pixmap, a multi-size icon or a tray
 * icon. The icon number picks the accent colour, the letter's brightness and the badge; Draw
 * paints one size, and AppIcon has it repeated for each size it offers. TrayIcon asks the icon
 * theme by name first and falls back to the painted icon.
 */
#include "app/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "device/window_sink.h"

namespace korvel {

namespace {

// The keyboard's three states, told apart by more than colour:
//   128 no keyboard   grey light, the cap's letter dimmed
//   141 attached      orange light
//   142 playing       blue light and a play badge in the corner
QPixmap Draw(int size, const QColor& accent, bool dim, bool playing) {
  QPixmap pixmap(size, size);
  // A new QPixmap starts with undefined pixels, so without this fill the area around the keycap
  // could show garbage.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // All shapes are laid out on a 32 by 32 grid and scaled by s: at size 16, s is 0.5 and the 28
  // wide body becomes 14 pixels wide.
  const qreal s = size / 32.0;
  // A keycap seen from above, with a light along its front edge.
  QPainterPath body;
  body.addRoundedRect(QRectF(2 * s, 3 * s, 28 * s, 26 * s), 6 * s, 6 * s);
  p.fillPath(body, QColor(14, 16, 20));
  QPainterPath face;
  face.addRoundedRect(QRectF(5 * s, 5 * s, 22 * s, 18 * s), 4 * s, 4 * s);
  QLinearGradient g(0, 5 * s, 0, 23 * s);
  g.setColorAt(0, QColor(62, 68, 80));
  g.setColorAt(1, QColor(40, 44, 52));
  p.fillPath(face, g);
  p.setPen(Qt::NoPen);
  p.setBrush(accent);
  p.drawRoundedRect(QRectF(7 * s, 25 * s, 18 * s, 2.5 * s), 1.2 * s, 1.2 * s);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(int(13 * s));
  f.setBold(true);
  p.setFont(f);
  p.setPen(dim ? QColor(150, 156, 168) : QColor(235, 238, 243));
  p.drawText(QRectF(5 * s, 5 * s, 22 * s, 18 * s), Qt::AlignCenter, "K");
  if (playing) {
    // Painted last, since the badge overlaps the key's lower right corner and must cover it.
    const QRectF badge(17 * s, 15 * s, 15 * s, 15 * s);
    p.setPen(QPen(QColor(14, 16, 20), 1.5 * s));
    p.setBrush(accent);
    p.drawEllipse(badge);
    QPainterPath play;
    const QPointF c = badge.center();
    play.moveTo(c.x() - 2.6 * s, c.y() - 4 * s);
    play.lineTo(c.x() + 4.2 * s, c.y());
    play.lineTo(c.x() - 2.6 * s, c.y() + 4 * s);
    play.closeSubpath();
    p.fillPath(play, Qt::white);
  }
  return pixmap;
}

}  // namespace

QPixmap AppIconPixmap(int iconId, int size) {
  // A number that matches none of the constants keeps this grey but gets the bright letter,
  // because only kIconNoKeyboard dims it.
  QColor accent(120, 128, 140);  // no keyboard
  if (iconId == kIconAttached) accent = QColor(255, 138, 31);
  if (iconId == kIconPlaying) accent = QColor(47, 125, 255);
  return Draw(size, accent, iconId == kIconNoKeyboard, iconId == kIconPlaying);
}

QIcon AppIcon(int iconId) {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64})
    icon.addPixmap(AppIconPixmap(iconId, size));
  return icon;
}

const char* TrayIconName(int iconId) {
  if (iconId == kIconAttached) return "korvel-tray-attached";
  if (iconId == kIconPlaying) return "korvel-tray-playing";
  return "korvel-tray-no-keyboard";
}

QIcon TrayIcon(int iconId) {
  const QString name = QString::fromLatin1(TrayIconName(iconId));
  if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  return AppIcon(iconId);
}

}  // namespace korvel
