// The program's message boxes, in the look of its skinned windows.
//
// Every box the program shows is a QMessageBox given this look, so a question or a notice over
// the dark skinned window does not arrive as a light stock box: the skin's dark body with its
// hairline edge, light text in the font the skin's captions use, pill buttons like the side
// buttons (orange edge and caption under the mouse, a blue edge on the default button), no
// icons on the buttons, the title "Korvel", and a title bar that offers closing only (a box
// is neither resized nor minimised). The caller keeps the texts, the buttons, the default and
// the escape button; the look changes none of them.
//
// Use `StyleMessageBox` on a box you build yourself (custom buttons, a three-way question),
// or `RunMessageBox` for the usual notice or question.
#pragma once

#include <QMessageBox>
#include <QString>

namespace korvel::skin {

// The title every box shows.
QString MessageBoxTitle();

// Gives `box` the look and the title. Call it after the buttons are added (their icons go).
// `stayOnTop` keeps the box above other windows.
void StyleMessageBox(QMessageBox& box, bool stayOnTop = false);

// Shows a styled box with `text` modally and returns the button chosen (the escape button when
// the box is closed otherwise). With `defaultButton` NoButton, Qt chooses the default.
QMessageBox::StandardButton RunMessageBox(
    QWidget* parent, QMessageBox::Icon icon, const QString& text,
    QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton, bool stayOnTop = false);

}  // namespace korvel::skin
