#include "bench_app.h"

namespace korvel::bench {

QApplication& BenchApp() {
  static int argc = 1;
  static char name[] = "korvel-bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace korvel::bench
