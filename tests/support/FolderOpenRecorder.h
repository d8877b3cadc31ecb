#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Stands in for the desktop's folder opener while alive: a script that records every
// folder it is asked to open, installed as the handler of inode/directory (a desktop
// file and a mimeapps.list entry under the current XDG_DATA_HOME and XDG_CONFIG_HOME,
// so create it inside a TempHome). QDesktopServices::openUrl of a local folder reaches
// it through xdg-open, the way it reaches the user's file manager.
class FolderOpenRecorder
{
public:
    FolderOpenRecorder();
    FolderOpenRecorder(const FolderOpenRecorder &) = delete;
    FolderOpenRecorder &operator=(const FolderOpenRecorder &) = delete;

    // Every folder opened so far, as local paths, in order.
    QStringList folders() const;
    // Runs the caller's event loop until at least `count` folders were opened.
    bool waitForFolders(qsizetype count = 1, int timeoutMs = 15000) const;

private:
    QTemporaryDir m_dir;
    QString m_logPath;
};
