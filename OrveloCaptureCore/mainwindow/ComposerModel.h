#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class TourLocalStore;

// Which SOP the main window's SOP section shows in the composer. One per process,
// owned by the application; anything that wants a tour edited presents it here and
// then opens the main window on the SOP section. While `store` is empty the section
// shows the SOP library.
class ComposerModel : public QObject
{
    Q_OBJECT
public:
    // Called after each successful save of the SOP to the server, with the server's
    // tour id and the SOP's name.
    using SavedCallback = std::function<void(qint64 tourId, const QString &name)>;

    using QObject::QObject;

    const std::shared_ptr<TourLocalStore> &store() const { return m_store; }
    const SavedCallback &onSaved() const { return m_onSaved; }
    const std::optional<QUrl> &orvtourURL() const { return m_orvtourURL; }

    // Every assignment of the store or the callback is announced, also of the same value.
    void setStore(std::shared_ptr<TourLocalStore> store);
    void setOnSaved(SavedCallback onSaved);
    // Announced only when the address differs from the current one.
    void setOrvtourURL(std::optional<QUrl> url);

    // Sets the callback, then the document address, then the store, so that whatever
    // reacts to the store already finds the other two in place.
    void present(std::shared_ptr<TourLocalStore> store, std::optional<QUrl> orvtourURL,
                 SavedCallback onSaved = {});
    // Clears the store, then the callback, then the document address.
    void dismiss();

Q_SIGNALS:
    void storeChanged();
    void onSavedChanged();
    void orvtourURLChanged();

private:
    std::shared_ptr<TourLocalStore> m_store;
    SavedCallback m_onSaved;
    std::optional<QUrl> m_orvtourURL;
};
