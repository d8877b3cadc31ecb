#include "screenrecording/TrimEditorWindow.h"

#include "foundation/Clock.h"
#include "foundation/OffThread.h"
#include "foundation/OrveloError.h"
#include "platform/MediaPlayer.h"
#include "recording/MediaProbe.h"
#include "recording/TrimExport.h"
#include "recording/TrimExportError.h"
#include "screenrecording/TrimStrip.h"
#include "screenrecording/TrimTimes.h"
#include "ui/Appearance.h"
#include "ui/HoverCursor.h"
#include "ui/LinuxWording.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SystemSymbol.h"

#include <cmath>
#include <cstdio>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

Q_LOGGING_CATEGORY(lcTrimEditor, "com.orvelo.capture.TrimEditor")

namespace {

constexpr std::chrono::milliseconds kPlayheadInterval{50};
// What the container's rounding adds to how far a written length may lie from the range.
constexpr double kContainerRounding = 0.001;

// An arc turning while it is shown: the indeterminate progress of loading and saving.
class TurningRing : public QWidget
{
public:
    TurningRing(int diameter, OVDynamicColor color, QWidget *parent)
        : QWidget(parent), m_color(color), m_timer(new QTimer(this))
    {
        setFixedSize(diameter, diameter);
        m_timer->setInterval(50);
        connect(m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
        QColor faint = m_color.resolved(this);
        faint.setAlphaF(0.25f);
        painter.setPen(QPen(faint, 2));
        painter.drawEllipse(ring);
        painter.setPen(QPen(m_color.resolved(this), 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(ring, -m_angle * 16, 90 * 16);
    }
    void showEvent(QShowEvent *event) override
    {
        m_timer->start();
        QWidget::showEvent(event);
    }
    void hideEvent(QHideEvent *event) override
    {
        m_timer->stop();
        QWidget::hideEvent(event);
    }

private:
    OVDynamicColor m_color;
    QTimer *m_timer;
    int m_angle = 0;
};

QLabel *textLabel(const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(font);
    return label;
}

void setTextColor(QLabel *label, const OVDynamicColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.resolved(label));
    label->setPalette(palette);
}

// Whether the two paths name one file (also through links).
bool sameFile(const QString &a, const QString &b)
{
    struct stat first
    {
    };
    struct stat second
    {
    };
    if (::stat(QFile::encodeName(a).constData(), &first) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// A hidden name in the destination's folder: a reload of the recordings does not list
// it, and the rename onto the destination stays within one file system.
QString temporaryBeside(const QString &destination)
{
    return QFileInfo(destination)
        .dir()
        .filePath(
            QStringLiteral(".trim-%1.mp4").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
}

void chooseWithDialog(QWidget *parent, const QString &proposedName,
                      std::function<void(const QString &)> chosen)
{
    auto *dialog = new QFileDialog(parent, QStringLiteral("Export"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("exportDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilter(QStringLiteral("MPEG-4 movie (*.mp4)"));
    dialog->setDefaultSuffix(QStringLiteral("mp4"));
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    dialog->setDirectory(QDir(movies).exists() ? movies : QDir::homePath());
    dialog->selectFile(proposedName);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [chosen = std::move(chosen)](const QString &path) { chosen(path); });
    dialog->open();
}

} // namespace

// Play and mute: a glyph on a round plate, the whole circle taking clicks.
class TrimEditorWindow::RoundButton : public QAbstractButton
{
public:
    explicit RoundButton(QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(42, 42);
        setFocusPolicy(Qt::NoFocus);
        clickableCursor(this);
    }

    void setGlyph(SystemSymbol symbol, qreal size, OVDynamicColor color)
    {
        m_symbol = symbol;
        m_size = size;
        m_color = color;
        update();
    }
    SystemSymbol glyph() const { return m_symbol; }

protected:
    bool hitButton(const QPoint &at) const override
    {
        const QPointF offset = QPointF(at) - QRectF(rect()).center();
        return std::hypot(offset.x(), offset.y()) <= width() / 2.0;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(OV::surface2.resolved(this));
        painter.drawEllipse(QRectF(rect()));
        RXIcon::paintGlyph(painter, QRectF(rect()), systemSymbolText(m_symbol), m_size,
                           m_color.resolved(this));
    }

private:
    SystemSymbol m_symbol = SystemSymbol::playFill;
    qreal m_size = 15;
    OVDynamicColor m_color = OV::ink;
};

// What a save or an export needs after it started: it outlives the window.
struct TrimEditorWindow::Job
{
    QString recording;
    QString destination;
    QString temporary;
    double start = 0;
    double end = 0;
    bool inPlace = false;
    std::function<void(const QString &)> onExport;
};

TrimEditorWindow::TrimEditorWindow(const QString &recording,
                                   std::function<void(const QString &)> onExport, Clock &clock,
                                   QWidget *parent)
    : EditingShortcutWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                        Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                                        Qt::WindowCloseButtonHint),
      m_recording(recording), m_onExport(std::move(onExport)), m_clock(clock),
      m_chooser(chooseWithDialog)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(titleFor(recording));
    setMinimumSize(minimumWindowSize);
    resize(initialWindowSize);
    buildLayout();
    refresh();

    // The length and the strip's pictures, then the player.
    QPointer<TrimEditorWindow> self(this);
    const QString path = recording;
    auto loading = [](QPointer<TrimEditorWindow> window, QString file) -> QCoro::Task<> {
        struct Loaded
        {
            double duration = TrimExport::shortestDuration;
            QList<QImage> thumbnails;
        };
        const auto work = [file] {
            Loaded loaded;
            loaded.duration =
                TrimExport::usableDuration(
                    TrimExport::videoEnd(file, TrimExport::usableDuration(file)));
            loaded.thumbnails = TrimExport::thumbnails(file, loaded.duration);
            return loaded;
        };
        const Loaded loaded = co_await runOffThread(work);
        if (window)
            window->finishLoading(loaded.duration, loaded.thumbnails);
    };
    auto load = loading(self, path);
    Q_UNUSED(load);

    // The playhead follows the player every 50 ms while it plays.
    auto following = [](QPointer<TrimEditorWindow> window, Clock *timer,
                        std::stop_token stop) -> QCoro::Task<> {
        while (co_await timer->sleep(kPlayheadInterval, stop)) {
            if (!window)
                co_return;
            window->tick();
        }
    };
    Clock *timer = &m_clock;
    const std::stop_token stop = m_stop.get_token();
    auto follow = following(self, timer, stop);
    Q_UNUSED(follow);
}

TrimEditorWindow::~TrimEditorWindow()
{
    m_stop.request_stop();
    releasePlayer();
}

QString TrimEditorWindow::titleFor(const QString &recording)
{
    return QStringLiteral("Trim — ") + QFileInfo(recording).fileName();
}

void TrimEditorWindow::setExportChooser(ExportChooser chooser)
{
    m_chooser = std::move(chooser);
}

void TrimEditorWindow::buildLayout()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Video, with the loading indicator over it until the player exists.
    auto *videoArea = new QWidget(this);
    videoArea->setObjectName(QStringLiteral("videoArea"));
    videoArea->setAutoFillBackground(true);
    QPalette black = videoArea->palette();
    black.setColor(QPalette::Window, Qt::black);
    videoArea->setPalette(black);
    videoArea->setMinimumHeight(300);
    videoArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *videoGrid = new QGridLayout(videoArea);
    videoGrid->setContentsMargins(0, 0, 0, 0);
    m_player = makeMediaPlayer(videoArea);
    if (m_player) {
        QWidget *video = m_player->videoWidget();
        video->setPalette(black);
        video->setAutoFillBackground(true);
        videoGrid->addWidget(video, 0, 0);
    } else {
        auto *unavailable = new QLabel(playbackUnavailableMessage(), videoArea);
        unavailable->setObjectName(QStringLiteral("playbackUnavailable"));
        unavailable->setAlignment(Qt::AlignCenter);
        unavailable->setWordWrap(true);
        QPalette white = unavailable->palette();
        white.setColor(QPalette::WindowText, Qt::white);
        unavailable->setPalette(white);
        videoGrid->addWidget(unavailable, 0, 0);
    }
    m_loadingIndicator = new TurningRing(28, OVDynamicColor(Qt::white), videoArea);
    m_loadingIndicator->setObjectName(QStringLiteral("loadingIndicator"));
    videoGrid->addWidget(m_loadingIndicator, 0, 0, Qt::AlignCenter);
    column->addWidget(videoArea, 1);

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(16, 14, 16, 6);
    controls->setSpacing(12);
    m_playButton = new RoundButton(this);
    m_playButton->setObjectName(QStringLiteral("playButton"));
    connect(m_playButton, &QAbstractButton::clicked, this, &TrimEditorWindow::togglePlay);
    m_muteButton = new RoundButton(this);
    m_muteButton->setObjectName(QStringLiteral("muteButton"));
    connect(m_muteButton, &QAbstractButton::clicked, this, &TrimEditorWindow::toggleMute);
    m_strip = new TrimStrip(this);
    m_strip->setObjectName(QStringLiteral("trimStrip"));
    m_strip->setHandleWidth(14);
    m_strip->setMinGap(0.1);
    m_strip->onSeek = [this](double seconds) { seek(seconds); };
    m_strip->onTrimStart = [this] {
        m_trimStart = m_strip->trimStart();
        seek(m_trimStart);
    };
    m_strip->onTrimEnd = [this] {
        m_trimEnd = m_strip->trimEnd();
        seek(m_trimEnd);
    };
    controls->addWidget(m_playButton);
    controls->addWidget(m_muteButton);
    controls->addWidget(m_strip, 1);
    column->addLayout(controls);

    auto *times = new QHBoxLayout;
    times->setContentsMargins(70, 0, 70, 10);
    const QFont mono = OrveloType::face(OrveloFace::CutiveMono, 11);
    m_startLabel = textLabel(mono, this);
    m_startLabel->setObjectName(QStringLiteral("startLabel"));
    m_selectedLabel = textLabel(mono, this);
    m_selectedLabel->setObjectName(QStringLiteral("selectedLabel"));
    m_endLabel = textLabel(mono, this);
    m_endLabel->setObjectName(QStringLiteral("endLabel"));
    times->addWidget(m_startLabel);
    times->addStretch();
    times->addWidget(m_selectedLabel);
    times->addStretch();
    times->addWidget(m_endLabel);
    column->addLayout(times);

    m_errorLabel = textLabel(OrveloType::face(OrveloFace::PoppinsRegular, 11), this);
    m_errorLabel->setObjectName(QStringLiteral("exportError"));
    m_errorLabel->setAlignment(Qt::AlignHCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setContentsMargins(16, 0, 16, 8);
    column->addWidget(m_errorLabel);

    auto *divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    column->addWidget(divider);

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(16, 12, 16, 12);
    actions->setSpacing(12);
    m_cancelButton =
        new OVButton(QStringLiteral("Cancel"), {OVButtonKind::normal, true, false}, this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(m_cancelButton, &QAbstractButton::clicked, this, &QWidget::close);
    actions->addWidget(m_cancelButton);
    actions->addStretch();

    m_savingBox = new QWidget(this);
    m_savingBox->setObjectName(QStringLiteral("savingBox"));
    auto *saving = new QHBoxLayout(m_savingBox);
    saving->setContentsMargins(0, 0, 0, 0);
    saving->setSpacing(8);
    saving->addWidget(new TurningRing(16, OV::inkSoft, m_savingBox));
    auto *savingText = textLabel(OrveloType::face(OrveloFace::PoppinsSemiBold, 12), m_savingBox);
    savingText->setText(QStringLiteral("Saving…"));
    saving->addWidget(savingText);
    actions->addWidget(m_savingBox);

    const OVButtonStyle primary{OVButtonKind::primary, true, false};
    m_saveButton = new OVButton(QStringLiteral("Save"), primary, this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setLabelIcon(RX::save, 14, OV::onAccent);
    QColor hintColor = OV::onAccent.light();
    hintColor.setAlphaF(0.7f);
    QColor hintColorDark = OV::onAccent.dark();
    hintColorDark.setAlphaF(0.7f);
    m_saveButton->setTrailingHint(linuxWording(QStringLiteral("⌘S")),
                                  OrveloType::face(OrveloFace::CutiveMono, 10.5),
                                  OVDynamicColor(hintColor, hintColorDark));
    connect(m_saveButton, &QAbstractButton::clicked, this, &TrimEditorWindow::saveInPlace);
    m_exportButton =
        new OVButton(QStringLiteral("Export…"), {OVButtonKind::normal, true, false}, this);
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    m_exportButton->setLabelIcon(systemSymbolGlyph(SystemSymbol::squareAndArrowUp), 14);
    connect(m_exportButton, &QAbstractButton::clicked, this, &TrimEditorWindow::exportTrimmed);
    actions->addWidget(m_saveButton);
    actions->addWidget(m_exportButton);
    column->addLayout(actions);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    auto *save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(save, &QShortcut::activated, this, &TrimEditorWindow::saveInPlace);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *exporting = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        connect(exporting, &QShortcut::activated, this, &TrimEditorWindow::exportTrimmed);
    }
}

void TrimEditorWindow::refresh()
{
    m_playButton->setGlyph(m_isPlaying ? SystemSymbol::pauseFill : SystemSymbol::playFill, 15,
                           OV::ink);
    m_muteButton->setGlyph(m_isMuted ? SystemSymbol::speakerSlashFill
                                     : SystemSymbol::speakerWave2Fill,
                           14, m_isMuted ? OV::inkFaint : OV::ink);
    m_muteButton->setToolTip(m_isMuted ? QStringLiteral("Unmute") : QStringLiteral("Mute"));

    m_strip->setDuration(m_duration);
    m_strip->setRange(m_trimStart, m_trimEnd);
    m_strip->setCurrentTime(m_currentTime);

    m_startLabel->setText(TrimTimes::label(m_trimStart));
    m_selectedLabel->setText(TrimTimes::selectedLabel(m_trimStart, m_trimEnd));
    m_endLabel->setText(TrimTimes::label(m_trimEnd));
    setTextColor(m_startLabel, OV::inkFaint);
    setTextColor(m_selectedLabel, OV::inkSoft);
    setTextColor(m_endLabel, OV::inkFaint);

    m_errorLabel->setVisible(m_exportError.has_value());
    m_errorLabel->setText(m_exportError.value_or(QString()));
    setTextColor(m_errorLabel, OV::red);

    m_savingBox->setVisible(m_isExporting);
    m_saveButton->setVisible(!m_isExporting);
    m_exportButton->setVisible(!m_isExporting);
    m_saveButton->setEnabled(m_loaded);
    m_exportButton->setEnabled(m_loaded);
    m_loadingIndicator->setVisible(m_player ? !m_playerOpen : !m_loaded);

    if (QWidget *divider = findChild<QWidget *>(QStringLiteral("divider"))) {
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window, OV::lineSoft.resolved(this));
        divider->setPalette(palette);
    }
}

void TrimEditorWindow::finishLoading(double duration, const QList<QImage> &thumbnails)
{
    m_duration = duration;
    m_trimStart = 0;
    m_trimEnd = duration;
    m_loaded = true;
    m_strip->setThumbnails(thumbnails);
    createPlayer();
    refresh();
    Q_EMIT loaded();
}

void TrimEditorWindow::createPlayer()
{
    if (!m_player)
        return;
    m_player->setMuted(m_isMuted);
    m_player->open(m_recording);
    m_playerOpen = true;
    if (m_currentTime > 0)
        m_player->setPosition(std::llround(m_currentTime * 1000));
    m_player->onStateChanged = [this](MediaPlayer::State state) {
        // The player stops by itself at the end of the file, which may be the range's end.
        if (state == MediaPlayer::State::stopped && m_isPlaying) {
            m_isPlaying = false;
            seek(m_trimEnd);
            refresh();
        }
    };
}

void TrimEditorWindow::releasePlayer()
{
    if (!m_playerOpen)
        return;
    m_isPlaying = false;
    m_playerOpen = false;
    m_player->onStateChanged = nullptr;
    m_player->close();
}

void TrimEditorWindow::tick()
{
    if (!m_playerOpen || !m_isPlaying)
        return;
    m_currentTime = double(m_player->position()) / 1000.0;
    if (m_currentTime >= m_trimEnd) {
        m_player->pause();
        m_isPlaying = false;
        seek(m_trimEnd);
    }
    refresh();
}

void TrimEditorWindow::togglePlay()
{
    if (!m_playerOpen)
        return;
    if (m_isPlaying) {
        m_player->pause();
        m_isPlaying = false;
    } else {
        if (TrimTimes::playStartsAtTrimStart(m_currentTime, m_trimStart, m_trimEnd))
            seek(m_trimStart);
        m_player->play();
        m_isPlaying = true;
    }
    refresh();
}

void TrimEditorWindow::toggleMute()
{
    m_isMuted = !m_isMuted;
    if (m_player)
        m_player->setMuted(m_isMuted);
    refresh();
}

void TrimEditorWindow::seek(double seconds)
{
    m_currentTime = TrimTimes::clampedSeek(seconds, m_duration);
    if (m_playerOpen)
        m_player->setPosition(std::llround(m_currentTime * 1000));
    refresh();
}

void TrimEditorWindow::saveInPlace()
{
    if (!m_loaded || m_isExporting)
        return;
    beginJob(m_recording, true);
}

void TrimEditorWindow::exportTrimmed()
{
    if (!m_loaded || m_isExporting || !m_chooser)
        return;
    QPointer<TrimEditorWindow> self(this);
    m_chooser(this, proposedExportName, [self](const QString &path) {
        if (self && !path.isEmpty())
            self->exportTo(path);
    });
}

void TrimEditorWindow::exportTo(const QString &destination)
{
    if (!m_loaded || m_isExporting)
        return;
    // The recording itself, picked as the destination, is saved over as Save does.
    const bool inPlace = sameFile(destination, m_recording);
    beginJob(inPlace ? m_recording : QFileInfo(destination).absoluteFilePath(), inPlace);
}

void TrimEditorWindow::beginJob(const QString &destination, bool inPlace)
{
    auto job = std::make_shared<Job>();
    job->recording = m_recording;
    job->destination = destination;
    job->temporary = temporaryBeside(destination);
    job->start = m_trimStart;
    job->end = m_trimEnd;
    job->inPlace = inPlace;
    job->onExport = m_onExport;
    m_isExporting = true;
    m_exportError.reset();
    refresh();
    startJob(this, job);
}

void TrimEditorWindow::startJob(QPointer<TrimEditorWindow> window, std::shared_ptr<const Job> job)
{
    auto running = [](QPointer<TrimEditorWindow> window,
                      std::shared_ptr<const Job> job) -> QCoro::Task<> {
        std::optional<QString> failure;
        try {
            const auto work = [job] {
                TrimExport::exportRange(job->recording, job->temporary, job->start, job->end);
                // Nothing is replaced by a file that does not hold the stretch shown.
                // The cut lands between frames, which a recording that dropped frames
                // spaces further apart than its rate says.
                const double written = MediaProbe::duration(job->temporary, QStringLiteral("mp4"));
                const double tolerance =
                    TrimExport::lengthTolerance(job->recording, job->start, job->end) +
                    kContainerRounding;
                if (!(std::abs(written - (job->end - job->start)) <= tolerance)) {
                    qCWarning(lcTrimEditor) << "The trimmed video lasts" << written << "s where"
                                            << job->end - job->start
                                            << "s were selected, give or take" << tolerance << "s";
                    QFile::remove(job->temporary);
                    throw TrimExportError::writeFailed();
                }
                return true;
            };
            co_await runOffThread(work);
        } catch (const OrveloError &error) {
            failure = error.userFacingMessage();
        } catch (const std::exception &error) {
            qCWarning(lcTrimEditor) << "Export failed:" << error.what();
            failure = QStringLiteral("Something went wrong. Please try again.");
        }
        if (failure) {
            qCWarning(lcTrimEditor) << "Trimming" << job->recording << "failed:" << *failure;
            if (window)
                window->endJob(failure);
            co_return;
        }
        // The player lets go of the recording before it is replaced.
        if (job->inPlace && window)
            window->releasePlayer();
        const QByteArray from = QFile::encodeName(job->temporary);
        const QByteArray to = QFile::encodeName(job->destination);
        if (std::rename(from.constData(), to.constData()) != 0) {
            qCWarning(lcTrimEditor) << "Cannot move the trimmed video onto" << job->destination
                                    << qt_error_string(errno);
            QFile::remove(job->temporary);
            if (window) {
                if (job->inPlace)
                    window->createPlayer();
                window->endJob(TrimExportError::writeFailed().userFacingMessage());
            }
            co_return;
        }
        if (window)
            window->endJob(std::nullopt);
        if (job->onExport)
            job->onExport(job->destination);
        if (window)
            window->close();
    };
    auto task = running(window, job);
    Q_UNUSED(task);
}

void TrimEditorWindow::endJob(std::optional<QString> error)
{
    m_isExporting = false;
    m_exportError = std::move(error);
    refresh();
    if (m_exportError)
        Q_EMIT exportFailed();
}

bool TrimEditorWindow::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        refresh();
    return EditingShortcutWindow::event(event);
}

void TrimEditorWindow::changeEvent(QEvent *event)
{
    EditingShortcutWindow::changeEvent(event);
    // The editor has no full-screen mode; a request for one (a window manager's key)
    // is turned back.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowFullScreen)) {
        QPointer<TrimEditorWindow> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->setWindowState(self->windowState() & ~Qt::WindowFullScreen);
        });
    }
}

void TrimEditorWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), OV::surface.resolved(this));
}
