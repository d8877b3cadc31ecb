// SOP files in the running application: what the composer repacks after an edit, what
// the library lists and what an import adds, when the folders hold what users' folders
// hold (stray files, pipes, a copy of a SOP already there).

#include "annotation/Annotation.h"
#include "annotation/AnnotationDocument.h"
#include "app/AppDelegate.h"
#include "app/ComposerHost.h"
#include "app/SopAppFixture.h"
#include "app/TourActions.h"
#include "composer/ComposerSession.h"
#include "composer/ScreenshotSource.h"
#include "mainwindow/ComposerModel.h"
#include "mainwindow/SOPSectionView.h"
#include "platform/DistributedNotificationCenter.h"
#include "settings/SettingsKeys.h"
#include "support/AwaitTask.h"
#include "support/ExtensionHost.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tours/OrvTourDocument.h"
#include "tours/PushDirLocation.h"
#include "tours/TourLocalStore.h"
#include "tours/TourLocalStoreError.h"
#include "tours/TourStore.h"
#include "ui/OVButton.h"

#include <algorithm>
#include <sys/stat.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace {

constexpr int timeoutMs = 15000;

class SopFilesTest : public SopAppFixture
{
protected:
    void TearDown() override
    {
        TourLocalStore::setMaxPackedBytes(0);
        SopAppFixture::TearDown();
    }

    QString sops() const { return home.path() + s("/Captures/SOPs"); }
    SOPSectionView *section() const { return mainWindow()->findChild<SOPSectionView *>(); }

    // A new SOP from the library's New button with one imported screenshot, once its
    // file holds it.
    std::shared_ptr<ComposerSession> newSopWithAScreenshot()
    {
        launch();
        delegate->openMainWindow(MainSection::sop);
        section()->newButton()->click();
        std::shared_ptr<ComposerSession> session;
        if (!QTest::qWaitFor(
                [&] {
                    session = delegate->composerHost()->session();
                    return session && !session->isLoading();
                },
                timeoutMs))
            return nullptr;
        session->applyImage(screenshot(), SourceTarget::newShot(), s("ledger.png"));
        const auto packed = [&] {
            clock.advance(ComposerSession::repackDelay);
            try {
                return OrvTourDocument::decode(readFile(sopFile())).originals.size() == 1;
            } catch (const std::exception &) {
                return false;
            }
        };
        if (!QTest::qWaitFor(packed, timeoutMs))
            return nullptr;
        return session;
    }

    static QByteArray screenshot() { return pngOf({80, 60}, Qt::white); }

    QString sopFile() const { return delegate->composerModel().orvtourURL()->toLocalFile(); }

    // Renames the SOP in the composer and lets the repack that follows an edit fall due.
    void editAndWaitForTheRepack(ComposerSession &session, const QString &name)
    {
        const QDateTime before = QFileInfo(sopFile()).lastModified();
        session.edit([name](TourLocalMetadata &m) { m.name = name; });
        // The repack runs off the GUI thread and its pause starts after the record's
        // write: time is moved on until the file has changed.
        (void)QTest::qWaitFor(
            [&] {
                clock.advance(ComposerSession::repackDelay);
                return QFileInfo(sopFile()).lastModified() != before;
            },
            10000);
    }

    // Keys of each image dictionary and the record's name, as another reader finds them.
    QByteArray readBack(const QString &path) const
    {
        const ToolRun run = runTool(s("python3"), {s("-c"), s(R"(
import plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
print(sorted(d['originals']), sorted(d['annotated']), sorted(d['annotationStates']), d['metadata']['name'])
)"),
                                                   path});
        EXPECT_EQ(run.exitCode, 0) << run.errors.constData();
        return run.output.trimmed();
    }
};

// Answers every alert the application shows, keeping "<title>: <text>".
class AlertAnswers
{
public:
    AlertAnswers()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shown.append(box->windowTitle() + s(": ") + box->text());
                box->accept();
            }
        });
        m_timer.start(20);
    }

    std::string all() const { return shown.join(u'\n').toStdString(); }

    QStringList shown;

