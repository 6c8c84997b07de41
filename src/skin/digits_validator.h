// DigitsValidator: accepts up to `maxDigits` ASCII digits and nothing else (an empty field
// included), for the number fields of the windows (colour parts, macro cycles and delays).
// A plain check rather than a regular expression: the window then never loads the regular
// expression engine.
#pragma once

#include <QValidator>

namespace korvel::skin {

class DigitsValidator : public QValidator {
 public:
  DigitsValidator(int maxDigits, QObject* parent) : QValidator(parent), maxDigits_(maxDigits) {}

  State validate(QString& input, int&) const override {
    if (input.size() > maxDigits_) return Invalid;
    for (const QChar c : input) {
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return Invalid;
    }
    return Acceptable;
  }

 private:
  int maxDigits_;
};

}  // namespace korvel::skin
