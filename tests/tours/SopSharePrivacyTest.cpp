#include "tours/SopSharePrivacy.h"

#include "annotation/AnnotationDocument.h"
#include "support/ToolRun.h"
#include "tours/SopShareRefusedError.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

// Annotation states written by plistlib in the capture document's layout, so the
// test does not depend on our own writer agreeing with our own reader.
class SopSharePrivacyTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        states = new QTemporaryDir;
        const ToolRun run = runTool(
            QStringLiteral("python3"),
            {QStringLiteral("-B"),
             QStringLiteral(ORVELO_SOURCE_DIR "/tests/tours/fixtures/write_share_states.py"),
             states->path()});
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete states;
        states = nullptr;
    }

    static QByteArray state(const char *name)
    {
        QFile file(states->path() + u'/' + QLatin1String(name) + QStringLiteral(".orvcap"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        return file.readAll();
    }

    static inline QTemporaryDir *states = nullptr;
};

} // namespace

TEST_F(SopSharePrivacyTest, DecidesByFlagsShapeAndColour)
{
    const struct
    {
        const char *state;
        bool hides;
    } cases[] = {
        {"empty-list", false},
        {"black-filled-rect", true},
        {"filled-rect-alpha-0.98", false},
        {"filled-rect-red-0.02", false},
        {"filled-rect-at-limits", true},
        {"filled-rect-blue-0.02", false},
        {"black-filled-ellipse", false},
        {"blur-rect", true},
        {"redact-stroke", true},
        {"auto-detected-outline", true},
        {"redaction-highlighter", true},
        {"flags-false-red-rect", false},
        {"harmless-shapes", false},
        {"hiding-mark-last", true},
        {"xml-black-filled-rect", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(SopSharePrivacy::hasRedaction(state(c.state)), c.hides);
    }
}

// What cannot be read must not let an uncovered image out.
TEST_F(SopSharePrivacyTest, UnreadableStatesCountAsHiding)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"garbage", QByteArray("not a property list at all")},
        {"truncated", state("truncated")},
        {"JSON", state("json-instead")},
        {"unknown shape", state("unknown-shape")},
        {"newer version", state("newer-version")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(SopSharePrivacy::hasRedaction(c.bytes));
    }
}

// The states the editor itself saves: the automatic covering and an ordinary arrow.
TEST_F(SopSharePrivacyTest, ReadsStatesTheEditorSaves)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::white);
    AnnotationDocument covered(image);
    covered.add(Annotation::make(AnnotationShape::FilledRect{QRectF(1, 1, 4, 2), Qt::black},
                                 /*autoDetected=*/true));
    AnnotationDocument arrowed(image);
    arrowed.add(
        Annotation::make(AnnotationShape::Arrow{QPointF(0, 0), QPointF(5, 5), QColor(Qt::red), 3}));

    EXPECT_TRUE(SopSharePrivacy::hasRedaction(covered.encodeOrvCap()));
    EXPECT_FALSE(SopSharePrivacy::hasRedaction(arrowed.encodeOrvCap()));
}

TEST(SopShareRefusedErrorTest, TellsTheUserWhatToDo)
{
    using Kind = SopShareRefusedError::Kind;
    EXPECT_EQ(SopShareRefusedError(Kind::PersonalDataCheckPending).userFacingMessage(),
              QStringLiteral("Some screenshots have not been checked for personal data yet. "
                             "Wait for the check to finish, or open the SOP again to repeat it."));
    EXPECT_EQ(SopShareRefusedError(Kind::CoveredImageMissing).userFacingMessage(),
              QStringLiteral("A screenshot with hidden areas has no saved image yet. Open the "
                             "SOP, save it, then export again."));
}
