// The SOP library of the running application over the files a user's folder may hold:
// copies of one SOP, and things that are no SOP at all.

#include "app/AppDelegate.h"
#include "app/RunningAppFixture.h"
#include "mainwindow/DeleteConfirmSheet.h"
#include "mainwindow/SOPCardGrid.h"
#include "mainwindow/SOPSectionView.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/OrvtourWriter.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tours/TourStore.h"
#include "ui/OVButton.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace {

class SOPLibraryFilesTest : public RunningAppFixture
{
protected:
    void SetUp() override
    {
        RunningAppFixture::SetUp();
        qputenv("ORVELO_TOURS_ROOT", (home.path() + s("/tours")).toUtf8());
        defaults.set(SettingsKeys::captureSaveLocation, home.path() + s("/Captures"));
        QDir().mkpath(sops());
        signIn();
    }
    void TearDown() override
    {
        RunningAppFixture::TearDown();
        qunsetenv("ORVELO_TOURS_ROOT");
    }

    QString sops() const { return home.path() + s("/Captures/SOPs"); }

    // A library SOP of one screenshot written with Python under `file`.
    void writeTour(const QString &file, const QString &tourId, const QString &name)
    {
        const QJsonObject tour{
            {s("id"), tourId},
            {s("name"), name},
            {s("shots"), QJsonArray{QJsonObject{{s("id"), s("shot-1")}, {s("steps"), 1}}}}};
        const ToolRun written = writeOrvtour(sops() + u'/' + file, tour);
        ASSERT_EQ(written.exitCode, 0) << written.errors.toStdString();
    }

    void launchOnTheLibrary()
    {
        launch();
        delegate->openMainWindow(MainSection::sop);
        section = mainWindow()->findChild<SOPSectionView *>();
        ASSERT_NE(section, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow()));
    }

    int rowOf(const QString &file) const
    {
        const QList<TourListEntry> &entries = section->grid()->entries();
        for (int row = 0; row < entries.size(); ++row)
            if (QFileInfo(entries[row].filePath).fileName() == file)
                return row;
        return -1;
    }

    SOPSectionView *section = nullptr;
};

} // namespace

TEST_F(SOPLibraryFilesTest, OfTwoFilesOfOneTourAClickSelectsOneCardAndDeleteRemovesThatFileOnly)
{
    // An export of a SOP imported back: two files, one tour id.
    const QString tourId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    writeTour(s("Month end.orvtour"), tourId, s("Month end"));
    writeTour(s("Month end 2.orvtour"), tourId, s("Month end"));
    ASSERT_NO_FATAL_FAILURE(launchOnTheLibrary());
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->grid()->entries().size() == 2; }, 10000));

    section->selectButton()->click();
    ASSERT_TRUE(section->selectionToolbar()->isVisible());
    const int copy = rowOf(s("Month end 2.orvtour"));
    const int original = rowOf(s("Month end.orvtour"));
    ASSERT_GE(copy, 0);
    ASSERT_GE(original, 0);
    QTest::mouseClick(section->grid()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      section->grid()->cardRect(copy).center());
    EXPECT_TRUE(section->grid()->lookOf(copy).isSelected);
    EXPECT_FALSE(section->grid()->lookOf(original).isSelected);
    EXPECT_EQ(section->deleteButton()->text(), s("Delete 1"));
    EXPECT_EQ(section->batchDeleteTitle(), s("Delete 1 SOP?"));

    section->deleteButton()->click();
    auto *sheet = qobject_cast<DeleteConfirmSheet *>(section->batchDeleteSheet());
    ASSERT_NE(sheet, nullptr);
    sheet->deleteButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->defaultToolbar()->isVisible(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->grid()->entries().size() == 1; }, 10000));
    EXPECT_FALSE(QFileInfo::exists(sops() + s("/Month end 2.orvtour")));
    EXPECT_TRUE(QFileInfo::exists(sops() + s("/Month end.orvtour")));
    EXPECT_EQ(rowOf(s("Month end.orvtour")), 0);

    // Select all counts files, not tours.
    section->selectButton()->click();
    writeTour(s("Month end 3.orvtour"), tourId, s("Month end"));
    center.post(SettingsStore::toursChangedNotification);
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->grid()->entries().size() == 2; }, 10000));
    section->selectAllButton()->click();
    EXPECT_EQ(section->deleteButton()->text(), s("Delete 2"));
    EXPECT_EQ(section->selectAllButton()->text(), s("Clear all"));
}
