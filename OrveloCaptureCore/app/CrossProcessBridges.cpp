#include "app/CrossProcessBridges.h"

#include "account/AuthGate.h"
#include "app/TourActions.h"
#include "capture/HotkeyNotifications.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RecordCodec.h"
#include "mainwindow/ComposerModel.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/SpeechTranscriptionService.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "tours/PushDirLocation.h"
#include "tours/TourExportPayload.h"
#include "tours/TourLocalStore.h"

#include <QLoggingCategory>
#include <QMetaType>
#include <QPointer>

Q_LOGGING_CATEGORY(lcBridges, "com.orvelo.capture.AppDelegate.bridges")

namespace {

constexpr auto textOf = &DistributedNotificationCenter::stringValue;

const QString defaultDictationLanguage = QStringLiteral("en-US");

// A number the host sent as an integer; any other type counts as missing.
std::optional<qint64> integerValue(const QVariantMap &userInfo, const QString &key)
{
    const QVariant value = userInfo.value(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

} // namespace

void installRecordingHotkeyBridge(NotificationCenter &notifications, AuthGate &gate,
                                  RecordingHotkeyActions actions, QObject *context)
{
    QPointer<AuthGate> gatePointer(&gate);
    auto observeAction = [&](const QString &name, std::function<QCoro::Task<>()> action, bool needsSignIn) {
        if (!action)
            return;
        notifications.observe(name, context, [gatePointer, action, needsSignIn](const QVariantMap &) {
            if (needsSignIn && (!gatePointer || !gatePointer->ensureLoggedIn(AuthGate::Reason::capture)))
                return;
            action();
        });
    };
    observeAction(HotkeyNotifications::recordScreenRequested, actions.startFullDisplayRecording, true);
    observeAction(HotkeyNotifications::recordRegionRequested, actions.startRegionRecording, true);
    observeAction(HotkeyNotifications::recordApplicationRequested, actions.pickAndRecordApplication, true);
    observeAction(HotkeyNotifications::stopRecordingRequested, actions.stopRecording, false);
    if (actions.toggleDesktopIcons) {
        notifications.observe(HotkeyNotifications::toggleDesktopIconsRequested, context,
                              [gatePointer, toggle = actions.toggleDesktopIcons](const QVariantMap &) {
                                  if (gatePointer && gatePointer->ensureLoggedIn(AuthGate::Reason::capture))
                                      toggle();
                              });
    }
}

CrossProcessBridges::CrossProcessBridges(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    Q_ASSERT(m_deps.settings && m_deps.gate && m_deps.tours && m_deps.composer);
    DistributedNotificationCenter *bus = m_deps.distributed;
    if (!bus)
        return;

    bus->observe(requestCredentials, this, [this](const QVariantMap &) {
        post(credentialsResponse, buildCredentialsUserInfo(*m_deps.settings));
    });

    bus->observe(tourExportReady, this, [this](const QVariantMap &userInfo) {
        const std::optional<QString> payload = textOf(userInfo, QStringLiteral("payload_json"));
        if (payload)
            openTourComposerFromExport(payload->toUtf8());
    });
    bus->observe(tourPushReady, this, [this](const QVariantMap &userInfo) {
        const std::optional<QString> path = textOf(userInfo, QStringLiteral("path"));
        if (path)
            openTourComposerFromPushDir(*path);
    });

    bus->observe(focusComposer, this, [this](const QVariantMap &userInfo) {
        focusTourComposer(integerValue(userInfo, QStringLiteral("tour_id")));
    });
    bus->observe(queryComposerState, this, [this](const QVariantMap &) {
        post(composerStateResponse, {{QStringLiteral("is_open"), bool(m_deps.composer->store())}});
    });

    bus->observe(startDictation, this, [this](const QVariantMap &userInfo) {
        handleStartDictation(textOf(userInfo, QStringLiteral("lang")).value_or(defaultDictationLanguage));
    });
    bus->observe(stopDictation, this, [this](const QVariantMap &) {
        if (SpeechTranscriptionService *speech = m_deps.speechService ? m_deps.speechService() : nullptr)
            speech->stop();
    });
    bus->observe(openDictationSettings, this, [this](const QVariantMap &) {
        if (!m_deps.openKeyboardSettings || !m_deps.openKeyboardSettings())
            qCInfo(lcBridges) << "This desktop has no keyboard settings to open for dictation";
    });
}

CrossProcessBridges::~CrossProcessBridges() = default;

void CrossProcessBridges::post(const QString &name, const QVariantMap &userInfo)
{
    if (m_deps.distributed)
        m_deps.distributed->post(name, userInfo);
}

QVariantMap CrossProcessBridges::buildCredentialsUserInfo(const SettingsStore &settings)
{
    const UserDefaults &defaults = settings.defaults();
    const QString userName = defaults.object(SettingsKeys::connectedUserName).toString();
    if (!settings.isConfigured() || userName.isEmpty())
        return {{QStringLiteral("connected"), QStringLiteral("false")}};
    return {{QStringLiteral("connected"), QStringLiteral("true")},
            {QStringLiteral("server_url"), defaults.object(SettingsKeys::odooUrl).toString()},
            {QStringLiteral("db"), defaults.object(SettingsKeys::odooDb).toString()},
            {QStringLiteral("user_name"), userName}};
}

std::function<void(qint64, const QString &)> CrossProcessBridges::tourSavedPoster()
{
    return [self = QPointer<CrossProcessBridges>(this)](qint64 tourId, const QString &name) {
        if (self)
            self->post(tourSaved, {{QStringLiteral("tour_id"), tourId}, {QStringLiteral("tour_name"), name}});
    };
}

QCoro::Task<> CrossProcessBridges::openTourComposerFromExport(QByteArray payloadJson)
{
    QPointer<CrossProcessBridges> self(this);
    if (!m_deps.gate->ensureLoggedIn(AuthGate::Reason::general))
        co_return;
    TourExportPayload payload;
    try {
        payload = decodeJsonRecord<TourExportPayload>(payloadJson);
    } catch (const std::exception &error) {
        qCCritical(lcBridges) << "openTourComposerFromExport: failed to decode TourExportPayload:" << error.what();
        co_return;
    }
    std::shared_ptr<TourLocalStore> tour;
    try {
        tour = co_await TourLocalStore::createFromExportPayload(payload, m_deps.settings->sopHidePersonalData());
    } catch (const std::exception &error) {
        qCCritical(lcBridges).noquote()
            << QStringLiteral("openTourComposerFromExport: TourLocalStore.create failed: %1")
                   .arg(QString::fromUtf8(error.what()));
        co_return;
    }
    if (self)
        co_await takeOver(tour, "openTourComposerFromExport");
}

QCoro::Task<> CrossProcessBridges::openTourComposerFromPushDir(QString path)
{
    QPointer<CrossProcessBridges> self(this);
    // Only a folder the host could have written is read; another path in the
    // notification is someone else's doing.
    QString why;
    const std::optional<QString> pushDir = PushDirLocation::verified(path, &why);
    if (!pushDir) {
        qCWarning(lcBridges).noquote()
            << QStringLiteral("openTourComposerFromPushDir: ignoring %1: %2").arg(path, why);
        co_return;
    }
    if (!m_deps.gate->ensureLoggedIn(AuthGate::Reason::general))
        co_return;
    std::shared_ptr<TourLocalStore> tour;
    try {
        tour = co_await TourLocalStore::createFromPushDir(*pushDir, m_deps.settings->sopHidePersonalData());
    } catch (const std::exception &error) {
        qCCritical(lcBridges).noquote()
            << QStringLiteral("openTourComposerFromPushDir: ingest failed: %1").arg(QString::fromUtf8(error.what()));
        co_return;
    }
    if (self && co_await takeOver(tour, "openTourComposerFromPushDir"))
        qCInfo(lcBridges).noquote() << QStringLiteral("openTourComposerFromPushDir: opened composer for %1").arg(path);
}

QCoro::Task<bool> CrossProcessBridges::takeOver(std::shared_ptr<TourLocalStore> tour, const char *caller)
{
    try {
        co_await m_deps.tours->packAndPresent(tour, tourSavedPoster());
        co_return true;
    } catch (const std::exception &error) {
        qCCritical(lcBridges) << caller << ": no file for the SOP:" << error.what();
        co_return false;
    }
}

QCoro::Task<> CrossProcessBridges::focusTourComposer(std::optional<qint64> tourId)
{
    if (!m_deps.gate->ensureLoggedIn(AuthGate::Reason::general))
        co_return;
    if (m_deps.composer->store() || !tourId) {
        if (m_deps.showSOPSection)
            m_deps.showSOPSection();
        co_return;
    }
    co_await m_deps.tours->openTourForEditing(*tourId);
}

void CrossProcessBridges::handleStartDictation(const QString &lang)
{
    SpeechTranscriptionService *speech = nullptr;
    if (m_deps.gate->isLoggedIn() && m_deps.speechService)
        speech = m_deps.speechService();
    if (!m_deps.gate->isLoggedIn() || !speech) {
        post(dictationStarted);
        post(dictationError, {{QStringLiteral("error"),
                               m_deps.gate->isLoggedIn() ? QStringLiteral("unavailable")
                                                         : QStringLiteral("not_connected")}});
        return;
    }
    QPointer<CrossProcessBridges> self(this);
    speech->onPartial = [self](const QString &text) {
        if (self)
            self->post(dictationResult, {{QStringLiteral("text"), text}, {QStringLiteral("is_final"), false}});
    };
    speech->onFinal = [self](const QString &text) {
        if (self)
            self->post(dictationResult, {{QStringLiteral("text"), text}, {QStringLiteral("is_final"), true}});
    };
    speech->onLevel = [self](double level) {
        if (self)
            self->post(dictationLevel, {{QStringLiteral("level"), level}});
    };
    speech->onError = [self](const QString &code) {
        if (self)
            self->post(dictationError, {{QStringLiteral("error"), code}});
    };
    post(dictationStarted);
    speech->start(lang);
}
