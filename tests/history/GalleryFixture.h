#pragma once

#include "settings/KeychainStore.h"
#include "annotation/AnnotationDocument.h"
#include "capture/CaptureEditors.h"
#include "settings/SettingsStore.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEngine.h"
#include "history/CaptureResult.h"
#include "foundation/NotificationCenter.h"
#include "history/CaptureGalleryActions.h"
#include "history/CaptureHistory.h"
#include "platform/PermissionProbe.h"
#include "platform/UserDefaults.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/FakeScreenCapture.h"
#include "support/FakeSecretStore.h"
#include "support/TempHome.h"
#include "ui/FontRegistrar.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class GrantedPermissions final : public PermissionProbe
{
public:
    bool isGranted(Permission) const override { return true; }
    bool openSettings(Permission) override { return false; }
};

// A capture history in a temporary home with the real capture coordinator and
// editors over it, and gallery actions that record what they were asked.
class GalleryFixture : public ::testing::Test
{
protected:
    GalleryFixture() { FontRegistrar::registerAll(); }

    void SetUp() override
    {
        settings.setCaptureSaveLocation(home.path() + QStringLiteral("/Captures"));
        coordinator = std::make_unique<CaptureCoordinator>(
            CaptureCoordinator::Services{settings, engine, history, clock, permissions, center});
        editors = std::make_unique<CaptureEditors>(*coordinator, clock);
        actions = editors->galleryActions([this](const QImage &image) { saved.append(image); });
        actions.revealFile = [this](const QString &path) { revealed.append(path); };
        actions.openFolder = [this](const QString &folder) { openedFolders.append(folder); };
        actions.pinToScreen = [this](const CaptureResult &result) { pinned.append(result); };
    }
    void TearDown() override
    {
        editors.reset();
        QCoreApplication::processEvents();
    }

    static QImage solid(QSize size, QColor color)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(color);
        return image;
    }

    // Stores a capture taken at `when` under `name`, annotated or not.
    CaptureHistoryEntry add(const QString &name, const QDateTime &when = QDateTime::currentDateTime(),
                            bool annotated = false, QColor color = Qt::darkGreen)
    {
        const CaptureResult result{QUuid::createUuid(), solid(QSize(96, 60), color),
                                   CaptureSource::custom(name), when, std::nullopt};
        std::unique_ptr<AnnotationDocument> document;
        if (annotated) {
            document = std::make_unique<AnnotationDocument>(result.image);
            document->add(Annotation::make(AnnotationShape::Rect{QRectF(4, 4, 20, 20), Qt::red, 2}));
        }
        return awaitTask(history.append(result, annotated, document.get(), name));
    }

    const CaptureHistoryEntry *listed(const QString &filePath) const
    {
        for (const CaptureHistoryEntry &entry : history.entries()) {
            if (entry.filePath == filePath)
                return &entry;
        }
        return nullptr;
    }

    // Lets queued history work finish.
    void settle()
    {
        QTest::qWait(50);
        awaitTask(coordinator->waitForPendingSaves());
        QCoreApplication::processEvents();
    }

    static QByteArray clipboardPNG()
    {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                              QStringLiteral("clipboard"), QStringLiteral("-t"),
                                              QStringLiteral("image/png")});
        if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000)) {
            xclip.kill();
            xclip.waitForFinished();
            return {};
        }
        return xclip.readAllStandardOutput();
    }

    TempHome home;
    UserDefaults defaults{home.configHome() + QStringLiteral("/com.orvelo.capture/defaults.plist")};
    FakeSecretStore secrets;
    KeychainStore keychain{secrets};
    NotificationCenter center;
    SettingsStore settings{defaults, keychain, center};
    FakeClock clock;
    GrantedPermissions permissions;
    CaptureEngine engine{std::make_shared<FakeScreenCapture>()};
    CaptureHistory history{settings, center, nullptr, false};
    std::unique_ptr<CaptureCoordinator> coordinator;
    std::unique_ptr<CaptureEditors> editors;
    CaptureGalleryActions actions;

    QList<QImage> saved;
    QList<QString> revealed;
    QList<QString> openedFolders;
    QList<CaptureResult> pinned;
};
