/*
 * Reduces the lighting state to a small content record and paints that record in the closed panel.
 * SummaryOf depends only on the state and the texts passed in; the widget keeps the last content
 * it was given and paintEvent draws from that copy alone. A change of mode, colour or language
 * therefore shows only after a new content has been built and handed to SetContent. The layout
 * uses fixed pixel positions, with the swatch pushing the name and detail to the right.
 */
#include "mainwindow/lighting_summary.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "localization/language_keys.h"

namespace korvel {

namespace {

// The skin's colours: the panel, its hairline, the legends and the quieter texts.
const QColor kPanel(28, 31, 37);
const QColor kEdge(60, 66, 78);
const QColor kText(223, 227, 234);
const QColor kQuiet(130, 138, 152);
const QColor kHint(150, 158, 172);

// The four colours of mode 17, in the order of its colour choice.
constexpr std::string_view kChoiceNames[] = {LangKey("LIGHT", "Red"), LangKey("LIGHT", "Yellow"),
                                             LangKey("LIGHT", "Green"), LangKey("LIGHT", "Blue")};
// Same order as kChoiceNames, because one index reads both arrays: choice 2 gives the "Green" text
// and (0, 255, 0).
const QColor kChoiceColours[] = {QColor(255, 0, 0), QColor(255, 255, 0), QColor(0, 255, 0),
                                 QColor(0, 0, 255)};

// The modes that run through the hue wheel whatever the colour says.
bool HueMode(int mode) {
  return mode == 4 || mode == 11 || mode == 12 || mode == 18;
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Sized in pixels, not points, so the text keeps fitting the fixed rectangles of paintEvent
// whatever the screen's resolution.
QFont SkinFont(int pixels, QFont::Weight weight = QFont::Normal) {
  QFont font;
  font.setFamilies({QStringLiteral("Arial Unicode MS"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

}  // namespace

// The mode's traits are tested in order: painted keys, the four-way choice, the rainbow, then the
// plain colour. A mode that matches none keeps kNone and an empty detail, so its name stands
// alone.
LightingSummaryContent SummaryOf(const LightingState& state, const TextSource& texts) {
  using Swatch = LightingSummaryContent::Swatch;
  auto light = [&](std::string_view key) { return Q(texts.Text("LIGHT", key)); };
  LightingSummaryContent c;
  c.caption = light(LangKey("LIGHT", "SUMMARY_CAPTION"));
  c.hint = light(LangKey("LIGHT", "SUMMARY_HINT"));
  // Nothing read from the keyboard yet (or a mode it does not list): no effect to name.
  if (!state.Supports(state.mode)) return c;
  c.name = Q(texts.Text("MODE", std::to_string(state.mode)));
  const ModeTraits traits = TraitsOf(state.mode);
  if (traits.userColours) {
    const int profile = std::clamp(state.profile, 0, lighting::kProfiles - 1);
    c.swatch = Swatch::kKeys;
    const auto& painted = PaintedPositions();
    // The step is a whole-number division, so there can be a few more stripes than eight: 100
    // positions give step 12 and the indices 0, 12 to 96, which is nine stripes.
    for (std::size_t i = 0; i < painted.size(); i += painted.size() / 8) {
      const Rgb k = state.KeyColour(profile, painted[i]);
      c.keys.emplace_back(k.r, k.g, k.b);
    }
    // A slot number outside the list shows the nearest name: with four names, 7 becomes 3.
    const int slot = std::clamp(state.slot, 0, static_cast<int>(state.slotNames.size()) - 1);
    c.detail = Q(state.slotNames[static_cast<std::size_t>(slot)]);
  } else if (traits.colourChoice) {
    const int choice = state.colourChoice;
    // Any other value leaves the swatch at kNone, and no array is read with it.
    if (choice >= 0 && choice < 4) {
      c.swatch = Swatch::kColour;
      c.colour = kChoiceColours[choice];
      c.detail = light(kChoiceNames[choice]);
    }
  } else if (HueMode(state.mode) || (traits.colour != ColourGroup::kNone && state.multicolour)) {
    c.swatch = Swatch::kRainbow;
    c.detail = light(LangKey("LIGHT", "DC"));
  } else if (traits.colour != ColourGroup::kNone) {
    c.swatch = Swatch::kColour;
    c.colour = QColor(state.colour.r, state.colour.g, state.colour.b);
    // For example, (255, 128, 0) reads "#FF8000".
    c.detail = c.colour.name(QColor::HexRgb).toUpper();
  }
  return c;
}

LightingSummary::LightingSummary(QWidget* parent) : QWidget(parent) {
  setObjectName("CONTROL_LightSummary");
  // It only shows: clicks fall through to the window (a drag of the skin, as before).
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void LightingSummary::SetContent(LightingSummaryContent content) {
  // Equal content causes no repaint and no accessibility update, so it can be set after every
  // refresh.
  if (content == content_) return;
  content_ = std::move(content);
  setAccessibleName(content_.caption);
  // Painted text cannot be reached by a screen reader, so the same words are given here; with no
  // effect to name, only the hint is left.
  setAccessibleDescription(content_.name.isEmpty()
                               ? content_.hint
                               : content_.name + QStringLiteral(". ") + content_.detail +
                                     QStringLiteral(". ") + content_.hint);
  update();
}

void LightingSummary::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kPanel);
  p.setRenderHint(QPainter::Antialiasing);
  const int w = width(), h = height();
  const LightingSummaryContent& c = content_;

  p.setFont(SkinFont(11, QFont::DemiBold));
  p.setPen(kQuiet);
  p.drawText(QRect(8, 4, w - 16, 16), Qt::AlignLeft | Qt::AlignVCenter, c.caption.toUpper());

  int textLeft = 8;
  if (c.swatch != LightingSummaryContent::Swatch::kNone) {
    // The half-pixel offset puts the one-pixel outline on whole pixels, so antialiasing does not
    // blur it over two.
    const QRectF box(8.5, 28.5, 56, 28);
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    switch (c.swatch) {
      case LightingSummaryContent::Swatch::kColour:
        p.fillPath(path, c.colour);
        break;
      case LightingSummaryContent::Swatch::kRainbow: {
        QLinearGradient g(box.topLeft(), box.topRight());
        const QColor hues[] = {Qt::red, Qt::yellow, Qt::green, Qt::cyan, Qt::blue, Qt::magenta};
        // The divisor must be a floating-point number: the stops are 0, 0.2 and so on up to 1,
        // while whole numbers would put the first five at 0.
        for (int i = 0; i < 6; ++i)
          g.setColorAt(i / 5.0, hues[i]);
        p.fillPath(path, g);
        break;
      }
      case LightingSummaryContent::Swatch::kKeys: {
        p.save();
        p.setClipPath(path);
        // The lower bound of 1 avoids a division by zero for an empty list. Each stripe is drawn
        // one pixel wider than its step and partly covered by the next, which hides seams; the
        // clip cuts the last one to the rounded box.
        const qreal step = box.width() / std::max<std::size_t>(1, c.keys.size());
        for (std::size_t i = 0; i < c.keys.size(); ++i)
          p.fillRect(QRectF(box.left() + step * i, box.top(), step + 1, box.height()), c.keys[i]);
        p.restore();
        break;
      }
      case LightingSummaryContent::Swatch::kNone:
        break;
    }
    // Drawn after the fill, which would otherwise cover the inner half of the outline.
    p.setPen(QPen(kEdge, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    textLeft = 78;
  }
  if (!c.name.isEmpty()) {
    p.setFont(SkinFont(17, QFont::DemiBold));
    p.setPen(kText);
    const QFontMetrics name(p.font());
    p.drawText(QRect(textLeft, 24, w - textLeft - 8, 22), Qt::AlignLeft | Qt::AlignVCenter,
               name.elidedText(c.name, Qt::ElideRight, w - textLeft - 8));
    p.setFont(SkinFont(12));
    p.setPen(kQuiet);
    p.drawText(QRect(textLeft, 46, w - textLeft - 8, 16), Qt::AlignLeft | Qt::AlignVCenter,
               c.detail);
  }
  p.setFont(SkinFont(12));
  p.setPen(kHint);
  // The rectangle ends four pixels above the lower edge (66 + h - 70), and the text is aligned to
  // that end, so a wrapped hint grows upwards.
  p.drawText(QRect(8, 66, w - 16, h - 70), Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap,
             c.hint);
}

}  // namespace korvel
