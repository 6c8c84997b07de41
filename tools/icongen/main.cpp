// korvel-icongen DIR: draws the program's icon (a keyboard attached, as the launcher shows
// it) into DIR/<N>x<N>/apps/korvel.png for the hicolor sizes up to 256, from the same code
// that draws the tray and window icons.
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>

#include "app/app_icon.h"
#include "device/window_sink.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: korvel-icongen DIR\n");
    return 2;
  }
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QString folder = QString("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
    if (!QDir().mkpath(folder) ||
        !korvel::AppIconPixmap(korvel::kIconAttached, size).save(folder + "/korvel.png")) {
      std::fprintf(stderr, "korvel-icongen: cannot write %s/korvel.png\n", qPrintable(folder));
      return 1;
    }
  }
  return 0;
}
