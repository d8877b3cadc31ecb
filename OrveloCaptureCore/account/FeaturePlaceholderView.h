#pragma once

#include "shell/MainSection.h"
#include "ui/RX.h"

#include <QString>
#include <QWidget>

class AuthGate;

// What a section of the main window shows while nobody is signed in: its glyph and
// title, one sentence on what signing in unlocks there, and "Log in", which leads to
// the sign-in screen by clearing the gate's placeholder section.
class FeaturePlaceholderView : public QWidget
{
    Q_OBJECT
public:
    struct Content
    {
        RX glyph;
        QString title;
        QString sentence;
    };
    static Content content(MainSection section);

    FeaturePlaceholderView(MainSection section, AuthGate &gate, QWidget *parent = nullptr);

    MainSection section() const { return m_section; }

private:
    MainSection m_section;
};
