// korvel-icongen DIR: draws the program's icon (a keyboard attached, as the launcher shows
// it) into DIR/<N>x<N>/apps/korvel.png and the tray's three icons into
// DIR/<N>x<N>/status/korvel-tray-*.png, for the hicolor sizes up to 256, from the same code
// that draws the tray and window icons.
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>

#include "app/app_icon.h"
#include "device/window_sink.h"

int main(int argc, char** argv) {
  // Run in the build, where XDG_RUNTIME_DIR is often unset (a root shell, a container): Qt's
  // line about the folder it takes instead is no news to whoever builds.
  static QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
        previous(type, context, message);
      });
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: korvel-icongen DIR\n");
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);
  auto write = [&](int iconId, int size, const char* context, const QString& name) {
    const QString folder = QString("%1/%2x%2/%3").arg(root).arg(size).arg(context);
    if (QDir().mkpath(folder) && korvel::AppIconPixmap(iconId, size).save(folder + "/" + name))
      return true;
    std::fprintf(stderr, "korvel-icongen: cannot write %s/%s\n", qPrintable(folder),
                 qPrintable(name));
    return false;
  };
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    if (!write(korvel::kIconAttached, size, "apps", "korvel.png")) return 1;
    for (int iconId : {korvel::kIconNoKeyboard, korvel::kIconAttached, korvel::kIconPlaying}) {
      if (!write(iconId, size, "status", QString("%1.png").arg(korvel::TrayIconName(iconId))))
        return 1;
    }
  }
  return 0;
}
