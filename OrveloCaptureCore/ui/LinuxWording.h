#pragma once

#include <QString>

// The one place that turns words only true on a Mac into their Linux forms: modifier
// symbols become key names in Linux notation ("⌘B" is "Ctrl+B", "⇧⌘6" is
// "Ctrl+Shift+6"; Command is Ctrl, Option is Alt, Control is Super), "this Mac" becomes
// "this computer", "Finder" "file manager" and "System Settings" "system settings".
QString linuxWording(const QString &text);
