#include "bench_app.h"

#include "../bench_registry.h"

namespace korvel::bench {

QApplication& BenchApp() {
  static int argc = 1;
  static char name[] = "korvel-bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = [] {
    auto* created = new QApplication(argc, argv);
    // Registered before any window a figure keeps, so it ends after them.
    AtEnd([created] { delete created; });
    return created;
  }();
  return *app;
}

}  // namespace korvel::bench
