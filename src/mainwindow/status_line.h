// StatusLine: the one line in the main window's title bar ("CONTROL_StatusMsg") that says what
// a command did (a backup, a restore), instead of a box.
//
// The text is shortened to fit (its middle goes), the whole of it is the tooltip and the
// accessible name; the line goes again after a while, or with the next line. A problem is drawn
// in the warning colour. Placed by the skin, or between the version and the web buttons.
#pragma once

#include <QString>

#include "skin/color_static.h"

class QTimer;

namespace korvel {

namespace skin {
class SkinFile;
}

class StatusLine : public skin::ColorStatic {
  Q_OBJECT

 public:
  explicit StatusLine(QWidget* parent);

  void Place(const skin::SkinFile& file);
  // An empty `text` hides the line at once.
  void Show(const QString& text, bool problem = false);
  // The whole text the line shows; empty while it is hidden.
  QString shownText() const;

 private:
  QTimer* timer_ = nullptr;
};

}  // namespace korvel