private:
    QTimer m_timer;
};

// The same, hearing the browser extension's host on the test session's bus.
class SopPushFilesTest : public SopFilesTest
{
protected:
    void SetUp() override
    {
        SopFilesTest::SetUp();
        distributed = &bus;
    }

    DistributedNotificationCenter bus;
};

} // namespace

// A file manager's ".directory", a copy and the leftover of an interrupted write in the
// working folder: the composer's repack after an edit still makes a file that opens.
TEST_F(SopFilesTest, StrayFilesInTheWorkingFolderNeverSpoilTheComposersRepack)
{
    const std::shared_ptr<ComposerSession> session = newSopWithAScreenshot();
    ASSERT_TRUE(session);
    const QString folder = delegate->composerModel().store()->tourDirectory();
    const QString id = session->metadata().shots.at(0).id;
    put(folder + s("/originals/.directory"), "[Desktop Entry]");
    put(folder + s("/originals/") + id + s(" (copy).png"), "a copy");
    put(folder + s("/annotated/") + id + s(".png.Xk3b9Q"), "half written");
    ASSERT_TRUE(QDir().mkpath(folder + s("/annotation_state/sub")));

    editAndWaitForTheRepack(*session, s("Month end"));

    EXPECT_EQ(readBack(sopFile()), (s("['%1'] [] [] Month end").arg(id)).toUtf8());
    const OrvTourDocument reopened = OrvTourDocument::decode(readFile(sopFile()));
    EXPECT_EQ(reopened.originals.value(id), screenshot());
    // Unpacked beside: the composer holds the SOP's own working folder.
    EXPECT_EQ(
        awaitTask(TourLocalStore::openOrvTour(sopFile(), nullptr, home.path() + s("/reopened")))
            ->metadata()
            .shots.size(),
        1);
}

// A SOP past what an SOP file may hold is not packed over its last good file, and the
// user is told why, once for the edits that keep failing, again after a pack succeeded.
TEST_F(SopFilesTest, ARepackPastTheSizeLimitKeepsTheLastGoodFile)
{
    const std::shared_ptr<ComposerSession> session = newSopWithAScreenshot();
    ASSERT_TRUE(session);
    const QByteArray good = readFile(sopFile());
    ASSERT_FALSE(good.isEmpty());
    const qint64 limit = screenshot().size() - 1;
    TourLocalStore::setMaxPackedBytes(limit);
    const QString tooLarge = ComposerSession::couldNotSaveTitle + s(": ") +
                             TourLocalStoreError::documentTooLarge(limit).userFacingMessage();
    AlertAnswers alerts;
    LogCapture log;
    const auto failedRepacks = [&] { return log.lines().filter(s("Failed to repack")).size(); };
    // The repack's pause starts once the edit's record is written, off the GUI thread:
    // time is moved on until it has run.
    const auto editAndFail = [&](const QString &name, qsizetype failures) {
        session->edit([name](TourLocalMetadata &m) { m.name = name; });
        return QTest::qWaitFor(
                   [&] {
                       clock.advance(ComposerSession::repackDelay);
                       return failedRepacks() >= failures;
                   },
                   timeoutMs) &&
               failedRepacks() == failures;
    };

    ASSERT_TRUE(editAndFail(s("Too large now"), 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.shown.isEmpty(); }, timeoutMs));
    EXPECT_TRUE(log.contains(s("an SOP file can hold"))) << log.lines().join(u'\n').toStdString();
    // An alert would show right after the log line, before the wait below ends.
    ASSERT_TRUE(editAndFail(s("Still too large"), 2));
    EXPECT_EQ(alerts.all(), tooLarge.toStdString());
    EXPECT_EQ(readFile(sopFile()), good);
    EXPECT_EQ(QDir(sops()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(sopFile()).fileName()});

    TourLocalStore::setMaxPackedBytes(0);
    editAndWaitForTheRepack(*session, s("Fits again"));
    EXPECT_TRUE(readBack(sopFile()).endsWith("Fits again"));
    TourLocalStore::setMaxPackedBytes(limit);
    ASSERT_TRUE(editAndFail(s("Too large again"), 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.shown.size() >= 2; }, timeoutMs));
    EXPECT_EQ(alerts.all(), (tooLarge + u'\n' + tooLarge).toStdString());
}

