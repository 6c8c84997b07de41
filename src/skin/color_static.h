// ColorStatic: a label whose text is drawn in its own colour straight onto the skin behind
// it, without a background box.
#pragma once

#include <QColor>
#include <QLabel>

namespace korvel::skin {

class ColorStatic : public QLabel {
  Q_OBJECT

 public:
  explicit ColorStatic(QWidget* parent = nullptr);

  // Redraws at once.
  void SetTextColor(const QColor& colour);
  // Rebuilds the font with this pixel height and redraws.
  void SetFontHeight(int pixels);
  QColor textColor() const { return colour_; }

 private:
  QColor colour_{255, 255, 255};
};

}  // namespace korvel::skin
