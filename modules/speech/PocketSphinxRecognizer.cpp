// The pocketsphinx decoder, built as the dictation module (SpeechModule.h); the
// application's PocketSphinxModelLoader opens it on its first load and hands loading here.

#include "platform/SpeechModule.h"

#include <functional>
#include <memory>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <pocketsphinx.h>

Q_LOGGING_CATEGORY(lcSphinx, "com.orvelo.capture.SpeechTranscription.decoder")

namespace {

const QString shippedLanguage = QStringLiteral("en-US");

struct ModelFiles
{
    QString acousticModel;
    QString languageModel;
    QString dictionary;

    static ModelFiles in(const QString &folder)
    {
        const QDir dir(folder);
        return {dir.filePath(QStringLiteral("en-us")), dir.filePath(QStringLiteral("en-us.lm.bin")),
                dir.filePath(QStringLiteral("cmudict-en-us.dict"))};
    }
    bool present() const
    {
        return QFileInfo::exists(acousticModel + QStringLiteral("/mdef")) && QFileInfo(languageModel).isFile() &&
               QFileInfo(dictionary).isFile();
    }
};

// Owns the decoder and runs on the recogniser's thread. One utterance is one segment:
// it starts with startSegment() and ends when the decoder's voice detection reports
// that speech heard in it has stopped.
class Decoder : public QObject
{
public:
    using Report = std::function<void(const SpeechRecognizer::Event &)>;

    explicit Decoder(Report report) : m_report(std::move(report)) {}
    ~Decoder() override
    {
        if (m_decoder) {
            if (m_inUtterance)
                ps_end_utt(m_decoder);
            ps_free(m_decoder);
        }
    }

    bool load(const ModelFiles &files)
    {
        const QByteArray hmm = QFile::encodeName(files.acousticModel);
        const QByteArray lm = QFile::encodeName(files.languageModel);
        const QByteArray dict = QFile::encodeName(files.dictionary);
        cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                       "-dict", dict.constData(), "-logfn", "/dev/null", nullptr);
        if (!config)
            return false;
        m_decoder = ps_init(config);
        cmd_ln_free_r(config);
        return m_decoder != nullptr;
    }

    void startSegment(qint64 segment)
    {
        endUtterance();
        m_segment = segment;
        m_heardSpeech = false;
        m_lastHypothesis.clear();
        if (ps_start_utt(m_decoder) < 0) {
            fail(QStringLiteral("the decoder did not start an utterance"));
            return;
        }
        m_inUtterance = true;
    }

    void append(const QByteArray &samples)
    {
        if (!m_inUtterance)
            return;
        const auto *data = reinterpret_cast<const int16 *>(samples.constData());
        if (ps_process_raw(m_decoder, data, size_t(samples.size() / 2), FALSE, FALSE) < 0) {
            fail(QStringLiteral("the decoder refused the audio"));
            return;
        }
        if (ps_get_in_speech(m_decoder)) {
            m_heardSpeech = true;
            const QString text = hypothesis();
            if (!text.isEmpty() && text != m_lastHypothesis) {
                m_lastHypothesis = text;
                m_report({m_segment, SpeechRecognizer::Event::Kind::partial, text});
            }
            return;
        }
        if (!m_heardSpeech)
            return;
        // Speech was heard and has stopped: the utterance, and with it the segment, ends.
        m_inUtterance = false;
        if (ps_end_utt(m_decoder) < 0) {
            m_report({m_segment, SpeechRecognizer::Event::Kind::failed,
                      QStringLiteral("the decoder did not end the utterance")});
            return;
        }
        const QString text = hypothesis();
        if (text.isEmpty())
            m_report({m_segment, SpeechRecognizer::Event::Kind::endedWithoutText, {}});
        else
            m_report({m_segment, SpeechRecognizer::Event::Kind::final, text});
    }

    void cancel()
    {
        endUtterance();
        m_segment = 0;
    }

private:
    QString hypothesis()
    {
        qint32 score = 0;
        const char *text = ps_get_hyp(m_decoder, &score);
        return text ? QString::fromUtf8(text).trimmed() : QString();
    }
    void endUtterance()
    {
        if (m_inUtterance)
            ps_end_utt(m_decoder);
        m_inUtterance = false;
    }
    void fail(const QString &why)
    {
        endUtterance();
        m_report({m_segment, SpeechRecognizer::Event::Kind::failed, why});
    }

    Report m_report;
    ps_decoder_t *m_decoder = nullptr;
    qint64 m_segment = 0;
    bool m_inUtterance = false;
    bool m_heardSpeech = false;
    QString m_lastHypothesis;
};

