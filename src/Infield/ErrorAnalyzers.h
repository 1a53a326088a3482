// Error analysers of the in-field optimisation: for one observed board feature
// they are given its viewing rays from infrared cameras 20 and 21 (origin and
// direction each, in board coordinates, the board in the plane z = 0) and say
// how well the two cameras agree. Each calibration modifier owns one
// (CalibrationModifiers.h), shared with its copies through SmartPtr.
//
// An analyser never changes after construction; evaluate only reads it and may
// run on several threads at once, each with its own output lists.
//
// What is built here is construction and ownership; the evaluation of the
// concrete analysers is not available yet (it throws std::logic_error).
#pragma once

#include "VekBase/BaseNode.h"
#include "VekBase/Vec.h"

#include <utility>
#include <vector>

namespace KyrInfield {
// Throws std::logic_error "<operation> is not available yet".
[[noreturn]] void notAvailableYet(const char* operation);
} // namespace KyrInfield

class ErrorAnalyzer : public Vek_1_1::BaseNode {
public:
    using Vec3 = Vek_1_1::Vec3d<double>;

    ~ErrorAnalyzer() override = default;

    // True when each error value is a residual by itself; false when the
    // consumer derives its residuals from the 3-D point that comes with it.
    // Appended to `flags` once per error value.
    bool rayErrorFlag() const { return m_rayErrorFlag; }

    // Appends one flag per error value to `flags` (never clears it) and fills
    // `errors` and `points`; false for an invalid measurement.
    virtual bool evaluate(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1, const Vec3& direction1,
                          std::vector<double>& errors, std::vector<Vec3>& points, std::vector<bool>& flags) const = 0;

protected:
    explicit ErrorAnalyzer(bool rayErrorFlag) : m_rayErrorFlag(rayErrorFlag) {}
    ErrorAnalyzer(const ErrorAnalyzer&) = default;

private:
    bool m_rayErrorFlag;
};

// The distance between the places where the two rays meet the board plane.
class RayRayDistanceErrorAnalyzer : public ErrorAnalyzer {
public:
    RayRayDistanceErrorAnalyzer() : ErrorAnalyzer(true) {}
    bool evaluate(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1, const Vec3& direction1,
                  std::vector<double>& errors, std::vector<Vec3>& points, std::vector<bool>& flags) const override;
};

// The squared distance of a 3-D point (origin1) from ray 0.
class RayPointDistanceErrorAnalyzer : public ErrorAnalyzer {
public:
    RayPointDistanceErrorAnalyzer() : ErrorAnalyzer(true) {}
    bool evaluate(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1, const Vec3& direction1,
                  std::vector<double>& errors, std::vector<Vec3>& points, std::vector<bool>& flags) const override;
};

// The height of the triangulated feature above the board plane. Keeps its own
// copy of the board points it is given.
class DistanceToPlaneErrorAnalyzer : public ErrorAnalyzer {
public:
    explicit DistanceToPlaneErrorAnalyzer(std::vector<Vec3> boardPoints)
        : ErrorAnalyzer(false), m_boardPoints(std::move(boardPoints))
    {
    }
    const std::vector<Vec3>& boardPoints() const { return m_boardPoints; }
    bool evaluate(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1, const Vec3& direction1,
                  std::vector<double>& errors, std::vector<Vec3>& points, std::vector<bool>& flags) const override;

private:
    std::vector<Vec3> m_boardPoints;
};
