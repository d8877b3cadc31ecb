#include "tours/RecordedTourStepList.h"

#include "annotation/AnnotationDocument.h"
#include "api/RecordedTourBodyError.h"
#include "support/Utf8.h"
#include "tours/SopShareRefusedError.h"
#include "tours/TourLocalStep.h"
#include "tours/TourShot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

class RecordedTourStepListTest : public ::testing::Test
{
protected:
    void write(const QString &folder, const QString &shotId, const QByteArray &bytes,
               const char *extension = ".png")
    {
        QDir(tour.path()).mkpath(folder);
        QFile file(tour.path() + u'/' + folder + u'/' + shotId + s(extension));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static TourShot shot(const char *id, const char *kind = "browser")
    {
        TourShot shot;
        shot.id = s(id);
        shot.label = s("Label of ") + shot.id;
        shot.kindRaw = s(kind);
        return shot;
    }

    static TourLocalStep step(const char *shotId, const char *content)
    {
        TourLocalStep step;
        step.shotId = s(shotId);
        step.content = s(content);
        step.displayType = s("click");
        step.markerX = 25;
        step.markerY = 75;
        return step;
    }

    QList<RecordedTourStep> build(const QList<TourShot> &shots, const QList<TourLocalStep> &steps,
                                  bool forCreate)
    {
        return buildRecordedTourSteps(shots, steps, tour.path(), forCreate);
    }

    QTemporaryDir tour;
};

} // namespace

TEST_F(RecordedTourStepListTest, RowsFollowShotsAndSteps)
{
    write(s("annotated"), s("a"), "annotated-a");
    write(s("originals"), s("a"), "original-a");
    write(s("report"), s("a"), "report-a");
    write(s("originals"), s("b"), "original-b");
    TourShot section = shot("sec", "section");
    section.label = s("Billing");
    TourLocalStep second = step("a", "Second on a");
    second.odooStepId = 31;

    const QList<RecordedTourStep> rows =
        build({section, shot("a"), shot("b"), shot("empty")},
              {step("a", "First on a"), step("b", "On b"), second, step("gone", "Not in the tour")},
              /*forCreate=*/true);

    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].displayType, s("line_section"));
    EXPECT_EQ(rows[0].name, s("Billing"));
    EXPECT_EQ(rows[0].content, s("Billing"));
    EXPECT_FALSE(rows[0].screenshotGroup || rows[0].screenshotB64 || rows[0].stepId);
    EXPECT_EQ(rows[0].markerX, 0.0);

    // Steps of one shot in the tour's step order; the image rides on the first only.
    EXPECT_EQ(rows[1].content, s("First on a"));
    EXPECT_EQ(rows[1].screenshotB64, base64("annotated-a"));
    EXPECT_EQ(rows[1].reportImageB64, base64("report-a"));
    EXPECT_EQ(rows[2].content, s("Second on a"));
    EXPECT_EQ(rows[2].stepId, 31);
    EXPECT_FALSE(rows[2].screenshotB64 || rows[2].reportImageB64);
    EXPECT_EQ(rows[1].screenshotGroup, s("a"));
    EXPECT_EQ(rows[2].screenshotGroup, s("a"));
    EXPECT_EQ(rows[2].name, QString());
    EXPECT_EQ(rows[2].markerX, 25.0);
    EXPECT_EQ(rows[2].markerY, 75.0);

    // Without an annotated image the original travels; no report image, no key.
    EXPECT_EQ(rows[3].content, s("On b"));
    EXPECT_EQ(rows[3].screenshotB64, base64("original-b"));
    EXPECT_FALSE(rows[3].reportImageB64);
    for (const RecordedTourStep &row : rows)
        EXPECT_FALSE(row.screenshotAttachmentId || row.dirtyScreenshot || row.screenshotStagingId);
}

