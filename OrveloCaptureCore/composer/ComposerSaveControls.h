#pragma once

#include <functional>

#include <QWidget>

class ComposerSession;
class ComposerStatusBadge;
class OVButton;

// The composer's save controls for the top bar: a row of buttons (Save, Sync to Orvelo,
// Discard, Export) above a row of badges telling whether the SOP has unsaved edits and
// whether the server has its latest state. Both rows are redrawn from the session
// whenever it changes and keep no state of their own.
class ComposerSaveControls : public QWidget
{
    Q_OBJECT
public:
    // `dismiss` closes the composer; Discard calls it at once, even while a save runs.
    ComposerSaveControls(ComposerSession &session, std::function<void()> dismiss,
                         QWidget *parent = nullptr);

    // What the Save button does, and nothing while the button is disabled (a save is
    // running or the SOP has no title); the page routes Ctrl+S here.
    void save();

    QWidget *actionButtons() const { return m_actionButtons; }
    QWidget *statusBadges() const { return m_statusBadges; }
    OVButton *saveButton() const { return m_save; }
    // Hidden unless a server is configured and a user is connected.
    OVButton *syncButton() const { return m_sync; }
    OVButton *discardButton() const { return m_discard; }
    OVButton *exportButton() const { return m_export; }
    // Shown while the SOP has unsaved changes.
    ComposerStatusBadge *unsavedBadge() const { return m_unsaved; }
    ComposerStatusBadge *syncBadge() const { return m_syncState; }

protected:
    bool event(QEvent *event) override;

private:
    void refresh();

    ComposerSession &m_session;
    std::function<void()> m_dismiss;
    QWidget *m_actionButtons;
    QWidget *m_statusBadges;
    OVButton *m_save;
    OVButton *m_sync;
    OVButton *m_discard;
    OVButton *m_export;
    ComposerStatusBadge *m_unsaved;
    ComposerStatusBadge *m_syncState;
};
