#include "tourrecording/TourRecordingBar.h"

#include <QWidget>

void TourRecordingBarController::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    Q_EMIT pausedChanged(paused);
}

TourRecordingBarPanel::TourRecordingBarPanel(QObject *parent) : QObject(parent) {}

TourRecordingBarPanel::~TourRecordingBarPanel()
{
    delete m_window;
}
