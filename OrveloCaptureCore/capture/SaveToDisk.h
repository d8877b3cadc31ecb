#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

class Clock;
class QWidget;

// Writes a capture to a PNG file the user chooses. The file dialog is not modal and
// save() returns at once; the write runs off the GUI thread once the user confirms, and
// `finished` tells how it went. The file is written whole or not at all (a file already
// there stays intact when writing fails), and a failure ends in an alert titled "Could
// not save capture".
class SaveToDisk : public QObject
{
    Q_OBJECT
public:
    // Asks where to save, proposing a file name; answers the chosen path, or nothing
    // when the user cancels. The answer may come later, from the event loop.
    using FileChooser = std::function<void(const QString &proposedName,
                                           std::function<void(std::optional<QString>)> done)>;
    using Alert = std::function<void(const QString &title, const QString &message)>;

    static inline const QString failureTitle = QStringLiteral("Could not save capture");

    explicit SaveToDisk(Clock &clock, QObject *parent = nullptr);

    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    void setAlert(Alert alert) { m_alert = std::move(alert); }

    void save(const QImage &image);

    // "Capture 2026-03-05 14-07-09.png", in local time.
    static QString defaultFileName(const QDateTime &moment);
    // Writes the image as PNG at `path`, replacing a file there only once the new one is
    // complete. Answers the reason it failed, or nothing on success.
    static std::optional<QString> writePng(const QImage &image, const QString &path);

Q_SIGNALS:
    // After each confirmed save attempt: the path and whether it was written.
    void finished(const QString &path, bool written);

private:
    void chooseWithDialog(const QString &proposedName,
                          std::function<void(std::optional<QString>)> done);
    void showAlert(const QString &message);

    Clock &m_clock;
    FileChooser m_chooser;
    Alert m_alert;
    QString m_lastDirectory;
};
