// How the language choice (tray menu, About box) names a language: in its own script, and in
// English beside it, so the entry can be found when the desktop's font lacks the script; and
// whether the desktop has a font that can draw it at all.
#pragma once

#include <QFontDatabase>
#include <QString>

#include "localization/language.h"

namespace korvel {

inline QString LanguageItemText(const LanguageInfo& language) {
  static constexpr const char* kEnglishNames[] = {"", "Simplified Chinese", "Traditional Chinese"};
  QString text =
      QString::fromUtf8(language.nativeName.data(), qsizetype(language.nativeName.size()));
  if (language.index > 0 && language.index < 3)
    text += QStringLiteral(" (%1)").arg(QLatin1String(kEnglishNames[language.index]));
  return text;
}

// The entry with `noFont` after it when no installed font draws the language ("MENU_LANGUAGE_
// NO_FONT": the menu says so before the choice, instead of a window full of boxes after it).
inline QString LanguageItemText(const LanguageInfo& language, bool fontAvailable,
                                const QString& noFont) {
  QString text = LanguageItemText(language);
  if (!fontAvailable) text += QStringLiteral(" \u2013 ") + noFont;
  return text;
}

// Whether an installed font can draw language `index` (Qt's font database, that is
// fontconfig's view of the fonts). Every font draws English; the Chinese languages need a font
// with Chinese characters (the package recommends fonts-noto-cjk or fonts-wqy-microhei).
inline bool LanguageHasFont(int index) {
  if (index == 1) return !QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty();
  if (index == 2) return !QFontDatabase::families(QFontDatabase::TraditionalChinese).isEmpty();
  return true;
}

}  // namespace korvel
