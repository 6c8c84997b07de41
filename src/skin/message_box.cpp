/*
 * Puts one dark look on message boxes and offers a ready-made modal run. RunMessageBox sets the
 * icon, text and buttons before it calls StyleMessageBox, because the styling replaces the icon
 * already set and strips the icons of the buttons present at that moment. The box lives on the
 * stack for the length of the call, and its outcome is reduced to one standard button.
 */
#include "skin/message_box.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>

namespace korvel::skin {

namespace {

// The skin's colours (the window body, its edge, the captions, the accents).
const QColor kBody(23, 25, 30);
const QColor kText(223, 227, 234);
const QColor kSelect(47, 125, 255);
const QColor kAccent(255, 138, 31);
const QColor kQuiet(130, 138, 152);

// The focus rule comes last because, at equal specificity, the later rule wins: a focused default
// button gets the light border, not the blue one. Its border grows from 1 to 2 pixels while the
// padding shrinks by 1 (1 + 16 = 2 + 15), so the button keeps its size.
constexpr const char* kStyle = R"(
QMessageBox { background: #17191e; border: 1px solid #2c313a; }
QMessageBox QLabel { color: #dfe3ea; background: transparent; }
QMessageBox QPushButton {
  color: #ffffff; min-width: 72px; padding: 5px 16px;
  border: 1px solid #3c424e; border-radius: 7px;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2a2f38, stop:1 #262a32);
}
QMessageBox QPushButton:default { border-color: #2f7dff; }
QMessageBox QPushButton:hover { color: #ff8200; border-color: #ff8a1f; background: #2e333e; }
QMessageBox QPushButton:pressed { color: #ff9b04; border-color: #ffa43a; background: #1c1f25; }
QMessageBox QPushButton:focus { border: 2px solid #dfe3ea; padding: 4px 15px; }
)";

// A round badge in the skin's colours instead of the desktop theme's icon, so the box matches
// the window on any desktop: "?" blue for a question, "!" orange for a warning, "i" grey.
QPixmap Badge(QMessageBox::Icon icon, qreal ratio) {
  if (icon == QMessageBox::NoIcon) return {};
  QColor colour = kQuiet;
  QString mark = QStringLiteral("i");
  if (icon == QMessageBox::Question) {
    colour = kSelect;
    mark = QStringLiteral("?");
  } else if (icon == QMessageBox::Warning || icon == QMessageBox::Critical) {
    colour = kAccent;
    mark = QStringLiteral("!");
  }
  constexpr int kSize = 36;
  // The pixmap is sized in device pixels and then told its ratio, so the drawing below stays in 36
  // x 36 units: at ratio 1.5 it holds 54 x 54 pixels.
  QPixmap pixmap(QSize(kSize, kSize) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, 2));
  p.setBrush(QColor(colour.red(), colour.green(), colour.blue(), 40));
  // The 2-pixel pen straddles the ellipse's edge, so the ring spans 1 to 35 and is not cut off by
  // the pixmap.
  p.drawEllipse(QRectF(2, 2, kSize - 4, kSize - 4));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(20);
  font.setBold(true);
  p.setFont(font);
  p.setPen(kText);
  p.drawText(QRectF(0, 0, kSize, kSize), Qt::AlignCenter, mark);
  return pixmap;
}

}  // namespace

QString MessageBoxTitle() {
  return QStringLiteral("Korvel");
}

void StyleMessageBox(QMessageBox& box, bool stayOnTop) {
  Qt::WindowFlags flags =
      Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  if (stayOnTop) flags |= Qt::WindowStaysOnTopHint;
  // Replaces the whole flag set and hides a box that is already visible, so style a box before
  // showing it.
  box.setWindowFlags(flags);
  box.setWindowTitle(MessageBoxTitle());
  QPalette palette = box.palette();
  palette.setColor(QPalette::Window, kBody);
  palette.setColor(QPalette::WindowText, kText);
  palette.setColor(QPalette::ButtonText, Qt::white);
  box.setPalette(palette);
  QFont font = box.font();
  font.setFamilies({QStringLiteral("Arial Unicode MS"), QStringLiteral("DejaVu Sans")});
  font.setPointSize(10);
  box.setFont(font);
  box.setStyleSheet(QString::fromLatin1(kStyle));
  if (box.icon() != QMessageBox::NoIcon)
    box.setIconPixmap(Badge(box.icon(), box.devicePixelRatioF()));
  // The desktop's button icons (green and red dots on Yes and No) do not belong to the skin.
  for (QAbstractButton* button : box.buttons())
    button->setIcon(QIcon());
  // Paths and names in a notice can be copied.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
}

QMessageBox::StandardButton RunMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                          const QString& text, QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton,
                                          bool stayOnTop) {
  QMessageBox box(parent);
  box.setIcon(icon);
  box.setText(text);
  box.setStandardButtons(buttons);
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  StyleMessageBox(box, stayOnTop);
  box.exec();
  // A box ended without a click may have no clicked button; the escape button then stands in. With
  // neither, the caller gets NoButton.
  QAbstractButton* clicked = box.clickedButton();
  if (clicked == nullptr) clicked = box.escapeButton();
  return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

}  // namespace korvel::skin
