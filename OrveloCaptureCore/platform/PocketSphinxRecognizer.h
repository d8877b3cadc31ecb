#pragma once

#include "platform/SpeechRecognizer.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Speech models of the pocketsphinx decoder. Only the US English model is shipped
// (the Debian package pocketsphinx-en-us), so every language gets it. The model takes
// a second or two to load, on a thread of its own; once loaded it is kept for the
// next dictation.
class PocketSphinxModelLoader final : public SpeechModelLoader
{
public:
    // `modelFolder` holds "en-us" (the acoustic model), "en-us.lm.bin" and
    // "cmudict-en-us.dict"; empty: the folder this build was configured with.
    explicit PocketSphinxModelLoader(QString modelFolder = {});
    ~PocketSphinxModelLoader() override;

    void load(const QString &lang, std::function<void(std::shared_ptr<SpeechRecognizer>)> done) override;

    static QString defaultModelFolder();

private:
    using Done = std::function<void(std::shared_ptr<SpeechRecognizer>)>;
    void finishLoading(std::shared_ptr<SpeechRecognizer> recognizer);

    QString m_folder;
    std::shared_ptr<SpeechRecognizer> m_loaded;
    std::shared_ptr<SpeechRecognizer> m_loading;
    std::vector<Done> m_waiting;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
