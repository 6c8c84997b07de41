/*
 * Builds one dialog whose translated texts all come from ApplyTexts, which the constructor runs
 * last and ShowBox runs again before each showing. The link and the callbacks can be set after
 * construction, because they are looked up when used and an empty callback is tolerated. OK and
 * CloseIfOpen only hide the dialog, so the same object can be shown again.
 */
#include "app/about_box.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "app/app_icon.h"
#include "app/language_item.h"
#include "device/window_sink.h"

namespace korvel {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

AboutBox::AboutBox(const TextSource& texts, QString version, QWidget* parent)
    : QDialog(parent), fontAvailable(LanguageHasFont), texts_(texts) {
  setObjectName("AboutBox");
  setModal(false);
  const QIcon appIcon = AppIcon(kIconAttached);
  setWindowIcon(appIcon);

  auto* icon = new QLabel(this);
  icon->setPixmap(appIcon.pixmap(64, 64));
  icon->setAlignment(Qt::AlignTop);
  // The bold tag makes the label treat its text as rich text, so a version containing < or & has
  // to be escaped to appear literally.
  auto* name = new QLabel(QStringLiteral("<b>Korvel</b> %1").arg(version.toHtmlEscaped()), this);
  description_ = new QLabel(this);
  description_->setWordWrap(true);
  description_->setObjectName("description");
  copyright_ = new QLabel(this);
  copyright_->setObjectName("copyright");
  linkLabel_ = new QLabel(this);
  linkLabel_->setObjectName("link");
  linkLabel_->setTextFormat(Qt::RichText);
  linkLabel_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(linkLabel_, &QLabel::linkActivated, this, [this](const QString& address) {
    if (openLink) openLink(address);
  });
  languageLabel_ = new QLabel(this);
  languages_ = new QComboBox(this);
  languages_->setObjectName("languages");
  // Rows are added in kLanguages order while ApplyTexts addresses them by language.index, so the
  // entry with index n must be added as row n, counting from 0.
  for (const LanguageInfo& language : kLanguages) {
    languages_->addItem(LanguageItemText(language));
  }
  languageLabel_->setBuddy(languages_);
  // The activated signal reports only a choice made by the user, so a selection moved by
  // SetLanguage does not come back as languageChosen.
  connect(languages_, &QComboBox::activated, this, &AboutBox::languageChosen);
  ok_ = new QPushButton(this);
  ok_->setObjectName("ok");
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::hide);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(20, 20, 20, 16);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(10);
  grid->addWidget(icon, 0, 0, 4, 1);
  grid->addWidget(name, 0, 1, 1, 2);
  grid->addWidget(description_, 1, 1, 1, 2);
  grid->addWidget(copyright_, 2, 1, 1, 2);
  grid->addWidget(linkLabel_, 3, 1, 1, 2);
  grid->addWidget(languageLabel_, 4, 1);
  grid->addWidget(languages_, 4, 2);
  grid->addWidget(ok_, 5, 2, Qt::AlignRight);
  grid->setColumnStretch(2, 1);
  setMinimumWidth(420);
  // This needs the labels, the list rows and the OK button created above. A link set later appears
  // at the next ApplyTexts.
  ApplyTexts();
}

void AboutBox::ShowBox() {
  ApplyTexts();
  show();
  raise();
  activateWindow();
}

bool AboutBox::CloseIfOpen() {
  if (isVisible()) hide();
  return true;
}

void AboutBox::SetLanguage(int index) {
  languages_->setCurrentIndex(index);
}

void AboutBox::ApplyTexts() {
  setWindowTitle(Q(texts_.Text("TEXT", "LANG_ABOUT_TITLE")));
  description_->setText(Q(texts_.Text("TEXT", "GUANYU_JIESHAO")));
  copyright_->setText(Q(texts_.Text("TEXT", "GUANYU_BANQUAN")));
  languageLabel_->setText(Q(texts_.Text("TEXT", "MENU_LANGUAGE")));
  ok_->setText(Q(texts_.Text("TEXT", "LANG_ABOUT_OK")));
  linkLabel_->setText(
      QStringLiteral("<a href=\"%1\">%2</a>").arg(link.toHtmlEscaped(), link.toHtmlEscaped()));
  const QString noFont = Q(texts_.Text("TEXT", "MENU_LANGUAGE_NO_FONT"));
  for (const LanguageInfo& language : kLanguages) {
    // An index at or beyond the row count is skipped. With no fontAvailable callback, each
    // language counts as having a font.
    if (language.index < languages_->count())
      languages_->setItemText(
          language.index,
          LanguageItemText(language, !fontAvailable || fontAvailable(language.index), noFont));
  }
}

void AboutBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1 && openHelp) {
    openHelp();
    return;
  }
  // Escape hides the box as OK does (QDialog would end it the same way).
  QDialog::keyPressEvent(event);
}

}  // namespace korvel
