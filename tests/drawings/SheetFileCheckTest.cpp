#include "drawings/data/SheetFileCheck.h"

#include "support/AwaitTask.h"
#include "support/OfflineSheets.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

// What every downloaded sheet goes through before it is shown or kept: the file the
// server described stays and its real size comes back; anything else is removed and
// refused with the sentence the user reads.
TEST(SheetFileCheck, KeepsOnlyTheDescribedFile)
{
    const QByteArray served = sheetBytes(7);
    const DrawingSheet described = offlineSheet(7);
    DrawingSheet noSize = described;
    noSize.size = 0;
    DrawingSheet otherSize = described;
    otherSize.size = served.size() - 1;
    DrawingSheet otherDigest = offlineSheet(7, "%PDF-1.7 another file");
    otherDigest.size = served.size();
    DrawingSheet upperCase = described;
    upperCase.sha256 = described.sha256.toUpper();

    const struct
    {
        const char *name;
        DrawingSheet sheet;
        bool write;
        bool kept;
    } cases[] = {
        {"as described", described, true, true},
        {"digest in capitals", upperCase, true, true},
        {"no size stated: the digest decides", noSize, true, true},
        {"another size", otherSize, true, false},
        {"another digest", otherDigest, true, false},
        {"nothing downloaded", described, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("sheet.pdf"));
        if (c.write) {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(served);
        }
        try {
            EXPECT_EQ(awaitTask(SheetFileCheck::verify(file, c.sheet)), served.size());
            EXPECT_TRUE(c.kept) << "a wrong file was accepted";
        } catch (const SheetFileMismatch &mismatch) {
            EXPECT_FALSE(c.kept) << "the right file was refused";
            EXPECT_EQ(mismatch.userFacingMessage(),
                      QStringLiteral(
                          "The downloaded file didn't match its fingerprint, so it wasn't kept."));
        }
        EXPECT_EQ(QFile::exists(file), c.kept);
    }
}
