#include "RunningAppFixture.h"

#include "drawings/data/DrawingRecords.h"
#include "drawings/viewer/DrawingSheetList.h"
#include "drawings/viewer/DrawingsView.h"
#include "drawings/viewer/SheetViewerWindows.h"
#include "foundation/RecordCodec.h"
#include "foundation/Sha256.h"
#include "settings/SettingsStore.h"

#include <QAbstractButton>
#include <QListView>
#include <QDir>
#include <QProcess>

// The drawings section inside the main window, over a fake server with a project of
// thirty sheets in three disciplines: the set is listed, "Keep offline" keeps the sheets
// on this computer, and a double click on a row opens the sheet's window.
namespace {

constexpr qint64 projectId = 12;

QByteArray fileOf(qint64 id)
{
    return QByteArray("%PDF-1.7 sheet ") + QByteArray::number(id);
}

DrawingSheet sheet(int index)
{
    static const QString disciplines[] = {QStringLiteral("Architectural"),
                                          QStringLiteral("Structural"),
                                          QStringLiteral("Mechanical")};
    static const QString prefixes[] = {QStringLiteral("A"), QStringLiteral("S"), QStringLiteral("M")};
    const qint64 id = 500 + index;
    DrawingSheet record;
    record.sheetRevisionId = id;
    record.documentNumber = QStringLiteral("%1-%2").arg(prefixes[index % 3]).arg(101 + index / 3);
    record.sheetNo = index % 4 == 0 ? QString() : QString::number(index % 4);
    record.revision = QString(QChar(u'A' + index % 5));
    record.title = QStringLiteral("Level %1 %2 plan").arg(index / 3 + 1).arg(disciplines[index % 3].toLower());
    record.sha256 = sha256Hex(fileOf(id));
    record.size = fileOf(id).size();
    record.updatedAt = QStringLiteral("2026-12-01T08:00:00Z");
    record.downloadUrl = QStringLiteral("/files/%1.pdf").arg(id);
    record.viewerPath = QStringLiteral("/doc_control/viewer/%1").arg(id);
    record.discipline = disciplines[index % 3];
    if (index % 7 == 3)
        record.superseded = true;
    return record;
}

class DrawingsSectionTest : public RunningAppFixture
{
protected:
    void SetUp() override
    {
        RunningAppFixture::SetUp();
        defaults.set(SettingsKeys::drawingsEnabled, true);
        signIn();
        server.on("GET", QStringLiteral("/api/v1/doc_control/projects"),
                  FakeServer::Response::json(
                      R"({"projects": [{"id": 12, "name": "Harbour Tower"}, {"id": 13, "name": "Depot"}]})"));
        CurrentSetResponse set;
        set.projectId = projectId;
        set.generatedAt = QStringLiteral("2026-12-18T08:00:00+00:00");
        for (int index = 0; index < 30; ++index)
            set.sheets.append(sheet(index));
        set.total = set.sheets.size();
        // As the server answers: an ETag with the set, a 304 to a request that names it.
        server.on("GET", QStringLiteral("/api/v1/doc_control/current_set"),
                  [this, body = encodeJsonRecord(set)](const FakeServer::Request &request) {
                      const QByteArray etag = "\"set-12-v1\"";
                      FakeServer::Response answer = FakeServer::Response::json(body);
                      if (request.headers.value("if-none-match") == etag) {
                          ++notModified;
                          answer = FakeServer::Response::json({}, 304);
                      }
                      answer.headers.append({"ETag", etag});
                      return answer;
                  });
        server.onPrefix("GET", QStringLiteral("/files/"), [](const FakeServer::Request &request) {
            const qint64 id = request.path.section(u'/', -1).section(u'.', 0, 0).toLongLong();
            FakeServer::Response file;
            file.body = fileOf(id);
            file.contentType = "application/pdf";
            return file;
        });
        launch();
        delegate->openMainWindow(MainSection::drawings);
        ASSERT_TRUE(QTest::qWaitFor([this] { return section() != nullptr; }, 10000));
    }

    DrawingsView *section() const
    {
        return mainWindow() ? mainWindow()->findChild<DrawingsView *>() : nullptr;
    }

    int requestsTo(const QString &path) const
    {
        int count = 0;
        for (const FakeServer::Request &request : server.requests())
            count += request.path == path;
        return count;
    }
    int currentSetRequests() const
    {
        return requestsTo(QStringLiteral("/api/v1/doc_control/current_set"));
    }
    int projectRequests() const { return requestsTo(QStringLiteral("/api/v1/doc_control/projects")); }

