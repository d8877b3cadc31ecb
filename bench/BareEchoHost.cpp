// The least a Qt 6 native-messaging host does: a QCoreApplication that reads one frame
// (a 32-bit native-order length, then that many bytes) from its standard input, writes
// it back as one frame on its standard output and runs on until the input ends. What
// the application's host role is measured against (bench_app_start).

#include <cstdint>
#include <cstring>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QByteArray input;
    bool answered = false;
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            app.quit();
            return;
        }
        input.append(buffer, got);
        std::uint32_t length = 0;
        if (answered || input.size() < qsizetype(sizeof length))
            return;
        std::memcpy(&length, input.constData(), sizeof length);
        if (input.size() < qsizetype(sizeof length + length))
            return;
        const QByteArray frame = input.left(qsizetype(sizeof length + length));
        for (qsizetype done = 0; done < frame.size();) {
            const ssize_t wrote =
                ::write(STDOUT_FILENO, frame.constData() + done, size_t(frame.size() - done));
            if (wrote <= 0)
                return app.quit();
            done += wrote;
        }
        answered = true;
    });
    return app.exec();
}
