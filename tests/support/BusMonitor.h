#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// The application's notifications on the session bus as `dbus-monitor` sees them,
// whichever process posts them: for processes of another executable (the application
// itself), whose signals the test's own bus connections refuse.
class BusMonitor
{
public:
    struct Signal
    {
        QString member;
        QStringList strings; // every string of its user info, keys and values, in order
    };

    // Returns once the monitor listens.
    BusMonitor();
    ~BusMonitor();

    QList<Signal> signals_();
    // Signals of `member` whose strings hold `text`.
    int count(const QString &member, const QString &text);
    // Waits until such a signal has arrived; false on time-out.
    bool waitFor(const QString &member, const QString &text, int timeoutMs = 15000);

private:
    void read();

    QProcess m_process;
    QByteArray m_pending;
    QList<Signal> m_signals;
};
