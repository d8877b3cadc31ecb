#include "api/OdooAPIClient.h"
#include "api/TourCatalogRecords.h"
#include "api/UserFacingMessage.h"
#include "composer/ComposerSession.h"
#include "foundation/OrveloError.h"
#include "ui/ToastPanel.h"

#include <QPointer>

namespace {

constexpr double failureToastSeconds = 4;

} // namespace

QCoro::Task<> ComposerSession::loadTags()
{
    co_await loadCatalogs();
}

ToastPanel &ComposerSession::toasts()
{
    if (!m_toasts)
        m_toasts = std::make_unique<ToastPanel>(m_deps.clock.get());
    return *m_toasts;
}

void ComposerSession::createAndSelectTag(const QString &typed)
{
    const QString name = typed.trimmed();
    if (name.isEmpty())
        return;
    createTag(name);
}

QCoro::Task<> ComposerSession::createTag(QString name)
{
    QPointer<ComposerSession> self(this);
    TourTagOption created;
    std::exception_ptr failure;
    try {
        if (!m_deps.makeAPIClient)
            throw OrveloError(QStringLiteral("Not connected to a server."));
        std::unique_ptr<OdooAPIClient> client = m_deps.makeAPIClient();
        const TourTagCreateRequest request{name};
        created = co_await client->request<TourTagOption>(tagCreatePath, "POST", request);
    } catch (...) {
        failure = std::current_exception();
    }
    // The SOP was closed meanwhile: its tags are no longer this session's to change.
    if (!self)
        co_return;
    if (failure) {
        // The editor has already let go of the typed name, so the user hears of it here.
        toasts().show(QStringLiteral("Could not create tag \u201C%1\u201D: %2").arg(name, userFacingMessage(failure)),
                      failureToastSeconds);
        co_return;
    }
    const bool known = std::any_of(m_tagCatalog.cbegin(), m_tagCatalog.cend(),
                                   [&created](const TourTagOption &tag) { return tag.id == created.id; });
    if (!known) {
        m_tagCatalog.append(created);
        Q_EMIT catalogsChanged();
    }
    if (metadata().tagIds.contains(created.id))
        co_return;
    const qint64 id = created.id;
    edit([id](TourLocalMetadata &tour) { tour.tagIds.append(id); });
}
