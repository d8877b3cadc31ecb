#include "annotation/Annotation.h"
#include "annotation/AnnotationDocument.h"
#include "composer/ComposerOutline.h"
#include "composer/OutlineRows.h"
#include "composer/PersonalDataBadge.h"
#include "support/ComposerSopFixture.h"
#include "tours/OCREngine.h"
#include "tours/SopPersonalDataCheckQueue.h"
#include "ui/TokenLabel.h"

#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <qcoro/qcorotimer.h>

namespace {

using Outcome = SopPersonalDataRedactor::Outcome;

Annotation block(qreal x)
{
    return Annotation::make(AnnotationShape::FilledRect{QRectF(x, 10, 20, 10), Qt::black},
                            /*autoDetected=*/true);
}

Annotation userMark()
{
    return Annotation::make(AnnotationShape::Rect{QRectF(50, 40, 30, 20), Qt::red, 3});
}

// Stands in for the redactor: records each call, gives every pending screenshot the
// verdict "found `found[id]` items", and then, while held, waits until released, so a
// test can act in the middle of a check whose verdicts are already in the store.
class FakeCheck
{
public:
    QCoro::Task<Outcome> check(std::shared_ptr<TourLocalStore> store)
    {
        const int number = ++m_calls;
        ++m_running;
        maxRunning = std::max(maxRunning, m_running);
        log.append(u8s("start %1").arg(number));
        if (session)
            checkingSeen.append(session->checkQueue().checking());
        Outcome outcome;
        outcome.changed = changed;
        if (changed) {
            const QList<TourShot> shots = store->metadata().shots;
            QHash<QString, TourLocalStore::PersonalDataCheckResult> verdicts;
            for (const TourShot &shot : shots) {
                if (!shot.isPersonalDataCheckPending())
                    continue;
                const TourLocalStore::OriginalForCheck original = co_await store->originalForCheck(shot.id);
                TourLocalStore::PersonalDataCheckResult verdict;
                if (original.kind != TourLocalStore::OriginalForCheck::Kind::Missing)
                    verdict.original = original.fingerprint;
                verdict.autoHiddenCount = found.value(shot.id, 0);
                verdicts.insert(shot.id, verdict);
                SopPersonalDataRedactor::CheckedShot checked;
                for (int i = 0; i < found.value(shot.id, 0); ++i)
                    checked.blocks.append(block(5 + 25 * i));
                checked.imageWidth = imageSize.width();
                checked.imageHeight = imageSize.height();
                outcome.checked.insert(shot.id, checked);
            }
            co_await store->applyPersonalDataCheckResults(verdicts);
        }
        ++waiting;
        while (held)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        --waiting;
        --m_running;
        log.append(u8s("end %1").arg(number));
        co_return outcome;
    }

    // Lets the event loop run until a check waits at the latch.
    void awaitHeld(int count = 1) const
    {
        for (int i = 0; i < 500 && waiting < count; ++i)
            QTest::qWait(5);
        ASSERT_EQ(waiting, count);
    }

    ComposerSession *session = nullptr;
    bool held = false;
    bool changed = true;
    QHash<QString, int> found;
    QSize imageSize{100, 80};

    QStringList log;
    QList<QSet<QString>> checkingSeen;
    int maxRunning = 0;
    int waiting = 0;

private:
    int m_calls = 0;
    int m_running = 0;
};

class ComposerPersonalDataCheckTest : public ComposerSopFixture
{
protected:
    void TearDown() override
    {
        fake.held = false;
        if (loading)
            awaitTask(std::move(*loading));
        loading.reset();
        outline.reset();
        ComposerSopFixture::TearDown();
    }

    // Marks the shots as waiting for the check in the store, before the composer reads it.
    static void markPending(TourLocalStore &store, const QStringList &ids)
    {
        awaitTask(store.updateMetadata([ids](TourLocalMetadata &m) {
            for (TourShot &shot : m.shots) {
                if (ids.contains(shot.id))
                    shot.personalDataCheckPending = true;
            }
        }));
    }

