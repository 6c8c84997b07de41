// The skinned control toolkit: placement, image buttons, window outlines, the skinned dialog
// and the small widgets.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "skin/base_dialog.h"
#include "skin/bitmap_slider.h"
#include "skin/color_static.h"
#include "skin/digits_validator.h"
#include "skin/mask_region.h"
#include "skin/message_box.h"
#include "skin/placement.h"
#include "skin/png_button.h"
#include "skin/skin_check.h"
#include "skin/skin_color_btn.h"
#include "support/qt_wait.h"

using namespace korvel::skin;

namespace {

// Builds small pictures and ini files in temporary directories, loads them through the toolkit's
// own parsers and caches, and compares the resulting geometry, widget state and pixels with
// expected values. Most pictures are one flat colour with at most a marker pixel, so a single
// pixel read shows which surface was painted and from which point. Each test slot creates whatever
// directory, cache and widgets it needs as locals, so no slot relies on what another left behind.
// Input is mostly sent as synthetic events or read through grabs; the slots that need a shown
// window show it themselves.
const QRgb kRed = qRgb(255, 0, 0), kBlue = qRgb(0, 0, 255), kGreen = qRgb(0, 255, 0);

// A picture of one colour with a marker pixel.
QImage Picture(QSize size, QRgb fill, QPoint marker = {-1, -1}, QRgb markerColour = kRed) {
  // RGB32 keeps every pixel opaque, so values read back compare equal to qRgb() constants. The
  // default marker of (-1, -1) means no marker is set.
  QImage img(size, QImage::Format_RGB32);
  img.fill(fill);
  if (marker.x() >= 0) img.setPixel(marker, markerColour);
  return img;
}

// The file name's extension selects the format. Tests that compare pixels use png or bmp, which
// are lossless; jpg is used where only sizes and file structure matter.
QString Save(const QTemporaryDir& dir, const QString& name, const QImage& img) {
  const QString path = dir.filePath(name);
  img.save(path);
  return path;
}

// The temporary stream is closed at the end of the statement, so the text is on disk when this
// returns. Opening truncates the file, which lets a test rewrite one ini several times.
void WriteText(const QString& path, const std::string& text) {
  std::ofstream(path.toStdString(), std::ios::binary) << text;
}

// QWidget::grab() renders the widget with its children even if it was never shown. Coordinates in
// the result are device pixels, so they match widget coordinates only at a device pixel ratio of
// 1.
QImage Grab(QWidget& w) {
  return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A state set whose five surfaces are five files of different colours.
struct Fixture {
  // Declared first so that it is destroyed last: surfaces decode their files lazily, and the
  // directory has to outlive the cache and the surfaces below.
  QTemporaryDir dir;
  SurfaceCache cache;
  StateSet set;
  Surface checkOff, checkOn;
  Fixture() {
    const QSize size(200, 100);
    // Each surface gets its own grey, from 10 for normal to 50 for other and 60 and 70 for the two
    // check pictures. The tests identify a look by that number alone.
    set.normal = cache.Get(Save(dir, "n.png", Picture(size, qRgb(10, 10, 10))));
    set.hover = cache.Get(Save(dir, "o.png", Picture(size, qRgb(20, 20, 20))));
    set.pressed = cache.Get(Save(dir, "d.png", Picture(size, qRgb(30, 30, 30))));
    set.disabled = cache.Get(Save(dir, "x.png", Picture(size, qRgb(40, 40, 40))));
    set.other = cache.Get(Save(dir, "other.png", Picture(size, qRgb(50, 50, 50))));
    checkOff = cache.Get(Save(dir, "c0.png", Picture(size, qRgb(60, 60, 60))));
    checkOn = cache.Get(Save(dir, "c1.png", Picture(size, qRgb(70, 70, 70))));
  }
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Q_OBJECT in a .cpp file is why the generated .moc is included at the end.
class SkinTest : public QObject {
  Q_OBJECT

 private slots:
  // The column names and types must match the QFETCH calls in parsesPlacementValues, which runs
  // once for each row.
  void parsesPlacementValues_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("plain") << "10,20,30,40" << QRect(10, 20, 30, 40);
    QTest::newRow("text after the fourth number")
        << "10,20,30,40 and more" << QRect(10, 20, 30, 40);
    QTest::newRow("the default") << "1,1,1,1,x" << QRect(1, 1, 1, 1);
    QTest::newRow("blanks before numbers") << " 5, 6,\t7, 8" << QRect(5, 6, 7, 8);
    // 99999999999 does not fit in 32 bits; the expected 32767 shows that large numbers are clamped
    // rather than wrapped. Negative positions pass through unchanged.
    QTest::newRow("negative and huge") << "-5,99999999999,3,4" << QRect(-5, 32767, 3, 4);
    // An incomplete text gives the whole default rectangle, not the three numbers that could be
    // read.
    QTest::newRow("three numbers") << "1,2,3" << QRect(1, 1, 1, 1);
    // Blanks are skipped before a number but not after one: the blank in "5 ," stops the parse,
    // and the default replaces all four values.
    QTest::newRow("blank before a comma") << "5 ,6,7,8" << QRect(1, 1, 1, 1);
    QTest::newRow("not a number") << "abc" << QRect(1, 1, 1, 1);
    QTest::newRow("empty") << "" << QRect(1, 1, 1, 1);
  }
  void parsesPlacementValues() {
    QFETCH(QString, text);
    QFETCH(QRect, rect);
    QCOMPARE(ParsePlacement(text.toStdString()).rect(), rect);
  }

  // A left and top of exactly 1,1 means the control is not used in this skin, so PlaceImage
  // disables it. A missing key falls under the same rule because its default is 1,1,1,1.
  void imagePlacementDisablesAtOneOne() {
    Fixture f;
    const QString ini = f.dir.filePath("Main.ini");
    WriteText(ini, "[BUTTONINFO]\nAT_ONE=1,1,40,20\nBESIDE=2,1,40,20\nOK=10,20,30,40 and more\n");
    const SkinFile skin(ini.toStdString());
    QWidget parent;
    CPngButton missing(&parent), one(&parent), beside(&parent), ok(&parent);
    PlaceImage(missing, skin, "ABSENT", f.set);
    QCOMPARE(missing.geometry(), QRect(1, 1, 1, 1));
    QVERIFY(!missing.isEnabled());
    // The size does not matter to the rule: this button gets its full 40 x 20 rectangle and is
    // still disabled.
    PlaceImage(one, skin, "AT_ONE", f.set);
    QCOMPARE(one.geometry(), QRect(1, 1, 40, 20));
    QVERIFY(!one.isEnabled());
    // Only the top is 1 here, so the button stays enabled; both coordinates must be 1.
    PlaceImage(beside, skin, "BESIDE", f.set);
    QVERIFY(beside.isEnabled());
    // The source point is the placement's own left and top. The shift by one pixel happens when
    // the button is painted, as buttonCopiesFromOneUpAndLeft shows.
    QCOMPARE(beside.sourcePoint(), QPoint(2, 1));
    PlaceImage(ok, skin, "ok", f.set);  // keys compare without regard to case
    QCOMPARE(ok.geometry(), QRect(10, 20, 30, 40));
    QVERIFY(ok.isEnabled());
  }

  // Move takes only the position from the skin and keeps the widget's size, while Place applies
  // the whole rectangle. Unlike PlaceImage, Place leaves a control at 1,1 enabled.
  void plainPlacementAndMove() {
    QTemporaryDir dir;
    const QString ini = dir.filePath("Main.ini");
    WriteText(ini, "[BUTTONINFO]\nLABEL=100,50,1,1\n");
    const SkinFile skin(ini.toStdString());
    QWidget parent;
    QLabel moved(&parent), placed(&parent), movedMissing(&parent);
    moved.setGeometry(0, 0, 30, 12);
    Move(moved, skin, "LABEL");
    QCOMPARE(moved.geometry(), QRect(100, 50, 30, 12));
    Place(placed, skin, "ABSENT");
    QCOMPARE(placed.geometry(), QRect(1, 1, 1, 1));
    QVERIFY(placed.isEnabled());
    movedMissing.setGeometry(7, 7, 30, 12);
    Move(movedMissing, skin, "ABSENT");
    // A missing key still moves the widget, to the default 1,1, but its 30 x 12 size survives.
    QCOMPARE(movedMissing.geometry(), QRect(1, 1, 30, 12));
  }

  // Source points count from 1, so a button with source (10, 20) starts copying at picture pixel
  // (9, 19). The marker sits exactly there and must appear at the button's (0, 0).
  void buttonCopiesFromOneUpAndLeft() {
    QTemporaryDir dir;
    SurfaceCache cache;
    const Surface s = cache.Get(Save(dir, "n.png", Picture({100, 100}, kBlue, {9, 19})));
    QWidget parent;
    CPngButton button(&parent);
    button.setGeometry(10, 20, 30, 40);
    // The same surface fills all five states, so the result does not depend on which look is
    // chosen.
    button.SetImages(10, 20, {s, s, s, s, s});
    const QImage img = Grab(button);
    QCOMPARE(img.pixel(0, 0), kRed);
    QCOMPARE(img.pixel(1, 1), kBlue);
  }

  // The first key gives the position and size on the window, the second, from another section, the
  // point in the picture. The two differ here, so mixing them up would show in either comparison.
  void twoKeyPlacementTakesItsSourceFromTheSecondKey() {
    Fixture f;
    const QString ini = f.dir.filePath("Main.ini");
    WriteText(ini, "[BUTTONINFO]\nLEFT=30,40,12,10\n[BUTTONINFO2]\nFRAME=15,3,12,10\n");
    const SkinFile skin(ini.toStdString());
    QWidget parent;
    CPngButton arrow(&parent);
    PlaceTwoKey(arrow, skin, "LEFT", kButtonInfo2, "FRAME", f.set);
    QCOMPARE(arrow.geometry(), QRect(30, 40, 12, 10));
    QCOMPARE(arrow.sourcePoint(), QPoint(15, 3));
  }

  // Walks one button through its states in sequence, each step building on the one before. The
  // expected greys are those assigned in Fixture.
  void buttonChoosesItsLook() {
    Fixture f;
    QWidget parent;
    CPngButton b(&parent);
    b.setGeometry(20, 20, 10, 10);
    b.SetImages(20, 20, f.set);
    QCOMPARE(Grab(b).pixel(5, 5), qRgb(10, 10, 10));

    // Disabled wins over check mode.
    b.SetCheckImages(f.checkOff, f.checkOn, true, true);
    QCOMPARE(Grab(b).pixel(5, 5), qRgb(70, 70, 70));
    b.setEnabled(false);
    QCOMPARE(b.CurrentLook(), CPngButton::Look::kDisabled);
    QCOMPARE(Grab(b).pixel(5, 5), qRgb(40, 40, 40));
    b.setEnabled(true);
    // Check mode is switched off so that the following steps see the state pictures again.
    b.SetCheckImages(f.checkOff, f.checkOn, false, false);

    // Hover wins over the other look.
    b.SetOther(true, true);
    QCOMPARE(Grab(b).pixel(5, 5), qRgb(50, 50, 50));
    // The three points are the local, window and global positions: (5, 5) in a button placed at
    // (20, 20) is (25, 25). Sending the event directly makes the test independent of the real
    // pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(25, 25), QPointF(25, 25));
    QApplication::sendEvent(&b, &enter);
    QVERIFY(b.hovered());
    QCOMPARE(Grab(b).pixel(5, 5), qRgb(20, 20, 20));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
    // Leaving restores the other look, grey 50, not the normal one: hover only covers it for a
    // while.
    QCOMPARE(Grab(b).pixel(5, 5), qRgb(50, 50, 50));

    // New pictures clear the hover.
    QApplication::sendEvent(&b, &enter);
    // The set is the same as before, yet the hover is dropped although no leave event arrives. The
    // test demands this of the call itself, not of a changed picture.
    b.SetStateImages(f.set);
    QVERIFY(!b.hovered());
  }

  void tooltipWaitsForThePointerToMove() {
    // A window that opens under a resting pointer gets an enter event only: no tooltip.
    QWidget parent;
    parent.resize(40, 40);
    CPngButton b(&parent);
    b.setGeometry(10, 10, 20, 20);
    b.SetTooltip("Esc", true);
    parent.show();
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QApplication::sendEvent(&b, &enter);
    QVERIFY(b.hovered());
    // Hover is set by the enter event alone, but the tooltip timer must not be started by it.
    QVERIFY(!b.tooltipPending());
    // The pointer moves over the button: the tooltip follows after its delay.
    QMouseEvent move(QEvent::MouseMove, QPointF(6, 6), QPointF(16, 16), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&b, &move);
    QVERIFY(b.tooltipPending());
    // The tooltip appears from the event loop after its delay, so the test polls instead of
    // checking at once. Hiding is polled in the same way below.
    QVERIFY(korvel::test::ProcessUntil([] { return QToolTip::isVisible(); }));
    QCOMPARE(QToolTip::text(), QString("Esc"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
    QVERIFY(korvel::test::ProcessUntil([] { return !QToolTip::isVisible(); }));
  }

  // Checks that border mode draws a hollow frame in place of the state pictures. The parent is
  // painted green so that whatever the button leaves untouched can be recognised.
  void borderModeIgnoresThePictures() {
    Fixture f;
    QWidget parent;
    parent.resize(100, 100);
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(kGreen));
    parent.setPalette(pal);
    CPngButton b(&parent);
    b.setGeometry(10, 10, 20, 20);
    b.SetImages(10, 10, f.set);
    b.SetBorderMode(QColor(kRed), 150, true);
    // The level passed was 150; it is limited to 100.
    QCOMPARE(b.borderLevel(), 100);
    // The parent is grabbed, not the button, because the hollow middle has to show what lies
    // behind it.
    const QImage img = Grab(parent);
    // The button starts at (10, 10), so this is its local (1, 1). The frame begins one pixel in
    // from the edge and covers local columns 1 and 2, which is why (10, 10) below stays green.
    QCOMPARE(img.pixel(11, 11), kRed);    // the frame
    QCOMPARE(img.pixel(12, 20), kRed);    // two pixels wide
    QCOMPARE(img.pixel(20, 20), kGreen);  // hollow: what is behind shows
    QCOMPARE(img.pixel(10, 10), kGreen);
  }

  // The frame written without a painter is the frame PaintFrame paints, at every size down to
  // the smallest (where the sides meet), in the three 32-bit formats; where only a painter
  // can draw it, nothing is written.
  void frameWrittenStraightIntoAPictureIsThePaintedFrame() {
    const QRgb ground = qRgb(1, 2, 3);
    QWidget parent;
    CPngButton b(&parent);
    b.SetBorderMode(QColor(12, 200, 99), 50, true);
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
      for (const QSize size : {QSize(3, 9), QSize(4, 4), QSize(5, 5), QSize(6, 7), QSize(7, 6),
                               QSize(40, 40), QSize(118, 40)}) {
        // The largest size, 118 x 40, drawn at (5, 6) ends at (123, 46) and so still fits the 130
        // x 50 pictures. FillFrame refuses a frame that reaches out.
        b.resize(size);
        QImage painted(130, 50, format), written(130, 50, format);
        painted.fill(ground);
        written.fill(ground);
        {
          // The inner scope ends the painter before the picture is compared. The offset (5, 6)
          // also proves that both ways honour a position other than the origin.
          QPainter p(&painted);
          p.translate(5, 6);
          b.PaintFrame(p);
        }
        QVERIFY(b.FillFrame(written, QPoint(5, 6)));
        // The whole pictures are compared, so a stray pixel written outside the frame fails as
        // well as a wrong one inside it.
        QVERIFY2(written == painted, qPrintable(QStringLiteral("%1x%2 in format %3")
                                                    .arg(size.width())
                                                    .arg(size.height())
                                                    .arg(int(format))));
      }
    }
    // True only if FillFrame returns false and leaves each pixel as it was. The copy in before
    // shares its data with image until a write detaches them, so it keeps the original contents.
    const auto refused = [&](QImage image, const QPoint& at) {
      image.fill(ground);
      const QImage before = image;
      return !b.FillFrame(image, at) && image == before;
    };
    b.resize(20, 20);
    QVERIFY(refused(QImage(50, 50, QImage::Format_RGB16), {0, 0}));
    // A 20 pixel wide frame starting at x = 40 would end at 60 in a picture 50 wide.
    QVERIFY(refused(QImage(50, 50, QImage::Format_RGB32), {40, 0}));  // reaches out
    QImage scaled(100, 100, QImage::Format_RGB32);
    // With a ratio of 2, logical and device pixels differ, and only a painter applies that
    // scaling.
    scaled.setDevicePixelRatio(2);
    QVERIFY(refused(scaled, {0, 0}));
    // A half-transparent colour has to be blended with the ground, which a plain write of pixels
    // cannot do.
    b.SetBorderMode(QColor(12, 200, 99, 128), 50, true);
    QVERIFY(refused(QImage(50, 50, QImage::Format_RGB32), {0, 0}));
    // The colour is opaque again, so the refusal here comes from border mode being switched off.
    b.SetBorderMode(QColor(12, 200, 99), 50, false);
    QVERIFY(refused(QImage(50, 50, QImage::Format_RGB32), {0, 0}));
  }

  // The second press of a fast pair arrives as a double-click event, not as a press. The button
  // must treat it as a press, or the second release would give no click and quick clicking would
  // lose every other one.
  void doubleClickGivesTwoClicks() {
    QWidget parent;
    CPngButton b(&parent);
    b.setGeometry(0, 0, 20, 20);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy clicks(&b, &QAbstractButton::clicked);
    // The system's sequence for a double-click: press, release, double-click, release.
    const QPoint at(10, 10);
    QTest::mousePress(&b, Qt::LeftButton, {}, at);
    QTest::mouseRelease(&b, Qt::LeftButton, {}, at);
    // Built by hand to stand in for the second press, so that the button sees exactly the four
    // events listed above.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), b.mapToGlobal(QPointF(at)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&b, &dbl);
    QTest::mouseRelease(&b, Qt::LeftButton, {}, at);
    QCOMPARE(clicks.count(), 2);
  }

  // The callback receives the button and whether the normal picture was painted. Comparing the
  // whole list also checks that each grab calls it exactly once.
  void paintCallbackSaysWhetherTheNormalLookWasUsed() {
    Fixture f;
    QWidget parent;
    CPngButton b(&parent);
    b.setGeometry(0, 0, 10, 10);
    b.SetImages(1, 1, f.set);
    QList<bool> calls;
    b.SetPaintCallback([&](CPngButton* self, bool normal) {
      QCOMPARE(self, &b);
      calls.append(normal);
    });
    Grab(b);
    // Switching to the other look makes the flag false for the next paint.
    b.SetOther(true, false);
    Grab(b);
    QCOMPARE(calls, (QList<bool>{true, false}));
  }

  void captionIsDrawnInTheColourOfTheState() {
    Fixture f;
    QWidget parent;
    CPngButton b(&parent);
    b.setGeometry(0, 0, 80, 30);
    b.SetImages(1, 1, f.set);
    // Wide letters at 14 points have strokes thick enough to leave some pixels in the pure text
    // colour, which the search below needs because smoothed edges are blends.
    b.setText("MMMM");
    TextStyle style;
    style.draw = true;
    style.pointSize = 14;
    style.normal = QColor(kRed);
    style.other = QColor(kGreen);
    b.SetTextStyle(style);
    // Looks for an exact match anywhere in the button, so the test does not depend on where the
    // font places its glyphs.
    auto has = [&](QRgb colour) {
      const QImage img = Grab(b);
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
          if (img.pixel(x, y) == colour) return true;
      return false;
    };
    QVERIFY(has(kRed));
    b.SetOther(true, true);
    QVERIFY(has(kGreen));
    // The old colour must be gone completely; the caption is not drawn twice.
    QVERIFY(!has(kRed));
  }

  void rotatedCaptionIsCentred() {
    // 26.8 degrees, text 100 x 15 in a 150 x 76 rectangle at (0, 0), bottom exclusive 76.
    const QPoint o = RotatedTextOrigin(0, 76, 150, 76, 268, 100, 15);
    // cos = 0.8926, sin = 0.4509: left = (150 - 89.26)/2 - floor(3.38) = 30.37 - 3 -> 27;
    // bottom = 76 - (76 - 45.09)/2 + floor(6.69) = 76 - 15.45 + 6 -> 66.
    QCOMPARE(o, QPoint(27, 66));
    // Text wider than the rectangle keeps the left edge.
    QCOMPARE(RotatedTextOrigin(5, 50, 40, 50, 0, 100, 10).x(), 5);
  }

  // A mask pixel of the key colour, white by default, lies outside the window; other pixels are
  // inside. A wholly white mask therefore gives an empty region.
  void maskRegions() {
    QImage white(40, 30, QImage::Format_RGB32);
    white.fill(Qt::white);
    QVERIFY(RegionFromMask(white).isEmpty());

    QImage black(40, 30, QImage::Format_RGB32);
    black.fill(Qt::black);
    QCOMPARE(RegionFromMask(black), QRegion(0, 0, 40, 30));

    // Almost white is inside with tolerance 0, outside with tolerance 1.
    QImage almost = white;
    // The pixel differs from white by one step in red only, the smallest difference the region
    // must notice at tolerance 0.
    almost.setPixel(3, 4, qRgb(254, 255, 255));
    QCOMPARE(RegionFromMask(almost).boundingRect(), QRect(3, 4, 1, 1));
    // The key is 254 in each channel, so both white and the odd pixel are within one step of it.
    // With nothing inside, the region is empty.
    QVERIFY(RegionFromMask(almost, qRgb(254, 254, 254), 1).isEmpty());
  }

  void maskWithManyRunsKeepsItsWholeOutline() {
    // Every other pixel inside: 100 rows x 60 runs = 6000 runs, three batches.
    QImage mask(120, 100, QImage::Format_RGB32);
    mask.fill(Qt::white);
    // Odd rows start at column 1, so the pixels form a checkerboard. No two inside pixels touch in
    // a row, and each is a run of its own: the most runs a mask of this size can have.
    for (int y = 0; y < mask.height(); ++y)
      for (int x = (y % 2); x < mask.width(); x += 2)
        mask.setPixel(x, y, qRgb(0, 0, 0));
    const QRegion region = RegionFromMask(mask);
    // Checks all 12000 pixels, so a run lost or doubled at the border between two batches would
    // show.
    for (int y = 0; y < mask.height(); ++y)
      for (int x = 0; x < mask.width(); ++x)
        QCOMPARE(region.contains(QPoint(x, y)), mask.pixel(x, y) != qRgb(255, 255, 255));
    // A small batch gives the same outline, and so does the mask in other pixel formats
    // (the shipped masks are one bit a pixel).
    QCOMPARE(RegionFromMask(mask, qRgb(255, 255, 255), 0, 7), region);
    // The mask holds pure black and white only, and threshold conversion adds no dither pattern,
    // so the same pixels survive in each format.
    for (QImage::Format f : {QImage::Format_Mono, QImage::Format_MonoLSB, QImage::Format_Indexed8,
                             QImage::Format_RGB888})
      QCOMPARE(RegionFromMask(mask.convertToFormat(f, Qt::ThresholdDither)), region);
  }

  // Three skins in turn: an explicit mask, no mask, and a mask that would hide everything. The ini
  // is rewritten before each new dialog is built.
  void dialogTakesItsSkin() {
    QTemporaryDir dir;
    Save(dir, "bg.png", Picture({60, 40}, kBlue));
    QImage mask = Picture({60, 40}, qRgb(255, 255, 255));
    // Blackens columns 5 to 54 and rows 10 to 29, which is the region (5, 10, 50, 20) expected
    // below.
    for (int y = 10; y < 30; ++y)
      for (int x = 5; x < 55; ++x)
        mask.setPixel(x, y, qRgb(0, 0, 0));
    Save(dir, "mask.bmp", mask);
    const QString ini = dir.filePath("Dlg.ini");
    WriteText(ini, "[SCREEN]\nMain=bg.png\nMask=mask.bmp\n");
    SurfaceCache cache;
    CBaseDialog dlg(nullptr, ini.toStdString(), cache);
    QVERIFY2(dlg.ApplySkin(), qPrintable(dlg.skinError()));
    // The window takes its size from the background picture; no size is set elsewhere.
    QCOMPARE(dlg.size(), QSize(60, 40));
    QCOMPARE(dlg.outline(), QRegion(5, 10, 50, 20));
    QCOMPARE(dlg.mask(), QRegion(5, 10, 50, 20));
    // The background is painted inside the outline.
    QCOMPARE(dlg.grab().toImage().pixel(20, 20), kBlue);

    // "Mask" defaults to "Main" (no white: the whole rectangle).
    WriteText(ini, "[SCREEN]\nMain=bg.png\n");
    CBaseDialog plain(nullptr, ini.toStdString(), cache);
    QVERIFY(plain.ApplySkin());
    QCOMPARE(plain.mask(), QRegion(0, 0, 60, 40));
    // An all-white mask would leave nothing: the window keeps its rectangle.
    Save(dir, "white.bmp", Picture({60, 40}, qRgb(255, 255, 255)));
    WriteText(ini, "[SCREEN]\nMain=bg.png\nMask=white.bmp\n");
    CBaseDialog vanished(nullptr, ini.toStdString(), cache);
    QVERIFY(vanished.ApplySkin());
    // The computed outline stays empty, but it is not applied: an empty QWidget mask means no
    // mask, so the whole rectangle stays visible.
    QVERIFY(vanished.outline().isEmpty());
    QVERIFY(vanished.mask().isEmpty());
  }

  // Each failure has to be reported by a false result, and skinError() names the file at fault
  // wherever one is named in the skin. The dialogs share one cache so that decoding can be counted
  // at the end.
  void dialogWithoutItsPicturesFails() {
    QTemporaryDir dir;
    const QString ini = dir.filePath("Dlg.ini");
    SurfaceCache cache;
    WriteText(ini, "[SCREEN]\nMain=missing.jpg\n");
    CBaseDialog missing(nullptr, ini.toStdString(), cache);
    QVERIFY(!missing.ApplySkin());
    QVERIFY(missing.skinError().contains("missing.jpg"));
    // Without a Main entry there is no background to fall back on, so the skin fails.
    WriteText(ini, "[SCREEN]\n");
    CBaseDialog empty(nullptr, ini.toStdString(), cache);
    QVERIFY(!empty.ApplySkin());
    // The background exists here; a missing mask alone is enough to refuse the skin, rather than
    // falling back to the background's outline.
    Save(dir, "bg.png", Picture({10, 10}, kBlue));
    WriteText(ini, "[SCREEN]\nMain=bg.png\nMask=nomask.bmp\n");
    CBaseDialog noMask(nullptr, ini.toStdString(), cache);
    QVERIFY(!noMask.ApplySkin());
    QVERIFY(noMask.skinError().contains("nomask.bmp"));
    // The check at start says the same without decoding anything.
    QVERIFY(!noMask.CheckSkin());
    QVERIFY(noMask.skinError().contains("nomask.bmp"));
    // The file exists but holds no picture, so testing for existence would not be enough.
    WriteText(dir.filePath("bad.jpg"), "not a picture");
    WriteText(ini, "[SCREEN]\nMain=bad.jpg\n");
    CBaseDialog bad(nullptr, ini.toStdString(), cache);
    QVERIFY(!bad.CheckSkin());
    QVERIFY(bad.skinError().contains("bad.jpg"));
    WriteText(ini, "[SCREEN]\nMain=bg.png\n");
    CBaseDialog good(nullptr, ini.toStdString(), cache);
    QVERIFY(good.CheckSkin());
    // Counts over all the dialogs above: neither the failed ApplySkin calls nor CheckSkin, even on
    // the good skin, decoded a picture.
    QCOMPARE(cache.DecodedCount(), 0);
  }

  // The start-up check refuses every skin that could not dress its window whole, with the
  // file and the cause in one line; a whole skin passes.
  void aSkinThatCannotDressItsWindowIsRefused() {
    // Permission bits do not stop root from reading, so the row that relies on them has to be
    // skipped in that case.
    const bool root = ::geteuid() == 0;
    const std::string ini =
        "[SCREEN]\nMain=bg.jpg\nMask=mask.bmp\n[BUTTONINFO]\n"
        "CONTROL_OK=10,10,20,10\nCONTROL_CANCEL=30,10,20,10\n";
    // The first list holds the controls the skin file must place, the second the state pictures
    // that must go with the background.
    const SkinRequirements needs{{"CONTROL_OK", "CONTROL_CANCEL"}, {"state.jpg"}};
    // A negative keep removes that many bytes from the end, so -2 drops the last two; otherwise
    // keep is the new length. QVERIFY inside the lambda leaves only the lambda.
    auto cut = [](const QString& path, qint64 keep) {
      QFile f(path);
      QVERIFY(f.open(QIODevice::ReadWrite));
      QVERIFY(f.resize(keep < 0 ? f.size() + keep : keep));
    };
    // One way of damaging a skin and the message expected for it. A null file marks the row that
    // must pass without a message.
    struct Case {
      const char* what;
      std::function<void(QTemporaryDir&)> damage;
      const char* file;   // named in the message
      const char* cause;  // and this
      // Set for rows that depend on the system refusing a read, which does not happen for root.
      bool asUser = false;
    };
    const Case cases[] = {
        {"a whole skin", [](QTemporaryDir&) {}, nullptr, nullptr},
        {"no skin file", [](QTemporaryDir& d) { QFile::remove(d.filePath("Dlg.ini")); }, "Dlg.ini",
         "no such file"},
        {"an unreadable skin file",
         [](QTemporaryDir& d) {
           QFile::setPermissions(d.filePath("Dlg.ini"), QFileDevice::WriteOwner);
         },
         "Dlg.ini", "permission denied", true},
        {"a FIFO for the skin file",
         [](QTemporaryDir& d) {
           QFile::remove(d.filePath("Dlg.ini"));
           // Opening a FIFO for reading normally waits for a writer, so the check has to recognise
           // the file type instead of simply reading it.
           QCOMPARE(::mkfifo(d.filePath("Dlg.ini").toLocal8Bit().constData(), 0600), 0);
         },
         "Dlg.ini", "FIFO"},
        {"no background named",
         [](QTemporaryDir& d) { WriteText(d.filePath("Dlg.ini"), "[SCREEN]\nMask=mask.bmp\n"); },
         "Dlg.ini", "names no background"},
        {"a mask cut short", [&](QTemporaryDir& d) { cut(d.filePath("mask.bmp"), -300); },
         "mask.bmp", "cut short"},
        {"a background without its end", [&](QTemporaryDir& d) { cut(d.filePath("bg.jpg"), -2); },
         "bg.jpg", "cut short"},
        {"a 10 x 10 background",
         [](QTemporaryDir& d) {
           // CONTROL_OK is 20 x 10 at (10, 10), so it needs picture area beyond a 10 x 10
           // background.
           Save(d, "bg.jpg", Picture({10, 10}, kBlue));
         },
         "bg.jpg", "outside its 10 x 10 picture"},
        {"a background larger than a window can be",
         [](QTemporaryDir& d) {
           Save(d, "bg.jpg", Picture({5000, 40}, kBlue));
         },
         "bg.jpg", "larger than a window can be"},
        {"a state picture far larger than its window",
         [](QTemporaryDir& d) {
           // The state picture must match the 60 x 40 background, since buttons use one source
           // point for all their states.
           Save(d, "state.jpg", Picture({1200, 800}, kBlue));
         },
         "state.jpg", "same size"},
        {"a double-size twin of the wrong size",
         [](QTemporaryDir& d) {
           // The twin of a 60 x 40 picture has to be 120 x 80; this one has the single size.
           Save(d, "state@2x.jpg", Picture({60, 40}, kBlue));
         },
         "state@2x.jpg", "not twice"},
        {"controls missing from a skin file cut short",
         [&](QTemporaryDir& d) {
           // Keeps everything before the first control, so the section header remains but both
           // entries are gone. The message must list both names, not just the first.
           WriteText(d.filePath("Dlg.ini"), ini.substr(0, ini.find("CONTROL_OK")));
         },
         "Dlg.ini", "does not place CONTROL_OK, CONTROL_CANCEL"},
    };
    for (const Case& c : cases) {
      if (c.asUser && root) {
        // The row is passed over with a message rather than QSKIP, which would end the whole test
        // and drop the rows after it.
        qInfo("SKIP row \"%s\": root reads any file; runs as another user", c.what);
        continue;
      }
      // Each row gets its own directory holding a complete skin, and only then is it damaged, so a
      // reported problem can come only from that row's change.
      QTemporaryDir dir;
      Save(dir, "bg.jpg", Picture({60, 40}, kBlue));
      Save(dir, "state.jpg", Picture({60, 40}, kGreen));
      Save(dir, "state@2x.jpg", Picture({120, 80}, kGreen));
      Save(dir, "mask.bmp", Picture({60, 40}, qRgb(0, 0, 0)));
      WriteText(dir.filePath("Dlg.ini"), ini);
      c.damage(dir);
      const QString problem = CheckSkin(dir.filePath("Dlg.ini").toStdString(), needs);
      if (c.file == nullptr) {
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
      } else {
        // The message must contain the full path, not just the file name, together with the cause.
        QVERIFY2(problem.contains(dir.filePath(c.file)) && problem.contains(c.cause),
                 qPrintable(QStringLiteral("%1: %2").arg(c.what, problem)));
      }
    }
  }

  // The dialog has no title bar to drag in this test's terms: a press on its background starts the
  // move, while a press on a child control belongs to that control.
  void draggingTheBackgroundMovesTheWindowButNotAControl() {
    QTemporaryDir dir;
    Save(dir, "bg.png", Picture({100, 80}, kBlue));
    const QString ini = dir.filePath("Dlg.ini");
    WriteText(ini, "[SCREEN]\nMain=bg.png\n");
    SurfaceCache cache;
    CBaseDialog dlg(nullptr, ini.toStdString(), cache);
    QVERIFY(dlg.ApplySkin());
    CPngButton button(&dlg);
    button.setGeometry(60, 40, 30, 30);
    dlg.move(100, 100);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Read after the window is exposed, because the window system may place it somewhere other
    // than (100, 100).
    const QPoint start = dlg.pos();

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(&button, QPoint(25, 25));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(25, 25));
    QCOMPARE(dlg.pos(), start);

    QTest::mousePress(&dlg, Qt::LeftButton, {}, QPoint(10, 10));
    // Built by hand so that the event carries the held left button. The pointer goes from (10, 10)
    // to (30, 25), which gives the expected shift of (20, 15).
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 25), dlg.mapToGlobal(QPointF(30, 25)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &move);
    // By now the window has moved, so this local point lies further along on the screen. The final
    // position must still show the one shift only.
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, QPoint(30, 25));
    QCOMPARE(dlg.pos(), start + QPoint(20, 15));
  }

  void surfacesAreSharedAndDecodedWhenFirstNeeded() {
    QTemporaryDir dir;
    const QString path = Save(dir, "n.png", Picture({10, 10}, kBlue));
    SurfaceCache cache;
    const Surface a = cache.Get(path);
    // A different spelling of the same path has to find the same entry, so the cache cannot key on
    // the raw text.
    const Surface b = cache.Get(dir.filePath("./n.png"));
    QCOMPARE(a.get(), b.get());
    QCOMPARE(cache.DecodedCount(), 0);
    // Asking for the image is what triggers decoding; Get() alone left the count at 0.
    QCOMPARE(a->image().pixel(0, 0), kBlue);
    QCOMPARE(cache.DecodedCount(), 1);
    // A missing file is a blank surface; a button cut from it paints black.
    const Surface missing = cache.Get(dir.filePath("none.jpg"));
    QWidget parent;
    CPngButton button(&parent);
    button.setGeometry(0, 0, 5, 5);
    button.SetImages(1, 1, {missing, missing, missing, missing, missing});
    QCOMPARE(Grab(button).pixel(2, 2), qRgb(0, 0, 0));
    QVERIFY(missing->blank());
  }

  // Follows the memory one surface holds as buttons draw from it. Buttons hold cut-out blocks
  // instead of the decoded picture, and the counts below depend on the order of the grabs.
  void aStatePictureKeepsOnlyTheBlocksDrawn() {
    QTemporaryDir dir;
    QImage picture = Picture({200, 100}, kBlue, {20, 30});
    // Placed so that the later button finds it: source (110, 51) starts at pixel (109, 50), and
    // ten further in both directions is (119, 60).
    picture.setPixel(119, 60, kGreen);
    SurfaceCache cache;
    const Surface s = cache.Get(Save(dir, "o.png", picture));
    QWidget parent;
    CPngButton a(&parent), same(&parent), inside(&parent), later(&parent);
    a.setGeometry(0, 0, 10, 10);
    a.SetImages(21, 31, {s, s, s, s, s});
    same.setGeometry(50, 0, 10, 10);
    same.SetImages(21, 31, {s, s, s, s, s});
    inside.setGeometry(0, 50, 4, 4);
    // Source (23, 33) starts at pixel (22, 32), and 4 x 4 from there lies within the block from
    // (20, 30) to (29, 39) that the first button cut.
    inside.SetImages(23, 33, {s, s, s, s, s});
    QCOMPARE(Grab(a).pixel(0, 0), kRed);
    QCOMPARE(Grab(same).pixel(0, 0), kRed);
    QCOMPARE(Grab(inside).pixel(0, 0), kBlue);
    // One block for the three buttons; the decoded picture goes a moment after its last use.
    QCOMPARE(s->blockCount(), 1);
    // One 10 x 10 block at four bytes a pixel is 400 bytes. The check polls because the decoded
    // picture is released a little later, not during the paint.
    QTRY_COMPARE(s->heldBytes(), qsizetype(10 * 10 * 4));
    // A block not held yet is cut from the picture decoded again.
    later.setGeometry(0, 0, 30, 20);
    later.SetImages(110, 51, {s, s, s, s, s});
    QCOMPARE(Grab(later).pixel(10, 10), kGreen);
    QCOMPARE(s->blockCount(), 2);
    QTRY_COMPARE(s->heldBytes(), qsizetype((10 * 10 + 30 * 20) * 4));
    // Many blocks at once are cut from one decode of the whole picture, let go after them.
    std::vector<std::unique_ptr<CPngButton>> row;
    for (int i = 0; i < 6; ++i) {
      row.push_back(std::make_unique<CPngButton>(&parent));
      row.back()->setGeometry(0, 0, 5, 5);
      // The sources lie ten pixels apart and the buttons are five wide, so no block contains
      // another and each of the six adds one.
      row.back()->SetImages(100 + 10 * i, 1, {s, s, s, s, s});
      QCOMPARE(Grab(*row.back()).pixel(0, 0), kBlue);
    }
    // A block inside one held shares it.
    row.back()->SetImages(117, 58, {s, s, s, s, s});
    QCOMPARE(Grab(*row.back()).pixel(3, 3), kGreen);
    QCOMPARE(s->blockCount(), 8);
    QTRY_COMPARE(s->heldBytes(), qsizetype((10 * 10 + 30 * 20 + 6 * 5 * 5) * 4));
    // A window's background keeps its picture whole (an opaque one in three bytes a pixel);
    // the buttons cut from it draw from it, with the same pixels.
    QVERIFY(!s->image().isNull());
    QCOMPARE(s->blockCount(), 0);
    QCOMPARE(Grab(a).pixel(0, 0), kRed);
    // 200 x 100 pixels at three bytes make 60000 bytes, where four bytes a pixel would need 80000.
    QCOMPARE(s->heldBytes(), qsizetype(200 * 100 * 3));
  }

  void aScaledScreenReadsTheDoubleSizePictures() {
    QTemporaryDir dir;
    const QString path = Save(dir, "n.png", Picture({20, 10}, kBlue, {4, 6}));
    // The twin's marker is green and the single picture's is red, so the colour drawn tells which
    // file was read.
    Save(dir, "n@2x.png", Picture({40, 20}, kBlue, {8, 12}, kGreen));
    Save(dir, "bar.bmp", Picture({6, 4}, kBlue));
    Save(dir, "bar@2x.bmp", Picture({12, 8}, kBlue));
    SurfaceCache flat;
    // At a ratio of 1 the twins on disk must be ignored.
    flat.SetDevicePixelRatio(1);
    QCOMPARE(flat.Get(path)->path(), path);
    QCOMPARE(flat.Get(path)->scale(), 1);
    PictureCache flatPictures(dir.path());
    flatPictures.SetDevicePixelRatio(1);
    QCOMPARE(flatPictures.Get("bar.bmp").devicePixelRatio(), 1.0);

    SurfaceCache scaled;
    scaled.SetDevicePixelRatio(2);
    const Surface s = scaled.Get(path);
    QCOMPARE(s->path(), dir.filePath("n@2x.png"));
    QCOMPARE(s->scale(), 2);
    // Sizes and blocks stay in logical pixels; a button copies the twin's pixels.
    QCOMPARE(s->rect(), QRect(0, 0, 20, 10));
    // An 8 x 8 device picture at ratio 2 covers 4 x 4 logical pixels, the size of the area drawn
    // below.
    QImage device(QSize(8, 8), QImage::Format_RGB32);
    device.setDevicePixelRatio(2);
    device.fill(Qt::black);
    QPainter p(&device);
    // The logical source (3, 5) is (6, 10) in the twin, so the marker at (8, 12) lands on device
    // pixel (2, 2). Its neighbour is blue, which an enlarged single-size picture would not give.
    // This source rectangle counts from 0.
    s->Draw(p, QPoint(0, 0), QRect(3, 5, 4, 4));
    p.end();
    QCOMPARE(device.pixel(2, 2), kGreen);
    QCOMPARE(device.pixel(3, 3), kBlue);
    PictureCache pictures(dir.path());
    pictures.SetDevicePixelRatio(2);
    QCOMPARE(pictures.Get("bar.bmp").devicePixelRatio(), 2.0);
    // 12 x 8 device pixels at ratio 2 keep the logical size of the single picture, so layouts need
    // not change.
    QCOMPARE(pictures.Get("bar.bmp").deviceIndependentSize(), QSizeF(6, 4));
    // A picture without a twin is read at its own size.
    const QString alone = Save(dir, "alone.png", Picture({5, 5}, kBlue));
    // Even in a cache set to ratio 2, the scale follows the file found rather than the screen.
    QCOMPARE(scaled.Get(alone)->scale(), 1);
  }

  void colourLabelDrawsWithoutBackground() {
    QWidget parent;
    parent.resize(120, 40);
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(kBlue));
    parent.setPalette(pal);
    ColorStatic label(&parent);
    label.setGeometry(0, 0, 120, 40);
    label.setText("MMMMMM");
    // At this height the strokes are thick enough to contain pure red pixels, not only blended
    // edges.
    label.SetFontHeight(30);
    label.SetTextColor(QColor(255, 0, 0));
    const QImage img = Grab(parent);
    bool red = false;
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x) {
        const QRgb px = img.pixel(x, y);
        // Red over blue can never produce green, whereas a grey or white background painted by the
        // label would.
        QCOMPARE(qGreen(px), 0);  // only red text blended over the blue skin
        red = red || px == kRed;
      }
    }
    QVERIFY(red);
  }

  void colourButtonDrawsSwatchAndArrow() {
    QWidget parent;
    CSkinColorBtn button(&parent);
    button.setGeometry(0, 0, 60, 24);
    button.SetColor(QColor(kGreen));
    const QImage img = Grab(button);
    QCOMPARE(img.pixel(10, 12), kGreen);                     // swatch
    QCOMPARE(img.pixel(40, 3), qRgb(148, 146, 139));         // arrow panel
    // The arrow is located from the button's right edge and middle: x = 60 + 1 - 8 = 53 and y = 12
    // - 1 = 11.
    QCOMPARE(img.pixel(60 + 1 - 8, 12 - 1), qRgb(0, 0, 0));  // arrow
    // An invalid colour means none was chosen, and the swatch then shows the automatic colour.
    button.SetColor(QColor());
    button.SetAutomaticColor(QColor(kRed));
    QCOMPARE(Grab(button).pixel(10, 12), kRed);
  }

  void colourButtonPaletteHasTenColumnsAndOther() {
    QWidget parent;
    CSkinColorBtn button(&parent);
    button.setGeometry(0, 0, 60, 24);
    parent.show();
    QSignalSpy picked(&button, &CSkinColorBtn::colorPicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    QFrame* popup = button.popup();
    QVERIFY(popup);
    // Forty colours make four rows of the ten columns.
    QCOMPARE(CSkinColorBtn::Palette().size(), 40);
    auto* other = popup->findChild<QAbstractButton*>("other");
    QVERIFY(other);
    QCOMPARE(other->text(), QString("other"));
    // The number in a swatch's object name is its index in Palette(), which the comparison after
    // the click relies on.
    auto* swatch = popup->findChild<QAbstractButton*>("swatch12");
    QVERIFY(swatch);
    swatch->click();
    QCOMPARE(picked.count(), 1);
    QCOMPARE(button.GetColor(), CSkinColorBtn::Palette()[12]);

    // The automatic colour is offered too, under the program's caption.
    button.SetAutomaticColor(QColor(10, 20, 30));
    button.SetAutomaticText("Auto");
    button.ShowPopup();
    auto* automatic = button.popup()->findChild<QAbstractButton*>("automatic");
    QVERIFY(automatic);
    QCOMPARE(automatic->text(), QString("Auto"));
    automatic->click();
    QCOMPARE(picked.count(), 2);
    // Choosing the automatic entry reports the real colour, so a receiver need not know about the
    // automatic setting.
    QCOMPARE(picked.last().at(0).value<QColor>(), QColor(10, 20, 30));
  }

  // Limits the count of digits, not the value: 999 passes although it is above 255, and 1000 fails
  // for its fourth digit. An empty field is acceptable, so the user can clear it before typing.
  void numberFieldsTakeOnlyFewDigits() {
    const DigitsValidator three(3, nullptr);
    const std::pair<QString, QValidator::State> cases[] = {
        {"", QValidator::Acceptable},
        {"0", QValidator::Acceptable},
        {"255", QValidator::Acceptable},
        {"999", QValidator::Acceptable},
        {"1000", QValidator::Invalid},
        {"12a", QValidator::Invalid},
        {"-1", QValidator::Invalid},
        {" 1", QValidator::Invalid},
        {QString(QChar(0x0661)), QValidator::Invalid},  // a digit, but not an ASCII one
        {QString(QChar(0xFF11)), QValidator::Invalid},
    };
    for (const auto& [text, state] : cases) {
      // validate() takes its text and cursor position by non-const reference, so each row works on
      // a copy.
      QString input = text;
      int at = 0;
      QCOMPARE(three.validate(input, at), state);
    }
  }

  void sliderNotifiesItsParent() {
    QWidget parent;
    // The first argument is the control's number; it comes back as the first value of each
    // positionChanged signal, so one receiver can tell several sliders apart.
    CBitmapSlider slider(1178, &parent);
    slider.setGeometry(0, 0, 116, 20);
    slider.SetRange(0, 4);
    // With margins of 8 in a width of 116 the track runs from x = 8 to 108, so each of the four
    // steps is 25 pixels and a press at 108 gives position 4.
    slider.SetMargins(8, 8);
    parent.show();
    QSignalSpy moved(&slider, &CBitmapSlider::positionChanged);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(108, 10));
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.last(), (QList<QVariant>{1178, 4}));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(108, 10));
    QCOMPARE(moved.count(), 2);  // the release tells its position too
    slider.setFocus();
    QTest::keyClick(&slider, Qt::Key_Left);
    QCOMPARE(moved.last(), (QList<QVariant>{1178, 3}));
    QTest::keyClick(&slider, Qt::Key_Home);
    QCOMPARE(slider.GetPos(), 0);
    const int before = int(moved.count());
    // A key that leaves the position unchanged sends no signal, unlike the mouse release above.
    QTest::keyClick(&slider, Qt::Key_Left);  // already at the end: nothing changes
    QCOMPARE(moved.count(), before);
    // Only user input is reported, so a program can set the slider from its handler without
    // starting a loop.
    slider.SetPos(2);  // set by the program: no notice
    QCOMPARE(moved.count(), before);
  }

  // Every box has the skin's look and keeps its caller's texts, buttons and default.
  void messageBoxesHaveTheSkinsLook() {
    QMessageBox* seen = nullptr;
    QString title;
    bool iconless = true, resizable = true, dark = false;
    QString defaultButton;
    // RunMessageBox blocks in its own event loop, so the inspection is queued beforehand and runs
    // once that loop is going. Results are kept in locals and checked after the box has closed.
    QTimer::singleShot(0, [&] {
      seen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (seen == nullptr) return;
      title = seen->windowTitle();
      for (QAbstractButton* b : seen->buttons())
        iconless = iconless && b->icon().isNull();
      resizable = (seen->windowFlags() & Qt::WindowMaximizeButtonHint) != 0;
      dark = Grab(*seen).pixelColor(3, 3).lightness() < 60;
      defaultButton = seen->defaultButton() ? seen->defaultButton()->text() : QString();
      // Yes is clicked although No is the default, so the answer checked below must come from the
      // click and not from the default.
      seen->button(QMessageBox::Yes)->click();
    });
    const QMessageBox::StandardButton answer =
        RunMessageBox(nullptr, QMessageBox::Question, "Reset?", QMessageBox::Yes | QMessageBox::No,
                      QMessageBox::No);
    QVERIFY(seen != nullptr);
    QCOMPARE(title, QString("Korvel"));
    QVERIFY(iconless);
    QVERIFY(!resizable);
    QVERIFY(dark);
    // Tests for part of the text, as a button's caption may include a mnemonic mark.
    QVERIFY(defaultButton.contains("No"));
    QCOMPARE(answer, QMessageBox::Yes);

    // A box of the caller's own buttons: styled, its default and escape kept; closing it is the
    // escape button.
    QMessageBox box;
    box.setText("Apply the changes?");
    QPushButton* apply = box.addButton("Apply", QMessageBox::AcceptRole);
    box.addButton("Discard", QMessageBox::DestructiveRole);
    QPushButton* stay = box.addButton("Stay", QMessageBox::RejectRole);
    box.setDefaultButton(apply);
    box.setEscapeButton(stay);
    StyleMessageBox(box);
    QCOMPARE(box.windowTitle(), QString("Korvel"));
    QCOMPARE(box.defaultButton(), apply);
    QCOMPARE(box.buttons().size(), 3);
    // Queued before exec() for the same reason as above. Closing without a click must count as the
    // escape button, which shows that styling kept it.
    QTimer::singleShot(0, &box, [&] { box.close(); });
    box.exec();
    QCOMPARE(box.clickedButton(), stay);
  }
};

// Supplies main() with a QApplication, which the widgets above need, and runs the slots of
// SkinTest.
QTEST_MAIN(SkinTest)
#include "skin_test.moc"
