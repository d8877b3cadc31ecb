// bench_app_start's smoke mode: every start it compares (the tray-only and main-window
// starts beside the bare tray app, the host role beside the bare echo host) works and
// comes out as a ratio. The figures themselves are the benchmark's; nothing here times.

#include <cmath>
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

namespace {

TEST(AppStartBenchTest, SmokeRunPrintsEveryRatio)
{
    QProcess bench;
    bench.setProcessChannelMode(QProcess::MergedChannels);
    bench.start(QStringLiteral(ORVELO_APP_START_BENCH), {QStringLiteral("--smoke")});
    ASSERT_TRUE(bench.waitForFinished(100000));
    const QString output = QString::fromUtf8(bench.readAll());
    ASSERT_EQ(bench.exitStatus(), QProcess::NormalExit) << qPrintable(output);
    ASSERT_EQ(bench.exitCode(), 0) << qPrintable(output);

    const struct Row
    {
        const char *pattern;
    } rows[] = {
        {R"(^ratio tray-only: start ([0-9.]+) x \(2\), RSS ([0-9.]+) x \(1\.5\)$)"},
        {R"(^ratio main-window: start ([0-9.]+) x \(2\), RSS ([0-9.]+) x \(2\)$)"},
        {R"(^ratio host: first answer ([0-9.]+) x \(2\), RSS ([0-9.]+) x$)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pattern);
        const QRegularExpressionMatch match =
            QRegularExpression(QString::fromLatin1(row.pattern),
                               QRegularExpression::MultilineOption)
                .match(output);
        ASSERT_TRUE(match.hasMatch()) << qPrintable(output);
        for (int figure = 1; figure <= 2; ++figure) {
            const double ratio = match.captured(figure).toDouble();
            EXPECT_TRUE(std::isfinite(ratio) && ratio > 0) << qPrintable(output);
        }
    }
}

} // namespace