// A pipe or a device named "*.orvtour" in the SOPs folder: the library loads and lists the rest.
TEST_F(SopFilesTest, ThePipesAndDevicesOfTheSopsFolderDoNotHoldUpTheLibrary)
{
    OrvTourDocument good;
    good.metadata.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    good.metadata.name = s("Payroll");
    good.metadata.createdAt = QDateTime::currentDateTimeUtc();
    good.metadata.lastModifiedAt = good.metadata.createdAt;
    put(sops() + s("/Payroll.orvtour"), good.encode());
    ASSERT_EQ(::mkfifo(QFile::encodeName(sops() + s("/x.orvtour")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(sops() + s("/x.orvtour"), sops() + s("/y.orvtour")));
    ASSERT_TRUE(QFile::link(s("/dev/zero"), sops() + s("/z.orvtour")));

    launch();
    delegate->openMainWindow(MainSection::sop);
    TourStore &library = *delegate->tourStore();
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.entries().size() == 1; }, timeoutMs));
    EXPECT_EQ(library.entries()[0].name, s("Payroll"));

    // Opened as a double-click would, the pipe is refused at once with an alert.
    QString alerted;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            alerted = box->text();
            box->accept();
        }
    });
    answer.start(20);
    delegate->accountServices()->router().routeIncomingURL(
        QUrl::fromLocalFile(sops() + s("/y.orvtour")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerted.isEmpty(); }, timeoutMs));
    EXPECT_TRUE(alerted.contains(s("not a regular file"))) << alerted.toStdString();
    EXPECT_EQ(delegate->composerModel().store(), nullptr);
}

// Exported and imported again, a SOP comes back as a second SOP with its own working
// folder: opening the copy leaves the first one's folder as it was.
TEST_F(SopFilesTest, AnImportedCopyOfASopInTheLibraryGetsAWorkingFolderOfItsOwn)
{
    const std::shared_ptr<ComposerSession> session = newSopWithAScreenshot();
    ASSERT_TRUE(session);
    const QString first = sopFile();
    const QString firstId = delegate->composerModel().store()->metadata().id;
    const QString exported = home.path() + s("/Downloads/Shared.orvtour");
    QDir().mkpath(home.path() + s("/Downloads"));
    ASSERT_TRUE(QFile::copy(first, exported));
    put(TourLocalStore::directoryFor(firstId) + s("/report/B.png"),
        "only in the first SOP's folder");

    delegate->accountServices()->router().routeIncomingURL(QUrl::fromLocalFile(exported));

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return delegate->composerModel().orvtourURL() && sopFile() != first; }, timeoutMs));
    const QString copyId = delegate->composerModel().store()->metadata().id;
    EXPECT_NE(copyId, firstId);
    EXPECT_EQ(QFileInfo(sopFile()).absolutePath(), QFileInfo(first).absolutePath());
    EXPECT_TRUE(QFile::exists(TourLocalStore::directoryFor(firstId) + s("/report/B.png")));
    TourStore &library = *delegate->tourStore();
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.entries().size() == 2; }, timeoutMs));
    EXPECT_NE(library.entries()[0].id, library.entries()[1].id);
}