    // Opens a session over the fake check and starts loading it; the load's check may
    // be held, so the load is awaited only when `settleLoad`.
    ComposerSession &start(std::shared_ptr<TourLocalStore> store, bool settleLoad = true)
    {
        ComposerSession::Dependencies deps;
        deps.settings = &settings;
        deps.notifications = &center;
        deps.clock = clock;
        deps.makeAPIClient = [this] { return std::make_unique<OdooAPIClient>(settings, center); };
        deps.dialogs = &dialogs;
        deps.checkPersonalData = [this](std::shared_ptr<TourLocalStore> checked) {
            return fake.check(std::move(checked));
        };
        session = std::make_unique<ComposerSession>(std::move(store), std::nullopt,
                                                    ComposerSession::SavedCallback(), deps);
        fake.session = session.get();
        loading.emplace(session->load());
        if (settleLoad) {
            awaitTask(std::move(*loading));
            loading.reset();
        }
        return *session;
    }

    // Opens a session over two screenshots, `pending` of them waiting for the check, once
    // the load's check has begun and is held; what it finds is set on `fake` before.
    ComposerSession &startHeld(const QStringList &pending)
    {
        const std::shared_ptr<TourLocalStore> store = twoScreenshots();
        markPending(*store, pending);
        fake.held = true;
        ComposerSession &composer = start(store, false);
        fake.awaitHeld();
        return composer;
    }

    // Releases a held check and waits for the load that ran it.
    void finishLoad()
    {
        fake.held = false;
        awaitTask(std::move(*loading));
        loading.reset();
        settle();
    }

    const TourShot &shot(const char *id) const
    {
        for (const TourShot &candidate : session->metadata().shots) {
            if (candidate.id == u8s(id))
                return candidate;
        }
        throw std::runtime_error("no such shot");
    }

    QJsonObject shotOnDisk(const char *id) const
    {
        for (const QJsonValue &value : metadataOnDisk().value(u8s("shots")).toArray()) {
            if (value.toObject().value(u8s("id")).toString() == u8s(id))
                return value.toObject();
        }
        return {};
    }

    // "<all> <automatic>" marks of the screenshot's saved drawing, as Python reads it.
    QString savedMarkKinds(const char *shotId) const
    {
        const QString path = tourFile(u8s("annotation_state/%1.plist").arg(u8s(shotId)));
        const ToolRun python = runTool(u8s("/usr/bin/python3"), {u8s("-c"), u8s(R"(
import plistlib, sys
marks = plistlib.load(open(sys.argv[1], "rb"))["annotations"]
print(len(marks), sum(1 for m in marks if m.get("autoDetected")))
)"),
                                                               path});
        EXPECT_EQ(python.exitCode, 0) << python.errors.toStdString();
        return QString::fromUtf8(python.output).trimmed();
    }

    // metadata.json's fields, as Python's json module reads them.
    std::string pythonJson(const QString &expression) const
    {
        const ToolRun python = runTool(u8s("/usr/bin/python3"), {u8s("-c"), u8s(R"(
import json, sys
m = json.load(open(sys.argv[1]))
shot = {s["id"]: s for s in m["shots"]}
print(eval(sys.argv[2]))
)"),
                                                               tourFile(u8s("metadata.json")), expression});
        EXPECT_EQ(python.exitCode, 0) << python.errors.toStdString();
        return QString::fromUtf8(python.output).trimmed().toStdString();
    }

