#include "mainwindow/ComposerModel.h"
#include "mainwindow/MainNavigator.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The composer never looks inside the store, so a stand-in address is enough to give
// it an identity.
std::shared_ptr<TourLocalStore> storeStandIn(int &token)
{
    return std::shared_ptr<TourLocalStore>(std::shared_ptr<void>(),
                                           reinterpret_cast<TourLocalStore *>(&token));
}

} // namespace

TEST(MainNavigator, OnlyAChangedRequestIsAnnounced)
{
    MainNavigator navigator;
    QSignalSpy changed(&navigator, &MainNavigator::requestedSectionChanged);
    EXPECT_FALSE(navigator.requestedSection());

    navigator.setRequestedSection(MainSection::sop);
    navigator.setRequestedSection(MainSection::sop);
    EXPECT_EQ(changed.count(), 1);
    navigator.setRequestedSection(std::nullopt);
    navigator.setRequestedSection(std::nullopt);
    EXPECT_EQ(changed.count(), 2);
}

TEST(ComposerModel, PresentSetsCallbackThenAddressThenStore)
{
    ComposerModel model;
    QStringList order;
    QObject::connect(&model, &ComposerModel::onSavedChanged, [&] { order << QStringLiteral("onSaved"); });
    QObject::connect(&model, &ComposerModel::orvtourURLChanged, [&] { order << QStringLiteral("url"); });
    // Whoever reacts to the store finds the other two fields already in place.
    bool othersInPlace = false;
    QObject::connect(&model, &ComposerModel::storeChanged, [&] {
        order << QStringLiteral("store");
        othersInPlace = model.onSaved() && model.orvtourURL().has_value();
    });

    int token = 0;
    const auto store = storeStandIn(token);
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/Tour.orvtour"));
    QList<std::pair<qint64, QString>> saves;
    model.present(store, url, [&](qint64 id, const QString &name) { saves.append({id, name}); });

    EXPECT_EQ(order, (QStringList{QStringLiteral("onSaved"), QStringLiteral("url"), QStringLiteral("store")}));
    EXPECT_TRUE(othersInPlace);
    EXPECT_EQ(model.store(), store);
    EXPECT_EQ(model.orvtourURL(), url);
    model.onSaved()(42, QStringLiteral("Onboarding"));
    EXPECT_EQ(saves, (QList<std::pair<qint64, QString>>{{42, QStringLiteral("Onboarding")}}));

    order.clear();
    model.dismiss();
    EXPECT_EQ(order, (QStringList{QStringLiteral("store"), QStringLiteral("onSaved"), QStringLiteral("url")}));
    EXPECT_EQ(model.store(), nullptr);
    EXPECT_FALSE(model.onSaved());
    EXPECT_FALSE(model.orvtourURL());
}

TEST(ComposerModel, AnEqualAddressIsNotAnnouncedButStoreAndCallbackAlwaysAre)
{
    ComposerModel model;
    int token = 0;
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/Tour.orvtour"));
    model.present(storeStandIn(token), url);

    QSignalSpy store(&model, &ComposerModel::storeChanged);
    QSignalSpy onSaved(&model, &ComposerModel::onSavedChanged);
    QSignalSpy address(&model, &ComposerModel::orvtourURLChanged);
    model.present(storeStandIn(token), QUrl::fromLocalFile(QStringLiteral("/tmp/Tour.orvtour")));
    EXPECT_EQ(store.count(), 1);
    EXPECT_EQ(onSaved.count(), 1);
    EXPECT_EQ(address.count(), 0);

    model.dismiss();
    model.dismiss();
    EXPECT_EQ(store.count(), 3);
    EXPECT_EQ(onSaved.count(), 3);
    EXPECT_EQ(address.count(), 1) << "none to none is no change";
}
