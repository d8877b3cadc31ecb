#pragma once

#include "composer/ComposerDialogs.h"

#include <QList>
#include <QStringList>

// The composer's dialogs answered by the test: warnings are recorded, a save panel
// records what it offered and answers `savePath` (nothing when empty).
class RecordingComposerDialogs final : public ComposerDialogs
{
public:
    void warn(const QString &title, const QString &message) override
    {
        titles.append(title);
        messages.append(message);
    }

    std::optional<QString> chooseSaveFile(const SavePanel &panel) override
    {
        savePanels.append(panel);
        if (savePath.isEmpty())
            return std::nullopt;
        return savePath;
    }

    QStringList titles;
    QStringList messages;
    QList<SavePanel> savePanels;
    QString savePath;
};
