#include "skin/mask_region.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace korvel::skin {

QRegion RegionFromMask(const QImage& mask, QRgb key, int tolerance, int batch) {
  if (mask.isNull()) return {};
  batch = std::max(batch, 1);
  const QImage image = mask.convertToFormat(QImage::Format_RGB32);
  const int lowR = qRed(key), lowG = qGreen(key), lowB = qBlue(key);
  const int highR = std::min(lowR + tolerance, 255), highG = std::min(lowG + tolerance, 255),
            highB = std::min(lowB + tolerance, 255);
  auto outside = [&](QRgb px) {
    const int r = qRed(px), g = qGreen(px), b = qBlue(px);
    return r >= lowR && r <= highR && g >= lowG && g <= highG && b >= lowB && b <= highB;
  };

  QRegion result;
  std::vector<QRect> rects;
  rects.reserve(std::min(batch, 4096));
  auto flush = [&] {
    if (rects.empty()) return;
    QRegion part;
    // Rows are scanned top to bottom and runs left to right, so the rectangles are already
    // in the banded order setRects expects.
    part.setRects(rects.data(), static_cast<int>(rects.size()));
    result = result.united(part);
    rects.clear();
  };

  // A row whose runs repeat the row above only makes that row's rectangles one pixel taller:
  // the region comes out in its compact form (a plain rounded window is a few dozen
  // rectangles, not one per row).
  std::vector<std::pair<int, int>> previous, current;  // (x, width) of each run
  std::size_t previousAt = SIZE_MAX;                   // where the row above sits in `rects`
  const int width = image.width();
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    current.clear();
    int x = 0;
    while (x < width) {
      while (x < width && outside(row[x]))
        ++x;
      if (x >= width) break;
      const int start = x;
      while (x < width && !outside(row[x]))
        ++x;
      current.emplace_back(start, x - start);
    }
    if (!current.empty() && current == previous && previousAt != SIZE_MAX) {
      for (std::size_t i = 0; i < current.size(); ++i)
        rects[previousAt + i].setHeight(rects[previousAt + i].height() + 1);
    } else if (!current.empty()) {
      if (rects.size() + current.size() > static_cast<std::size_t>(batch)) flush();
      previousAt = rects.size();
      for (const auto& [start, runWidth] : current)
        rects.emplace_back(start, y, runWidth, 1);
    } else {
      previousAt = SIZE_MAX;
    }
    if (rects.empty()) previousAt = SIZE_MAX;
    previous.swap(current);
  }
  flush();
  return result;
}

}  // namespace korvel::skin
