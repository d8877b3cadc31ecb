#pragma once

#include <functional>

// Makes the application the active one, giving it a taskbar entry first when it runs
// from the tray alone. Text inputs call it when clicked, and the rich-text area before
// it takes focus.
//
// Whether the application has a taskbar entry is state the application shell keeps; it
// installs the operation with setHostingAppActivation(). Until it does, this does
// nothing, and inputs only raise and focus their own window.
void activateHostingApp();

void setHostingAppActivation(std::function<void()> activate);
