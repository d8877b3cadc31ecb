#pragma once

#include "capture/SourcePickerOverlay.h"
#include "capture/SourcePickerOverlayView.h"

#include <QObject>
#include <QPointer>

// Shows one source picker at a time, full screen on the screen under the pointer,
// holding the keyboard so Esc reaches it whichever application is in front. It never
// hides by itself: the caller's callbacks close it. With no screen at all, present()
// cancels at once.
class SourcePickerOverlayController : public QObject
{
    Q_OBJECT
public:
    explicit SourcePickerOverlayController(QObject *parent = nullptr);
    ~SourcePickerOverlayController() override;

    // Closes the picker shown, then shows this one.
    void present(SourcePickerOverlay overlay);
    // Releases the keyboard and takes the picker off the screen, then tells its
    // onClosed; harmless when none shows.
    void close();

    SourcePickerOverlayView *window() const { return m_window; }
    bool isShowing() const { return m_window != nullptr; }

    // The width the card row may take: 0.9 × the primary screen's width, else 1260.
    static qreal stripWidth();

Q_SIGNALS:
    void presented();

private:
    QPointer<SourcePickerOverlayView> m_window;
};
