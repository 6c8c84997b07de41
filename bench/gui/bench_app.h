// The one QApplication of korvel-bench's window figures (offscreen unless QT_QPA_PLATFORM says
// otherwise), created on first use.
#pragma once

#include <QApplication>

namespace korvel::bench {

QApplication& BenchApp();

}  // namespace korvel::bench
