#include "support/EditorWindow.h"

#include "support/ChildProcess.h"
#include "support/Utf8.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

// The editor's process. Answers "reset" on standard input by emptying both fields and
// focusing the first; quits when standard input closes.
ORVELO_TEST_CHILD(recorderEditor)
{
    QCoreApplication::setApplicationName(args.value(0));
    QWidget window;
    window.setWindowTitle(args.value(1));
    auto *layout = new QVBoxLayout(&window);
    auto *text = new QLineEdit;
    auto *password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(text);
    layout->addWidget(password);
    window.resize(420, 140);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    text->setFocus();

    const QPoint textCentre = text->mapTo(&window, text->rect().center());
    const QPoint passwordCentre = password->mapTo(&window, password->rect().center());
    std::printf("window=%llu\ntext=%d,%d\npassword=%d,%d\nready\n",
                static_cast<unsigned long long>(window.winId()), textCentre.x(), textCentre.y(),
                passwordCentre.x(), passwordCentre.y());
    std::fflush(stdout);

    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray received;
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            commands.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        received.append(buffer, count);
        while (received.contains('\n')) {
            const QByteArray line = received.left(received.indexOf('\n'));
            received.remove(0, line.size() + 1);
            if (line == "reset") {
                text->clear();
                password->clear();
                window.activateWindow();
                text->setFocus();
                std::puts("reset");
                std::fflush(stdout);
            }
        }
    });
    return QCoreApplication::exec();
}

EditorWindow::EditorWindow(const QString &windowClass, const QString &title)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt reports focus and roles on the accessibility bus only when asked to.
    environment.insert(s("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), s("1"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startChild(m_process, s("recorderEditor"), {windowClass, title});
    if (!waitForLine("ready"))
        return;
    const QMap<QString, QString> fields = reportedFields(m_output);
    id = fields.value(s("window")).toULongLong();
    const auto point = [&fields](const char *key) {
        const QStringList parts = fields.value(s(key)).split(u',');
        return parts.size() == 2 ? QPoint(parts[0].toInt(), parts[1].toInt()) : QPoint();
    };
    text = point("text");
    password = point("password");
}

EditorWindow::~EditorWindow()
{
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool EditorWindow::reset()
{
    m_output.clear();
    m_process.write("reset\n");
    return waitForLine("reset") && xdotool({s("windowactivate"), s("--sync"), QString::number(id)});
}

bool EditorWindow::waitForLine(const char *line)
{
    const QByteArray wanted = QByteArray(line) + '\n';
    const QDeadlineTimer deadline(20000);
    while (!m_output.contains(wanted)) {
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        m_output += m_process.readAllStandardOutput();
    }
    return true;
}
