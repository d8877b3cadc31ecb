#pragma once

// moc cannot parse the standard <concepts> header that the drawings value types include.
#ifndef Q_MOC_RUN
#include "drawings/data/DrawingRecords.h"
#include "drawings/data/OfflineManifest.h"
#include "drawings/viewer/DrawingEditorModel.h"
#endif

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QCloseEvent;

// One sheet revision's window: a plain top-level window (keys go to the page, not to
// an editing-shortcut router) showing the sheet's editor over its model, which it owns.
// Whether it may close is the sheet windows' question.
class SheetWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize openingSize{1180, 820};
    static constexpr QSize minimumWindowSize{560, 420};

    SheetWindow(QString key, std::unique_ptr<DrawingEditorModel> model,
                std::function<bool(SheetWindow &)> mayClose);
    ~SheetWindow() override;

    const QString &key() const { return m_key; }
    DrawingEditorModel &model() const { return *m_model; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    const QString m_key;
    std::unique_ptr<DrawingEditorModel> m_model;
    std::function<bool(SheetWindow &)> m_mayClose;
};

// Opens the sheet windows, one per sheet revision: opening an open sheet again brings
// its window forward. Keeps each window (and with it its model) while it is open, asks
// the model about unsaved markups before the window closes, and answers the quit's
// question for all of them. Made once by the application and passed to its users.
//
// GUI thread.
class SheetViewerWindows : public QObject
{
    Q_OBJECT

public:
    // A sheet of the server's current set, with its kept offline copy when there is one.
    struct Online
    {
        DrawingSheet sheet;
        QString localFile;
    };
    // A kept offline copy.
    struct Offline
    {
        OfflineSheetEntry entry;
        QString fileURL;
        std::optional<QDateTime> syncedAt;
    };
    using Source = std::variant<Online, Offline>;

    struct Dependencies
    {
        // What every model gets; `openSheet` is filled here.
        DrawingEditorModel::Services services;
    };

    explicit SheetViewerWindows(Dependencies dependencies, QObject *parent = nullptr);
    ~SheetViewerWindows() override;

    static QString key(qint64 sheetRevisionId);
    // The model's record and the window title of a source.
    static std::pair<DrawingEditorModel::Sheet, QString> describe(const Source &source);

    void open(const Source &source);

    // The open window of a key, or null.
    SheetWindow *window(const QString &key) const;
    QStringList keys() const;

    // Quitting: asks every window with unsaved markups what its close asks. False as
    // soon as one answers Cancel; the windows asked before it are asked again next time.
    QCoro::Task<bool> confirmCloseAll();
    // Quitting without a question (a signal): every page with unsaved markups that was
    // not confirmed is asked to save, and the answers are awaited.
    QCoro::Task<> saveAllBeforeQuit();

Q_SIGNALS:
    void windowOpened(const QString &key);
    void windowClosed(const QString &key);

private:
    bool mayClose(SheetWindow &window);
    QCoro::Task<> confirmThenClose(QPointer<SheetWindow> window);
    void forget(const QString &key);

    Dependencies m_dependencies;
    QHash<QString, QPointer<SheetWindow>> m_windows;
    // Windows that may close without asking again.
    QSet<QString> m_closeConfirmed;
    // Windows whose close is being asked; further close requests wait for the answer.
    QSet<QString> m_asking;
};
