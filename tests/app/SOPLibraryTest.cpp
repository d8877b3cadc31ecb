#include "app/AppDelegate.h"
#include "app/RunningAppFixture.h"
#include "composer/TourComposerView.h"
#include "mainwindow/ComposerModel.h"
#include "mainwindow/DeleteConfirmSheet.h"
#include "mainwindow/SOPCard.h"
#include "mainwindow/SOPCardGrid.h"
#include "mainwindow/SOPLibraryState.h"
#include "mainwindow/SOPSectionView.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/FileManagerStandIn.h"
#include "support/FolderOpenRecorder.h"
#include "support/OrvtourWriter.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tours/TourPickerWindowController.h"
#include "tours/TourStore.h"
#include "toursync/SopUploadProgress.h"
#include "ui/EditingShortcutPanel.h"
#include "ui/OVButton.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QUuid>

namespace {

const QString createPath = QStringLiteral("/api/v1/orvelo_capture/recorded_tour");

// The running application, signed in to the fake server, with its main window on the
// SOP section.
class SOPLibraryTest : public RunningAppFixture
{
protected:
    void SetUp() override
    {
        RunningAppFixture::SetUp();
        qputenv("ORVELO_TOURS_ROOT", (home.path() + s("/tours")).toUtf8());
        qputenv("ORVELO_SYNC_UPLOADS_ROOT", (home.path() + s("/uploads")).toUtf8());
        signIn();
        defaults.set(SettingsKeys::connectedUserName, s("Ada Admin"));
        defaults.set(SettingsKeys::captureSaveLocation, home.path() + s("/Captures"));
        // Each create answers a new server id.
        server.on("POST", createPath, [this](const FakeServer::Request &) {
            const QJsonObject answer{{s("tour_id"), ++lastTourId}, {s("step_count"), 0},
                                     {s("write_date"), s("2026-12-17 03:00:00")}};
            return FakeServer::Response::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        });
        launch();
        delegate->openMainWindow(MainSection::sop);
        section = mainWindow()->findChild<SOPSectionView *>();
        // Visibility means something only once the window is on the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow()));
    }
    void TearDown() override
    {
        RunningAppFixture::TearDown();
        qunsetenv("ORVELO_TOURS_ROOT");
        qunsetenv("ORVELO_SYNC_UPLOADS_ROOT");
    }

    int creates() const
    {
        int count = 0;
        for (const FakeServer::Request &request : server.requests())
            count += request.method == "POST" && request.path == createPath;
        return count;
    }

    // A library SOP of one screenshot with two steps, written with Python; the library
    // hears of it as it would of an import.
    void writeTour(const QString &name)
    {
        const QString path = TourStore::sopsDirectory(delegate->settings()) + u'/' + name + s(".orvtour");
        const QJsonObject tour{
            {s("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
            {s("name"), name},
            {s("shots"), QJsonArray{QJsonObject{{s("id"), s("shot-1")}, {s("steps"), 2}}}}};
        const ToolRun written = writeOrvtour(path, tour);
        ASSERT_EQ(written.exitCode, 0) << written.errors.toStdString();
        center.post(SettingsStore::toursChangedNotification);
    }

    int rowNamed(const QString &name) const
    {
        const QList<TourListEntry> &entries = section->grid()->entries();
        for (int row = 0; row < entries.size(); ++row)
            if (entries[row].name == name)
                return row;
        return -1;
    }

    QString badgeOf(const QString &name) const
    {
        const int row = rowNamed(name);
        return row < 0 ? QString()
                       : SOPCard::syncBadge(section->grid()->entries()[row], delegate->uploadProgress()).text;
    }

    int synced() const
    {
        int count = 0;
        for (const TourListEntry &entry : section->grid()->entries())
            count += entry.odooTourId.has_value() && !entry.needsSync;
        return count;
    }

    QStringList badges() const
    {
        QStringList texts;
        for (const TourListEntry &entry : section->grid()->entries())
            texts.append(SOPCard::syncBadge(entry, delegate->uploadProgress()).text);
        return texts;
    }

    int lastTourId = 100;
    SOPSectionView *section = nullptr;
};

} // namespace

TEST_F(SOPLibraryTest, SelectedSOPsSyncToTheServerAndABlankSOPIsDeletedFromTheSelection)
{
    ASSERT_NE(section, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section->isLoading(); }));
    ASSERT_EQ(section->body(), SOPSectionView::Body::empty);

