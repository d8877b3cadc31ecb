#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QPointer>
#include <QTest>

// Picks the item labelled `label` the way a user does: opens the pop-up, moves to the item
// and takes it with Return (keys, so the session's pointer cannot miss it).
inline void pickWithKeys(QComboBox *select, const QString &label)
{
    ASSERT_TRUE(select);
    const int index = select->findText(label);
    ASSERT_GE(index, 0) << qPrintable(label);
    select->showPopup();
    // A pick may rebuild the form, which takes the select and its list away.
    QPointer<QAbstractItemView> list = select->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
    list->setCurrentIndex(list->model()->index(index, 0));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list || !list->isVisible(); }));
}
