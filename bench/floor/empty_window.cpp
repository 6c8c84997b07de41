// korvel-empty-window: the floor the window program is measured against: an empty Qt widget
// window of the main window's size, built with the project's own flags (bench/footprint.sh).
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Korvel floor"));
  window.resize(1024, 588);
  window.show();
  return app.exec();
}
