// The window program's tests keep its settings and user data in a temporary folder, in English.
#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <filesystem>

namespace korvel::test {

// XDG_CONFIG_HOME and XDG_DATA_HOME inside `home`, LANGUAGE=en; with `runtime`, also a runtime
// folder there (the one-instance socket and what else lives in XDG_RUNTIME_DIR).
inline void UseTestHome(const QTemporaryDir& home, bool runtime = false) {
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qputenv("LANGUAGE", "en");
  if (runtime) {
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/run").toUtf8());
    std::filesystem::create_directories((home.path() + "/run").toStdString());
  }
}

}  // namespace korvel::test
