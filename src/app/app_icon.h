// The program's icons, drawn rather than shipped: the tray shows 128 (no keyboard), 141 (a
// keyboard is attached) or 142 (the keyboard is playing a macro); windows use 128.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace korvel {

QIcon AppIcon(int iconId);
// Icon `iconId` drawn at `size` pixels square (tools/icongen draws the installed icons).
QPixmap AppIconPixmap(int iconId, int size);

}  // namespace korvel
