// A SOP screenshot showing an e-mail address and a card number, checked by the
// application's own personal-data check with real text recognition.

#include "app/RunningAppFixture.h"
#include "support/AwaitTask.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tours/SopPersonalDataRedactor.h"
#include "tours/SopSharePrivacy.h"
#include "tours/TourLocalStore.h"

#include <QFontDatabase>
#include <QPainter>

namespace {

struct Screenshot
{
    QByteArray png;
    QList<QRect> sensitive; // where the address and the card number were drawn
    QRect harmless;
};

Screenshot drawScreenshot()
{
    const int id = QFontDatabase::addApplicationFont(s("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    EXPECT_GE(id, 0) << "DejaVu Sans is missing";
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
    font.setPixelSize(28);
    const QFontMetrics metrics(font);

    QImage image(900, 160, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    Screenshot shot;
    int x = 30;
    const int baseline = 70;
    auto word = [&](const QString &text) {
        painter.drawText(x, baseline, text);
        const QRect drawn = metrics.tightBoundingRect(text).translated(x, baseline);
        x += metrics.horizontalAdvance(text + u' ');
        return drawn;
    };
    shot.harmless = word(s("Contact"));
    shot.sensitive.append(word(s("alice@example.com")));
    // Grouped by hyphens: recognition keeps it one word, where spaced groups of digits
    // are sometimes read as other groups.
    shot.sensitive.append(word(s("4111-1111-1111-1111")));
    painter.end();
    shot.png = *AnnotationDocument::encodePNG(image);
    return shot;
}

class PersonalDataCheckTest : public RunningAppFixture
{
};

} // namespace

TEST_F(PersonalDataCheckTest, AddressAndCardNumberAreCoveredBeforeTheTourIsShared)
{
    launch();
    SopPersonalDataRedactor *redactor = delegate->personalDataRedactor();
    ASSERT_TRUE(redactor);

    auto store = awaitTask(TourLocalStore::createBlank());
    TourShot shot;
    shot.id = s("s1");
    shot.personalDataCheckPending = true;
    awaitTask(store->updateMetadata([shot](TourLocalMetadata &record) { record.shots = {shot}; }));
    const Screenshot screenshot = drawScreenshot();
    awaitTask(store->saveOriginal(screenshot.png, s("s1")));
    const QString shared = home.path() + s("/Shared.orvtour");
    EXPECT_THROW(awaitTask(store->exportShareableOrvTour(shared)), OrveloError);

    const SopPersonalDataRedactor::Outcome outcome = awaitTask(redactor->check(store), 60000);
    ASSERT_TRUE(outcome.checked.contains(s("s1")));
    EXPECT_EQ(store->metadata().shots[0].autoHiddenCount, 2);
    EXPECT_FALSE(store->metadata().shots[0].personalDataCheckPending);

    const QString folder = store->tourDirectory();
    const QImage annotated = QImage::fromData(readFile(folder + s("/annotated/s1.png")));
    ASSERT_FALSE(annotated.isNull());
    for (const QRect &word : screenshot.sensitive) {
        for (const QPoint &point : {word.topLeft(), word.center(), word.bottomRight()})
            EXPECT_EQ(annotated.pixelColor(point), QColor(Qt::black)) << point.x() << "," << point.y();
    }
    // The word before them is not covered: some of it is still white.
    bool uncovered = false;
    for (int x = screenshot.harmless.left(); x < screenshot.harmless.right(); ++x)
        uncovered = uncovered || annotated.pixelColor(x, screenshot.harmless.center().y()) == QColor(Qt::white);
    EXPECT_TRUE(uncovered);
    EXPECT_TRUE(QFile::exists(folder + s("/report/s1.png")));
    EXPECT_TRUE(SopSharePrivacy::hasRedaction(readFile(folder + s("/annotation_state/s1.plist"))));

    // Now it may leave: the shared copy carries the covered image as its original.
    awaitTask(store->exportShareableOrvTour(shared));
    const ToolRun run = runTool(s("python3"), {s("-c"), s(R"(
import plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
print(d['originals']['s1'] == d['annotated']['s1'], sorted(d['annotationStates']),
      d['metadata']['shots'][0]['autoHiddenCount'])
)"),
                                                     shared});
    ASSERT_EQ(run.exitCode, 0) << run.errors.constData();
    EXPECT_EQ(run.output.trimmed(), QByteArray("True [] 2"));
}
