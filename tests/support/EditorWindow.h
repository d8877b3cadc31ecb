#pragma once

#include "support/ServedTools.h"

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>


// A window of another process of the test executable: a text field with the focus
// above a password field, its application's accessibility on, so that the desktop's
// accessibility bus tells which of them has the focus. Its application name is the
// class of its WM_CLASS. Runs while this object lives.
class EditorWindow
{
public:
    EditorWindow(const QString &windowClass, const QString &title);
    ~EditorWindow();

    bool isReady() const { return id != 0; }

    // Empty fields, the focus in the text field, the window active.
    bool reset();

    quint64 id = 0;
    // Centres of the fields, in the window.
    QPoint text;
    QPoint password;

private:
    bool waitForLine(const char *line);

    QProcess m_process;
    QByteArray m_output;
};
