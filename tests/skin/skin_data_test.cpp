// The shipped skin: every file the windows name exists and decodes, every key they read is
// there, and every placed control lies inside its window picture.
#include <QImageReader>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <QFontMetricsF>

#include "paint.h"
#include "skin/mask_region.h"
#include "skin/placement.h"

using namespace korvel::skin;

namespace {

const std::filesystem::path kSkins = KORVEL_SKIN_DIR;

// Gives a null image when the file is missing or cannot be decoded. It does not fail the test
// itself, so CheckWindow asks isNull() before it compares sizes.
QImage Load(const std::string& name) {
  QImageReader reader(QString::fromStdString((kSkins / name).string()));
  return reader.read();
}

std::vector<std::string> Keys(const SkinFile& skin, const char* section) {
  std::vector<std::string> keys;
  for (const auto& e : skin.document().ReadSection(section))
    keys.push_back(e.key);
  return keys;
}

// Checks one window's ini file together with its pictures. A QVERIFY or QCOMPARE that fails here
// leaves only this function: the test is marked as failed, but the slot that called it goes on
// with its next line.
void CheckWindow(const char* iniName, const std::vector<std::string>& pictures,
                 const std::vector<std::string>& required) {
  const SkinFile skin(kSkins / iniName);
  const QImage background = Load(skin.Value("SCREEN", "Main"));
  QVERIFY2(!background.isNull(), iniName);
  // A window without a Mask entry takes its outline from its main picture.
  const QImage mask = Load(skin.Value("SCREEN", "Mask", skin.Value("SCREEN", "Main")));
  QVERIFY2(!mask.isNull(), iniName);
  QCOMPARE(mask.size(), background.size());
  const QRegion outline = RegionFromMask(mask);
  QVERIFY(!outline.isEmpty());
  for (const std::string& name : pictures) {
    const QImage img = Load(name);
    QVERIFY2(!img.isNull(), name.c_str());
    QCOMPARE(img.size(), background.size());
  }

  const std::vector<std::string> keys = Keys(skin, kButtonInfo);
  const std::set<std::string> present(keys.begin(), keys.end());
  for (const std::string& key : required)
    QVERIFY2(present.count(key), (std::string(iniName) + " lacks " + key).c_str());
  // Goes through every key in the section, not just the required ones, so a control added to the
  // ini is checked without touching the lists.
  for (const std::string& key : keys) {
    const Placement p = skin.Read(key);
    const std::string what = std::string(iniName) + " " + key;
    QVERIFY2(p != Placement{}, what.c_str());
    // Both positions have to fit. A control at x = 0 lies inside the picture, but its face would
    // be copied from x = -1, so 1 is the smallest x and y that pass.
    QVERIFY2(background.rect().contains(p.rect()), what.c_str());
    // The face the control copies from its state pictures.
    QVERIFY2(background.rect().contains(p.rect().translated(-1, -1)), what.c_str());
    // Only the centre is asked for, because the corners of a control may lie outside a window
    // outline that is not a rectangle.
    QVERIFY2(outline.contains(p.rect().center()), what.c_str());
  }
}

// How far apart two colours look, by brightness: JPEG keeps the brightness of every pixel
// but shares colour between neighbours, so colour alone differs near any edge.
int Distance(QRgb a, QRgb b) {
  // qGray gives 0 to 255, so the result never exceeds 255; CheckSeams relies on this when it
  // starts a minimum at 256.
  return std::abs(qGray(a) - qGray(b));
}

// A button shows the block of its size from (x - 1, y - 1) of a state picture. Along its edge
// what it shows must continue the window's background around it (no step, no seam), and no
// button may show the outside of the window where the window is drawn. Along the right and
// bottom edges the window's own picture still holds what lies there; along the top and left
// edges a button shows the window one pixel up and left, so a line may meet it one pixel off,
// never more. Checked for every control in every picture buttons copy from, wherever both
// pixels are inside the window's shape and belong to no other control.
// `across` names controls whose face runs on across their edge (the sash): their lit looks
// end at the edge on purpose, so only their normal look is compared there.
void CheckSeams(const char* iniName, const std::vector<std::string>& surfaces,
                const std::set<std::string>& across = {}) {
  const SkinFile skin(kSkins / iniName);
  const QImage background =
      Load(skin.Value("SCREEN", "Main")).convertToFormat(QImage::Format_RGB32);
  const QRegion shape =
      RegionFromMask(Load(skin.Value("SCREEN", "Mask", skin.Value("SCREEN", "Main"))));
  QVERIFY(!shape.contains(QPoint(0, 0)));
  const QRgb outside = background.pixel(0, 0);
  std::vector<std::pair<std::string, QRect>> controls;
  for (const std::string& key : Keys(skin, kButtonInfo))
    controls.emplace_back(key, skin.Read(key).rect());
  auto free = [&](QPoint n, const std::string& self) {
    if (!shape.contains(n)) return false;
    for (const auto& [key, r] : controls)
      if (key != self && r.contains(n)) return false;
    return true;
  };
  // JPEG keeps brightness within a few steps; a step in a line or an edge is above this.
  constexpr int kTolerance = 12;
  for (const std::string& name : surfaces) {
    const QImage img = Load(name).convertToFormat(QImage::Format_RGB32);
    for (const auto& entry : controls) {
      // Plain references, not a structured binding: clang 14 cannot capture those in a lambda.
      const auto& key = entry.first;
      const auto& r = entry.second;
      auto shown = [&](QPoint d) { return img.pixel(d - QPoint(1, 1)); };
      int worst = 0;
      QPoint at;
      auto note = [&](QPoint d, int diff) {
        if (diff > worst) {
          worst = diff;
          at = d;
        }
      };
      // Right and bottom: the window's picture at the same place.
      // (Unless another button's block holds that pixel: then that button shows it.)
      auto same = [&](QPoint d) {
        if (!free(d, key)) return;
        for (const auto& [other, o] : controls)
          if (other != key && o.translated(-1, -1).contains(d)) return;
        note(d, Distance(shown(d), background.pixel(d)));
      };
      // Top and left: the closest of the three window pixels beside it.
      auto beside = [&](QPoint d, QPoint out, QPoint along) {
        // Where the block reaches outside the window's shape it shows the window itself.
        if (!shape.contains(d - QPoint(1, 1))) return;
        int best = 256;
        for (int k = -1; k <= 1; ++k) {
          const QPoint n = d + out + k * along;
          if (shape.contains(d) && free(n, key))
            best = std::min(best, Distance(shown(d), background.pixel(n)));
        }
        if (best < 256) note(d, best);
      };
      for (int i = 0; i < r.width(); ++i) {
        beside(QPoint(r.left() + i, r.top()), QPoint(0, -1), QPoint(1, 0));
        same(QPoint(r.left() + i, r.bottom()));
      }
      for (int j = 0; j < r.height(); ++j) {
        beside(QPoint(r.left(), r.top() + j), QPoint(-1, 0), QPoint(0, 1));
        same(QPoint(r.right(), r.top() + j));
      }
      const std::string what = std::string(iniName) + " " + name + " " + key + " at " +
                               std::to_string(at.x()) + "," + std::to_string(at.y()) +
                               " differs by " + std::to_string(worst);
      if (name == surfaces.front() || !across.count(key))
        QVERIFY2(worst <= kTolerance, what.c_str());
      for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
          const QPoint d(x, y);
          if (!shape.contains(d) || shape.contains(d - QPoint(1, 1))) continue;
          const std::string where = std::string(iniName) + " " + name + " " + key +
                                    " shows the outside at " + std::to_string(x) + "," +
                                    std::to_string(y);
          QVERIFY2(Distance(shown(d), outside) > 3 * kTolerance, where.c_str());
        }
      }
    }
  }
}

}  // namespace

