#include "drawings/viewer/SheetViewerWindows.h"

#include "drawings/viewer/DrawingEditorView.h"

#include <algorithm>
#include <vector>

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QVBoxLayout>

namespace {

Q_LOGGING_CATEGORY(lcSheetWindows, "com.orvelo.capture.Drawings")

const QString emDash = QStringLiteral(" \u2014 ");
const QString middleDot = QStringLiteral(" \u00B7 ");

void centre(QWidget &window)
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame(QPoint(), window.size());
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

} // namespace

SheetWindow::SheetWindow(QString key, std::unique_ptr<DrawingEditorModel> model,
                         std::function<bool(SheetWindow &)> mayClose)
    : m_key(std::move(key)), m_model(std::move(model)), m_mayClose(std::move(mayClose))
{
    setObjectName(QStringLiteral("sheetWindow"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DrawingEditorView(*m_model, this));
    setMinimumSize(minimumWindowSize);
    resize(openingSize);
}

SheetWindow::~SheetWindow()
{
    // The view and the page's web view go before the model and its web host.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

void SheetWindow::closeEvent(QCloseEvent *event)
{
    if (m_mayClose && !m_mayClose(*this))
        event->ignore();
    else
        event->accept();
}

SheetViewerWindows::SheetViewerWindows(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
}

SheetViewerWindows::~SheetViewerWindows()
{
    const auto windows = m_windows;
    m_windows.clear();
    for (const QPointer<SheetWindow> &window : windows) {
        if (window) {
            window->disconnect(this);
            delete window.data();
        }
    }
}

QString SheetViewerWindows::key(qint64 sheetRevisionId)
{
    return QStringLiteral("sheet-") + QString::number(sheetRevisionId);
}

std::pair<DrawingEditorModel::Sheet, QString> SheetViewerWindows::describe(const Source &source)
{
    DrawingEditorModel::Sheet sheet;
    QString title;
    if (const auto *online = std::get_if<Online>(&source)) {
        const DrawingSheet &record = online->sheet;
        sheet = {record.sheetRevisionId, record.documentNumber, record.sheetNo, record.revision,
                 record.title, record, online->localFile, std::nullopt};
        title = record.displayNumber() + emDash + QStringLiteral("Rev ") + record.revision +
                emDash + record.title;
    } else {
        const Offline &offline = std::get<Offline>(source);
        const OfflineSheetEntry &entry = offline.entry;
        sheet = {entry.sheetRevisionId, entry.documentNumber, entry.sheetNo, entry.revision,
                 entry.title, std::nullopt, offline.fileURL,
                 offline.syncedAt ? offline.syncedAt : std::optional<QDateTime>(entry.downloadedAt)};
        // The offline title names the sheet number even when it is empty.
        title = entry.documentNumber + middleDot + entry.sheetNo + emDash + QStringLiteral("Rev ") +
                entry.revision + QStringLiteral(" (offline copy)");
    }
    return {std::move(sheet), std::move(title)};
}

void SheetViewerWindows::open(const Source &source)
{
    auto [sheet, title] = describe(source);
    const QString sheetKey = key(sheet.id);
    if (SheetWindow *open = window(sheetKey)) {
        // The open window keeps its model, file and title; a page that failed (its
        // viewer stopped, say) opens again.
        if (open->model().phase().kind == DrawingEditorModel::Phase::Kind::failed)
            open->model().start();
        open->showNormal();
        open->raise();
        open->activateWindow();
        return;
    }

    DrawingEditorModel::Services services = m_dependencies.services;
    services.openSheet = [self = QPointer<SheetViewerWindows>(this)](const DrawingSheet &other) {
        if (self)
            self->open(Online{other, QString()});
    };
    auto *window = new SheetWindow(sheetKey,
                                   std::make_unique<DrawingEditorModel>(std::move(sheet), services),
                                   [this](SheetWindow &closing) { return mayClose(closing); });
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    centre(*window);
    m_windows.insert(sheetKey, window);
    // A window that goes any other way than through its close is forgotten too.
    connect(window, &QObject::destroyed, this, [this, sheetKey] { forget(sheetKey); });

    window->show();
    window->raise();
    window->activateWindow();
    Q_EMIT windowOpened(sheetKey);
}

SheetWindow *SheetViewerWindows::window(const QString &sheetKey) const
{
    return m_windows.value(sheetKey).data();
}

QStringList SheetViewerWindows::keys() const
{
    QStringList keys;
    for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it) {
        if (it.value())
            keys.append(it.key());
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool SheetViewerWindows::mayClose(SheetWindow &closing)
{
    const QString sheetKey = closing.key();
    if (window(sheetKey) != &closing) {
        forget(sheetKey);
        return true;
    }
    if (m_closeConfirmed.contains(sheetKey) || !closing.model().dirty()) {
        forget(sheetKey);
        return true;
    }
    // One question at a time: a second click while it is asked changes nothing.
    if (!m_asking.contains(sheetKey)) {
        QPointer<SheetWindow> asked(&closing);
        confirmThenClose(asked);
    }
    return false;
}

QCoro::Task<> SheetViewerWindows::confirmThenClose(QPointer<SheetWindow> closing)
{
    const QString sheetKey = closing->key();
    QPointer<SheetViewerWindows> self(this);
    m_asking.insert(sheetKey);
    const bool mayGo = co_await closing->model().confirmClosing();
    if (!self)
        co_return;
    m_asking.remove(sheetKey);
    if (!mayGo || !closing)
        co_return;
    m_closeConfirmed.insert(sheetKey);
    // Not from inside the task that may still run within the refused close.
    QMetaObject::invokeMethod(
        closing.data(), [closing] {
            if (closing)
                closing->close();
        },
        Qt::QueuedConnection);
}

void SheetViewerWindows::forget(const QString &sheetKey)
{
    const bool known = m_windows.remove(sheetKey) > 0;
    m_closeConfirmed.remove(sheetKey);
    m_asking.remove(sheetKey);
    if (known)
        Q_EMIT windowClosed(sheetKey);
}

QCoro::Task<bool> SheetViewerWindows::confirmCloseAll()
{
    QPointer<SheetViewerWindows> self(this);
    QStringList confirmedNow;
    const QStringList open = keys();
    for (const QString &sheetKey : open) {
        QPointer<SheetWindow> asked = window(sheetKey);
        if (!asked || m_closeConfirmed.contains(sheetKey) || !asked->model().dirty())
            continue;
        asked->showNormal();
        asked->raise();
        asked->activateWindow();
        const bool mayGo = co_await asked->model().confirmClosing();
        if (!self)
            co_return false;
        if (!mayGo) {
            for (const QString &earlier : confirmedNow)
                m_closeConfirmed.remove(earlier);
            co_return false;
        }
        m_closeConfirmed.insert(sheetKey);
        confirmedNow.append(sheetKey);
    }
    co_return true;
}

QCoro::Task<> SheetViewerWindows::saveAllBeforeQuit()
{
    // All pages are asked at once; each answer (or its time-out) is awaited in turn.
    std::vector<QCoro::Task<bool>> saves;
    QStringList asked;
    for (const QString &sheetKey : keys()) {
        SheetWindow *open = window(sheetKey);
        if (!open || m_closeConfirmed.contains(sheetKey) || !open->model().dirty())
            continue;
        saves.push_back(open->model().askPageToSave());
        asked.append(sheetKey);
    }
    for (std::size_t i = 0; i < saves.size(); ++i) {
        if (!co_await std::move(saves[i]))
            qCWarning(lcSheetWindows) << "A sheet's markups were not saved before quitting:"
                                      << asked.at(qsizetype(i));
    }
}