// Files of another process in a push folder's "originals" (hidden, copies, a write
// leftover, a subfolder, a link) stay behind: the SOP made from it opens again after its
// first pack, with every screenshot of the recording.
TEST_F(SopPushFilesTest, StrayFilesInAPushFolderStayBehindAndTheSopOpensAgain)
{
    launch();
    const QString push = PushDirLocation::incomingDirectory() + s("/push-1");
    const QVariantMap record{{s("pushId"), s("push-1")},
                             {s("url"), s("https://erp.example/odoo")},
                             {s("name"), s("Checkout")},
                             {s("steps"), QVariantList{QVariantMap{{s("shotId"), s("shot-1")}},
                                                       QVariantMap{{s("shotId"), s("shot-2")}}}}};
    put(push + s("/metadata.json"), QJsonDocument::fromVariant(record).toJson());
    put(push + s("/originals/shot-1.png"), pngOf({40, 30}, Qt::red));
    put(push + s("/originals/shot-2.png"), pngOf({40, 30}, Qt::green));
    put(push + s("/originals/.directory"), "[Desktop Entry]");
    put(push + s("/originals/shot-1 (copy).png"), "a copy");
    put(push + s("/originals/shot-1.png.Xq81Zt"), "half written");
    put(push + s("/originals/sub/shot-2.png"), "nested");
    put(home.path() + s("/outside/secret.png"), "not the recording's");
    ASSERT_TRUE(
        QFile::link(home.path() + s("/outside/secret.png"), push + s("/originals/secret.png")));

    ExtensionHost host({s("tourPushReady"), s("path=s:") + push});
    ASSERT_TRUE(host.waitPosted()) << host.output().constData();
    ComposerModel &composer = delegate->composerModel();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return composer.store() != nullptr && composer.orvtourURL(); }, timeoutMs));
    const QString file = sopFile();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(file).size() > 0; }, timeoutMs));

    EXPECT_EQ(readBack(file), QByteArray("['shot-1', 'shot-2'] [] [] Checkout"));
    const std::shared_ptr<TourLocalStore> reopened =
        awaitTask(TourLocalStore::openOrvTour(file, nullptr, home.path() + s("/elsewhere")));
    EXPECT_EQ(reopened->metadata().shots.size(), 2);
    EXPECT_EQ(readFile(home.path() + s("/elsewhere/originals/shot-2.png")),
              pngOf({40, 30}, Qt::green));
}

// Whatever a recording is named, its SOP file is one the library lists, opens and
// deletes: no name makes a hidden file, "." or "..", a path or one too long.
TEST_F(SopPushFilesTest, AnySopNameGivesAFileTheLibraryListsOpensAndDeletes)
{
    launch();
    QString longName;
    while (longName.toUtf8().size() < 255)
        longName += QString::fromUtf8("\xC3\xA9");
    const QString names[] = {
        s(".NET checklist"), s("."), s(".."), s(" .x"), s("a/b"), s("a:b"), longName};
    TourStore &library = *delegate->tourStore();
    int n = 0;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString push = PushDirLocation::incomingDirectory() + s("/push-%1").arg(++n);
        const QVariantMap record{
            {s("pushId"), s("push-%1").arg(n)},
            {s("url"), s("https://erp.example/odoo")},
            {s("name"), name},
            {s("steps"), QVariantList{QVariantMap{{s("shotId"), s("shot-1")}}}}};
        put(push + s("/metadata.json"), QJsonDocument::fromVariant(record).toJson());
        put(push + s("/originals/shot-1.png"), pngOf({40, 30}, Qt::red));

        ExtensionHost host({s("tourPushReady"), s("path=s:") + push});
        ASSERT_TRUE(host.waitPosted()) << host.output().constData();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return delegate->composerModel().store() &&
                       delegate->composerModel().store()->metadata().name == name;
            },
            timeoutMs));
        const QString file = sopFile();
        EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(sops()).absoluteFilePath());
        EXPECT_FALSE(QFileInfo(file).fileName().startsWith(u'.'));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return std::any_of(
                    library.entries().cbegin(), library.entries().cend(),
                    [&](const TourListEntry &entry) { return entry.filePath == file; });
            },
            timeoutMs));
        const TourListEntry entry =
            *std::find_if(library.entries().cbegin(), library.entries().cend(),
                          [&](const TourListEntry &e) { return e.filePath == file; });
        EXPECT_EQ(entry.name, name);
        EXPECT_EQ(awaitTask(TourLocalStore::openOrvTour(file, nullptr, home.path() + s("/opened")))
                      ->metadata()
                      .name,
                  name);
        library.deleteLocalOnly(entry);
        EXPECT_FALSE(QFile::exists(file));
    }
}

