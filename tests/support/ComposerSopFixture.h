#pragma once

#include "api/OdooAPIClient.h"
#include "composer/ComposerSession.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/RecordingComposerDialogs.h"
#include "support/SettingsHome.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"
#include "tours/TourLocalStore.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThreadPool>

inline QString u8s(const char *text)
{
    return QString::fromUtf8(text);
}

struct ShotSpec
{
    const char *id;
    const char *sectionTitle = nullptr; // a section with this label
};

// Composer sessions over SOPs laid out per test in a temporary tours root. A step's
// text names its screenshot and its place there ("A2" is A's second step), so an order
// reads at a glance.
class ComposerSopFixture : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override { qputenv("ORVELO_TOURS_ROOT", (home.path() + u8s("/tours")).toUtf8()); }

    void TearDown() override
    {
        session.reset();
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(10);
        qunsetenv("ORVELO_TOURS_ROOT");
    }

    std::shared_ptr<TourLocalStore> sop(const QList<ShotSpec> &shots, const QStringList &stepShots)
    {
        auto store = awaitTask(TourLocalStore::createBlank(clock));
        awaitTask(store->updateMetadata([shots, stepShots](TourLocalMetadata &m) {
            m.name = u8s("Invoicing");
            for (const ShotSpec &spec : shots) {
                TourShot shot;
                shot.id = u8s(spec.id);
                if (spec.sectionTitle) {
                    shot.kindRaw = TourShot::sectionKind;
                    shot.label = u8s(spec.sectionTitle);
                }
                m.shots.append(shot);
            }
            QHash<QString, int> counts;
            for (const QString &shotId : stepShots) {
                TourLocalStep step;
                step.index = int(m.steps.size());
                step.shotId = shotId;
                step.content = shotId + QString::number(++counts[shotId]);
                m.steps.append(step);
            }
        }));
        for (const ShotSpec &spec : shots) {
            if (!spec.sectionTitle)
                awaitTask(store->saveOriginal(pngOf({100, 80}, Qt::white), u8s(spec.id)));
        }
        return store;
    }

    // Screenshots A, B, C, D; A holds two steps, B and C one each, D none.
    std::shared_ptr<TourLocalStore> fourScreenshots()
    {
        return sop({{"A"}, {"B"}, {"C"}, {"D"}}, {u8s("A"), u8s("A"), u8s("B"), u8s("C")});
    }

    // Screenshots A (steps 0 and 2) and B (step 1).
    std::shared_ptr<TourLocalStore> twoScreenshots()
    {
        return sop({{"A"}, {"B"}}, {u8s("A"), u8s("B"), u8s("A")});
    }

    ComposerSession &open(std::shared_ptr<TourLocalStore> store,
                          std::optional<QUrl> document = std::nullopt)
    {
        ComposerSession::Dependencies deps;
        deps.settings = &settings;
        deps.notifications = &center;
        deps.clock = clock;
        deps.makeAPIClient = [this] { return std::make_unique<OdooAPIClient>(settings, center); };
        deps.dialogs = &dialogs;
        deps.handleSource = handleSource;
        session.reset();
        session = std::make_unique<ComposerSession>(std::move(store), std::move(document),
                                                    ComposerSession::SavedCallback(), deps);
        awaitTask(session->load());
        return *session;
    }

    QString tourFile(const QString &relative) const
    {
        return session->store()->tourDirectory() + u'/' + relative;
    }

    QJsonObject metadataOnDisk() const
    {
        return QJsonDocument::fromJson(readFile(tourFile(u8s("metadata.json")))).object();
    }

    // "A1 A2 B1" from the steps' texts, in the working copy and on disk.
    static QString stepOrder(const TourLocalMetadata &tour)
    {
        QStringList texts;
        for (const TourLocalStep &step : tour.steps)
            texts.append(step.content);
        return texts.join(u' ');
    }
    static QString stepShots(const TourLocalMetadata &tour)
    {
        QString shots;
        for (const TourLocalStep &step : tour.steps)
            shots += step.shotId;
        return shots;
    }
    static QString shotOrder(const TourLocalMetadata &tour)
    {
        QStringList ids;
        for (const TourShot &shot : tour.shots)
            ids.append(shot.id);
        return ids.join(u' ');
    }
    QString stepOrderOnDisk() const
    {
        QStringList texts;
        for (const QJsonValue &step : metadataOnDisk().value(u8s("steps")).toArray())
            texts.append(step.toObject().value(u8s("content")).toString());
        return texts.join(u' ');
    }
    QString shotOrderOnDisk() const
    {
        QStringList ids;
        for (const QJsonValue &shot : metadataOnDisk().value(u8s("shots")).toArray())
            ids.append(shot.toObject().value(u8s("id")).toString());
        return ids.join(u' ');
    }

    // Every image and drawing file of the working folder: "originals/B.png report/A.png".
    QString listing() const
    {
        QStringList files;
        for (const char *folder : {"originals", "annotated", "annotation_state", "report"}) {
            for (const QString &name : QDir(tourFile(u8s(folder))).entryList(QDir::Files, QDir::Name))
                files.append(u8s(folder) + u'/' + name);
        }
        return files.join(u' ');
    }

    // The marks in the screenshot's saved drawing, as Python reads the file; -1 without one.
    int savedMarks(const char *shotId) const
    {
        const QString path = tourFile(u8s("annotation_state/%1.plist").arg(u8s(shotId)));
        if (!QFileInfo::exists(path))
            return -1;
        const ToolRun python = runTool(u8s("/usr/bin/python3"), {u8s("-c"), u8s(R"(
import plistlib, sys
print(len(plistlib.load(open(sys.argv[1], "rb"))["annotations"]))
)"),
                                                               path});
        EXPECT_EQ(python.exitCode, 0) << python.errors.toStdString();
        return QString::fromUtf8(python.output).trimmed().toInt();
    }

    // Lets queued writes run without moving the clock.
    static void settle() { QTest::qWait(50); }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    RecordingComposerDialogs dialogs;
    // Given to sessions opened from now on; empty: the composer takes no screenshots.
    std::function<void(ScreenshotSource, SourceTarget)> handleSource;
    std::unique_ptr<ComposerSession> session;
};
