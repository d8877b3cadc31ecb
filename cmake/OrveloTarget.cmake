# Warnings, sanitizers and Qt keyword hygiene shared by every target we own.
function(orvelo_configure_target target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    # GCC takes every source a unity file includes for a header, and a coroutine frame
    # holding a value of a type from the source's anonymous namespace then warns.
    if(CMAKE_UNITY_BUILD)
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    # glib headers use "signals" as an identifier; Qt code spells Q_SIGNALS/Q_SLOTS/Q_EMIT.
    target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS QT_NO_CAST_FROM_ASCII
                                                 QT_NO_URL_CAST_FROM_STRING)
    if(ORVELO_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()

# Precompiled headers: the Qt, QCoro and standard headers most of our sources include,
# parsed once per target instead of once per file. Test suites reuse the test support
# library's header, which adds GoogleTest and Qt Test, so it is compiled once for all.
set(ORVELO_PCH_HEADERS
    <algorithm> <cmath> <functional> <memory> <optional> <utility> <vector>
    <QByteArray> <QColor> <QDateTime> <QDir> <QFile> <QHash> <QImage> <QList>
    <QLoggingCategory> <QObject> <QPainter> <QPointer> <QString> <QStringList> <QTimer>
    <QUrl> <QUuid> <QVariant> <QVariantMap> <QWidget>
    <qcoro/qcorotask.h>)
set(ORVELO_TEST_PCH_HEADERS ${ORVELO_PCH_HEADERS}
    <gmock/gmock.h> <gtest/gtest.h>
    <QApplication> <QJsonDocument> <QJsonObject> <QProcess> <QSignalSpy>
    <QTemporaryDir> <QTest>)
