// PictureStatic: a plain picture on a skinned window (the lighting panel's switch, direction,
// colour and tool pictures, the busy animation). It shows one small picture at its place and
// reports a press of the left button as `clicked`.
#pragma once

#include <QLabel>
#include <QPixmap>

namespace korvel::skin {

class PictureStatic : public QLabel {
  Q_OBJECT

 public:
  explicit PictureStatic(QWidget* parent = nullptr);
  void SetPicture(const QPixmap& picture, const QString& name = {});
  // The file name of the picture shown (for the program's own checks and tests).
  const QString& pictureName() const { return name_; }

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QString name_;
};

}  // namespace korvel::skin
