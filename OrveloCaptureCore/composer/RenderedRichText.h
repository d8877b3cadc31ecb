#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QStringView>
#include <QWidget>

class QTextDocument;

// A stored rich text (an HTML fragment or plain text) shown read-only in its own font,
// or a placeholder in the faint colour when the text has nothing visible. HTML goes
// through the rich-text reader, which loads no images or other resources.
class RenderedRichText : public QWidget
{
    Q_OBJECT
public:
    enum class Rendering {
        Placeholder, // nothing visible
        Converted,   // read as a stored fragment: any text holding "<", a tag or not
        PlainText,   // the visible text as it is
    };

    RenderedRichText(const QString &html, const QString &placeholder, const QFont &font,
                     QWidget *parent = nullptr);

    // What a reader sees of a stored text: tags removed, the seven entities of the
    // writer decoded in one pass, white space trimmed at both ends.
    static QString visibleText(QStringView html);
    static Rendering renderingOf(QStringView html);

    QString html() const { return m_html; }
    void setHtml(const QString &html);
    QString placeholder() const { return m_placeholder; }
    void setPlaceholder(const QString &placeholder);

    // With an action the text is clickable (see TapIfPresent), padded for a frame, and
    // framed while the pointer is over it. Without one it is inert and unpadded but for
    // a point above and below.
    void setOnTap(std::function<void()> action);
    bool isTappable() const { return m_tappable; }
    bool isHovered() const { return m_hovered; }

    Rendering rendering() const { return m_rendering; }
    // What is drawn: its text, runs and layout at the widget's width.
    const QTextDocument &document() const { return *m_document; }
    // The colour of text that has none of its own, in the current appearance.
    QColor textColor() const;
    QMargins padding() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void setHovered(bool hovered);
    void layOutAt(int width) const;

    QString m_html;
    QString m_placeholder;
    std::unique_ptr<QTextDocument> m_document;
    Rendering m_rendering = Rendering::Placeholder;
    bool m_tappable = false;
    bool m_hovered = false;
};
