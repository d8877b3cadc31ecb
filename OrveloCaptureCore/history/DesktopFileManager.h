#pragma once

#include <QString>

// The desktop's file manager, as the galleries use it: show a file selected in its
// folder, or open a folder. Both return at once.
namespace DesktopFileManager {

// Asks the file manager (org.freedesktop.FileManager1) to show the file selected; when
// no file manager answers, opens the file's folder instead.
void revealFile(const QString &path);
void openFolder(const QString &folder);

} // namespace DesktopFileManager
