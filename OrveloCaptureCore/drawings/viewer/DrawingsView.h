#pragma once

#include "drawings/viewer/DrawingsModel.h"

#ifndef Q_MOC_RUN
#include "drawings/viewer/DrawingSheetList.h"
#endif

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QStringList>
#include <QWidget>

#include "ui/TokenFill.h"

class DrawingSheetListModel;
class OVButton;
class OVSwitch;
class QComboBox;
class QLineEdit;
class QListView;
class QLocale;
class QMenu;
class QProgressBar;
class QStackedWidget;
class SettingsStore;
class TokenFill;
class TokenLabel;

// The drawings section: project picker, search, "Keep offline" and refresh above a status
// strip about the kept copy and its storage, then the chosen project's current set by
// discipline or a placeholder. It keeps nothing of its own: it draws the model's state and
// hands every user action to one model operation.
class DrawingsView : public TokenFill
{
    Q_OBJECT

public:
    // What the view draws, read from the model in one go.
    struct State
    {
        QList<DrawingProject> projects;
        std::optional<qint64> selectedProjectId;
        QString query;
        QList<DrawingSheet> sheets;
        DrawingsModel::ListSource source;
        bool isLoadingSet = false;
        bool isSyncing = false;
        bool isPinned = false;
        std::optional<QString> syncMessage;
        std::optional<QString> errorMessage;
        qint64 storageUsed = 0;
        // Kept copies by the listed sheet's revision id: of that very revision, and of
        // another revision of the same sheet.
        QHash<qint64, OfflineSheetEntry> offline;
        QHash<qint64, OfflineSheetEntry> outdated;

        static State of(const DrawingsModel &model);
    };

    enum class Content { loading, error, list, noMatch, empty };

    // What the user's actions do; by default the model's operations.
    struct Actions
    {
        std::function<void(std::optional<qint64>)> select;
        std::function<void(const QString &)> search;
        std::function<void(bool)> setPinned;
        std::function<void()> refresh;
        std::function<void()> retry;
        std::function<void(const DrawingSheet &, bool preferOffline)> open;
    };

    // Makes its model from `dependencies` when first shown.
    DrawingsView(DrawingsModel::Dependencies dependencies, SettingsStore &settings,
                 QWidget *parent = nullptr);
    // Over a model already made. A shared model outlives the view, so the section shown
    // again shows what it had and loads nothing; it loads once, when first shown.
    DrawingsView(std::shared_ptr<DrawingsModel> model, SettingsStore &settings,
                 QWidget *parent = nullptr);
    ~DrawingsView() override;

    DrawingsModel *model() const { return m_model.get(); }
    void setActions(Actions actions) { m_actions = std::move(actions); }

    // Draws `state`; the model's changes arrive here too.
    void render(const State &state);

    // The strip's texts, in order; empty: no strip. `capMB` is the storage cap setting.
    static QStringList statusParts(const State &state, int capMB, const QLocale &locale);
    // Which placeholder, or the list, shows for `state` and its groups.
    static Content contentFor(const State &state, const QList<DrawingGroup> &groups);
    static QString emptyText(const State &state);
    static QString noMatchText(const QString &query);
    // The "Keep offline" switch's tooltip.
    static QString keepOfflineToolTip();

    Content content() const { return m_content; }
    DrawingSheetListModel *listModel() const { return m_listModel; }
    // The context menu of the list's row `row`; null for a header.
    QMenu *makeSheetMenu(int row, QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void makeModel();
    void bindModel();
    void renderPicker(const State &state);
    void renderStatus(const State &state);
    void renderContent(const State &state);
    void openRow(int row, bool preferOffline);

    std::optional<DrawingsModel::Dependencies> m_dependencies;
    std::shared_ptr<DrawingsModel> m_model;
    SettingsStore &m_settings;
    Actions m_actions;
    State m_state;
    Content m_content = Content::empty;

    QComboBox *m_picker = nullptr;
    QList<DrawingProject> m_pickerProjects;
    bool m_pickerFilled = false;
    QLineEdit *m_search = nullptr;
    OVSwitch *m_keepOffline = nullptr;
    OVButton *m_refresh = nullptr;
    TokenFill *m_status = nullptr;
    QProgressBar *m_statusProgress = nullptr;
    TokenLabel *m_statusText = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_errorPage = nullptr;
    TokenLabel *m_errorText = nullptr;
    QWidget *m_emptyPage = nullptr;
    TokenLabel *m_emptyText = nullptr;
    QWidget *m_noMatchPage = nullptr;
    TokenLabel *m_noMatchText = nullptr;
    QWidget *m_listPage = nullptr;
    TokenLabel *m_listError = nullptr;
    QListView *m_list = nullptr;
    DrawingSheetListModel *m_listModel = nullptr;
};
