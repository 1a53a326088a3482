/*
 * Puts the laser-dot reconstructor behind the device's interface and feeds it from an option
 * container. One group of settings is read when the object is built, the other then and again at
 * each laserdots() call. A caller sets the calibration, takes laserdots() for a frame,
 * triangulates, marks points in the flags and asks pointDots() which image dots the points came
 * from. Marking and pointDots() depend on what the last triangulation left in m_reconstructor.
 */
#include "src/Reconstruction/VgOrvandineLaserdotReconstruction.h"

#include "KyrDevice/VgCaptureCalibration.h"
#include "src/Base/OptionAccess.h"

using Tamv6m2p4i30t0::AttrContainer;
using Vek_1_1::String;

// The device reads the reconstructor's flag words through the interface's bits.
static_assert(VgOrvandineReconstruction::kBrightBeam == Reconstructor_laserdots_3D::kBrightBeam);
static_assert(VgOrvandineReconstruction::kUnsafe == Reconstructor_laserdots_3D::kUnsafe);
static_assert(VgOrvandineReconstruction::kNoNeighbour == Reconstructor_laserdots_3D::kNoNeighbour);

namespace {

// Reads both groups, because the result initialises m_reconstructor before a laserdots() call
// could fill in the second one.
ReconstructorSettings settingsOf(AttrContainer* options)
{
    if (!options)
        return {};
    ReconstructorSettings s = VgOrvandineLaserdotReconstruction::buildSettings(*options);
    VgOrvandineLaserdotReconstruction::readUseSettings(*options, s);
    return s;
}

} // namespace

// The container is kept as a plain pointer and read again by laserdots(), so it must outlive this
// object.
VgOrvandineLaserdotReconstruction::VgOrvandineLaserdotReconstruction(AttrContainer* options)
    : m_options(options), m_reconstructor(settingsOf(options))
{
}

// laserdots() does not read these options again, so a later change to them has no effect through
// it.
ReconstructorSettings VgOrvandineLaserdotReconstruction::buildSettings(AttrContainer& o)
{
    ReconstructorSettings s;
    s.uncertainty = getOptionValue<double>(o, L"Uncertainty");
    s.projectorUncertaintyFactor =
        getOptionValue<double>(o, L"ProjectorUncertaintyFactor");
    s.projectorAutoCompensation =
        getOptionValue<int>(o, L"ProjectorAutoCompensation");
    s.projectorAutoCompensationLimit =
        getOptionValue<double>(o, L"ProjectorAutoCompensationLimit");
    s.triangulateWithProjector =
        getOptionValue<bool>(o, L"TriangulateWithProjector");
    return s;
}

void VgOrvandineLaserdotReconstruction::readUseSettings(AttrContainer& o, ReconstructorSettings& s)
{
    auto flag = [&o](const OptionKey<bool>& key, bool& value) { value = getOptionValue<bool>(o, key); };
    auto real = [&o](const OptionKey<double>& key, double& value) { value = getOptionValue<double>(o, key); };
    flag(L"ResolveAmbiguities", s.resolveAmbiguities);
    flag(L"ForceDeepProjectorCompensation", s.forceDeepProjectorCompensation);
    flag(L"SearchBendedProjector", s.searchBendedProjector);
    flag(L"SearchWaveLength", s.searchWaveLength);
    flag(L"wlCompOn", s.wlCompOn);
    flag(L"WLClevmar", s.wlcLevmar);
    real(L"WLCnumDiffDelta", s.wlcNumDiffDelta);
    s.wlcMaxFev = getOptionValue<int>(o, L"WLCmaxFev");
    real(L"WLCxtol", s.wlcXtol);
    real(L"ProjectorRadiusFactor", s.projectorRadiusFactor);
    real(L"MarkUnsafeProjectionErrorProj", s.markUnsafeProjectionErrorProj);
    real(L"MarkUnsafeProjectionErrorCams", s.markUnsafeProjectionErrorCams);
    real(L"ProjectorNeighborDistance", s.projectorNeighborDistance);
    // Unset, each read of the reconstructor keeps its own default.
    if (constexpr OptionKey<int> key(L"WaveLengthCompensationMinPts"); o.findAttribute(String(key.name())))
        s.waveLengthCompensationMinPts = getOptionValue<int>(o, key);
}

void VgOrvandineLaserdotReconstruction::setCalibration(const VgCaptureCalibration& calibration)
{
    const cv::Mat beams = calibration.getCustomMatrix(String(L"laser_beams"));
    // Set before the calibration is taken over, so the flag is already right while that call runs.
    // A matrix with zero rows clears a flag set by an earlier calibration, and no beams are
    // loaded.
    m_reconstructor.hasLaserBeams = beams.rows >= 1;
    m_reconstructor.setCalibrationAndPrepare(calibration);
    if (m_reconstructor.hasLaserBeams)
        m_reconstructor.set_LaserBeamsFromCalib(beams);
}

bool VgOrvandineLaserdotReconstruction::setWavelengthScale(double scale)
{
    // info is a separate object, so changing its scale leaves the accumulated state alone until
    // the update call receives it.
    Reconstructor_laserdots_3D::CompInfo info = m_reconstructor.accumulatedWavelengthCompInfo();
    info.scale = scale;
    return m_reconstructor.updateProjectorPtsToPatternCompensationState(info);
}

VgOrvandineReconstruction::Laserdots* VgOrvandineLaserdotReconstruction::laserdots()
{
    if (m_options)
        readUseSettings(*m_options, m_reconstructor.settings());
    // The Laserdots base is private, so this conversion works inside the class, and callers reach
    // the per-frame methods through the returned pointer.
    return this;
}

void VgOrvandineLaserdotReconstruction::markUnsafePoints(const UnsafeChecks& checks, const cv::Mat& ir0,
                                                         const cv::Mat& ir1, const std::vector<cv::Vec6f>& values0,
                                                         const std::vector<cv::Vec6f>& values1,
                                                         std::vector<std::int32_t>& flags)
{
    // The tests share one flags vector, so a point can collect bits from several. Only the peak
    // test uses the detector values, and only the patch test uses the images.
    Reconstructor_laserdots_3D& r = m_reconstructor;
    if (checks.peak)
        r.markUnsafeByPeakValue(flags, values0, values1);
    if (checks.radius)
        r.markUnsafeByRadius(flags);
    if (checks.credibility)
        r.markUnsafeByCredibility(flags);
    if (checks.aggressiveBrightOnly)
        r.markUnsafeByAggressiveBrightOnly(flags);
    if (checks.patch)
        r.markUnsafeByPatchComparison(flags, ir0, ir1);
    if (checks.projectionError)
        r.markUnsafeByProjectionError(flags);
    if (checks.noNeighbour)
        r.markPlanarByNeigbourAnalysis(flags);
}

std::vector<VgOrvandineReconstruction::PointDots> VgOrvandineLaserdotReconstruction::pointDots() const
{
    std::vector<PointDots> out;
    const auto& triples = m_reconstructor.getTripleCorrespondences();
    const int n = static_cast<int>(m_reconstructor.getPoints().size());
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        // A point without a valid triple is skipped while the others keep their own index, so the
        // result can be shorter than the point list. With correspondences 4, -1 and 0, and triples
        // 4 and 0 valid, the entries are for points 0 and 2.
        const std::int32_t t = m_reconstructor.getUsedCorrespondence(i);
        if (t < 0 || t >= static_cast<std::int32_t>(triples.size()) || triples[t].valid < 0)
            continue;
        out.push_back({i, triples[t].idx0, triples[t].idx1});
    }
    return out;
}
