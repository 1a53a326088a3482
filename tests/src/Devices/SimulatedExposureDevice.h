// Exposure-controller device on the simulated world: renders both infrared
// cameras at the exposure the controller chose, finds the dots with the 2-D
// detector and keeps those that match a projected beam (the stand-in for the
// triangulated dots), with the beam's brightness class.
#pragma once

#include "src/Devices/AutoIRExposureCtrl.h"
#include "src/Reconstruction/laserdot_detector_2d.h"
#include "sim/world/IrRenderer.h"

#include <opencv2/core.hpp>

#include <cmath>

class SimulatedExposureDevice : public AutoIRExposureDevice {
public:
    SimulatedExposureDevice(const sim::IrRenderer& renderer, sim::Scene scene, sim::IrExposure exposure)
        : m_renderer(renderer), m_scene(std::move(scene)), m_exposure(exposure)
    {
    }

    void capture(double exposureMs)
    {
        m_exposure.exposureMs = exposureMs;
        ++m_exposure.seed;
        const std::vector<sim::BeamHit> beams = m_renderer.castBeams(m_scene, {}, m_exposure.pattern);
        for (int cam = 0; cam < 2; ++cam) {
            const sim::IrImage ir = m_renderer.render(20 + cam, m_scene, {}, m_exposure, beams);
            if (cam == 0) {
                m_meanGrey = cv::mean(ir.image)[0];
            }
            collectStats(ir, m_stats[cam]);
        }
    }

    bool getIrExposureInfo(double* exposure, double* gain) const override
    {
        if (exposure) *exposure = m_exposure.exposureMs;
        if (gain) *gain = 0.0;
        return true;
    }
    bool getStatsOfTraingulatedPoints(Tamv6m2p4i30t0::StatisticValSet<double>& bright,
                                      Tamv6m2p4i30t0::StatisticValSet<double>& normal,
                                      Tamv6m2p4i30t0::StatisticValSet<double>& background,
                                      bool firstCamera) const override
    {
        const Stats& s = m_stats[firstCamera ? 0 : 1];
        bright = s.bright;
        normal = s.normal;
        background = s.background;
        return true;
    }
    double currentIrMeanGreyValue() const override { return m_meanGrey; }

private:
    struct Stats {
        Tamv6m2p4i30t0::StatisticValSet<double> bright, normal, background;
    };

    static void collectStats(const sim::IrImage& ir, Stats& out)
    {
        laserdot_detector_2d detector(ir.image);
        std::vector<cv::Point2f> dots;
        std::vector<laserdot_detector_2d::DotValues> values;
        detector.find_dots(dots, &values);

        // Truth dots on a pixel grid, for matching found dots to their beams.
        cv::Mat1i owner(ir.image.size(), -1);
        for (std::size_t k = 0; k < ir.dots.size(); ++k) {
            const cv::Point p(int(std::lround(ir.dots[k].image.x)), int(std::lround(ir.dots[k].image.y)));
            if (p.inside(cv::Rect({0, 0}, owner.size()))) {
                owner(p) = int(k);
            }
        }
        Tamv6m2p4i30t0::StatisticVal<double> bright, normal, background;
        for (std::size_t i = 0; i < dots.size(); ++i) {
            const int truth = matchTruth(owner, dots[i]);
            if (truth < 0) {
                continue;
            }
            (ir.dots[std::size_t(truth)].bright ? bright : normal).add(std::round(values[i][0]));
            background.add(std::round(values[i][4]));
        }
        out = {bright.set(), normal.set(), background.set()};
    }

    static int matchTruth(const cv::Mat1i& owner, const cv::Point2f& at)
    {
        const cv::Point c(int(std::lround(at.x)), int(std::lround(at.y)));
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const cv::Point p = c + cv::Point(dx, dy);
                if (p.inside(cv::Rect({0, 0}, owner.size())) && owner(p) >= 0) {
                    return owner(p);
                }
            }
        }
        return -1;
    }

    const sim::IrRenderer& m_renderer;
    sim::Scene m_scene;
    sim::IrExposure m_exposure;
    Stats m_stats[2];
    double m_meanGrey = 0.0;
};
