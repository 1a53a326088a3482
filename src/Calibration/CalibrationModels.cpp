// The result models of a calibration object: the camera model with the
// summed table correction, and the summed table itself.
#include "src/Calibration/Calibration.h"

#include "src/Base/PluginOption.h"

#include <algorithm>

namespace Tam = Tamv6m2p4i30t0;

// Adds up the stored tables, starting from a neutral one, so a calibration without tables yields a
// table that corrects nothing.
Tam::TableBasedDistortionCorrection Calibration::getTableBasedCalibration() const
{
    int pointsPerRow = pluginOption<int>(L"CameraCalibrationTableCorrectionPtsPerRow");
    // The newest stored table decides the node count; the option counts only while there is none,
    // so changing it later does not alter the grid of the sum.
    if (!m_tableCorrections.empty())
        pointsPerRow = static_cast<int>(m_tableCorrections.back().getMeshGridParams().z);
    const Tam::TableBasedDistortionCorrection::Grid grid{static_cast<unsigned int>(std::max(m_imageSize.width, 0)),
                                                         static_cast<unsigned int>(std::max(m_imageSize.height, 0)),
                                                         static_cast<unsigned int>(std::max(pointsPerRow, 0))};
    Tam::TableBasedDistortionCorrection sum(grid, {});
    for (const Tam::TableBasedDistortionCorrection& table : m_tableCorrections)
        sum = sum + table;
    return sum;
}

// Packs the camera matrix, the distortion and the summed table into a field container and wraps
// that as the result model. Returns null while there is no 3 x 3 camera matrix, so callers must
// check.
Calibration::CameraModel Calibration::getSingleCameraCalibration() const
{
    const Tam::TableBasedDistortionCorrection table = getTableBasedCalibration();
    // No model of a camera without a camera matrix (before a starting camera or a run).
    if (m_cameraMatrix.rows != 3 || m_cameraMatrix.cols != 3)
        return nullptr;

    Vek_1_1::SmartPtr<Tam::SingleCalibrationContainer> container(new Tam::SingleCalibrationContainer(0, nullptr));
    container->init(0, nullptr);
    container->majorVersion(1);

    Vek_1_1::SmartPtr<Tam::SingleCalibrationContainer_01> model(new Tam::SingleCalibrationContainer_01(0, nullptr));
    model->init(0, nullptr);
    model->sensorResolution({static_cast<unsigned int>(std::max(m_imageSize.width, 0)),
                             static_cast<unsigned int>(std::max(m_imageSize.height, 0))});
    // Taken from the summed table and not from the option, so that the count matches the values
    // stored next.
    model->tableBasedCorrPtsInOneRow(static_cast<int>(table.getMeshGridParams().z));
    model->tableBasedCorrValues(table.getInterpolationValues());
    model->minorVersion(0);
    // Cloned because a later calibration run writes into these matrices in place; the pose is the
    // identity rotation with zero translation.
    model->setMatDistortionRT(m_cameraMatrix.clone(), m_distortionParams.clone(), cv::Mat::eye(3, 3, CV_64F),
                              cv::Mat::zeros(3, 1, CV_64F));
    container->addField(model, Vek_1_1::String(L"calib_01"), 16);
    return std::make_shared<Tam::SingleCameraCalibration_01>(container);
}