// Each private slot is one test that Qt runs by itself. The slots share no state: each loads or
// builds what it needs, so they can be run singly or in any order.
class SkinDataTest : public QObject {
  Q_OBJECT

 private slots:
  void mainWindow() {
    // The names are looked up by exact comparison, so they have to be spelled as in the ini file,
    // forms such as CONTROL_FYggcfStatc included.
    std::vector<std::string> required = {"VALMOR_LINK",
                                         "FUNC_PROFILES",
                                         "FUNC_MACRO",
                                         "CONTROL_OK",
                                         "CONTROL_CANCEL",
                                         "CONTROL_HELP",
                                         "CONTROL_CLOSE",
                                         "CONTROL_MINIMIZE",
                                         "CONTROL_MENU",
                                         "CONTROL2_APPLY",
                                         "LOCK_CAPS",
                                         "LOCK_NUM",
                                         "LOCK_SCROLL",
                                         "LOCK_AB",
                                         "FLIP_0",
                                         "FLIP_1",
                                         "FLIP_2",
                                         "VALMOR_VER",
                                         "FUNC_PROFILE1",
                                         "FUNC_PROFILE2",
                                         "FUNC_PROFILE3",
                                         "FUNC_DEFAULT",
                                         "FUNC_REPORT1",
                                         "FUNC_REPORT2",
                                         "FUNC_REPORT3",
                                         "FUNC_REPORT4",
                                         "LEFT_ARROW",
                                         "RIGHT_ARROW",
                                         "COLOR_R",
                                         "COLOR_G",
                                         "COLOR_B",
                                         "CONTROL_XGcombox",
                                         "CONTROL_umCombo",
                                         "CONTROL_LightSlider",
                                         "CONTROL_SpeedSlider",
                                         "CONTROL_DengStatic",
                                         "CONTROL_DengStaPic",
                                         "CONTROL_LightStatic",
                                         "CONTROL_SpeedStatic",
                                         "CONTROL_BLFXStatic",
                                         "CONTROL_BLFXLStaPic",
                                         "CONTROL_BLFXRStaPic",
                                         "CONTROL_BLFXStatic2",
                                         "CONTROL_BLFXLStaPic2",
                                         "CONTROL_BLFXRStaPic2",
                                         "CONTROL_BLFXStatic3",
                                         "CONTROL_BLFXLStaPic3",
                                         "CONTROL_BLFXRStaPic3",
                                         "CONTROL_FYYSStatic",
                                         "CONTROL_FYYSButton",
                                         "CONTROL_FYSJSStatic",
                                         "CONTROL_FYSJSStaPic",
                                         "CONTROL_FYCFStatic",
                                         "CONTROL_FYdjcfStatic",
                                         "CONTROL_FYggcfStatc",
                                         "CONTROL_FYdjcfStaPic",
                                         "CONTROL_FYggcfStaPic",
                                         "CONTROL_HXysStatic",
                                         "CONTROL_HXysButton",
                                         "CONTROL_HXsjsStatic",
                                         "CONTROL_HXsjsStaPic",
                                         "CONTROL_JTysStatic",
                                         "CONTROL_JTysButton",
                                         "CONTROL_USERysStatic",
                                         "CONTROL_USERysButton",
                                         "CONTROL_USERjsStatic",
                                         "CONTROL_USERjsButton",
                                         "CONTROL_USERgjStatic",
                                         "CONTROL_USERgjStaPic1",
                                         "CONTROL_USERgjStaPic2",
                                         "CONTROL_TSysStatic",
                                         "CONTROL_TSysButton",
                                         "CONTROL_TSsjsStatic",
                                         "CONTROL_TSsjsStaPic",
                                         "CONTROL_CDysStatic",
                                         "CONTROL_CDysButton",
                                         "CONTROL_CDsjsStatic",
                                         "CONTROL_CDsjsStaPic",
                                         "CONTROL_HONGPIC",
                                         "CONTROL_HUANGPIC",
                                         "CONTROL_LVPIC",
                                         "CONTROL_LANPIC",
                                         "CONTROL_JDTStatic",
                                         "CONTROL_UsbStatic",
                                         "CONTROL_RGBStatic",
                                         "CONTROL_Network",
                                         "CONTROL_Facebook",
                                         "CONTROL_twitter",
                                         "KEY_FN"};
    for (int i = 1; i <= 9; ++i)
      required.push_back("FUNC_G" + std::to_string(i));
    for (int i = 1; i <= 8; ++i)
      required.push_back("CONTROL_Color" + std::to_string(i));
    for (int i = 1; i <= 6; ++i)
      required.push_back("KEY_D" + std::to_string(i));
    CheckWindow("Main.ini",
                {"main_normal.jpg", "main_over.jpg", "main_down.jpg", "main_disable.jpg",
                 "main_color0.jpg", "main_color1.jpg"},
                required);

    const SkinFile skin(kSkins / "Main.ini");
    int keyRows = 0;
    for (const std::string& key : Keys(skin, kButtonInfo)) {
      // Counts names with exactly three characters after KEY_. KEY_D1 to KEY_D6 have two and stay
      // out of the total of 105.
      if (key.size() == 7 && key.rfind("KEY_", 0) == 0 && key != "KEY_FN") ++keyRows;
    }
    QCOMPARE(keyRows, 105);
    // At 125 % the window fits a screen 1280 pixels wide.
    const QRect shape = RegionFromMask(Load(skin.Value("SCREEN", "Mask"))).boundingRect();
    // Whole-number form of width * 1.25 being at most 1280. The widest shape that passes is 1024,
    // as 1024 * 5 and 1280 * 4 are both 5120; 1025 gives 5125 and fails. It measures the visible
    // outline, not the picture around it.
    QVERIFY2(shape.width() * 5 <= 1280 * 4, std::to_string(shape.width()).c_str());
    QVERIFY(skin.Value("SCREEN", "Link").rfind("https://", 0) == 0);

    // Second source points: arrow frames inside "Arrow.jpg", the flip keys' faces inside the
    // state pictures.
    const QImage arrows = Load("Arrow.jpg");
    QVERIFY(!arrows.isNull());
    const QImage normal = Load("main_normal.jpg");
    const QSize arrowSize = skin.Read("LEFT_ARROW").rect().size();
    for (const char* row : {"UP_ARROW_", "DOWN_ARROW_"}) {
      for (const char* side : {"LEFT", "RIGHT"}) {
        for (int n = 1; n <= 2; ++n) {
          const std::string key = row + std::string(side) + std::to_string(n);
          const Placement p = skin.Read(key, kButtonInfo2);
          QVERIFY2(p != Placement{}, key.c_str());
          // The same shift by one pixel as for the state pictures: a source point of 1 reads from
          // 0, and 0 would fall outside. The size is that of LEFT_ARROW for every frame.
          QVERIFY2(arrows.rect().contains(QRect(QPoint(p.x - 1, p.y - 1), arrowSize)), key.c_str());
        }
      }
    }
    // A flip key has two entries: the second section says where its other face lies, the first how
    // large it is. Testing the normal picture is enough, because CheckWindow requires all state
    // pictures to have one size.
    for (int i = 1; i <= 6; ++i) {
      const std::string key = "KEY_D" + std::to_string(i);
      const Placement source = skin.Read(key, kButtonInfo2);
      QVERIFY2(normal.rect().contains(
                   QRect(QPoint(source.x - 1, source.y - 1), skin.Read(key).rect().size())),
               key.c_str());
    }
  }