    FakeCheck fake;
    std::optional<QCoro::Task<>> loading;
    std::unique_ptr<ComposerOutline> outline;
};

TEST_F(ComposerPersonalDataCheckTest, PassesQueuedOneAfterAnotherNeverOverlapAndRunInOrder)
{
    fake.changed = false; // A keeps waiting, so every pass checks it
    ComposerSession &composer = startHeld({u8s("A")});
    EXPECT_EQ(composer.checkQueue().checking(), QSet<QString>{u8s("A")});

    QCoro::Task<> second = composer.runPersonalDataCheck();
    QCoro::Task<> third = composer.runPersonalDataCheck();
    QTest::qWait(30);
    EXPECT_EQ(fake.log, QStringList{u8s("start 1")}) << "the later passes wait for the first";

    fake.held = false;
    awaitTask(std::move(*loading));
    loading.reset();
    awaitTask(std::move(second));
    awaitTask(std::move(third));
    EXPECT_EQ(fake.log.join(u8s(", ")), u8s("start 1, end 1, start 2, end 2, start 3, end 3"));
    EXPECT_EQ(fake.maxRunning, 1);
    EXPECT_TRUE(composer.checkQueue().checking().isEmpty());
}

TEST_F(ComposerPersonalDataCheckTest, OnlyWaitingShotsAreCheckedAndWithoutThemNothingIsWritten)
{
    struct Case
    {
        const char *name;
        std::optional<bool> pending;
        std::optional<bool> notChecked;
        bool section;
        bool collected;
    };
    const Case cases[] = {
        {"screenshot pending", true, std::nullopt, false, true},
        {"screenshot left unchecked", std::nullopt, true, false, true},
        {"screenshot checked", false, false, false, false},
        {"section pending", true, std::nullopt, true, false},
        {"section left unchecked", std::nullopt, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto store = sop({{"A"}, {"S", "Intro"}}, {u8s("A")});
        const QString id = c.section ? u8s("S") : u8s("A");
        awaitTask(store->updateMetadata([&](TourLocalMetadata &m) {
            for (TourShot &shot : m.shots) {
                if (shot.id == id) {
                    shot.personalDataCheckPending = c.pending;
                    shot.personalDataNotChecked = c.notChecked;
                }
            }
        }));
        const QByteArray before = readFile(store->tourDirectory() + u8s("/metadata.json"));
        fake = FakeCheck();
        fake.changed = false;
        ComposerSession &composer = start(store);
        settle();
        if (c.collected) {
            ASSERT_EQ(fake.checkingSeen.size(), 1);
            EXPECT_EQ(fake.checkingSeen[0], QSet<QString>{id});
        } else {
            EXPECT_TRUE(fake.log.isEmpty());
            EXPECT_EQ(readFile(tourFile(u8s("metadata.json"))), before) << "nothing written";
        }
        EXPECT_TRUE(composer.checkQueue().checking().isEmpty());
        session.reset();
    }
}

TEST_F(ComposerPersonalDataCheckTest, ResultsComeIntoTheComposerAndItsOpenDocument)
{
    auto store = twoScreenshots();
    markPending(*store, {u8s("A"), u8s("B")});
    fake.found = {{u8s("A"), 2}, {u8s("B"), 1}};
    ComposerSession &composer = start(store);
    settle();

    // A is the selected step's screenshot and open: its covers are in the drawing and on disk.
    ASSERT_TRUE(composer.document(u8s("A")));
    EXPECT_EQ(composer.document(u8s("A"))->autoRedactionCount(), 2);
    EXPECT_EQ(savedMarkKinds("A"), u8s("2 2"));
    EXPECT_EQ(shot("A").autoHiddenCount, 2);
    EXPECT_FALSE(shot("A").isPersonalDataCheckPending());
    EXPECT_TRUE(shot("A").hasAnnotated);
    EXPECT_EQ(shot("B").autoHiddenCount, 1);
    EXPECT_FALSE(shot("B").isPersonalDataCheckPending());
    EXPECT_EQ(pythonJson(u8s("[shot['A'].get('autoHiddenCount'), shot['B'].get('autoHiddenCount')]")),
              std::string("[2, 1]"));
    EXPECT_FALSE(composer.hasUnsavedChanges());
}

TEST_F(ComposerPersonalDataCheckTest, AnImageReplacedDuringThePassKeepsItsStateAndGetsNoCovers)
{
    fake.found = {{u8s("A"), 2}, {u8s("B"), 1}};
    ComposerSession &composer = startHeld({u8s("A"), u8s("B")});

    composer.checkQueue().imageReplaced(u8s("A"));
    finishLoad();

    EXPECT_TRUE(shot("A").isPersonalDataCheckPending()) << "checked again by the next pass";
    EXPECT_EQ(shot("A").autoHiddenCount, std::nullopt);
    ASSERT_TRUE(composer.document(u8s("A")));
    EXPECT_EQ(composer.document(u8s("A"))->autoRedactionCount(), 0);
    EXPECT_EQ(shot("B").autoHiddenCount, 1);
    // The store ends with the composer's word on A.
    EXPECT_EQ(pythonJson(u8s("[shot['A'].get('personalDataCheckPending'), shot['B'].get('autoHiddenCount')]")),
              std::string("[True, 1]"));
}

TEST_F(ComposerPersonalDataCheckTest, AFlushAskedForDuringThePassRunsAfterTheCoversAreIn)
{
    fake.found = {{u8s("A"), 2}};
    ComposerSession &composer = startHeld({u8s("A")});

    const std::shared_ptr<AnnotationDocument> document = composer.document(u8s("A"));
    ASSERT_TRUE(document);
    document->add(userMark());
    awaitTask(composer.flushShot(u8s("A")));
    settle();
    EXPECT_FALSE(QFileInfo::exists(tourFile(u8s("annotation_state/A.plist"))))
        << "the image is not rewritten under the check";

    finishLoad();
    EXPECT_EQ(savedMarkKinds("A"), u8s("3 2")) << "the user's mark and the two covers";
    EXPECT_EQ(document->autoRedactionCount(), 2);
    EXPECT_TRUE(QFileInfo::exists(tourFile(u8s("annotated/A.png"))));
}

TEST_F(ComposerPersonalDataCheckTest, AFlushHeldBackByACheckThatChangedNothingRunsAtItsEnd)
{
    fake.changed = false;
    ComposerSession &composer = startHeld({u8s("A")});

    composer.document(u8s("A"))->add(userMark());
    awaitTask(composer.flushShot(u8s("A")));
    settle();
    EXPECT_FALSE(QFileInfo::exists(tourFile(u8s("annotation_state/A.plist"))));

    finishLoad();
    EXPECT_EQ(savedMarkKinds("A"), u8s("1 0"));
    EXPECT_TRUE(shot("A").isPersonalDataCheckPending());
}

TEST_F(ComposerPersonalDataCheckTest, ClosingTheComposerDuringAPassKeepsTheCheckAndTheEdits)
{
    fake.found = {{u8s("A"), 2}};
    ComposerSession &composer = startHeld({u8s("A")});
    composer.edit([](TourLocalMetadata &m) { m.name = u8s("Closed while checking"); });
    const QString record = tourFile(u8s("metadata.json"));
    session.reset();
    fake.session = nullptr;

    fake.held = false;
    awaitTask(std::move(*loading));
    loading.reset();
    settle();
    EXPECT_EQ(fake.log.join(u8s(", ")), u8s("start 1, end 1"));
    const QJsonObject onDisk = QJsonDocument::fromJson(readFile(record)).object();
    EXPECT_EQ(onDisk.value(u8s("name")).toString(), u8s("Closed while checking"));
    const QJsonObject first = onDisk.value(u8s("shots")).toArray().at(0).toObject();
    EXPECT_EQ(first.value(u8s("autoHiddenCount")).toInt(), 2) << "the rename kept the verdict";
    EXPECT_FALSE(first.contains(u8s("personalDataCheckPending")));
}

TEST_F(ComposerPersonalDataCheckTest, EditsDuringThePassSurviveAndKeepTheCheckVerdicts)
{
    fake.found = {{u8s("A"), 2}, {u8s("B"), 1}};
    ComposerSession &composer = startHeld({u8s("A"), u8s("B")});

    // The verdicts are in the store; a rename writes the record meanwhile.
    composer.edit([](TourLocalMetadata &m) { m.name = u8s("Invoicing, renamed"); });
    composer.setShotCustomName(u8s("B"), u8s("Totals"));
    settle();
    EXPECT_EQ(pythonJson(u8s("[m['name'], shot['A'].get('autoHiddenCount'), "
                             "shot['B'].get('personalDataCheckPending')]")),
              std::string("['Invoicing, renamed', 2, None]"))
        << "the rename keeps what the check recorded";

    finishLoad();
    EXPECT_EQ(composer.metadata().name, u8s("Invoicing, renamed"));
    EXPECT_EQ(shot("B").customName, u8s("Totals"));
    EXPECT_EQ(shot("A").autoHiddenCount, 2);
    EXPECT_EQ(shot("B").autoHiddenCount, 1);
    EXPECT_FALSE(shot("B").isPersonalDataCheckPending());
    EXPECT_EQ(pythonJson(u8s("[m['name'], shot['B'].get('customName'), shot['A'].get('autoHiddenCount'), "
                             "shot['B'].get('autoHiddenCount'), shot['B'].get('personalDataCheckPending')]")),
              std::string("['Invoicing, renamed', 'Totals', 2, 1, None]"));
}

TEST_F(ComposerPersonalDataCheckTest, ACoverFoundOnAnotherImageSizeDropsTheDocument)
{
    fake.found = {{u8s("A"), 1}, {u8s("B"), 1}};
    fake.imageSize = {50, 40};
    ComposerSession &composer = startHeld({u8s("A"), u8s("B")});
    awaitTask(composer.loadDrawDocIfNeeded(u8s("B")));
    const std::shared_ptr<AnnotationDocument> openA = composer.document(u8s("A"));
    ASSERT_TRUE(openA);
    ASSERT_TRUE(composer.document(u8s("B")));

    finishLoad();
    EXPECT_FALSE(composer.document(u8s("B"))) << "opened again from the store when needed";
    // A belongs to the selected step: it is back at once, read again from the store.
    ASSERT_TRUE(composer.document(u8s("A")));
    EXPECT_NE(composer.document(u8s("A")), openA);
    EXPECT_EQ(composer.document(u8s("A"))->autoRedactionCount(), 0);
    EXPECT_EQ(openA->autoRedactionCount(), 0) << "no covers put on the wrong image";
}

TEST_F(ComposerPersonalDataCheckTest, TheBadgeTellsTheCheckStateOfAShot)
{
    AnnotationDocument withOne(QImage(100, 80, QImage::Format_ARGB32));
    withOne.setAnnotations({block(5), userMark()});
    AnnotationDocument withThree(QImage(100, 80, QImage::Format_ARGB32));
    withThree.setAnnotations({block(5), block(30), block(55)});
    using Kind = PersonalDataBadge::Kind;
    struct Case
    {
        const char *name;
        std::optional<qint64> count;
        const AnnotationDocument *document;
        bool checking;
        bool pending;
        Kind kind;
        const char *text;
    };
    const Case cases[] = {
        {"count absent", std::nullopt, nullptr, false, false, Kind::None, ""},
        {"count absent, covers in the drawing", std::nullopt, &withThree, false, false, Kind::None, ""},
        {"none hidden", 0, nullptr, false, false, Kind::None, ""},
        {"one hidden", 1, nullptr, false, false, Kind::Hidden, "1 item hidden"},
        {"two hidden", 2, nullptr, false, false, Kind::Hidden, "2 items hidden"},
        {"the open drawing counts", 5, &withOne, false, false, Kind::Hidden, "1 item hidden"},
        {"the open drawing counts more", 1, &withThree, false, false, Kind::Hidden, "3 items hidden"},
        {"checking", 2, nullptr, true, true, Kind::Checking, "Checking for personal data\u2026"},
        {"waiting", 2, nullptr, false, true, Kind::NotChecked, "Not checked for personal data"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TourShot shot;
        shot.id = u8s("A");
        shot.autoHiddenCount = c.count;
        if (c.pending)
            shot.personalDataCheckPending = true;
        const QSet<QString> checking = c.checking ? QSet<QString>{u8s("A")} : QSet<QString>{};
        const PersonalDataBadge::Content content = PersonalDataBadge::contentFor(shot, checking, c.document);
        EXPECT_EQ(content.kind, c.kind);
        EXPECT_EQ(content.text, QString::fromUtf8(c.text));
        switch (c.kind) {
        case Kind::Checking:
            EXPECT_EQ(content.color, OV::inkFaint);
            EXPECT_TRUE(content.toolTip.isEmpty());
            break;
        case Kind::NotChecked:
            EXPECT_EQ(content.color, OV::orange);
            EXPECT_EQ(content.toolTip, PersonalDataBadge::notCheckedTip);
            break;
        case Kind::Hidden:
            EXPECT_EQ(content.color, OV::inkSoft);
            EXPECT_EQ(content.toolTip, PersonalDataBadge::hiddenTip);
            break;
        case Kind::None:
            break;
        }
    }
}

TEST_F(ComposerPersonalDataCheckTest, TheOutlineBadgeFollowsThePassAndTheOpenDrawing)
{
    auto store = twoScreenshots();
    markPending(*store, {u8s("A"), u8s("B")});
    fake.held = true;
    fake.found = {{u8s("A"), 2}};
    ComposerSession &composer = start(store, false);
    outline = std::make_unique<ComposerOutline>(composer);
    const auto badge = [this](const char *id) {
        return outline->shotGroup(u8s(id))->personalDataBadge();
    };
    fake.awaitHeld();
    outline->show();
    QTest::qWait(10);
    ASSERT_TRUE(badge("A"));
    EXPECT_EQ(badge("A")->content().kind, PersonalDataBadge::Kind::Checking);
    EXPECT_TRUE(badge("A")->isVisible());

    finishLoad();
    EXPECT_EQ(badge("A")->label()->text(), u8s("2 items hidden"));
    EXPECT_EQ(badge("A")->toolTip(), PersonalDataBadge::hiddenTip);
    EXPECT_FALSE(badge("B")->isVisible()) << "nothing found in B";

    // A cover the user deletes lowers the count at once.
    const std::shared_ptr<AnnotationDocument> document = composer.document(u8s("A"));
    ASSERT_TRUE(document);
    for (const Annotation &annotation : document->annotations()) {
        if (annotation.autoDetected) {
            document->remove(annotation.id);
            break;
        }
    }
    EXPECT_EQ(badge("A")->label()->text(), u8s("1 item hidden"));

    composer.edit([](TourLocalMetadata &m) { m.shots[1].personalDataNotChecked = true; });
    EXPECT_EQ(badge("B")->content().kind, PersonalDataBadge::Kind::NotChecked);
    EXPECT_TRUE(badge("B")->isVisible());
}

// The real check over a screenshot that shows an e-mail address in large clear text.
TEST_F(ComposerPersonalDataCheckTest, ARealCheckCoversAnEmailAddress)
{
    if (!OCREngine::isAvailable())
        GTEST_SKIP() << "no text recognition on this computer";
    settings.setSopHidePersonalData(true);
    QImage image(900, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font(u8s("DejaVu Sans"));
        font.setPixelSize(40);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(30, 60, 840, 80), Qt::AlignLeft | Qt::AlignVCenter,
                         u8s("Contact: jane.doe@example.com"));
    }
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    auto store = sop({{"A"}}, {u8s("A")});
    awaitTask(store->saveOriginal(png, u8s("A")));
    markPending(*store, {u8s("A")});

    ComposerSession &composer = open(store);
    settle();
    ASSERT_TRUE(composer.document(u8s("A")));
    EXPECT_GE(composer.document(u8s("A"))->autoRedactionCount(), 1);
    EXPECT_FALSE(shot("A").isPersonalDataCheckPending());
    ASSERT_TRUE(shot("A").autoHiddenCount);
    EXPECT_GE(*shot("A").autoHiddenCount, 1);
    outline = std::make_unique<ComposerOutline>(composer);
    EXPECT_TRUE(outline->shotGroup(u8s("A"))->personalDataBadge()->label()->text().endsWith(u8s("hidden")));
    EXPECT_EQ(outline->shotGroup(u8s("A"))->personalDataBadge()->content().kind, PersonalDataBadge::Kind::Hidden);
}

} // namespace
