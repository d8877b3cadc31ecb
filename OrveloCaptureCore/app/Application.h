#pragma once

// Builds the application's long-lived services, shows its first window and runs the
// event loop until the user quits (from the window, the tray or Ctrl+C).
int runOrveloApplication(int argc, char **argv);
