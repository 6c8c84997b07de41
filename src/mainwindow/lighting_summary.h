// LightingSummary: what the lighting panel shows while it is closed.
//
// The closed panel would otherwise be an empty box: it shows the keyboard's current effect
// instead, by its name in the language chosen ("MODE" texts) and its colour (a swatch: the
// mode colour, a rainbow for the multicolour and the hue modes, the chosen colour of mode 17, a
// few of the painted keys' colours in mode 20 with the colour set's name), and a hint that the
// switch opens the panel to change it ("LIGHT" / "SUMMARY_HINT"). It covers the panel's
// inside below the switch (the column hairlines of the open panel included) with the panel's
// own colour, and takes no input: the switch keeps doing what it does.
//
// `SummaryOf` decides what it says (no widget needed); `LightingSummary` paints it.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

#include "config/lighting_model.h"
#include "platform/text_source.h"

namespace korvel {

struct LightingSummaryContent {
  enum class Swatch { kNone, kColour, kRainbow, kKeys };
  QString caption;  // "Current effect"
  QString name;     // the effect's name; empty while the lighting is unknown
  QString detail;   // the colour in words (#RRGGBB, "Multicolor", the colour set's name)
  QString hint;     // what the switch does
  Swatch swatch = Swatch::kNone;
  QColor colour;             // kColour
  std::vector<QColor> keys;  // kKeys
  friend bool operator==(const LightingSummaryContent&, const LightingSummaryContent&) = default;
};

// What the closed panel says for `state` (its current profile and mode) in `texts`' language.
LightingSummaryContent SummaryOf(const LightingState& state, const TextSource& texts);

class LightingSummary : public QWidget {
  Q_OBJECT

 public:
  explicit LightingSummary(QWidget* parent = nullptr);
  void SetContent(LightingSummaryContent content);
  const LightingSummaryContent& content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  LightingSummaryContent content_;
};

}  // namespace korvel
