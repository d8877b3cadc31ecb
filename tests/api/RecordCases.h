#pragma once

#include "foundation/RecordCodec.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

// One row of a decoding table: `check` runs on the decoded record; a row without it
// must fail to decode.
template<typename T>
struct DecodeCase
{
    const char *name;
    QByteArray json;
    std::function<void(const T &)> check;
};

template<typename T>
void runDecodeCases(const std::vector<DecodeCase<T>> &cases)
{
    for (const DecodeCase<T> &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.check) {
            EXPECT_THROW(decodeJsonRecord<T>(c.json), DecodingError);
            continue;
        }
        try {
            c.check(decodeJsonRecord<T>(c.json));
        } catch (const DecodingError &error) {
            ADD_FAILURE() << "did not decode: " << error.what();
        }
    }
}

template<typename T>
QJsonObject encodedObject(const T &record)
{
    return QJsonDocument::fromJson(encodeJsonRecord(record)).object();
}

template<typename T>
QStringList encodedKeys(const T &record)
{
    QStringList keys = encodedObject(record).keys();
    keys.sort();
    return keys;
}

inline QStringList sortedKeys(std::initializer_list<const char *> keys)
{
    QStringList list;
    for (const char *key : keys)
        list.append(QString::fromLatin1(key));
    list.sort();
    return list;
}
