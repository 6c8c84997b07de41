// The outline of a skinned window, cut from its mask picture.
//
// Every pixel whose colour lies within `tolerance` above the key colour in all three channels
// (white with tolerance 0: exactly white) is outside; every other pixel is inside. Each row
// is scanned left to right for runs of inside pixels; each run is a rectangle one pixel high,
// or grows the rectangle above it when the row repeats the runs of the row above.
// Rectangles are gathered in batches of at most `batch` (a row is never split) and each batch
// is united into the result, which keeps every partial region small however ragged the
// outline is.
#pragma once

#include <QImage>
#include <QRegion>
#include <QRgb>

namespace korvel::skin {

inline constexpr int kRegionBatch = 2000;

QRegion RegionFromMask(const QImage& mask, QRgb key = qRgb(255, 255, 255), int tolerance = 0,
                       int batch = kRegionBatch);

}  // namespace korvel::skin
