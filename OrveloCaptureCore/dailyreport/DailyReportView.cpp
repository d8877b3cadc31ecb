#include "dailyreport/DailyReportView.h"

#include "api/UserFacingMessage.h"
#include "dailyreport/ActivityCard.h"
#include "dailyreport/ActivityComposerView.h"
#include "dailyreport/DcrSyncEngine.h"
#include "foundation/Clock.h"
#include "foundation/CountedNoun.h"
#include "foundation/OrveloError.h"
#include "foundation/RunDetached.h"
#include "ui/HoverCursor.h"
#include "ui/LinuxWording.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SystemSymbol.h"
#include "ui/TokenLabel.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLocale>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
Q_LOGGING_CATEGORY(lcReportView, "com.orvelo.capture.DailyReportView")

// Lets a model operation run on its own; the model guards its own lifetime after each
// wait, and nothing here is touched when it ends.
void launchReportAction(QCoro::Task<> task)
{
    runDetached(std::move(task), lcReportView(), "A daily report action");
}

constexpr int noteMaxWidth = 340;
constexpr int siteButtonMaxWidth = 280;
constexpr int emptyTextMaxWidth = 300;

QString words(const char *text)
{
    return linuxWording(QString::fromUtf8(text));
}

QFont regular(qreal size)
{
    return OrveloType::face(OrveloFace::PoppinsRegular, size);
}

QFont semibold(qreal size)
{
    return OrveloType::face(OrveloFace::PoppinsSemiBold, size);
}