// The GUI thread's face of a decoder on its own thread. Calls are queued to the
// decoder in order; its events come back queued to this object, so none arrives
// after it is gone.
class PocketSphinxRecognizer final : public QObject, public SpeechRecognizer
{
public:
    PocketSphinxRecognizer()
    {
        QPointer<PocketSphinxRecognizer> self(this);
        m_decoder = new Decoder([self, target = this](const Event &event) {
            QMetaObject::invokeMethod(
                target,
                [self, event] {
                    if (self && self->onEvent)
                        self->onEvent(event);
                },
                Qt::QueuedConnection);
        });
        m_thread.setObjectName(QStringLiteral("Speech decoder"));
        m_decoder->moveToThread(&m_thread);
        m_thread.start();
    }
    ~PocketSphinxRecognizer() override
    {
        m_thread.quit();
        m_thread.wait();
        delete m_decoder;
    }

    // Loads off the GUI thread; `done` runs on it with the outcome.
    void load(const ModelFiles &files, std::function<void(bool)> done)
    {
        QPointer<PocketSphinxRecognizer> self(this);
        Decoder *decoder = m_decoder;
        QMetaObject::invokeMethod(
            decoder,
            [decoder, files, self, done, target = this] {
                const bool loaded = decoder->load(files);
                QMetaObject::invokeMethod(
                    target, [self, done, loaded] { if (self) done(loaded); }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

    void startSegment(qint64 segment) override
    {
        Decoder *decoder = m_decoder;
        QMetaObject::invokeMethod(decoder, [decoder, segment] { decoder->startSegment(segment); },
                                  Qt::QueuedConnection);
    }
    void appendAudio(const QByteArray &samples) override
    {
        Decoder *decoder = m_decoder;
        QMetaObject::invokeMethod(decoder, [decoder, samples] { decoder->append(samples); }, Qt::QueuedConnection);
    }
    void cancelSegment() override
    {
        Decoder *decoder = m_decoder;
        QMetaObject::invokeMethod(decoder, [decoder] { decoder->cancel(); }, Qt::QueuedConnection);
    }

private:
    QThread m_thread;
    Decoder *m_decoder = nullptr;
};

// Loads the model on a recogniser's thread once and keeps it for the next dictation.
class ModelLoader final : public SpeechModelLoader
{
public:
    explicit ModelLoader(QString modelFolder) : m_folder(std::move(modelFolder)) {}
    ~ModelLoader() override { *m_alive = false; }

    void load(const QString &lang, std::function<void(std::shared_ptr<SpeechRecognizer>)> done) override;

private:
    using Done = std::function<void(std::shared_ptr<SpeechRecognizer>)>;
    void finishLoading(std::shared_ptr<SpeechRecognizer> recognizer);

    QString m_folder;
    std::shared_ptr<SpeechRecognizer> m_loaded;
    std::shared_ptr<SpeechRecognizer> m_loading;
    std::vector<Done> m_waiting;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

void ModelLoader::load(const QString &lang, Done done)
{
    if (lang.compare(shippedLanguage, Qt::CaseInsensitive) != 0)
        qCInfo(lcSphinx) << "No speech model for" << lang << "- using" << shippedLanguage;
    m_waiting.push_back(std::move(done));
    if (m_loaded) {
        std::weak_ptr<bool> alive = m_alive;
        QTimer::singleShot(0, [this, alive, loaded = m_loaded] {
            if (!alive.expired())
                finishLoading(loaded);
        });
        return;
    }
    if (m_loading)
        return;
    const ModelFiles files = ModelFiles::in(m_folder);
    if (!files.present()) {
        qCWarning(lcSphinx) << "Speech model files are missing in" << m_folder;
        std::weak_ptr<bool> alive = m_alive;
        QTimer::singleShot(0, [this, alive] {
            if (!alive.expired())
                finishLoading(nullptr);
        });
        return;
    }
    auto recognizer = std::make_shared<PocketSphinxRecognizer>();
    m_loading = recognizer;
    std::weak_ptr<bool> alive = m_alive;
    recognizer->load(files, [this, alive, recognizer = std::weak_ptr<PocketSphinxRecognizer>(recognizer)](bool loaded) {
        if (alive.expired())
            return;
        // Held here: dropping the last reference would delete the object whose
        // callback this is.
        std::shared_ptr<PocketSphinxRecognizer> made = recognizer.lock();
        m_loading.reset();
        if (!loaded || !made) {
            qCWarning(lcSphinx) << "The speech model in" << m_folder << "could not be loaded";
            finishLoading(nullptr);
            return;
        }
        m_loaded = made;
        finishLoading(made);
    });
}

void ModelLoader::finishLoading(std::shared_ptr<SpeechRecognizer> recognizer)
{
    std::vector<Done> waiting = std::exchange(m_waiting, {});
    for (Done &done : waiting)
        done(recognizer);
}

std::unique_ptr<SpeechModelLoader> makeModelLoader(const QString &modelFolder)
{
    return std::make_unique<ModelLoader>(modelFolder);
}

const SpeechModule table{SpeechModule::identity.version, &makeModelLoader};

} // namespace

ORVELO_MODULE_TABLE(orveloSpeechModule, table)
