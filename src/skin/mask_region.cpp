#include "skin/mask_region.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace korvel::skin {

QRegion RegionFromMask(const QImage& mask, QRgb key, int tolerance, int batch) {
  if (mask.isNull()) return {};
  batch = std::max(batch, 1);
  const int lowR = qRed(key), lowG = qGreen(key), lowB = qBlue(key);
  const int highR = std::min(lowR + tolerance, 255), highG = std::min(lowG + tolerance, 255),
            highB = std::min(lowB + tolerance, 255);
  auto outside = [&](QRgb px) {
    const int r = qRed(px), g = qGreen(px), b = qBlue(px);
    return r >= lowR && r <= highR && g >= lowG && g <= highG && b >= lowB && b <= highB;
  };

  // The mask is read row by row in its own format (a two-colour mask stays one bit a pixel):
  // no converted copy of the whole picture.
  const QImage::Format format = mask.format();
  const bool direct = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32;
  const bool indexed =
      mask.colorCount() > 0 && (format == QImage::Format_Mono || format == QImage::Format_MonoLSB ||
                                format == QImage::Format_Indexed8);
  std::vector<char> tableOutside;
  if (indexed) {
    for (QRgb c : mask.colorTable())
      tableOutside.push_back(outside(c) ? 1 : 0);
  }
  std::vector<char> rowOutside(static_cast<std::size_t>(mask.width()));
  auto readRow = [&](int y) {
    const int w = mask.width();
    const uchar* line = mask.constScanLine(y);
    if (direct) {
      const QRgb* px = reinterpret_cast<const QRgb*>(line);
      for (int x = 0; x < w; ++x)
        rowOutside[x] = outside(px[x]) ? 1 : 0;
    } else if (indexed) {
      for (int x = 0; x < w; ++x) {
        int index;
        if (format == QImage::Format_Mono)
          index = (line[x >> 3] >> (7 - (x & 7))) & 1;
        else if (format == QImage::Format_MonoLSB)
          index = (line[x >> 3] >> (x & 7)) & 1;
        else
          index = line[x];
        rowOutside[x] =
            index < static_cast<int>(tableOutside.size()) ? tableOutside[index] : char(0);
      }
    } else {
      const QImage row = mask.copy(0, y, w, 1).convertToFormat(QImage::Format_RGB32);
      const QRgb* px = reinterpret_cast<const QRgb*>(row.constScanLine(0));
      for (int x = 0; x < w; ++x)
        rowOutside[x] = outside(px[x]) ? 1 : 0;
    }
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
  const int width = mask.width();
  for (int y = 0; y < mask.height(); ++y) {
    readRow(y);
    current.clear();
    int x = 0;
    while (x < width) {
      while (x < width && rowOutside[x])
        ++x;
      if (x >= width) break;
      const int start = x;
      while (x < width && !rowOutside[x])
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