TokenLabel *centredText(const QString &text, OVDynamicColor color, const QFont &font, int maxWidth,
                        QWidget *parent)
{
    auto *label = new TokenLabel(text, color, font, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // A centred label gets its size hint, whose width a wrapping label guesses short:
    // it is given the width of its text, up to the column's, so no line is cut off.
    const int textWidth = QFontMetrics(font).horizontalAdvance(text) + 2;
    label->setMinimumWidth(std::min(textWidth, maxWidth));
    label->setMaximumWidth(maxWidth);
    return label;
}

OVButton *kitButton(const QString &text, OVButtonKind kind, bool small, QWidget *parent)
{
    OVButtonStyle style;
    style.kind = kind;
    style.small = small;
    auto *button = new OVButton(text, style, parent);
    clickableCursor(button);
    return button;
}

// A centred column for the pages that say one thing.
QWidget *notePage(QWidget *parent, int spacing, QVBoxLayout *&column)
{
    auto *page = new QWidget(parent);
    column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(spacing);
    column->addStretch(1);
    return page;
}

// Replaces what a list shows; the old rows go later, as one may be the button whose
// click led here.
void clearRows(QVBoxLayout *list)
{
    while (QLayoutItem *item = list->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QString photoStatusText(const QString &syncStatus)
{
    if (syncStatus == DcrSyncStatus::synced)
        return QStringLiteral("Synced");
    if (syncStatus == DcrSyncStatus::error)
        return QStringLiteral("Refused");
    return QStringLiteral("Pending");
}

} // namespace

DailyReportView::DailyReportView(Services services, QWidget *parent)
    : TokenFill(OV::surface, parent), m_services(std::move(services)),
      m_model(std::make_unique<DailyReportModel>(m_services.model))
{
    setObjectName(QStringLiteral("dailyReportView"));
    if (!m_services.choosePhoto) {
        m_services.choosePhoto = [](QWidget *parent) {
            return QFileDialog::getOpenFileName(
                parent, words("Choose a photo to attach to today's report"), QString(),
                QStringLiteral("Images (*.png *.jpg *.jpeg)"));
        };
    }
    build();
    connect(m_model.get(), &DailyReportModel::changed, this, &DailyReportView::render);
    connect(m_model.get(), &DailyReportModel::submitFailed, this,
            [this](const QString &message) { showFailure(words("Submit Failed"), message); });
    // The dot follows a pass as it starts and ends, and Remove a photo's upload.
    connect(&m_model->engine(), &DcrSyncEngine::isSyncingChanged, this, &DailyReportView::render);
    connect(&m_model->engine(), &DcrSyncEngine::photoInFlightChanged, this,
            &DailyReportView::render);
    render();
}

DailyReportView::~DailyReportView()
{
    // The composer works on the store and engine kept alive with this view.
    delete m_composer.data();
}

QWidget *DailyReportView::currentPage() const
{
    return m_pages->currentWidget();
}

ActivityComposerView *DailyReportView::composer() const
{
    return m_composer.data();
}

QMessageBox *DailyReportView::alert() const
{
    return m_alert.data();
}

void DailyReportView::showEvent(QShowEvent *event)
{
    TokenFill::showEvent(event);
    if (!event->spontaneous())
        launchReportAction(m_model->loadInitial());
}

void DailyReportView::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("dailyReportPages"));
    outer->addWidget(m_pages);

    QVBoxLayout *column = nullptr;
    m_loadingPage = notePage(m_pages, 12, column);
    m_loadingPage->setObjectName(QStringLiteral("loadingPage"));
    auto *busy = new QProgressBar(m_loadingPage);
    busy->setObjectName(QStringLiteral("loadingIndicator"));
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(120, 6);
    column->addWidget(busy, 0, Qt::AlignHCenter);
    column->addWidget(centredText(words("Loading today's report…"), OV::inkSoft, regular(13),
                                  noteMaxWidth, m_loadingPage),
                      0, Qt::AlignHCenter);
    column->addStretch(1);
    m_pages->addWidget(m_loadingPage);

    m_noSitesPage = notePage(m_pages, 12, column);
    m_noSitesPage->setObjectName(QStringLiteral("noSitesPage"));
    column->addWidget(new RXIcon(RX::tools, 40, OV::inkFaint, m_noSitesPage), 0, Qt::AlignHCenter);
    column->addWidget(centredText(words("No sites available"), OV::inkSoft, semibold(15),
                                  noteMaxWidth, m_noSitesPage),
                      0, Qt::AlignHCenter);
    column->addWidget(centredText(words("Ask your Orvelo admin to create construction sites."),
                                  OV::inkFaint, regular(13), noteMaxWidth, m_noSitesPage),
                      0, Qt::AlignHCenter);
    auto *refreshSites = kitButton(words("Refresh"), OVButtonKind::normal, true, m_noSitesPage);
    refreshSites->setObjectName(QStringLiteral("refreshSites"));
    connect(refreshSites, &QAbstractButton::clicked, this,
            [this] { launchReportAction(m_model->loadInitial()); });
    column->addWidget(refreshSites, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_pages->addWidget(m_noSitesPage);

    m_sitePage = notePage(m_pages, 16, column);
    m_sitePage->setObjectName(QStringLiteral("siteChoicePage"));
    column->addWidget(new RXIcon(RX::fileList3, 40, OV::inkFaint, m_sitePage), 0, Qt::AlignHCenter);
    column->addWidget(
        centredText(words("Select a site"), OV::inkSoft, semibold(15), noteMaxWidth, m_sitePage), 0,
        Qt::AlignHCenter);
    column->addWidget(centredText(words("Choose the construction site for today's report."),
                                  OV::inkFaint, regular(13), noteMaxWidth, m_sitePage),
                      0, Qt::AlignHCenter);
    auto *buttons = new QWidget(m_sitePage);
    buttons->setObjectName(QStringLiteral("siteButtons"));
    buttons->setMaximumWidth(siteButtonMaxWidth);
    m_siteButtons = new QVBoxLayout(buttons);
    m_siteButtons->setContentsMargins(0, 0, 0, 0);
    m_siteButtons->setSpacing(8);
    column->addWidget(buttons, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_pages->addWidget(m_sitePage);

    m_reportPage = buildReportPage();
    m_pages->addWidget(m_reportPage);
}

QWidget *DailyReportView::buildReportPage()
{
    auto *page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("reportPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new TokenFill(OV::surface2, page);
    header->setObjectName(QStringLiteral("reportHeader"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 8, 16, 8);
    headerRow->setSpacing(8);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    m_date = new TokenLabel(QString(), OV::ink, semibold(13), header);
    m_date->setObjectName(QStringLiteral("reportDate"));
    titles->addWidget(m_date);
    m_siteName = new TokenLabel(QString(), OV::inkSoft, regular(11), header);
    m_siteName->setObjectName(QStringLiteral("reportSite"));
    m_siteName->setElideMode(Qt::ElideRight);
    titles->addWidget(m_siteName);
    headerRow->addLayout(titles, 1);
    m_switchSite = kitButton(words("Change Site"), OVButtonKind::normal, true, header);
    m_switchSite->setObjectName(QStringLiteral("switchSite"));
    m_switchSite->setToolTip(words("Choose another construction site"));
    connect(m_switchSite, &QAbstractButton::clicked, this,
            [this] { m_model->chooseAnotherSite(); });
    headerRow->addWidget(m_switchSite, 0, Qt::AlignVCenter);
    m_syncDot = new TokenDot(9, OV::inkFaint, header);
    m_syncDot->setObjectName(QStringLiteral("syncDot"));
    headerRow->addWidget(m_syncDot, 0, Qt::AlignVCenter);
    column->addWidget(header);
    column->addWidget(new TokenRule(OV::lineSoft, 1, page));

    m_scroll = new QScrollArea(page);
    m_scroll->setObjectName(QStringLiteral("reportScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *content = new TokenFill(OV::surface, m_scroll);
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(16, 16, 16, 16);
    list->setSpacing(12);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_addActivity = kitButton(words("Add Activity"), OVButtonKind::primary, true, content);
    m_addActivity->setObjectName(QStringLiteral("addActivity"));
    m_addActivity->setLabelIcon(systemSymbolGlyph(SystemSymbol::plus), 12, OV::onAccent);
    connect(m_addActivity, &QAbstractButton::clicked, this, &DailyReportView::addActivity);
    actions->addWidget(m_addActivity);
    m_refresh = kitButton(words("Refresh"), OVButtonKind::normal, true, content);
    m_refresh->setObjectName(QStringLiteral("refreshReport"));
    m_refresh->setLabelIcon(RX::refresh, 12);
    connect(m_refresh, &QAbstractButton::clicked, this,
            [this] { launchReportAction(m_model->loadInitial()); });
    actions->addWidget(m_refresh);
    actions->addStretch(1);
    list->addLayout(actions);

    m_noReport = new TokenLabel(words("Today's report could not be loaded. Refresh to try again."),
                                OV::inkFaint, regular(12), content);
    m_noReport->setObjectName(QStringLiteral("noReport"));
    m_noReport->setWordWrap(true);
    list->addWidget(m_noReport);

    m_refused = new QWidget(content);
    m_refused->setObjectName(QStringLiteral("reportRefused"));
    auto *refusedRow = new QHBoxLayout(m_refused);
    refusedRow->setContentsMargins(0, 0, 0, 0);
    refusedRow->setSpacing(8);
    refusedRow->addWidget(new RXIcon(RX::errorWarning, 16, OV::red, m_refused), 0, Qt::AlignTop);
    auto *refusedText = new QVBoxLayout;
    refusedText->setSpacing(2);
    refusedText->addWidget(
        new TokenLabel(words("Refused by the server"), OV::red, semibold(13), m_refused));
    m_refusalText = new TokenLabel(QString(), OV::inkSoft, regular(12), m_refused);
    m_refusalText->setObjectName(QStringLiteral("reportRefusalText"));
    m_refusalText->setWordWrap(true);
    refusedText->addWidget(m_refusalText);
    refusedRow->addLayout(refusedText, 1);
    auto *retryReport = kitButton(words("Retry"), OVButtonKind::normal, true, m_refused);
    retryReport->setObjectName(QStringLiteral("retryReport"));
    connect(retryReport, &QAbstractButton::clicked, this,
            [this] { act("Could not retry report", [this] { m_model->retryReport(); }); });
    refusedRow->addWidget(retryReport, 0, Qt::AlignTop);
    list->addWidget(m_refused);

    m_cards = new QWidget(content);
    m_cards->setObjectName(QStringLiteral("activityCards"));
    m_cardList = new QVBoxLayout(m_cards);
    m_cardList->setContentsMargins(0, 0, 0, 0);
    m_cardList->setSpacing(12);
    list->addWidget(m_cards);
    m_noActivities = centredText(words("No activities yet — tap Add Activity to begin."),
                                 OV::inkFaint, regular(12), emptyTextMaxWidth, content);
    m_noActivities->setObjectName(QStringLiteral("noActivities"));
    m_noActivities->setContentsMargins(0, 16, 0, 16);
    list->addWidget(m_noActivities, 0, Qt::AlignHCenter);
    list->addWidget(new TokenRule(OV::lineSoft, 1, content));

    auto *photoRow = new QHBoxLayout;
    photoRow->setSpacing(8);
    photoRow->addWidget(new RXIcon(RX::attachment, 14, OV::inkSoft, content), 0, Qt::AlignVCenter);
    m_photoCount = new TokenLabel(QString(), OV::inkSoft, regular(12), content);
    m_photoCount->setObjectName(QStringLiteral("photoCount"));
    photoRow->addWidget(m_photoCount, 0, Qt::AlignVCenter);
    photoRow->addStretch(1);
    m_addPhoto = kitButton(words("Add Photo"), OVButtonKind::normal, true, content);
    m_addPhoto->setObjectName(QStringLiteral("addPhoto"));
    m_addPhoto->setLabelIcon(RX::camera, 11);
    connect(m_addPhoto, &QAbstractButton::clicked, this, &DailyReportView::addPhoto);
    photoRow->addWidget(m_addPhoto, 0, Qt::AlignVCenter);
    list->addLayout(photoRow);

    m_photos = new QWidget(content);
    m_photos->setObjectName(QStringLiteral("photoList"));
    m_photoList = new QVBoxLayout(m_photos);
    m_photoList->setContentsMargins(0, 0, 0, 0);
    m_photoList->setSpacing(4);
    list->addWidget(m_photos);

    m_submit = kitButton(words("Submit Report"), OVButtonKind::primary, false, content);
    m_submit->setObjectName(QStringLiteral("submitReport"));
    m_submit->setLabelIcon(RX::shareForward, 14, OVDynamicColor(QColor(255, 255, 255)));
    connect(m_submit, &QAbstractButton::clicked, this,
            [this] { launchReportAction(m_model->submitReport()); });
    list->addWidget(m_submit, 0, Qt::AlignLeft);

    m_submitted = new QWidget(content);
    m_submitted->setObjectName(QStringLiteral("reportSubmitted"));
    auto *badge = new QHBoxLayout(m_submitted);
    badge->setContentsMargins(0, 0, 0, 0);
    badge->setSpacing(8);
    badge->addWidget(new RXIcon(RX::checkboxCircleFill, 16, OV::green, m_submitted), 0,
                     Qt::AlignVCenter);
    badge->addWidget(
        new TokenLabel(words("Report submitted"), OV::green, semibold(13), m_submitted), 0,
        Qt::AlignVCenter);
    badge->addStretch(1);
    list->addWidget(m_submitted);
    list->addStretch(1);

    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);
    return page;
}

void DailyReportView::render()
{
    const DailyReportModel &model = *m_model;
    switch (model.page()) {
    case DailyReportModel::Page::loading:
        m_pages->setCurrentWidget(m_loadingPage);
        break;
    case DailyReportModel::Page::noSites:
        m_pages->setCurrentWidget(m_noSitesPage);
        break;
    case DailyReportModel::Page::siteChoice:
        m_pages->setCurrentWidget(m_sitePage);
        break;
    case DailyReportModel::Page::report:
        m_pages->setCurrentWidget(m_reportPage);
        break;
    }
    renderSites();

    const Clock *clock = m_services.model.clock;
    const QDateTime now = clock ? clock->now() : QDateTime::currentDateTimeUtc();
    m_date->setText(QLocale::system().toString(now.toLocalTime().date(), QLocale::LongFormat));
    const QString siteName = model.selectedSiteName();
    m_siteName->setText(siteName);
    m_siteName->setVisible(!siteName.isEmpty());
    m_switchSite->setVisible(model.sites().size() > 1);

    switch (model.syncDot()) {
    case DailyReportModel::SyncDot::offline:
        m_syncDot->setColor(OV::inkFaint);
        break;
    case DailyReportModel::SyncDot::syncing:
    case DailyReportModel::SyncDot::pending:
        m_syncDot->setColor(OV::orange);
        break;
    case DailyReportModel::SyncDot::allSynced:
        m_syncDot->setColor(OV::green);
        break;
    }
    m_syncDot->setToolTip(linuxWording(model.syncDotHelp()));

    // Without a report there is nothing to add to; Refresh loads again.
    const bool hasReport = model.currentDetail().has_value();
    m_addActivity->setEnabled(hasReport);
    m_addPhoto->setEnabled(hasReport);
    m_refresh->setVisible(!hasReport);
    m_noReport->setVisible(!hasReport);
    // Until it is retried nothing of a refused report goes: its rows would look pending.
    m_refused->setVisible(model.isRefused());
    m_refusalText->setText(model.refusalText());
    m_refusalText->setVisible(!model.refusalText().isEmpty());

    renderCards();
    m_noActivities->setVisible(model.lines().isEmpty());
    const qsizetype photos = model.photos().size();
    m_photoCount->setText(countedNoun(photos, u"photo"));
    renderPhotos();

    const bool canSubmit = model.canSubmit();
    m_submit->setVisible(canSubmit);
    m_submit->setEnabled(!model.isSubmitting());
    m_submit->setBusy(model.isSubmitting());
    m_submitted->setVisible(!canSubmit && hasReport &&
                            model.currentDetail()->state == DailyReportModel::submittedState());
}

void DailyReportView::renderSites()
{
    if (m_model->sites() == m_shownSites)
        return;
    m_shownSites = m_model->sites();
    clearRows(m_siteButtons);
    for (const RefSite &site : m_shownSites) {
        auto *button = kitButton(DailyReportModel::siteTitle(site.name), OVButtonKind::normal,
                                 false, m_siteButtons->parentWidget());
        button->setObjectName(QStringLiteral("site_%1").arg(site.id));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const qint64 id = site.id;
        connect(button, &QAbstractButton::clicked, this,
                [this, id] { launchReportAction(m_model->selectSite(id)); });
        m_siteButtons->addWidget(button);
    }
}

void DailyReportView::renderCards()
{
    if (m_model->lines() == m_shownLines)
        return;
    m_shownLines = m_model->lines();
    clearRows(m_cardList);
    for (const LocalDcrLine &line : m_shownLines) {
        auto *card = new ActivityCard(
            line, [this, line] { editActivity(line); }, m_cards);
        m_cardList->addWidget(card);
    }
    m_cards->setVisible(!m_shownLines.isEmpty());
}

void DailyReportView::renderPhotos()
{
    QList<bool> removable;
    for (const LocalDcrPhoto &photo : m_model->photos())
        removable.append(m_model->canRemovePhoto(photo));
    if (m_model->photos() == m_shownPhotos && removable == m_shownRemovable)
        return;
    m_shownPhotos = m_model->photos();
    m_shownRemovable = removable;
    clearRows(m_photoList);
    for (qsizetype i = 0; i < m_shownPhotos.size(); ++i) {
        const LocalDcrPhoto &photo = m_shownPhotos[i];
        auto *row = new QWidget(m_photos);
        row->setObjectName(QStringLiteral("photoRow"));
        row->setProperty("photoId", photo.localId);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(new TokenDot(7, ActivityCard::statusColor(photo.syncStatus), row), 0,
                          Qt::AlignVCenter);
        auto *name =
            new TokenLabel(QFileInfo(photo.localPath).fileName(), OV::inkSoft, regular(11), row);
        name->setElideMode(Qt::ElideMiddle);
        layout->addWidget(name, 1);
        const bool refused = photo.syncStatus == DcrSyncStatus::error;
        auto *state = new TokenLabel(words(photoStatusText(photo.syncStatus).toUtf8().constData()),
                                     refused ? OV::red : OV::inkFaint, regular(11), row);
        state->setObjectName(QStringLiteral("photoState"));
        layout->addWidget(state, 0, Qt::AlignVCenter);
        if (photo.syncStatus != DcrSyncStatus::synced) {
            const QString id = photo.localId;
            auto *retry = kitButton(words("Retry"), OVButtonKind::normal, true, row);
            retry->setObjectName(QStringLiteral("retryPhoto"));
            connect(retry, &QAbstractButton::clicked, this, [this, id] {
                act("Could not retry photo", [this, id] { m_model->retryPhoto(id); });
            });
            layout->addWidget(retry, 0, Qt::AlignVCenter);
        }
        if (m_shownRemovable[i]) {
            const QString id = photo.localId;
            auto *remove = kitButton(words("Remove"), OVButtonKind::normal, true, row);
            remove->setObjectName(QStringLiteral("removePhoto"));
            connect(remove, &QAbstractButton::clicked, this, [this, id] {
                act("Could not remove photo", [this, id] { m_model->removePhoto(id); });
            });
            layout->addWidget(remove, 0, Qt::AlignVCenter);
        }
        m_photoList->addWidget(row);
    }
    m_photos->setVisible(!m_shownPhotos.isEmpty());
}

void DailyReportView::addActivity()
{
    openComposer(std::nullopt);
}

void DailyReportView::editActivity(const LocalDcrLine &line)
{
    openComposer(line);
}

void DailyReportView::openComposer(std::optional<LocalDcrLine> line)
{
    const std::optional<LocalDcrDetail> &detail = m_model->currentDetail();
    if (!detail || m_composer)
        return;
    const QPointer<DailyReportView> self(this);
    m_composer = new ActivityComposerView(
        detail->localId, m_model->store(), m_model->engine(),
        [self] {
            if (self)
                self->closeComposer(true);
        },
        std::move(line), this);
    m_composer->setObjectName(QStringLiteral("activityComposer"));
    connect(m_composer, &ActivityComposerView::dismissedBySystem, this,
            [this] { closeComposer(false); });
    m_composer->open();
}

void DailyReportView::closeComposer(bool reload)
{
    ActivityComposerView *composer = m_composer.data();
    m_composer = nullptr;
    if (composer) {
        // Called from inside the composer's own handlers: it goes once they return.
        composer->hide();
        composer->deleteLater();
    }
    if (reload)
        m_model->reloadLines();
}

void DailyReportView::addPhoto()
{
    if (!m_model->currentDetail())
        return;
    const QString picked = m_services.choosePhoto(this);
    if (picked.isEmpty())
        return;
    try {
        m_model->addPhoto(picked);
    } catch (const std::exception &error) {
        showFailure(words("Could not attach photo"), userFacingMessage(error));
    }
}

void DailyReportView::act(const char *title, const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::exception &error) {
        // A database that cannot be written (disk full, read-only) must not end the app.
        qCWarning(lcReportView, "DailyReportView: %s: %s", title, error.what());
        showFailure(words(title), userFacingMessage(error));
    }
}

void DailyReportView::showFailure(const QString &title, const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, this);
    box->setInformativeText(message);
    box->setObjectName(QStringLiteral("failureAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_alert = box;
    box->open();
}
