#pragma once

#include "updates/Appcast.h"

#include <memory>

#include <QString>

// What the updater asks and tells the user. The application's are dialogs of our own
// (makeUpdaterDialogs); tests answer with a script.
class UpdaterPrompts
{
public:
    enum class Install {
        // The running AppImage is replaced and the application offers to restart.
        replaceAppImage,
        // The file is saved in Downloads and shown in the file manager.
        saveToDownloads,
    };

    virtual ~UpdaterPrompts() = default;
    // An update whose signed release statement names a version newer than
    // `runningVersion`; nothing is downloaded yet. True: download, verify and install it.
    virtual bool offerUpdate(const AppcastItem &item, const QString &runningVersion, Install install) = 0;
    // A check the user asked for found nothing newer.
    virtual void upToDate(const QString &runningVersion) = 0;
    // A check the user asked for, in a build that carries no usable key or feed.
    virtual void cannotCheck() = 0;
    // A check the user asked for, or an install, failed; `reason` is for the user.
    virtual void failed(const QString &title, const QString &reason) = 0;
    // The AppImage was replaced by `version`; true: restart now.
    virtual bool offerRestart(const QString &version) = 0;
};

std::unique_ptr<UpdaterPrompts> makeUpdaterDialogs();

namespace UpdaterTexts {

QString upToDateTitle();
QString upToDateText(const QString &runningVersion);
QString cannotCheckTitle();
QString cannotCheckText();
QString offerTitle();
QString offerText(const QString &newVersion, const QString &runningVersion);
QString installButton(UpdaterPrompts::Install install);
QString laterButton();
QString restartTitle(const QString &version);
QString restartText();
QString checkFailedTitle();
QString installFailedTitle();

} // namespace UpdaterTexts
