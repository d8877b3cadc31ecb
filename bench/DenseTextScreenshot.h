#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <functional>

// A full-HD screen dense with text, as recognition meets it in ledgers and CRM views:
// two columns of 40 lines in DejaVu Sans at 15 px, each line filled with the words
// `nextWord` draws from the seeded generator. The same seed and words give the same
// picture. Counts the words drawn into `wordsDrawn` when given.
inline QImage denseTextScreenshot(quint32 seed, const std::function<QString(QRandomGenerator &)> &nextWord,
                                  int *wordsDrawn = nullptr)
{
    static const int family = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    QFont font(QFontDatabase::applicationFontFamilies(family).value(0));
    font.setPixelSize(15);

    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font);
    QRandomGenerator random(seed);
    int words = 0;
    for (int column = 0; column < 2; ++column) {
        for (int row = 0; row < 40; ++row) {
            int x = 40 + column * 960;
            const int baseline = 40 + row * 25;
            for (;;) {
                const QString word = nextWord(random);
                const int advance = metrics.horizontalAdvance(word + u' ');
                if (x + advance > 900 + column * 960)
                    break;
                painter.drawText(x, baseline, word);
                x += advance;
                ++words;
            }
        }
    }
    painter.end();
    if (wordsDrawn)
        *wordsDrawn = words;
    return image;
}
