// Reading a tour document's "version" and "metadata" against decoding the whole of
// it, for a 100 MB document of 100 one-megabyte images: from bytes in memory, and from
// the file (only what the header needs is read).
//   bench_property_list_header

#include "foundation/BinaryPropertyListRootValues.h"
#include "foundation/PropertyList.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QStringList headerKeys{QStringLiteral("version"), QStringLiteral("metadata")};

QVariantMap metadata()
{
    QVariantList shots;
    for (int i = 0; i < 100; ++i) {
        shots.append(QVariantMap{
            {QStringLiteral("id"), QStringLiteral("shot-%1").arg(i)},
            {QStringLiteral("title"), QStringLiteral("Step %1 of the tour").arg(i)},
            {QStringLiteral("capturedAt"), QDateTime::currentDateTimeUtc()},
            {QStringLiteral("steps"), QVariantList{qlonglong(i), qlonglong(i + 1)}},
        });
    }
    return QVariantMap{{QStringLiteral("id"), QStringLiteral("tour")},
                       {QStringLiteral("shots"), shots}};
}

struct Document
{
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("tour.orvtour"));
    QByteArray bytes;

    Document()
    {
        QVariantMap originals;
        for (int i = 0; i < 100; ++i)
            originals.insert(QStringLiteral("shot-%1").arg(i), QByteArray(1 << 20, char(i)));
        bytes = encodeBinaryPropertyList(QVariantMap{
            {QStringLiteral("version"), qlonglong(1)},
            {QStringLiteral("metadata"), metadata()},
            {QStringLiteral("originals"), originals},
        });
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the document");
    }
};

Document &document()
{
    static Document instance;
    return instance;
}

void headerFromBytes(benchmark::State &state)
{
    const QByteArray &bytes = document().bytes;
    for (auto _ : state)
        benchmark::DoNotOptimize(readBinaryPropertyListRootValues(bytes, headerKeys));
    state.SetLabel(QStringLiteral("%1 MB").arg(bytes.size() / 1'000'000).toStdString());
}

void headerFromFile(benchmark::State &state)
{
    const QString &path = document().path;
    for (auto _ : state)
        benchmark::DoNotOptimize(readBinaryPropertyListFileRootValues(path, headerKeys));
}

void fullDecode(benchmark::State &state)
{
    const QByteArray &bytes = document().bytes;
    for (auto _ : state)
        benchmark::DoNotOptimize(decodePropertyList(bytes, qsizetype(2) << 30));
}

} // namespace

BENCHMARK(headerFromBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(headerFromFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(fullDecode)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