  void buttonsContinueTheBackground() {
    // FUNC_PROFILES is the one control here whose face continues across its edge, so its lit
    // pictures are not compared.
    CheckSeams("Main.ini",
               {"main_normal.jpg", "main_over.jpg", "main_down.jpg", "main_disable.jpg",
                "main_color0.jpg", "main_color1.jpg"},
               {"FUNC_PROFILES"});
    CheckSeams("Composite.ini", {"Composite_normal.jpg", "Composite_over.jpg", "Composite_down.jpg",
                                 "Composite_select.jpg", "Composite_disable.jpg"});
    CheckSeams("Profile.ini", {"Profile_normal.jpg", "Profile_over.jpg", "Profile_down.jpg"});
  }

  // Every legend baked into a key, measured with the font it is drawn in, lies inside the
  // key's face, pressed or not ("Home" once ran over both sides of its key).
  void captionsFitTheirKeys() {
    // Measures the layout of the skin generator instead of the finished pictures: text baked into
    // a JPEG has no bounds left to ask for.
    const skingen::Window w = skingen::MainWindowSkin("0.0.0");
    int measured = 0;
    for (const skingen::Control& c : w.controls) {
      if (c.face != skingen::Face::kKey && c.face != skingen::Face::kGKey) continue;
      // The face depends on the pressed state and the legends are laid out from it, so both have
      // to be tried.
      for (bool pressed : {false, true}) {
        const QRectF face = skingen::CapFace(c.rect, pressed);
        for (const skingen::Legend& l : skingen::KeyLegends(c, face)) {
          // boundingRect lays the text out in the box with the given flags and reports the space
          // it really takes, which can be larger than the box; that is how an overrun shows.
          const QRectF ink = QFontMetricsF(l.font).boundingRect(l.box, l.flags, l.text);
          const std::string what = c.key + " \"" + l.text.toStdString() + "\" needs " +
                                   std::to_string(ink.width()) + " of " +
                                   std::to_string(face.width());
          // Half a pixel is allowed at the sides and a whole one above and below. For a face from
          // 10 to 40, text from 9.5 to 40.5 still fits.
          QVERIFY2(ink.left() >= face.left() - 0.5 && ink.right() <= face.right() + 0.5,
                   what.c_str());
          QVERIFY2(ink.top() >= face.top() - 1 && ink.bottom() <= face.bottom() + 1, what.c_str());
          ++measured;
        }
      }
    }
    // Guards against passing with little or nothing measured; each legend is counted in both
    // states.
    QVERIFY(measured > 200);
  }

