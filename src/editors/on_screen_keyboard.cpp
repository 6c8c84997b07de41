/*
 * Resolves a configured command line, or else a fixed list of program names, to an executable and
 * starts it as a detached process.
 */
#include "editors/on_screen_keyboard.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace korvel {

namespace {

constexpr const char* kCommonKeyboards[] = {"onboard",           "squeekboard",   "florence",
                                            "matchbox-keyboard", "wvkbd-mobintl", "xvkbd"};

QString Resolve(const QString& program) {
  if (program.isEmpty()) return {};
  // A word with a slash is taken as a path, a relative one from the current directory, and the
  // PATH is not searched for it.
  if (program.contains('/')) {
    const QFileInfo file(program);
    return file.isFile() && file.isExecutable() ? file.absoluteFilePath() : QString();
  }
  return QStandardPaths::findExecutable(program);
}

}  // namespace

OnScreenKeyboard FindOnScreenKeyboard(const QString& setting) {
  OnScreenKeyboard k;
  QStringList words = QProcess::splitCommand(setting.trimmed());
  // A setting with words is final: if its program does not resolve, the result stays empty and the
  // common names are not tried.
  if (!words.isEmpty()) {
    k.program = Resolve(words.takeFirst());
    if (k.found()) k.arguments = words;
    return k;
  }
  for (const char* name : kCommonKeyboards) {
    k.program = Resolve(QString::fromLatin1(name));
    if (k.found()) break;
  }
  return k;
}

bool StartOnScreenKeyboard(const OnScreenKeyboard& keyboard) {
  return keyboard.found() && QProcess::startDetached(keyboard.program, keyboard.arguments);
}

}  // namespace korvel
