// The state the plug-in keeps for the life of the process (the count of
// compensated triangulations, the double-mode path's laser power step, the
// copies of the master cameras) goes back to
// its state at load before each test of a program that includes this
// header, so that no result depends on the tests that ran before.
#pragma once

#include "src/Devices/VgOrvandine.h"
#include "src/Devices/VgUeye.h"
#include "src/Reconstruction/Reconstructor_laserdots_3D.h"

#include <gtest/gtest.h>

namespace KyrTestSupport {

class FreshProcessState : public ::testing::EmptyTestEventListener {
public:
    static void reset()
    {
        Reconstructor_laserdots_3D::resetCompensatedCallCount();
        VgOrvandine::resetDoubleModeState();
        VgUeye::resetMasterCameras();
    }

private:
    void OnTestStart(const ::testing::TestInfo&) override { reset(); }
};

inline const bool g_freshProcessState = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
    return true;
}();

} // namespace KyrTestSupport
