#pragma once

#include "dailyreport/DcrStore.h"

#include <functional>
#include <optional>

#include <QDialog>
#include <QList>
#include <QString>

class DcrSyncEngine;
class OVButton;
class OVSegmented;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class RTERequestHost;

// The window-modal sheet, 400 wide, that adds one activity to a report or edits one it
// holds: its type, title, category and rich-text description. Saving writes the line
// to the store as pending, starts a sync pass without waiting for it and calls
// onDismiss. A failed write keeps the sheet open with the user's text and an alert.
// Cancel and the close button call onDismiss and write nothing.
//
// The presenter closes the sheet in onDismiss; a dismissal by the system (Esc, the
// window manager's close) only emits dismissedBySystem().
class ActivityComposerView : public QDialog
{
    Q_OBJECT
public:
    ActivityComposerView(QString detailLocalId, DcrStore &store, DcrSyncEngine &syncEngine,
                         std::function<void()> onDismiss,
                         std::optional<LocalDcrLine> editingLine = std::nullopt,
                         QWidget *parent = nullptr);
    ~ActivityComposerView() override;

    bool isEditing() const { return m_editingLine.has_value(); }

    // The line save() would write from the current fields; for tests and save().
    LocalDcrLine lineToSave();
    // The confirm button's action: nothing while the title is blank (spaces and tabs).
    void save();

    // "None" unless a cached category has the chosen id.
    QString selectedCategoryLabel() const;
    // The description box's text: the placeholder for an empty description, else its
    // plain text.
    QString descriptionPreview() const;

    // The sequence of a new line after `lines`: the largest plus 10.
    static qint64 nextSequence(const QList<LocalDcrLine> &lines);

    // Fields, for the presenter's tests.
    void setTitle(const QString &title);
    void setActivityType(const QString &type);
    void setCategoryId(std::optional<qint64> id);
    void setDescriptionHTML(const QString &html);
    bool canSave() const;

Q_SIGNALS:
    // Closed by Esc or the window manager, not by the composer's own controls.
    void dismissedBySystem();

protected:
    void reject() override;

private:
    void loadInitialState();
    void refresh();
    void openRichTextEditor();
    void placeRichTextEditor();
    // Cancel and the close button: the presenter closes the sheet.
    void dismiss();
    void showSaveFailure(const QString &message);

    QString m_detailLocalId;
    DcrStore &m_store;
    DcrSyncEngine &m_syncEngine;
    std::function<void()> m_onDismiss;
    std::optional<LocalDcrLine> m_editingLine;

    QString m_activityType = QStringLiteral("today");
    std::optional<qint64> m_selectedCategoryId;
    QString m_descriptionHTML;
    QList<RefCategory> m_categories;
    bool m_isSaving = false;

    OVSegmented *m_type = nullptr;
    QLineEdit *m_title = nullptr;
    QWidget *m_categorySection = nullptr;
    QToolButton *m_category = nullptr;
    QLabel *m_description = nullptr;
    OVButton *m_confirm = nullptr;
    QScrollArea *m_scroll = nullptr;
    RTERequestHost *m_rteHost = nullptr;
};