// A copy of the open SOP's file made in the SOPs folder by hand, as a file manager makes
// one, has the same tour id: opening it while the composer shows the SOP is refused with
// an alert, and the open SOP's folder keeps its screenshots and drawing. Opening the
// open SOP's own file shows its session again.
TEST_F(SopFilesTest, AHandMadeCopyOfTheOpenSopIsNotUnpackedOverIt)
{
    // The drawing is the subject here, not the personal-data check.
    defaults.set(SettingsKeys::sopHidePersonalData, false);
    const std::shared_ptr<ComposerSession> session = newSopWithAScreenshot();
    ASSERT_TRUE(session);
    const QString file = sopFile();
    const QString copy = sops() + s("/Copy of the SOP.orvtour");
    ASSERT_TRUE(QFile::copy(file, copy));
    const QString folder = session->store()->tourDirectory();
    const QString first = session->metadata().shots.at(0).id;
    // Since the copy was made: a drawing on the first screenshot and a second one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(session->document(first)); }, timeoutMs));
    session->document(first)->add(
        Annotation::make(AnnotationShape::Rect{QRectF(10, 10, 40, 20), Qt::red, 3}));
    session->markDocumentEdited();
    awaitTask(session->flushShot(first));
    session->applyImage(pngOf({50, 40}, Qt::blue), SourceTarget::newShot(), s("second.png"));
    const QString second = session->metadata().shots.at(1).id;
    const QStringList kept{
        s("/originals/") + first + s(".png"), s("/originals/") + second + s(".png"),
        s("/annotated/") + first + s(".png"), s("/annotation_state/") + first + s(".plist")};
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(kept.cbegin(), kept.cend(),
                               [&](const QString &name) { return QFile::exists(folder + name); });
        },
        timeoutMs));
    QHash<QString, QByteArray> before;
    for (const QString &name : kept)
        before.insert(name, readFile(folder + name));
    TourStore &library = *delegate->tourStore();
    awaitTask(library.loadEntries());
    const auto copyEntry = std::find_if(library.entries().cbegin(), library.entries().cend(),
                                        [&](const TourListEntry &e) { return e.filePath == copy; });
    ASSERT_NE(copyEntry, library.entries().cend());
    ASSERT_EQ(copyEntry->id, session->store()->metadata().id);
    const TourListEntry copied = *copyEntry;
    const QString refusal = TourLocalStoreError::folderInUse().userFacingMessage();

    struct Way
    {
        const char *name;
        std::function<QCoro::Task<>()> open;
        QString alert; // empty: none
    };
    const QList<Way> ways = {
        {"the copy opened from the library",
         [&] { return delegate->tourActions()->openTourEntry(copied); },
         s("Could not open SOP: ") + refusal},
        {"the copy handed to the application",
         [&] { return delegate->tourActions()->importOrvTourFile(copy); },
         s("Could not import tour: ") + refusal},
        {"the open SOP's own file handed to the application",
         [&] { return delegate->tourActions()->importOrvTourFile(file); }, QString()},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        AlertAnswers alerts;
        awaitTask(way.open());
        EXPECT_EQ(alerts.all(), way.alert.toStdString());
        EXPECT_TRUE(delegate->composerHost()->session() == session) << "the same session";
        EXPECT_EQ(sopFile().toStdString(), file.toStdString());
        for (const QString &name : kept)
            EXPECT_TRUE(readFile(folder + name) == before.value(name)) << name.toStdString();
    }
    EXPECT_EQ(session->document(first)->annotations().size(), 1);
}
