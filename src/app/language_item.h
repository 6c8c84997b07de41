// How the language choice (tray menu, About box) names a language: in its own script, and in
// English beside it, so the entry can be found when the desktop's font lacks the script.
#pragma once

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

}  // namespace korvel
