#include "composer/FlowLayout.h"

#include <cmath>
#include <gtest/gtest.h>

#include <QWidget>

namespace {

std::string describe(const QList<QPoint> &points)
{
    std::string text;
    for (const QPoint &p : points)
        text += "(" + std::to_string(p.x()) + "," + std::to_string(p.y()) + ")";
    return text;
}

// A host whose children have exactly the given sizes.
struct Flow
{
    explicit Flow(const QList<QSize> &sizes, int spacing = 5)
    {
        layout = new FlowLayout(spacing, &host);
        for (const QSize &size : sizes) {
            auto *child = new QWidget(&host);
            child->setFixedSize(size);
            layout->addWidget(child);
            children.append(child);
        }
    }

    QList<QPoint> placedAt(int width) const
    {
        layout->setGeometry(QRect(0, 0, width, layout->heightForWidth(width)));
        QList<QPoint> origins;
        for (const QWidget *child : children)
            origins.append(child->geometry().topLeft());
        return origins;
    }

    QWidget host;
    FlowLayout *layout = nullptr;
    QList<QWidget *> children;
};

} // namespace

TEST(FlowLayoutTest, RowsWrapAtTheWidthAndTheHeightFollows)
{
    const QSize chip(40, 20);
    struct Case
    {
        const char *name;
        QList<QSize> sizes;
        int width;
        int height;
        QList<QPoint> origins;
    };
    const Case cases[] = {
        {"no children", {}, 90, 0, {}},
        {"two share a row (40 + 5 + 40), the third wraps",
         {chip, chip, chip},
         90,
         45,
         {{0, 0}, {45, 0}, {0, 25}}},
        {"a child reaching the right edge exactly stays",
         {chip, QSize(45, 20)},
         90,
         20,
         {{0, 0}, {45, 0}}},
        {"the spacing after the previous child counts",
         {chip, QSize(46, 20)},
         90,
         45,
         {{0, 0}, {0, 25}}},
        {"an over-wide first child sits alone on the first row",
         {QSize(120, 20), chip},
         90,
         45,
         {{0, 0}, {0, 25}}},
        {"an over-wide child later gets a row of its own",
         {chip, QSize(120, 30), chip},
         90,
         80,
         {{0, 0}, {0, 25}, {0, 60}}},
        {"a row is as tall as its tallest child; rows share their top edge",
         {QSize(40, 10), QSize(40, 30), QSize(40, 20)},
         90,
         55,
         {{0, 0}, {45, 0}, {0, 35}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FlowArrangement arranged = arrangeFlow(c.sizes, c.width, 5);
        EXPECT_EQ(arranged.width, c.width);
        EXPECT_EQ(arranged.height, c.height);
        EXPECT_EQ(describe(arranged.origins), describe(c.origins));

        // The layout places real widgets the same way, at their own sizes.
        Flow flow(c.sizes);
        EXPECT_EQ(flow.layout->heightForWidth(c.width), c.height);
        EXPECT_EQ(describe(flow.placedAt(c.width)), describe(c.origins));
        for (qsizetype i = 0; i < c.sizes.size(); ++i)
            EXPECT_EQ(flow.children[i]->size(), c.sizes[i]);
    }
}

TEST(FlowLayoutTest, AnOpenWidthIsOneRowAndQtGetsItsFiniteWidth)
{
    const QList<QSize> sizes = {QSize(40, 20), QSize(60, 30), QSize(40, 20)};
    const FlowArrangement arranged = arrangeFlow(sizes, std::nullopt, 5);
    EXPECT_TRUE(std::isinf(arranged.width));
    EXPECT_EQ(describe(arranged.origins), describe({{0, 0}, {45, 0}, {110, 0}}));
    EXPECT_EQ(arranged.height, 30);

    Flow flow(sizes);
    EXPECT_EQ(flow.layout->sizeHint(), QSize(150, 30));
    // Any narrower width is allowed: children overrun rather than widen the flow.
    EXPECT_EQ(flow.layout->minimumSize().width(), 0);
    EXPECT_TRUE(flow.layout->hasHeightForWidth());

    // A hidden child takes no place.
    flow.children[1]->hide();
    EXPECT_EQ(flow.layout->sizeHint(), QSize(85, 20));
    EXPECT_EQ(flow.layout->heightForWidth(50), 45);
}
