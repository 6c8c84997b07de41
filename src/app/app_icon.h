// The program's icons, drawn by the program (and by tools/icongen for the installed ones): the
// tray shows 128 (no keyboard), 141 (a keyboard is attached) or 142 (the keyboard is playing a
// macro); windows and the About box use 141, the program's installed icon.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace korvel {

QIcon AppIcon(int iconId);
// Icon `iconId` drawn at `size` pixels square (tools/icongen draws the installed icons).
QPixmap AppIconPixmap(int iconId, int size);

// The tray icons' names in the icon theme, installed into hicolor's "status" folders:
// "korvel-tray-no-keyboard" (128), "korvel-tray-attached" (141), "korvel-tray-playing" (142).
const char* TrayIconName(int iconId);
// The tray's icon `iconId`: the icon theme's picture of that name (so an icon theme can draw
// its own, and a panel that looks icons up by name finds it), the drawn one where no theme
// has it (a build that is not installed).
QIcon TrayIcon(int iconId);

}  // namespace korvel
