#pragma once

#include "platform/SpeechRecognizer.h"

#include <QString>

#include <functional>
#include <memory>

// Speech models of the pocketsphinx decoder, which lives in the dictation module
// (SpeechModule.h), opened on the first load(). Only the US English model is shipped
// (the Debian package pocketsphinx-en-us), so every language gets it. The model takes
// a second or two to load, on a thread of its own; once loaded it is kept for the
// next dictation. Without the module every load ends with no recogniser.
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
    QString m_folder;
    // The module's loader, made on the first load().
    std::unique_ptr<SpeechModelLoader> m_loader;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
