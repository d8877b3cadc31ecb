#pragma once

// Starting the application at login, through the desktop's autostart entry. Whether
// it is enabled is read from that entry each time, so a change the user makes in
// the desktop's own settings shows up.
namespace LoginItemManager {

bool isEnabled();
void enable();
void disable();

} // namespace LoginItemManager
