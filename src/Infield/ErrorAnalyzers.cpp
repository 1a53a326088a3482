#include "src/Infield/ErrorAnalyzers.h"

#include <stdexcept>
#include <string>

void KyrInfield::notAvailableYet(const char* operation)
{
    throw std::logic_error(std::string(operation) + " is not available yet");
}

bool RayRayDistanceErrorAnalyzer::evaluate(const Vec3&, const Vec3&, const Vec3&, const Vec3&, std::vector<double>&,
                                           std::vector<Vec3>&, std::vector<bool>&) const
{
    KyrInfield::notAvailableYet("RayRayDistanceErrorAnalyzer::evaluate");
}

bool RayPointDistanceErrorAnalyzer::evaluate(const Vec3&, const Vec3&, const Vec3&, const Vec3&, std::vector<double>&,
                                             std::vector<Vec3>&, std::vector<bool>&) const
{
    KyrInfield::notAvailableYet("RayPointDistanceErrorAnalyzer::evaluate");
}

bool DistanceToPlaneErrorAnalyzer::evaluate(const Vec3&, const Vec3&, const Vec3&, const Vec3&, std::vector<double>&,
                                            std::vector<Vec3>&, std::vector<bool>&) const
{
    KyrInfield::notAvailableYet("DistanceToPlaneErrorAnalyzer::evaluate");
}
