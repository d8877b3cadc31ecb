#pragma once

#include "foundation/OrveloError.h"

#include <QString>

class UserDefaults;

class DrawingsFolderError : public OrveloError
{
public:
    using OrveloError::OrveloError;
};

// The folder that holds one server's drawings data (markup database, offline sheets):
// "OrveloCapture/Drawings/<server key>" in the user's data folder.
namespace DrawingsServerFolder {

// 16 lower-case hex digits: the start of SHA-256 over the address trimmed of "/" and
// blanks and lower-cased, "|", and the database name as it is. Addresses that differ
// only in case or in trailing slashes share a key.
QString serverKey(const QString &url, const QString &database);

// The folder of the server named by "odoo_url" and "odoo_db" (missing counts as empty).
QString pathForConnectedServer(const UserDefaults &defaults);
QString path(const QString &url, const QString &database);

// Makes the folder with its parents. Throws DrawingsFolderError.
void create(const QString &folder);

} // namespace DrawingsServerFolder
