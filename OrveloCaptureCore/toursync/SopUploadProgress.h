#pragma once

#include <optional>
#include <utility>

#include <QHash>
#include <QObject>
#include <QString>

// Per local SOP id, how many of its screenshots are on the server while an upload of
// them is under way; the library's cards show it. GUI thread only.
class SopUploadProgress : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // With a total, stores done of total for the tour; without, removes the tour.
    void set(const QString &tourId, int done, std::optional<int> total);
    std::optional<std::pair<int, int>> of(const QString &tourId) const;
    // "Uploading 2 of 5 screenshots" while the tour has an entry.
    std::optional<QString> text(const QString &tourId) const;
    static QString text(int done, int total);

Q_SIGNALS:
    void changed(const QString &tourId);

private:
    QHash<QString, std::pair<int, int>> m_byTour;
};