  void panelPicturesFitTheirControls() {
    const SkinFile skin(kSkins / "Main.ini");
    // Wants the exact size, not just one that fits. A failed check returns from the lambda alone,
    // so the files after it are still examined.
    auto fits = [&](const std::string& file, const char* key) {
      const QImage img = Load(file);
      QVERIFY2(!img.isNull(), file.c_str());
      QCOMPARE(img.size(), skin.Read(key).rect().size());
    };
    fits("dengup.bmp", "CONTROL_DengStaPic");
    fits("dengdown.bmp", "CONTROL_DengStaPic");
    // These are compared with the first pair only; the controls ending in 2 and 3 have their
    // placement checked in mainWindow.
    for (const char* name : {"leftup", "leftdown", "upup", "updown", "kuosan", "kuosandown"})
      fits(std::string(name) + ".bmp", "CONTROL_BLFXLStaPic");
    for (const char* name : {"rightup", "rightdown", "downup", "downdown", "julong", "julongdown"})
      fits(std::string(name) + ".bmp", "CONTROL_BLFXRStaPic");
    for (const char* name : {"hong", "huang", "lv", "lan"}) {
      fits(std::string(name) + ".bmp", "CONTROL_HONGPIC");
      fits(std::string(name) + "ok.bmp", "CONTROL_HONGPIC");
    }
    fits("sjsup.bmp", "CONTROL_HXsjsStaPic");
    fits("sjsdown.bmp", "CONTROL_FYSJSStaPic");
    for (const char* name : {"user1up", "user1down", "user2up", "user2down"})
      fits(std::string(name) + ".bmp", "CONTROL_USERgjStaPic1");
    for (int i = 0; i <= 25; ++i)
      fits(std::to_string(i) + ".bmp", "CONTROL_LightSlider");
    for (int i = 1; i <= 10; ++i)
      fits("jdt" + std::to_string(i) + ".bmp", "CONTROL_JDTStatic");
    // Each picture is compared with the control of its own number. The temporary string lives
    // until the call has ended, so its c_str() stays valid in fits.
    for (int i = 1; i <= 8; ++i)
      fits("Color" + std::to_string(i) + ".bmp", ("CONTROL_Color" + std::to_string(i)).c_str());
  }

