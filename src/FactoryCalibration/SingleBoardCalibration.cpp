/*
 * Keeps the run in a local object, so its destructor winds the run up on return.
 */
#include "src/FactoryCalibration/SingleBoardCalibration.h"

#include "src/FactoryCalibration/SingleBoardRun.h"

namespace FactoryCalib {

SingleBoardResult calibrateCameras(VgOrvandine& device, const VgOrvandine::VideoPtr& video)
{
    SingleBoardRun run(device, video);
    return run.run();
}

} // namespace FactoryCalib
