// Option values of the laser-dot reconstructor, with their defaults. Each
// field names the option key it stands for.
#pragma once

#include <optional>

struct ReconstructorSettings {
    // Read once, when a reconstructor is built.
    double uncertainty = 0.2;                     // "Uncertainty" (rectified pixels)
    double projectorUncertaintyFactor = 1.0;      // "ProjectorUncertaintyFactor"
    int projectorAutoCompensation = 2;            // "ProjectorAutoCompensation" (passes; <= 0 off)
    double projectorAutoCompensationLimit = 0.01; // "ProjectorAutoCompensationLimit"
    bool triangulateWithProjector = false;        // "TriangulateWithProjector"

    // Read at their point of use.
    bool resolveAmbiguities = true;               // "ResolveAmbiguities"
    bool forceDeepProjectorCompensation = false;  // "ForceDeepProjectorCompensation"
    bool searchBendedProjector = true;            // "SearchBendedProjector"
    bool searchWaveLength = true;                 // "SearchWaveLength"
    bool wlCompOn = true;                         // "wlCompOn"
    bool wlcLevmar = true;                        // "WLClevmar"
    // "WaveLengthCompensationMinPts": when unset each read takes its own
    // default, 250 for the selection of a re-estimation and 300 elsewhere.
    std::optional<int> waveLengthCompensationMinPts;
    double wlcNumDiffDelta = 1e-5;                // "WLCnumDiffDelta"
    int wlcMaxFev = 500;                          // "WLCmaxFev"
    double wlcXtol = 1e-5;                        // "WLCxtol"

    // Unsafe-point tests.
    double projectorRadiusFactor = 0.9;           // "ProjectorRadiusFactor"
    double markUnsafeProjectionErrorProj = 0.3;   // "MarkUnsafeProjectionErrorProj"
    double markUnsafeProjectionErrorCams = 0.2;   // "MarkUnsafeProjectionErrorCams"
    double projectorNeighborDistance = 0.1;       // "ProjectorNeighborDistance"

    int minPts(int defaultValue) const { return waveLengthCompensationMinPts.value_or(defaultValue); }
};
