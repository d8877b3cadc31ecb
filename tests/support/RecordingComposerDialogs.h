#pragma once

#include "composer/ComposerDialogs.h"

#include <QList>
#include <QStringList>

// The composer's dialogs answered by the test: warnings and confirmations are recorded
// (a confirmation answers `confirmAnswer`), a save panel records what it offered and
// answers `savePath` and an open panel `openPath` (nothing when empty).
class RecordingComposerDialogs final : public ComposerDialogs
{
public:
    void warn(const QString &title, const QString &message) override
    {
        titles.append(title);
        messages.append(message);
    }

    bool confirmDestructive(const QString &title, const QString &message, const QString &action) override
    {
        confirmations.append({title, message, action});
        return confirmAnswer;
    }

    std::optional<QString> chooseSaveFile(const SavePanel &panel) override
    {
        savePanels.append(panel);
        if (savePath.isEmpty())
            return std::nullopt;
        return savePath;
    }

    std::optional<QString> chooseOpenFile(const OpenPanel &panel) override
    {
        openPanels.append(panel);
        if (openPath.isEmpty())
            return std::nullopt;
        return openPath;
    }

    QStringList titles;
    QStringList messages;
    QList<SavePanel> savePanels;
    QString savePath;
    QList<OpenPanel> openPanels;
    // The file an open panel answers; nothing when empty.
    QString openPath;
    // Each confirmation asked: title, message, the destructive action's label.
    QList<QStringList> confirmations;
    bool confirmAnswer = false;
};
