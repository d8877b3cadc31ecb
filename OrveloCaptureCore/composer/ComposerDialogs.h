#pragma once

#include <functional>
#include <optional>

#include <QString>

class QWidget;

// The alerts and file panels of the composer, behind one small interface so that
// tests can answer them.
class ComposerDialogs
{
public:
    virtual ~ComposerDialogs() = default;

    // A warning with one "OK" button.
    virtual void warn(const QString &title, const QString &message) = 0;
    // Asks before something that cannot be undone: true when the user chose the
    // destructive `action`, false on "Cancel" or when the alert was closed.
    virtual bool confirmDestructive(const QString &title, const QString &message, const QString &action) = 0;

    struct SavePanel
    {
        QString message;
        QString prompt;
        QString suggestedName;
        // Qt's name filter, e.g. "SOP (*.orvtour)", and the suffix a name without one gets.
        QString filter;
        QString defaultSuffix;
    };
    // The chosen file, or nothing when the user cancelled.
    virtual std::optional<QString> chooseSaveFile(const SavePanel &panel) = 0;

    struct OpenPanel
    {
        QString message;
        // Qt's name filter, e.g. "Images (*.png *.jpg *.jpeg)".
        QString filter;
    };
    // One existing file, or nothing when the user cancels.
    virtual std::optional<QString> chooseOpenFile(const OpenPanel &panel) = 0;
};

// The dialogs as the application shows them, window-modal over `parent`'s window.
class WidgetComposerDialogs final : public ComposerDialogs
{
public:
    explicit WidgetComposerDialogs(std::function<QWidget *()> parent);

    void warn(const QString &title, const QString &message) override;
    bool confirmDestructive(const QString &title, const QString &message, const QString &action) override;
    std::optional<QString> chooseSaveFile(const SavePanel &panel) override;
    std::optional<QString> chooseOpenFile(const OpenPanel &panel) override;

private:
    std::function<QWidget *()> m_parent;
};
