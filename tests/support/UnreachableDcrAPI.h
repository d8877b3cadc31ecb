#pragma once

#include "dailyreport/DcrAPI.h"

#include <stdexcept>

// A daily report server that is never reached, for tests whose engine stays offline:
// every call fails at once.
class UnreachableDcrAPI final : public DcrAPI
{
public:
    QCoro::Task<DcrContextResponse> getDcrContext() override { throw unreachable(); }
    QCoro::Task<DcrTodayResponse> getDcrToday(qint64, const QString &) override
    {
        throw unreachable();
    }
    QCoro::Task<DcrTodayResponse> createDcrDetail(const DcrDetailCreateRequest &) override
    {
        throw unreachable();
    }
    QCoro::Task<DcrLineAddResponse> addDcrLine(const DcrLineAddRequest &) override
    {
        throw unreachable();
    }
    QCoro::Task<DcrLineUpdateResponse> updateDcrLine(const DcrLineUpdateRequest &) override
    {
        throw unreachable();
    }
    QCoro::Task<DcrPhotoUploadResponse> uploadDcrPhoto(const DcrPhotoUploadRequest &) override
    {
        throw unreachable();
    }

private:
    static std::runtime_error unreachable() { return std::runtime_error("no server in this test"); }
};
