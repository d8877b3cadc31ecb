#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class ComposerCanvasColumn;
class ComposerCollapsible;
class ComposerOutline;
class ComposerSaveControls;
class QAbstractButton;
class ComposerSession;
class QLabel;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class StepDetailsColumn;

// The SOP composer's frame over one session: the top bar (back, the save controls,
// the title), the three columns (the SOP's outline, the canvas, the step details) or
// "Loading tour…", the bottom bar with the counts, and the save confirmation over it
// all. The columns' bodies are filled by the parts that edit them; the frame works
// without them. It answers File ▸ Save (Ctrl+S) through `saveDocument`.
class TourComposerView : public QWidget
{
    Q_OBJECT
public:
    static inline const QString loadingText = QStringLiteral("Loading tour\u2026");
    static inline const QString untitledText = QStringLiteral("Untitled SOP");
    // The details column's width when it opens.
    static constexpr int openDetailsWidth = 300;

    struct Hooks
    {
        // Closes the composer (Back, Discard).
        std::function<void()> dismiss;
        // Shown and hidden with the composer: capture hotkeys go to it meanwhile.
        std::function<void(bool shown)> shownChanged;
    };

    TourComposerView(std::shared_ptr<ComposerSession> session, Hooks hooks,
                     QWidget *parent = nullptr);
    ~TourComposerView() override;

    ComposerSession &session() const { return *m_session; }

    // Parts, for tests.
    QAbstractButton *backButton() const { return m_back; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *countsLabel() const { return m_counts; }
    QLabel *serverLabel() const { return m_server; }
    QSplitter *columns() const { return m_columns; }
    ComposerCollapsible *infoPanel() const { return m_infoPanel; }
    ComposerCollapsible *stepsPanel() const { return m_stepsPanel; }
    ComposerOutline *outline() const { return m_outline; }
    StepDetailsColumn *detailsColumn() const { return m_details; }
    ComposerCanvasColumn *canvasColumn() const { return m_canvasColumn; }
    QScrollArea *leftColumn() const { return m_left; }
    QWidget *confirmation() const { return m_confirmation; }
    QLabel *confirmationLabel() const { return m_confirmationText; }
    ComposerSaveControls *saveControls() const { return m_saveControls; }

public Q_SLOTS:
    // File ▸ Save and Ctrl+S: Save, unless the save controls say it cannot run now.
    void saveDocument();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makeTopBar();
    QWidget *makeColumns();
    QWidget *makeBottomBar();
    void refreshMetadata();
    void refreshState();
    void placeConfirmation();
    void fitDetailsColumn();

    std::shared_ptr<ComposerSession> m_session;
    Hooks m_hooks;
    QAbstractButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    ComposerSaveControls *m_saveControls = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_loading = nullptr;
    QSplitter *m_columns = nullptr;
    ComposerCollapsible *m_infoPanel = nullptr;
    ComposerCollapsible *m_stepsPanel = nullptr;
    ComposerOutline *m_outline = nullptr;
    QScrollArea *m_left = nullptr;
    StepDetailsColumn *m_details = nullptr;
    ComposerCanvasColumn *m_canvasColumn = nullptr;
    QLabel *m_counts = nullptr;
    QLabel *m_server = nullptr;
    QWidget *m_confirmation = nullptr;
    QLabel *m_confirmationText = nullptr;
};
