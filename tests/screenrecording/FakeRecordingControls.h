#pragma once

// A stand-in for the recording coordinator as the views see it: the status is whatever
// the test sets, and every operation is noted by name (device choices with their id)
// and changes nothing, so a test sees exactly which calls a view made.

#include "screenrecording/RecordingControls.h"

#include <functional>

#include <QStringList>

class FakeRecordingControls final : public RecordingControls
{
public:
    using RecordingControls::RecordingControls;

    QStringList calls;
    // Runs after each call is noted, as the coordinator's own work would.
    std::function<void(const QString &call)> onCall;
    QString cameraID;
    QString microphoneID;

    // Notifies like the coordinator: only when the status really changes.
    void setStatus(const RecordingStatus &status)
    {
        if (status == m_status)
            return;
        m_status = status;
        Q_EMIT statusChanged();
    }

    RecordingStatus status() const override { return m_status; }

    QCoro::Task<> pickAndRecordScreen() override { return noted("pickAndRecordScreen"); }
    QCoro::Task<> startFullDisplayRecording() override
    {
        return noted("startFullDisplayRecording");
    }
    QCoro::Task<> startRegionRecording() override { return noted("startRegionRecording"); }
    QCoro::Task<> pickAndRecordWindow() override { return noted("pickAndRecordWindow"); }
    QCoro::Task<> pickAndRecordApplication() override { return noted("pickAndRecordApplication"); }
    QCoro::Task<> stopRecording() override { return noted("stopRecording"); }
    QCoro::Task<> cancelRecording() override { return noted("cancelRecording"); }
    void pauseRecording() override { note(QStringLiteral("pauseRecording")); }
    void resumeRecording() override { note(QStringLiteral("resumeRecording")); }
    void toggleMicMute() override { note(QStringLiteral("toggleMicMute")); }
    void toggleSystemAudioMute() override { note(QStringLiteral("toggleSystemAudioMute")); }
    void toggleCameraBubble() override { note(QStringLiteral("toggleCameraBubble")); }
    void selectCamera(const QString &id) override { note(QStringLiteral("selectCamera ") + id); }
    void selectMicrophone(const QString &id) override
    {
        note(QStringLiteral("selectMicrophone ") + id);
    }
    QString selectedCameraID() const override { return cameraID; }
    QString selectedMicrophoneID() const override { return microphoneID; }
    void setRecordMode(RecordMode mode) override
    {
        note(mode == RecordMode::gif ? QStringLiteral("setRecordMode gif")
                                     : QStringLiteral("setRecordMode video"));
    }
    void clearErrorMessage() override { note(QStringLiteral("clearErrorMessage")); }

private:
    // Eager like the coordinator's own: the call is noted before the caller awaits it.
    QCoro::Task<> noted(const char *call)
    {
        note(QString::fromLatin1(call));
        return finished();
    }
    static QCoro::Task<> finished() { co_return; }

    void note(const QString &call)
    {
        calls.append(call);
        if (onCall)
            onCall(call);
    }

    RecordingStatus m_status;
};
