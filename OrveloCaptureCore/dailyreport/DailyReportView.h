#pragma once

#include "dailyreport/DailyReportModel.h"
#include "ui/TokenFill.h"

#include <functional>
#include <memory>

#include <QPointer>

class ActivityComposerView;
class TokenDot;
class OVButton;
class QMessageBox;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class TokenLabel;

// The daily report section: while loading, without cached sites, the choice of site,
// or today's report of the chosen site with its activities, photos, sync dot and
// submission. Everything it shows comes from its model; it loads again each time it is
// shown.
class DailyReportView : public TokenFill
{
    Q_OBJECT
public:
    struct Services
    {
        DailyReportModel::Dependencies model;
        // Asks for a picture file; empty when cancelled. Default: an open dialog for
        // PNG and JPEG pictures.
        std::function<QString(QWidget *parent)> choosePhoto;
        // Kept alive with the view (the store and engine's owner).
        std::shared_ptr<void> keepAlive;
    };

    explicit DailyReportView(Services services, QWidget *parent = nullptr);
    ~DailyReportView() override;

    DailyReportModel &model() { return *m_model; }

    // The page the stack shows, and the composer while it is open; for tests.
    QWidget *currentPage() const;
    ActivityComposerView *composer() const;
    QMessageBox *alert() const;

    // The buttons' actions.
    void addActivity();
    void editActivity(const LocalDcrLine &line);
    void addPhoto();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    QWidget *buildReportPage();
    void render();
    void renderSites();
    void renderCards();
    void renderPhotos();
    void openComposer(std::optional<LocalDcrLine> line);
    void closeComposer(bool reload);
    void showFailure(const QString &title, const QString &message);
    // Runs a photo or report action, showing what failed under `title`.
    void act(const char *title, const std::function<void()> &action);

    Services m_services;
    // Declared after the services it reads, so it goes before them.
    std::unique_ptr<DailyReportModel> m_model;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_noSitesPage = nullptr;
    QWidget *m_sitePage = nullptr;
    QWidget *m_reportPage = nullptr;
    QVBoxLayout *m_siteButtons = nullptr;

    TokenLabel *m_date = nullptr;
    TokenLabel *m_siteName = nullptr;
    OVButton *m_switchSite = nullptr;
    TokenDot *m_syncDot = nullptr;
    QScrollArea *m_scroll = nullptr;
    OVButton *m_addActivity = nullptr;
    OVButton *m_refresh = nullptr;
    TokenLabel *m_noReport = nullptr;
    QWidget *m_refused = nullptr;
    TokenLabel *m_refusalText = nullptr;
    QWidget *m_cards = nullptr;
    QVBoxLayout *m_cardList = nullptr;
    TokenLabel *m_noActivities = nullptr;
    TokenLabel *m_photoCount = nullptr;
    OVButton *m_addPhoto = nullptr;
    QWidget *m_photos = nullptr;
    QVBoxLayout *m_photoList = nullptr;
    OVButton *m_submit = nullptr;
    QWidget *m_submitted = nullptr;

    QPointer<ActivityComposerView> m_composer;
    QPointer<QMessageBox> m_alert;
    // The cards and photo rows shown, to replace them only when what they show changed.
    QList<LocalDcrLine> m_shownLines;
    QList<LocalDcrPhoto> m_shownPhotos;
    QList<bool> m_shownRemovable;
    QList<RefSite> m_shownSites;
};
