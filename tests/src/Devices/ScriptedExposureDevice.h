// Exposure-controller device double whose frame statistics the test sets.
#pragma once

#include "src/Devices/AutoIRExposureCtrl.h"

struct ScriptedExposureDevice : AutoIRExposureDevice {
    struct Camera {
        int bright = 0, normal = 0;
        double brightPeak = 0, normalPeak = 0, background = 0;
    };
    Camera camera[2];
    double exposure = 1.0;
    double grey = 10.0;
    bool failExposure = false;

    void dots(int bright, int normal)
    {
        for (Camera& c : camera) {
            c.bright = bright;
            c.normal = normal;
        }
    }
    bool getIrExposureInfo(double* e, double* gain) const override
    {
        if (e) *e = exposure;
        if (gain) *gain = 0;
        return !failExposure;
    }
    bool getStatsOfTraingulatedPoints(Tamv6m2p4i30t0::StatisticValSet<double>& bright,
                                      Tamv6m2p4i30t0::StatisticValSet<double>& normal,
                                      Tamv6m2p4i30t0::StatisticValSet<double>& background,
                                      bool firstCamera) const override
    {
        const Camera& c = camera[firstCamera ? 0 : 1];
        bright = {c.brightPeak, c.brightPeak, c.brightPeak, 0, c.bright};
        normal = {c.normalPeak, c.normalPeak, c.normalPeak, 0, c.normal};
        background = {c.background, c.background, c.background, 0, c.bright + c.normal};
        return true;
    }
    double currentIrMeanGreyValue() const override { return grey; }
};
