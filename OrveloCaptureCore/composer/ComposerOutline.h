#pragma once

#include "composer/ScreenshotSource.h"
#include "ui/RX.h"

#include <functional>

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class ComposerSession;
class OutlineSectionRow;
class OutlineShotGroup;
class QHBoxLayout;
class ScreenshotSourcePopover;
class QVBoxLayout;
class TokenLabel;

// A wide button of the outline's add row: a glyph, the title and, when there is one,
// the shortcut that does the same.
class OutlineAddButton : public QAbstractButton
{
    Q_OBJECT
public:
    OutlineAddButton(const QString &title, RX icon, QWidget *parent = nullptr);

    QString shortcutText() const;
    void setShortcutText(const QString &text);
    // Title and shortcut side by side, whether or not the shortcut fits and shows.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The shortcut gives way to the title where both do not fit.
    void fitShortcut();
    int wholeWidth() const;

    QWidget *m_glyph;
    TokenLabel *m_label;
    TokenLabel *m_shortcut;
};

// The "Screenshots & steps" panel: the SOP's sections and screenshots in their order,
// each screenshot with its steps, then the add row. Rows are kept by shot id and brought
// up to date on every change of the session, so only what changed is redrawn.
class ComposerOutline : public QWidget
{
    Q_OBJECT
public:
    static inline const QString addScreenshotTitle = QStringLiteral("Add screenshot");
    static inline const QString addScreenshotTip =
        QStringLiteral("Add a screenshot \u2014 capture from the screen or import a file");
    static inline const QString addSectionTitle = QStringLiteral("Add section");

    explicit ComposerOutline(ComposerSession &session, QWidget *parent = nullptr);
    ~ComposerOutline() override;

    ComposerSession &session() const { return m_session; }

    // Brings every row up to date with the session.
    void refresh();

    // Runs a drag of `payload` from a row, with `chipText` under the pointer; `began`
    // runs once the drag is under way. Rows that the drop removes are kept until the
    // drag has returned.
    void runDrag(QWidget *source, const QString &payload, const QString &chipText,
                 std::function<void()> began);
    // Hides a widget the outline no longer shows and deletes it once no drag needs it.
    void dispose(QWidget *widget);

    // Opens the screenshot sources below `anchor`, picking for `target`.
    void openSourcePopover(QWidget *anchor, SourceTarget target);

    // Parts, for tests.
    QWidget *addRow() const { return m_addRow; }
    OutlineAddButton *addScreenshotButton() const { return m_addScreenshot; }
    // The sources of "Add screenshot" while they are open.
    ScreenshotSourcePopover *sourcePopover() const { return m_sourcePopover; }
    OutlineAddButton *addSectionButton() const { return m_addSection; }
    OutlineSectionRow *sectionRow(const QString &shotId) const;
    OutlineShotGroup *shotGroup(const QString &shotId) const;
    // The section rows and screenshot groups, top to bottom.
    QList<QWidget *> rows() const { return m_order; }

private:
    void refreshRows();
    // Opens or closes the sources of "Add screenshot" as the session says.
    void followAddSource();
    void retire(QWidget *row);

    ComposerSession &m_session;
    QVBoxLayout *m_rowLayout;
    QWidget *m_addRow;
    OutlineAddButton *m_addScreenshot = nullptr;
    QPointer<ScreenshotSourcePopover> m_sourcePopover;
    OutlineAddButton *m_addSection;
    QHash<QString, QWidget *> m_rows;
    QList<QWidget *> m_order;
    QList<QWidget *> m_retired;
    int m_dragDepth = 0;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
};