  void everyPictureHasItsDoubleSizeTwin() {
    // Every picture the windows show (not the masks, which cut the outline in logical pixels).
    std::set<std::string> masks;
    // No fallback to the main picture here, unlike in CheckWindow: a main picture that gives the
    // outline by default is still shown and needs its twin.
    for (const char* ini : {"Main.ini", "Composite.ini", "Profile.ini"})
      masks.insert(SkinFile(kSkins / ini).Value("SCREEN", "Mask", ""));
    int twins = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kSkins)) {
      const std::string name = entry.path().filename().string();
      const std::string ext = entry.path().extension().string();
      if ((ext != ".jpg" && ext != ".bmp") || name.find("@2x") != std::string::npos) continue;
      const std::string twin = entry.path().stem().string() + "@2x" + ext;
      // A mask must have no twin at all, so this branch fails on one that exists and counts
      // nothing.
      if (masks.count(name)) {
        QVERIFY2(!std::filesystem::exists(kSkins / twin), twin.c_str());
        continue;
      }
      const QImage one = Load(name), two = Load(twin);
      QVERIFY2(!two.isNull(), twin.c_str());
      QCOMPARE(two.size(), one.size() * 2);
      ++twins;
    }
    // Without this a folder with no pictures would pass, because the loop would simply not run.
    QVERIFY(twins > 80);
  }

  void compositeDialog() {
    // Composite_back.jpg must match the window's size like the state pictures, but it is not among
    // those the seam test reads.
    CheckWindow("Composite.ini",
                {"Composite_back.jpg", "Composite_normal.jpg", "Composite_over.jpg",
                 "Composite_down.jpg", "Composite_select.jpg", "Composite_disable.jpg"},
                {"CONTROL_OK",
                 "CONTROL_CANCEL",
                 "CONTROL_CLEAR",
                 "CONTROL_KEY",
                 "CONTROL_MACRO",
                 "CONTROL_MEDIA",
                 "CONTROL_FUNCTION",
                 "CONTROL_MASK",
                 "CONTROL_TITLE",
                 "CONTROL_OSK",
                 "FUNC_MACRO_ADD",
                 "FUNC_MACRO_DELETE",
                 "FUNC_MACRO_DELETE2",
                 "FUNC_MACRO_CLEAR",
                 "FUNC_MACRO_UP_TOP",
                 "FUNC_MACRO_UP",
                 "FUNC_MACRO_DOWN",
                 "FUNC_MACRO_DOWN_BOTTOM",
                 "FUNC_MACRO_RECORD",
                 "FUNC_KEY_INPUT",
                 "FUNC_FUNCTION_SELECT",
                 "FUNC_MEDIA_SELECT",
                 "FUNC_MACRO_LIST",
                 "FUNC_MACRO_LIST2",
                 "FUNC_MACRO_RECORD_DELAY",
                 "FUNC_MACRO_RECORD_DELAY2",
                 "FUNC_MACRO_CYCLES",
                 "FUNC_MACRO_CYCLES_PROMPT",
                 "FUNC_KEY_RADIO_KB",
                 "FUNC_KEY_RADIO_KB_STATIC",
                 "FUNC_KEY_RADIO_MOU",
                 "FUNC_KEY_RADIO_MOU_STATIC",
                 "KEY_SETTING",
                 "MARCO_NAME_SETTING",
                 "MEDIA_SETTING_TISHI",
                 "FUNCTION_KEY_SETTING_TISHI",
                 "TISHI_SINGLE_STATIC"});
  }

  void profileDialog() {
    CheckWindow("Profile.ini", {"Profile_normal.jpg", "Profile_over.jpg", "Profile_down.jpg"},
                {"CONTROL_OK", "CONTROL_CANCEL", "CONTROL2_APPLY", "FUNC_ADD", "FUNC_LOAD",
                 "FUNC_DELETE", "PROGRAM_LIST"});
  }
};

// Creates the application object before the slots run; the font metrics in captionsFitTheirKeys
// need it. The moc file comes after the class because it refers to the class defined in this
// source.
QTEST_MAIN(SkinDataTest)
#include "skin_data_test.moc"
