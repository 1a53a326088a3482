#include "src/FactoryCalibration/SingleBoardCalibration.h"

#include "src/FactoryCalibration/SingleBoardRun.h"

namespace FactoryCalib {

namespace {

class SingleBoard final : public FactoryCameraCalibration {
public:
    int calibrateCameras(VgOrvandine& device, const VgOrvandine::VideoPtr& video) const override
    {
        return FactoryCalib::calibrateCameras(device, video);
    }
};

} // namespace

int calibrateCameras(VgOrvandine& device, const VgOrvandine::VideoPtr& video)
{
    SingleBoardRun run(device, video);
    return run.run();
}

const FactoryCameraCalibration& singleBoardCalibration()
{
    static const SingleBoard instance;
    return instance;
}

} // namespace FactoryCalib
