// korvel-animated-window: the floor the lighting preview is measured against (bench/
// preview_cpu.sh): a window of the main window's size woken by a 50 ms timer that, with an
// argument N above 0, has Qt repaint N squares of 40 x 40 pixels in a new colour every tick.
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace {

class Squares : public QWidget {
 public:
  int tick = 0;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    for (const QRect& r : event->region())
      p.fillRect(r, QColor((tick * 7) & 255, 80, 120));
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int squares = argc > 1 ? std::atoi(argv[1]) : 0;
  Squares window;
  window.setWindowTitle(QStringLiteral("Korvel animated floor"));
  window.setAttribute(Qt::WA_OpaquePaintEvent);
  window.resize(1024, 588);
  window.show();
  QTimer timer;
  timer.setInterval(50);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++window.tick;
    for (int i = 0; i < squares; ++i)
      window.update(10 + (i % 20) * 50, 10 + (i / 20) * 50, 40, 40);
  });
  timer.start();
  return app.exec();
}
