// korvel-skingen: draws Korvel's own skin and writes its skin files.
//
//   korvel-skingen OUTPUT_DIR VERSION
//
// Writes into OUTPUT_DIR (the data folder's "Skins"): "Main.ini", "Composite.ini",
// "Profile.ini", every state picture and mask they name, "Arrow.jpg" and the lighting
// panel's pictures; every picture but the masks also at twice the size ("name@2x.jpg"), for
// scaled screens. Runs in the build (offscreen, no display needed); everything is drawn
// here with QPainter, nothing is taken from elsewhere.
#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>

#include <cstdio>
#include <fstream>
#include <map>

#include "paint.h"
#include "skin_layout.h"

namespace {

using namespace skingen;

bool Save(const QImage& image, const QString& path) {
  QImageWriter writer(path);
  if (path.endsWith(".jpg")) writer.setQuality(95);
  if (!writer.write(image)) {
    std::fprintf(stderr, "korvel-skingen: cannot write %s: %s\n", qPrintable(path),
                 qPrintable(writer.errorString()));
    return false;
  }
  return true;
}

std::string Placement(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + "," + std::to_string(r.width()) +
         "," + std::to_string(r.height());
}

bool WriteIni(const QString& path,
              const std::vector<std::pair<std::string, std::vector<Entry>>>& sections) {
  std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
  out << "; Korvel skin, drawn by korvel-skingen from its layout table.\n"
      << "; Placement values are x,y,w,h in client pixels.\n";
  for (const auto& [name, entries] : sections) {
    out << "\n[" << name << "]\n";
    for (const Entry& e : entries)
      out << e.key << "=" << e.value << "\n";
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "korvel-skingen: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

// "name@2x.jpg" for "name.jpg": the picture drawn at twice the size, for scaled screens.
QString ScaledName(const std::string& file, int scale) {
  const QString name = QString::fromStdString(file);
  if (scale == 1) return name;
  const qsizetype dot = name.lastIndexOf('.');
  return name.left(dot) + QStringLiteral("@%1x").arg(scale) + name.mid(dot);
}

// One state picture of `w` at `scale` times its size (drawn at device pixel ratio `scale`, so
// the drawing is the same in logical pixels and as sharp as the pixels allow).
QImage DrawPicture(const Window& w, const Picture& pic, const QImage& mask, int scale) {
  auto inside = [&mask](int x, int y) { return qRed(mask.pixel(x, y)) < 128; };
  const bool bare = pic.look == Look::kBare;
  const Look look = bare ? Look::kNormal : pic.look;
  QImage image(w.size * scale, QImage::Format_RGB32);
  image.setDevicePixelRatio(scale);
  {
    QPainter p(&image);
    w.background(p, look);
  }
  // A button shows its block of the picture one pixel down and right of where it lies, so
  // what lies under a face is drawn moved by the same pixel: the background seen through a
  // button then continues the window's own without a step. The block's top row and left
  // column stay unmoved where the window shows them as its background beside the button
  // (and move too where they lie outside the window's shape). A bare picture is only ever
  // the window's background and stays as it is. At twice the size a logical pixel is a
  // square of scale x scale pixels, moved by `scale`.
  if (!bare) {
    const QImage background = image.copy();
    for (const Control& c : w.controls) {
      if (c.face == Face::kNone || !c.source.isNull()) continue;
      const QRect block = c.rect.translated(-1, -1).intersected(QRect(QPoint(), w.size));
      for (int y = block.top(); y <= block.bottom(); ++y) {
        for (int x = block.left(); x <= block.right(); ++x) {
          const bool edge = x == c.rect.left() - 1 || y == c.rect.top() - 1;
          if (edge && inside(x, y)) continue;
          for (int dy = 0; dy < scale; ++dy) {
            for (int dx = 0; dx < scale; ++dx) {
              const int px = x * scale + dx, py = y * scale + dy;
              if (background.rect().contains(px + scale, py + scale))
                image.setPixel(px, py, background.pixel(px + scale, py + scale));
            }
          }
        }
      }
    }
  }
  QPainter p(&image);
  // Plates first: the keys that sit on them are drawn over them.
  for (const Control& c : w.controls)
    if (c.face == Face::kPlate) DrawFace(p, c, look);
  for (const Control& c : w.controls) {
    if (bare && c.pageOnly) continue;
    if (c.face != Face::kPlate) DrawFace(p, c, look);
    if (!c.source.isNull()) DrawFaceAt(p, c, QRect(c.source - QPoint(1, 1), c.rect.size()), look);
  }
  p.end();
  return image;
}

bool WriteWindow(const Window& w, const QDir& dir, const std::vector<Entry>& extraFrames) {
  QImage mask(w.size, QImage::Format_RGB32);
  mask.fill(Qt::white);
  {
    QPainter p(&mask);
    w.mask(p);
  }
  // The state pictures, also at twice the size; the mask stays at the window's size (the
  // window's outline is in logical pixels on any screen).
  for (const Picture& pic : w.pictures) {
    for (int scale : {1, 2}) {
      if (!Save(DrawPicture(w, pic, mask, scale), dir.filePath(ScaledName(pic.file, scale))))
        return false;
    }
  }
  // Two colours, one bit a pixel: a small file that decodes in no time.
  const QImage mono = mask.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  if (!Save(mono, dir.filePath(QString::fromStdString(w.maskFile)))) return false;

  std::vector<std::pair<std::string, std::vector<Entry>>> sections;
  std::vector<Entry> screen, info, info2 = extraFrames;
  for (const Entry& e : w.entries)
    (e.section == "SCREEN" ? screen : info2).push_back(e);
  for (const Control& c : w.controls) {
    info.push_back({"BUTTONINFO", c.key, Placement(c.rect)});
    if (!c.source.isNull())
      info2.push_back({"BUTTONINFO2", c.key, Placement(QRect(c.source, c.rect.size()))});
  }
  sections.emplace_back("SCREEN", screen);
  sections.emplace_back("BUTTONINFO", info);
  if (!info2.empty()) sections.emplace_back("BUTTONINFO2", info2);
  return WriteIni(dir.filePath(QString::fromStdString(w.iniName)), sections);
}

}  // namespace

int main(int argc, char** argv) {
  // Run in the build, where XDG_RUNTIME_DIR is often unset (a root shell, a container): Qt's
  // line about the folder it takes instead is no news to whoever builds.
  static QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
        previous(type, context, message);
      });
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: korvel-skingen OUTPUT_DIR VERSION\n");
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.mkpath(".")) {
    std::fprintf(stderr, "korvel-skingen: cannot create %s\n", argv[1]);
    return 1;
  }
  const QString version = QString::fromLocal8Bit(argv[2]);

  std::vector<Entry> frames;
  for (int scale : {1, 2}) {
    std::vector<Entry> scaledFrames;
    if (!Save(ArrowSprite(&scaledFrames, scale), dir.filePath(ScaledName("Arrow.jpg", scale))))
      return 1;
    if (scale == 1) frames = scaledFrames;
    for (const auto& [name, image] : PanelBitmaps(scale)) {
      if (!Save(image, dir.filePath(ScaledName(name, scale)))) return 1;
    }
  }
  if (!WriteWindow(MainWindowSkin(version), dir, frames)) return 1;
  if (!WriteWindow(CompositeSkin(), dir, {})) return 1;
  if (!WriteWindow(ProfileSkin(), dir, {})) return 1;
  return 0;
}
