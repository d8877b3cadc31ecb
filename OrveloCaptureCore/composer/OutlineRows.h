#pragma once

#include "composer/OutlineDrag.h"
#include "tours/TourLocalMetadata.h"
#include "ui/RX.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class ComposerOutline;
class ComposerSession;
class FocusableTextField;
class GlyphButton;
class InlineRichTextEditor;
class PersonalDataBadge;
class QAbstractButton;
class QHBoxLayout;
class QVBoxLayout;
class RenderedRichText;
class TokenLabel;

// The rows of the composer's outline. Each row is kept while its shot (or step index)
// stays, and refresh() brings it up to date from the session; a focused title field or
// an open inline editor therefore survives every edit. Rows only route the user's
// clicks, drags and drops to the session.

// One step of a screenshot: drag handle, number, text (edited in place), delete.
class OutlineStepRow : public QWidget
{
    Q_OBJECT
public:
    static inline const QString placeholder = QStringLiteral("Describe the action\u2026");

    OutlineStepRow(ComposerOutline &outline, int globalIndex, QWidget *parent = nullptr);

    int globalIndex() const { return m_index; }
    void refresh(const TourLocalStep &step, int number);

    // Parts, for tests.
    int number() const { return m_number; }
    RenderedRichText *text() const { return m_text; }
    InlineRichTextEditor *editor() const { return m_editor; }
    GlyphButton *deleteButton() const { return m_delete; }
    QWidget *handle() const;
    bool showsDropLine() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class Handle;
    class Badge;

    void openEditor(const TourLocalStep &step);
    void closeEditor();
    ComposerSession &session() const;

    ComposerOutline &m_outline;
    const int m_index;
    int m_number = 0;
    bool m_selected = false;
    bool m_lineShown = false;
    QHBoxLayout *m_layout;
    Handle *m_handle;
    Badge *m_badge;
    RenderedRichText *m_text;
    InlineRichTextEditor *m_editor = nullptr;
    GlyphButton *m_delete;
    OutlineDrag::Starter m_drag;
};

// A section: a titled divider of the screenshot list.
class OutlineSectionRow : public QWidget
{
    Q_OBJECT
public:
    static inline const QString titlePlaceholder = QStringLiteral("Section title");

    OutlineSectionRow(ComposerOutline &outline, const QString &shotId, QWidget *parent = nullptr);

    const QString &shotId() const { return m_shotId; }
    void refresh(const TourShot &shot);

    // Parts, for tests.
    FocusableTextField *titleField() const { return m_title; }
    GlyphButton *deleteButton() const { return m_delete; }
    bool showsDropLine() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    ComposerSession &session() const;

    ComposerOutline &m_outline;
    const QString m_shotId;
    bool m_lineShown = false;
    FocusableTextField *m_title;
    GlyphButton *m_delete;
    OutlineDrag::Starter m_drag;
};

// A screenshot: its header (handle, collapse, kind, title, step count, delete) over its
// step rows and "Add step", which a collapsed group hides.
class OutlineShotGroup : public QWidget
{
    Q_OBJECT
public:
    static inline const QString renameTip = QStringLiteral("Click to rename this screenshot");
    static inline const QString deleteTip = QStringLiteral("Delete screenshot");
    static inline const QString replaceTip = QStringLiteral("Replace screenshot");

    OutlineShotGroup(ComposerOutline &outline, const QString &shotId, QWidget *parent = nullptr);

    const QString &shotId() const { return m_shotId; }
    // `steps` are the global indices of the shot's steps in list order; `firstNumber`
    // the number shown for the first of them.
    void refresh(const TourShot &shot, int screenshotNumber, const QList<int> &steps, int firstNumber);

    // "1 step", "0 steps", "4 steps".
    static QString countText(qsizetype count);

    // Parts, for tests.
    int screenshotNumber() const { return m_screenshotNumber; }
    QWidget *header() const;
    GlyphButton *collapseButton() const { return m_collapse; }
    QWidget *kindBadge() const;
    RX kindGlyph() const;
    TokenLabel *titleLabel() const { return m_titleLabel; }
    PersonalDataBadge *personalDataBadge() const { return m_personalData; }
    FocusableTextField *titleField() const { return m_titleField; }
    TokenLabel *countLabel() const { return m_count; }
    GlyphButton *deleteButton() const { return m_delete; }
    GlyphButton *replaceButton() const { return m_replace; }
    QWidget *stepList() const { return m_stepList; }
    QAbstractButton *addStepButton() const { return m_addStep; }
    OutlineStepRow *stepRow(int globalIndex) const { return m_stepRows.value(globalIndex); }
    QList<OutlineStepRow *> stepRows() const { return m_order; }
    bool showsTopDropLine() const;
    bool showsBottomDropLine() const;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class Header;
    class KindBadge;
    friend class Header;

    void refreshTitle(const TourShot &shot);
    void refreshSteps(const QList<int> &steps, int firstNumber);
    void headerClicked(const QPoint &position);
    void startDrag();
    bool isActive() const;
    ComposerSession &session() const;

    ComposerOutline &m_outline;
    const QString m_shotId;
    int m_screenshotNumber = 0;
    int m_painted = 0;
    QList<int> m_steps;
    Header *m_header;
    GlyphButton *m_collapse;
    KindBadge *m_kind;
    QVBoxLayout *m_titleStack;
    TokenLabel *m_titleLabel;
    FocusableTextField *m_titleField = nullptr;
    PersonalDataBadge *m_personalData;
    TokenLabel *m_count;
    GlyphButton *m_replace;
    GlyphButton *m_delete;
    QWidget *m_stepList;
    QVBoxLayout *m_stepLayout;
    QAbstractButton *m_addStep;
    QMap<int, OutlineStepRow *> m_stepRows;
    QList<OutlineStepRow *> m_order;
};
