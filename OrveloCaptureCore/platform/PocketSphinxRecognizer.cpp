#include "platform/PocketSphinxRecognizer.h"

#include "platform/SpeechModule.h"

#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcSpeechModule, "com.orvelo.capture.SpeechTranscription.decoder")

PocketSphinxModelLoader::PocketSphinxModelLoader(QString modelFolder)
    : m_folder(modelFolder.isEmpty() ? defaultModelFolder() : std::move(modelFolder))
{
}

PocketSphinxModelLoader::~PocketSphinxModelLoader()
{
    *m_alive = false;
}

QString PocketSphinxModelLoader::defaultModelFolder()
{
    return QStringLiteral(ORVELO_SPEECH_MODEL_DIR);
}

void PocketSphinxModelLoader::load(const QString &lang,
                                   std::function<void(std::shared_ptr<SpeechRecognizer>)> done)
{
    if (!m_loader) {
        if (const SpeechModule *module = FeatureModule::table<SpeechModule>())
            m_loader = module->makeModelLoader(m_folder);
    }
    if (m_loader) {
        m_loader->load(lang, std::move(done));
        return;
    }
    qCWarning(lcSpeechModule).noquote()
        << FeatureModule::unavailableMessage(QStringLiteral("Dictation"));
    // Later, as a loader answers: never inside load().
    QTimer::singleShot(0, [alive = std::weak_ptr<bool>(m_alive), done = std::move(done)] {
        if (!alive.expired())
            done(nullptr);
    });
}
