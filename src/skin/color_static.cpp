/*
 * Stores the text colour in the label's palette and the pixel height in its font, so that QLabel's
 * own painting picks both up and no paint code is needed.
 */
#include "skin/color_static.h"

namespace korvel::skin {

ColorStatic::ColorStatic(QWidget* parent) : QLabel(parent) {
  setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  SetTextColor(colour_);
}

void ColorStatic::SetTextColor(const QColor& colour) {
  colour_ = colour;
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, colour);
  pal.setColor(QPalette::Text, colour);
  setPalette(pal);
  update();
}

void ColorStatic::SetFontHeight(int pixels) {
  QFont f = font();
  f.setPixelSize(std::max(1, pixels));
  setFont(f);
  update();
}

}  // namespace korvel::skin
