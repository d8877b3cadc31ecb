#pragma once

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <sys/types.h>

// The application's user defaults: one binary property list per user, shared by
// every process of the application (the GUI and the browser-extension host).
//
// Each write takes an exclusive lock, re-reads the file, applies the change and
// atomically replaces the file, so concurrent writers never lose each other's keys.
// Each read checks whether the file changed (inode, size, modification time) and
// re-reads it if so, so a value written by another process is seen on the next read.
// Thread-safe.
class UserDefaults
{
public:
    explicit UserDefaults(QString filePath);

    // $XDG_CONFIG_HOME/com.orvelo.capture/defaults.plist
    static QString standardFilePath();

    QString filePath() const { return m_filePath; }

    // The stored value, or an invalid QVariant when the key is absent.
    QVariant object(const QString &key) const;
    bool contains(const QString &key) const { return object(key).isValid(); }

    // Plain reads in the usual user-defaults manner: a text, or a number's text;
    // nothing when absent or of another type.
    std::optional<QString> string(const QString &key) const;
    // Booleans and numbers by value, texts by their first significant character
    // ("YES", "true", "1"...); false otherwise and when absent.
    bool boolValue(const QString &key) const;
    // Integers, reals (truncated), booleans as 0/1, texts by their leading integer;
    // 0 otherwise and when absent.
    qint64 integer(const QString &key) const;

    QVariantMap dictionaryRepresentation() const;

    // Stores any property-list value (see PropertyList.h); other values are refused
    // and logged. When the file cannot be written the failure is logged and the value
    // holds in this process until the file changes again.
    void set(const QString &key, const QVariant &value);
    void remove(const QString &key);

private:
    struct FileStamp
    {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const FileStamp &) const = default;
    };

    FileStamp stampOfFile() const;
    void refreshLocked() const;
    std::optional<QVariantMap> readFileLocked() const;
    void mutate(const QString &key, const std::optional<QVariant> &value);

    QString m_filePath;
    mutable QMutex m_mutex;
    mutable QVariantMap m_values;
    mutable FileStamp m_stamp;
    mutable bool m_loaded = false;
};
