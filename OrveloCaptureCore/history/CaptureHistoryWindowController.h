#pragma once

#include "history/CaptureGalleryActions.h"

#include <QObject>
#include <QPointer>

class CaptureHistory;
class CaptureHistoryView;
class QWidget;

// The one "Capture History" window of the process. Made without a window; the first
// open() builds it (760 × 500, at least 560 × 360, centred) and every later one brings
// the same window back with its size, place, search and selection. Closing only hides
// it.
class CaptureHistoryWindowController : public QObject
{
    Q_OBJECT
public:
    static inline const QString windowTitle = QStringLiteral("Capture History");
    static constexpr QSize initialSize{760, 500};
    static constexpr QSize minimumSize{560, 360};

    explicit CaptureHistoryWindowController(CaptureGalleryActions actions, QObject *parent = nullptr);
    ~CaptureHistoryWindowController() override;

    void open(CaptureHistory &history);

    QWidget *window() const { return m_window; }
    CaptureHistoryView *view() const { return m_view; }

private:
    CaptureGalleryActions m_actions;
    QPointer<QWidget> m_window;
    QPointer<CaptureHistoryView> m_view;
};
