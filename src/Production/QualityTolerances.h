// The tolerances of one final quality check, read from its tolerance
// definition file (".tol", an attribute-container file of the file library).
//
// Lengths in metres. Each check starts from the defaults below and takes a
// key from the file only when it is present with the expected attribute type
// (double for lengths, int for the three counts); a missing or mistyped key
// keeps its default. Nothing carries over from an earlier check.
#pragma once

#include "TamLib/AttrContainer.h"

namespace Production {

struct QualityTolerances {
    double maxDistErrorCertificate = 0.0015;
    double maxDistErrorOVXCertificate = 0.001;
    double maxDistError = 0.0012;
    double maxDistErrorOVX = 0.0005;  // 0 or less: no X-variant tests
    double markerMaxAccuracy = 0.002;
    int minFrames = 160;
    int maxFrames = 220;
    double maxRMSPlane = 0.001;
    int pointsCountMin = 1000;

    bool xVariantTested() const { return maxDistErrorOVX > 0.0; }

    // The defaults overwritten by the typed keys of `file`.
    static QualityTolerances fromContainer(const Tamv6m2p4i30t0::AttrContainer& file);
};

} // namespace Production
