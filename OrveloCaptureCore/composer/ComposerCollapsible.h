#pragma once

#include <QString>
#include <QWidget>

class QAbstractButton;
class RXIcon;
class TokenLabel;

// A section of the composer: a tinted header band (chevron, the title in capitals and
// an optional trailing widget) over a rule, then the content while expanded. Whether it
// is expanded belongs to the owner: a click on the header only asks, through toggled(),
// and the owner answers with setExpanded().
class ComposerCollapsible : public QWidget
{
    Q_OBJECT
public:
    // Takes `content` and `trailing` (when given) as children.
    ComposerCollapsible(const QString &title, QWidget *content, QWidget *trailing = nullptr,
                        QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QWidget *content() const { return m_content; }
    QAbstractButton *header() const;

    bool isExpanded() const { return m_expanded; }
    // Shows or hides the content at once, without animation.
    void setExpanded(bool expanded);

    bool isHeaderHovered() const;

Q_SIGNALS:
    // The header was clicked: the state the owner should set.
    void toggled(bool expanded);

private:
    class Header;

    QString m_title;
    Header *m_header;
    QWidget *m_content;
    bool m_expanded = false;
};