TEST_F(RecordedTourStepListTest, UnchangedShotsNameTheServersCopy)
{
    write(s("annotated"), s("a"), "annotated-a");
    TourShot known = shot("a");
    known.screenshotAttachmentId = 77;
    TourShot changed = known;
    changed.isDirtyScreenshot = true;
    TourShot unknown = shot("a");

    const struct
    {
        const char *name;
        TourShot shot;
        bool forCreate;
        bool sendsImage;
    } cases[] = {
        {"update, unchanged", known, false, false},
        {"update, changed", changed, false, true},
        {"update, never uploaded", unknown, false, true},
        {"create", known, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<RecordedTourStep> rows =
            build({c.shot}, {step("a", "one"), step("a", "two")}, c.forCreate);
        ASSERT_EQ(rows.size(), 2);
        if (c.sendsImage) {
            EXPECT_EQ(rows[0].screenshotB64, base64("annotated-a"));
            EXPECT_FALSE(rows[0].screenshotAttachmentId || rows[1].screenshotAttachmentId);
        } else {
            for (const RecordedTourStep &row : rows) {
                EXPECT_EQ(row.screenshotAttachmentId, 77);
                EXPECT_FALSE(row.screenshotB64 || row.reportImageB64);
            }
        }
    }
}

// A step must never reach the server without the image it points at.
TEST_F(RecordedTourStepListTest, ImageThatCannotBeReadStopsTheBody)
{
    write(s("report"), s("a"), "report-a");
    write(s("original"), s("a"), "in the wrong folder");
    write(s("originals"), s("empty"), QByteArray());
    QDir(tour.path()).mkpath(s("outside"));
    write(s("outside"), s("secret"), "not a tour file");

    TourShot escaping = shot("../outside/secret");
    const struct
    {
        const char *name;
        TourShot shot;
        QString stepShotId;
    } cases[] = {
        {"neither file", shot("a"), s("a")},
        {"empty file", shot("empty"), s("empty")},
        {"id leaves the folder", escaping, escaping.id},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TourLocalStep onShot = step("", "x");
        onShot.shotId = c.stepShotId;
        try {
            build({c.shot}, {onShot}, true);
            ADD_FAILURE() << "built without the image";
        } catch (const RecordedTourBodyError &error) {
            EXPECT_EQ(error.shotId(), c.shot.id);
            EXPECT_TRUE(error.userFacingMessage().contains(c.shot.label));
        }
    }

    // A shot without steps sends nothing, so its image is not needed.
    EXPECT_TRUE(build({shot("a")}, {}, true).isEmpty());
}

// The covers of a shot are drawn on its annotated image; when only the original is
// left, sending it would show what the user hid.
TEST_F(RecordedTourStepListTest, AnOriginalUnderCoversNeverTravels)
{
    QImage base(8, 8, QImage::Format_ARGB32);
    base.fill(Qt::white);
    AnnotationDocument covered(base);
    covered.add(Annotation::make(AnnotationShape::FilledRect{{0, 0, 4, 4}, Qt::black}));
    AnnotationDocument outlined(base);
    outlined.add(Annotation::make(AnnotationShape::Rect{{0, 0, 4, 4}, Qt::red, 2}));

    const struct
    {
        const char *name;
        QByteArray state;
        bool annotated;
        const char *sent; // null: refused as a covered image missing
    } cases[] = {
        {"covered, annotated image present", covered.encodeOrvCap(), true, "annotated"},
        {"covered, annotated image missing", covered.encodeOrvCap(), false, nullptr},
        {"damaged state, annotated image missing", "not a state", false, nullptr},
        {"nothing hidden, annotated image missing", outlined.encodeOrvCap(), false, "original"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(tour.path()).removeRecursively();
        QDir().mkpath(tour.path());
        write(s("originals"), s("a"), "original");
        write(s("annotation_state"), s("a"), c.state, ".plist");
        if (c.annotated)
            write(s("annotated"), s("a"), "annotated");
        try {
            const QList<RecordedTourStep> rows = build({shot("a")}, {step("a", "one")}, true);
            ASSERT_TRUE(c.sent) << "the original went out under covers";
            EXPECT_EQ(rows.at(0).screenshotB64, base64(c.sent));
        } catch (const SopShareRefusedError &error) {
            EXPECT_FALSE(c.sent) << error.what();
            EXPECT_EQ(error.kind(), SopShareRefusedError::Kind::CoveredImageMissing);
        }
    }
}
