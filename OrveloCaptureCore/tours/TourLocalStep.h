#pragma once

#include <optional>

#include <QString>

// One recorded step of a local SOP. Declared here with the fields the REST client's
// tour bodies read; the tour library owns the rest.
struct TourLocalStep
{
    QString displayType;
    QString content;
    QString trigger;
    QString run;
    QString position;
    QString elementInfo;
    bool fragile = false;
    bool inModal = false;
    QString stepUrl;
    QString metaJson;
    QString appName;
    std::optional<qint64> odooStepId;
    QString shotId;
    double markerX = 0; // percent of the screenshot's width, from the left
    double markerY = 0; // percent of its height, from the top
};
