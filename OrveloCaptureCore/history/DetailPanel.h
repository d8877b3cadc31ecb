#pragma once

#include "history/CaptureHistoryEntry.h"

#include <QWidget>

class QAbstractButton;
class QLabel;
class QProgressBar;

// The right pane of the capture history window for the selected screenshot: its
// full-size image fitted into the free space (a busy indicator while it loads, and
// when it cannot be read), its name and capture time, and a bar of actions: copy, save,
// annotate and pin on the left, delete on the right. The owner carries out the actions.
class DetailPanel : public QWidget
{
    Q_OBJECT
public:
    explicit DetailPanel(const CaptureHistoryEntry &entry, QWidget *parent = nullptr);

    const CaptureHistoryEntry &entry() const { return m_entry; }
    // Shows another entry, or the same one rebuilt: the preview is read again when its
    // file or version changed.
    void setEntry(const CaptureHistoryEntry &entry);

    bool hasPreview() const;
    QProgressBar *busyIndicator() const { return m_busy; }
    QLabel *sourceLabel() const { return m_source; }
    QLabel *timeLabel() const { return m_time; }
    // Copy, Save, Annotate, Pin to Screen, Delete.
    const QList<QAbstractButton *> &actionButtons() const { return m_buttons; }

    // "Mar 7, 2025, 2:05 PM" in the user's locale.
    static QString timestampText(const QDateTime &timestamp);

Q_SIGNALS:
    void copyRequested();
    void saveRequested();
    void annotateRequested();
    void pinRequested();
    void deleteRequested();
    void previewChanged();

private:
    class Preview;

    void loadPreview();

    CaptureHistoryEntry m_entry;
    Preview *m_preview;
    QProgressBar *m_busy;
    QLabel *m_source;
    QLabel *m_time;
    QList<QAbstractButton *> m_buttons;
    quint64 m_previewSerial = 0;
};
