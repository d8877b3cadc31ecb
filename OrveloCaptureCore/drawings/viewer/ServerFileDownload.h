#pragma once

#include "drawings/viewer/CallError.h"

#include <exception>
#include <functional>

#include <QString>
#include <qcoro/qcorotask.h>

class OdooAPIClient;
class SettingsStore;

// What OdooAPIClient::downloadServerFile brought back.
struct DownloadedServerFile
{
    int status = 0;
    // A file in the requested folder that the caller moves or removes; only for a 200.
    QString temporaryPath;
    // From the answer's Content-Disposition or the address.
    QString suggestedName;
};

// Opens a file that a sheet's page links to: fetches it from the connected server with
// the user's key, keeps it in the Downloads folder under a free name and shows it
// selected in the file manager. Links anywhere else are refused before any request, so
// the key never leaves the server.
class ServerFileDownload
{
public:
    using Reveal = std::function<void(const QString &path)>;

    // An empty `downloadsFolder` means the user's Downloads folder, looked up per call.
    ServerFileDownload(SettingsStore &settings, OdooAPIClient &client, Reveal reveal,
                       QString downloadsFolder = {});

    // Never throws: every failure is a CallError for the page. The object must outlive
    // the task.
    QCoro::Task<CallOutcome> open(const QString &pageText);

    // The sentence for a failed transfer: one for "the server can't be reached", the
    // usual message for anything else.
    static QString friendly(const std::exception_ptr &error);

private:
    QString folder() const;
    // Moves the received file to a free name in `folder`; throws FileWriteError.
    static QString store(const QString &temporary, const QString &folder, const QString &name);

    SettingsStore &m_settings;
    OdooAPIClient &m_client;
    Reveal m_reveal;
    QString m_downloadsFolder;
};
