#pragma once

#include "capture/CaptureEngine.h"
#include "support/TwoApplicationsDesktop.h"

#include <gtest/gtest.h>
#include <memory>

// The capture engine over the X11 screen service, beside two stand-in applications'
// windows on the test display; skips without one.
class CaptureEngineDesktopTest : public ::testing::Test, protected TwoApplicationsDesktop
{
protected:
    void SetUp() override
    {
        if (!setUpDesktop())
            GTEST_SKIP() << "needs the test session's X display";
        engine = std::make_unique<CaptureEngine>(screen);
    }

    void TearDown() override { tearDownDesktop(); }

    std::unique_ptr<CaptureEngine> engine;
};
