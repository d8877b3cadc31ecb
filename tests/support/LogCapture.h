#pragma once

#include <QString>
#include <QStringList>

// Records every log line (all categories and levels enabled) while alive, so a test
// can assert what was, or was never, logged.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &text) const;
};
