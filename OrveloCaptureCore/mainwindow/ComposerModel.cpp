#include "mainwindow/ComposerModel.h"

void ComposerModel::setStore(std::shared_ptr<TourLocalStore> store)
{
    m_store = std::move(store);
    Q_EMIT storeChanged();
}

void ComposerModel::setOnSaved(SavedCallback onSaved)
{
    m_onSaved = std::move(onSaved);
    Q_EMIT onSavedChanged();
}

void ComposerModel::setOrvtourURL(std::optional<QUrl> url)
{
    if (m_orvtourURL == url)
        return;
    m_orvtourURL = std::move(url);
    Q_EMIT orvtourURLChanged();
}

void ComposerModel::present(std::shared_ptr<TourLocalStore> store, std::optional<QUrl> orvtourURL,
                            SavedCallback onSaved)
{
    setOnSaved(std::move(onSaved));
    setOrvtourURL(std::move(orvtourURL));
    setStore(std::move(store));
}

void ComposerModel::dismiss()
{
    setStore(nullptr);
    setOnSaved({});
    setOrvtourURL(std::nullopt);
}
