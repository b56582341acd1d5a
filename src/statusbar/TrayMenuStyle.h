#pragma once
// The tray menus keep the desktop's look, with one change: the box of an entry that can be
// ticked is drawn from the tokens. The desktop style outlines it in a shade of the menu's own
// background, which on a dark menu leaves an unticked box invisible.
class QMenu;

namespace TrayMenuStyle {
// The menu and every submenu it holds now.
void dress(QMenu* menu);
}  // namespace TrayMenuStyle
