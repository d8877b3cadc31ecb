#pragma once

#include <functional>

#include <QDialog>

class QAbstractButton;
class QKeyEvent;
class OVCheckbox;

// Asks before SOPs are deleted, optionally offering to delete the server copy too.
// Window-modal over its parent; Return deletes, Escape cancels. The sheet reports and
// closes; the caller decides what happens.
class DeleteConfirmSheet : public QDialog
{
    Q_OBJECT
public:
    struct Callbacks
    {
        std::function<void()> onCancel;
        // With the checkbox's value; false when there is no checkbox.
        std::function<void(bool alsoRemote)> onConfirm;
    };

    DeleteConfirmSheet(const QString &title, const QString &message, bool canDeleteRemote,
                       Callbacks callbacks, QWidget *parent);

    bool alsoRemote() const;
    // Null when the server copy is not offered.
    OVCheckbox *remoteCheckbox() const;
    QAbstractButton *cancelButton() const;
    QAbstractButton *deleteButton() const;

    // Every way the sheet closes ends here: an accept is the confirmation, anything
    // else (Cancel, Escape, the window's close button) the cancel. It reports once.
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Callbacks m_callbacks;
    OVCheckbox *m_remote = nullptr;
    QAbstractButton *m_cancel = nullptr;
    QAbstractButton *m_delete = nullptr;
    bool m_answered = false;
};