    int notModified = 0;
};

TEST_F(DrawingsSectionTest, TheSectionListsTheSetKeepsItOfflineAndOpensASheet)
{
    DrawingsView &view = *section();
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view.model() && view.model()->sheets().size() == 30; },
                                15000));
    EXPECT_EQ(view.model()->selectedProjectId(), std::optional<qint64>(projectId));
    EXPECT_EQ(delegate->settings().drawingsLastProjectId(), std::optional<qint64>(projectId));

    auto *keepOffline = view.findChild<QAbstractButton *>(QStringLiteral("keepOffline"));
    ASSERT_TRUE(keepOffline);
    ASSERT_TRUE(keepOffline->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&view] { return !view.model()->isLoadingSet(); }));
    const int setRequestsBefore = currentSetRequests();
    keepOffline->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&view] {
            return view.model()->isPinned() && !view.model()->isSyncing() &&
                   view.model()->offlineEntry(view.model()->sheets().first()).has_value();
        },
        20000))
        << view.model()->syncMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(keepOffline->isChecked());
    // One conditional request for the set, answered 304 from the ETag the list brought.
    EXPECT_EQ(currentSetRequests() - setRequestsBefore, 1);
    EXPECT_EQ(notModified, 1);
    EXPECT_TRUE(view.model()->syncMessage().value_or(QString()).contains(QStringLiteral("downloaded")));

    QTest::qWait(300);
    QDir().mkpath(QStringLiteral(ORVELO_SOURCE_DIR "/build/ci/artifacts"));
    QProcess::execute(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"),
                       QStringLiteral(ORVELO_SOURCE_DIR "/build/ci/artifacts/drawings-section-in-main-window.png")});

    // A double click on the list's first sheet opens it, from the server with the kept copy.
    auto *list = view.findChild<QListView *>(QStringLiteral("sheetList"));
    ASSERT_TRUE(list);
    QModelIndex first;
    for (int row = 0; row < list->model()->rowCount() && !first.isValid(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (index.data(DrawingSheetListModel::KindRole).toInt() == int(SheetListRow::Kind::sheet))
            first = index;
    }
    ASSERT_TRUE(first.isValid());
    const QPoint centre = list->visualRect(first).center();
    // A double click as the pointer gives one: a click, then the second press.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QString key;
    ASSERT_TRUE(QTest::qWaitFor([this, &key] {
        const QStringList open = delegate->sheetWindows()->keys();
        key = open.value(0);
        return !open.isEmpty();
    })) << view.model()->errorMessage().value_or(QStringLiteral("no error")).toStdString() << " at "
        << centre.x() << "," << centre.y() << " row " << first.row();
    const DrawingEditorModel::Sheet &opened = delegate->sheetWindows()->window(key)->model().sheet();
    EXPECT_TRUE(opened.online.has_value());
    EXPECT_TRUE(QFileInfo::exists(opened.offlineFile)) << opened.offlineFile.toStdString();
}

// The section loads when first shown. Coming back to it, from another section or with
// the window closed and opened again, shows what it had without asking the server;
// the refresh button asks for the projects and the set again.
TEST_F(DrawingsSectionTest, ShowingTheSectionAgainLoadsNothing)
{
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return section()->model() && section()->model()->sheets().size() == 30 &&
                   !section()->model()->isLoadingSet();
        },
        15000));
    const int projects = projectRequests();
    const int sets = currentSetRequests();
    EXPECT_EQ(projects, 1);
    EXPECT_EQ(sets, 1);

    delegate->openMainWindow(MainSection::settings);
    ASSERT_TRUE(QTest::qWaitFor([this] { return section() == nullptr; }));
    delegate->openMainWindow(MainSection::drawings);
    ASSERT_TRUE(QTest::qWaitFor([this] { return section() != nullptr; }));
    EXPECT_EQ(section()->model()->sheets().size(), 30) << "the section came back empty";
    mainWindow()->hide();
    delegate->openMainWindow(MainSection::drawings);
    ASSERT_TRUE(QTest::qWaitFor([this] { return mainWindowShown(); }));

    // The refresh's requests are the first to reach the server since the first load.
    EXPECT_EQ(projectRequests(), projects);
    auto *refresh = section()->findChild<QAbstractButton *>(QStringLiteral("refreshButton"));
    ASSERT_TRUE(refresh);
    refresh->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentSetRequests() == sets + 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !section()->model()->isLoadingSet(); }));
    EXPECT_EQ(projectRequests(), projects + 1);
    EXPECT_EQ(currentSetRequests(), sets + 1);
}

} // namespace