    // A blank SOP from the toolbar opens in the composer and gets a file of its own;
    // back in the library it has a card.
    section->newButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->composerPage() && section->composerPage()->isVisible(); }));
    ASSERT_TRUE(delegate->composerModel().store());
    static_cast<TourComposerView *>(section->composerPage())->backButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->listPage()->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->grid()->entries().size() == 1; }));
    const TourListEntry blank = section->grid()->entries().constFirst();
    EXPECT_TRUE(QFileInfo::exists(blank.filePath));

    // Two SOPs with steps, as another copy of the application wrote them.
    writeTour(s("Invoices"));
    writeTour(s("Payroll"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->grid()->entries().size() == 3; }));
    EXPECT_EQ(badges(), (QStringList{s("Not synced"), s("Not synced"), s("Not synced")}));

    // Picked by clicking their cards in selection mode.
    section->selectButton()->click();
    ASSERT_TRUE(section->selectionToolbar()->isVisible());
    for (const QString &name : {s("Invoices"), s("Payroll")})
        QTest::mouseClick(section->grid()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          section->grid()->cardRect(rowNamed(name)).center());
    ASSERT_EQ(section->syncButton()->text(), s("Sync 2 to Orvelo"));
    section->syncButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->defaultToolbar()->isVisible(); }, 30000));
    EXPECT_FALSE(section->selectionToolbar()->isVisible());
    EXPECT_EQ(creates(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return synced() == 2; }));
    EXPECT_EQ(badgeOf(s("Invoices")), s("Synced"));
    EXPECT_EQ(badgeOf(s("Payroll")), s("Synced"));
    EXPECT_EQ(badgeOf(blank.name), s("Not synced"));

    // The blank one deleted from the selection, from this computer.
    section->selectButton()->click();
    QTest::mouseClick(section->grid()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      section->grid()->cardRect(rowNamed(blank.name)).center());
    ASSERT_EQ(section->deleteButton()->text(), s("Delete 1"));
    section->deleteButton()->click();
    auto *sheet = qobject_cast<DeleteConfirmSheet *>(section->batchDeleteSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(sheet->remoteCheckbox(), nullptr) << "offered to anyone signed in";
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->grid()->entries().size() == 2; }));
    EXPECT_FALSE(QFileInfo::exists(blank.filePath));
    EXPECT_EQ(rowNamed(blank.name), -1);
    // The run ends selection mode once the delete has finished.
    EXPECT_TRUE(QTest::qWaitFor([&] { return section->defaultToolbar()->isVisible(); }));
    EXPECT_FALSE(section->selectionToolbar()->isVisible());
}

TEST_F(SOPLibraryTest, ImportFromOrveloOpensTheServerPicker)
{
    ASSERT_NE(section, nullptr);
    ASSERT_TRUE(section->importFromServerButton()->isVisible());
    section->importFromServerButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->tourPickerWindowController().window(); }));
    QWidget *picker = delegate->tourPickerWindowController().window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    EXPECT_TRUE(picker->isVisible());
}

TEST_F(SOPLibraryTest, RevealOnACardShowsItsFileInTheFileManagerElseOpensTheFolder)
{
    ASSERT_NE(section, nullptr);
    writeTour(s("Quarterly close"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->grid()->entries().size() == 1; }));
    const QString file = section->grid()->entries().constFirst().filePath;
    SOPCardGrid &grid = *section->grid();
    const auto clickReveal = [&] {
        const QPoint reveal =
            SOPCard::buttonRect(QRectF(grid.cardRect(0)), SOPCard::Button::reveal).center().toPoint();
        // The hover buttons show while the pointer is over the card.
        QMouseEvent move(QEvent::MouseMove, QPointF(reveal), QPointF(grid.viewport()->mapToGlobal(reveal)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid.viewport(), &move);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, reveal);
    };

    FolderOpenRecorder folders;
    {
        FileManagerStandIn fileManager;
        ASSERT_TRUE(fileManager.start()) << fileManager.errorString().toStdString();
        clickReveal();
        ASSERT_TRUE(fileManager.waitForCalls(1));
        EXPECT_EQ(fileManager.uris(), QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});
        EXPECT_TRUE(fileManager.waitUntilAnswersDelivered());
    }
    EXPECT_TRUE(folders.folders().isEmpty());

    // No file manager on the bus: the SOPs folder opens.
    clickReveal();
    ASSERT_TRUE(folders.waitForFolders(1));
    EXPECT_EQ(folders.folders(), QStringList{QFileInfo(file).absolutePath()});
    EXPECT_TRUE(delegate->composerModel().store() == nullptr) << "revealing opens nothing";
}
