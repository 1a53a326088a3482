// Error analysers of the in-field optimisation: for one observed board feature
// they are given its viewing rays from infrared cameras 20 and 21 (origin and
// direction each, in board coordinates, the board in the plane z = 0) and say
// how well the two cameras agree. Each calibration modifier owns one
// (CalibrationModifiers.h), shared with its copies through SmartPtr.
//
// An analyser never changes after construction; evaluate only reads it and may
// run on several threads at once, each with its own output lists. Every
// elementary analyser appends exactly one flag per call, whatever it answers,
// and never clears `flags`.
#pragma once

#include "src/Infield/BoardInterpolators.h"

#include "VekBase/BaseNode.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/Vec.h"

#include <utility>
#include <vector>

class ErrorAnalyzer : public Vek_1_1::BaseNode {
public:
    using Vec3 = Vek_1_1::Vec3d<double>;

    ~ErrorAnalyzer() override = default;

    // True when each error value is a residual by itself; false when the
    // consumer derives its residuals from the 3-D point that comes with it.
    // Appended to `flags` once per error value.
    bool rayErrorFlag() const { return m_rayErrorFlag; }

    // Appends one flag per error value to `flags` and fills `errors` and
    // `points`; false for an invalid measurement.
    virtual bool evaluate(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1, const Vec3& direction1,
                          std::vector<double>& errors, std::vector<Vec3>& points, std::vector<bool>& flags) const = 0;

    // What evaluate gives into empty lists, appended to these (nothing
    // cleared, no lists of its own); false for an invalid measurement, the
    // lists then as they were.
    virtual bool appendEvaluation(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1,
                                  const Vec3& direction1, std::vector<double>& errors, std::vector<Vec3>& points,
                                  std::vector<bool>& flags) const;

protected:
    explicit ErrorAnalyzer(bool rayErrorFlag) : m_rayErrorFlag(rayErrorFlag) {}
    ErrorAnalyzer(const ErrorAnalyzer&) = default;

private:
    bool m_rayErrorFlag;
};

// The distance between the places where the two rays meet the board plane
// (errors: one length; points: resized to one element of no meaning; true).
class RayRayDistanceErrorAnalyzer : public ErrorAnalyzer {
public:
    RayRayDistanceErrorAnalyzer() : ErrorAnalyzer(true) {}
    bool evaluate(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1, const Vec3& direction1,
                  std::vector<double>& errors, std::vector<Vec3>& points, std::vector<bool>& flags) const override;
    bool appendEvaluation(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1, const Vec3& direction1,
                          std::vector<double>& errors, std::vector<Vec3>& points,
                          std::vector<bool>& flags) const override;
};

// The squared distance of a 3-D point (origin1; direction1 is not read) from
// the line through origin0 along direction0 (a unit vector); true when the
// point lies in front of origin0. The error is appended either way; points
// are not touched.
class RayPointDistanceErrorAnalyzer : public ErrorAnalyzer {
public:
    RayPointDistanceErrorAnalyzer() : ErrorAnalyzer(true) {}
    bool evaluate(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1, const Vec3& direction1,
                  std::vector<double>& errors, std::vector<Vec3>& points, std::vector<bool>& flags) const override;
    bool appendEvaluation(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1, const Vec3& direction1,
                          std::vector<double>& errors, std::vector<Vec3>& points,
                          std::vector<bool>& flags) const override;
};

// The squared distance between the two rays' hits on the board surface and
// their midpoint; false (errors and points untouched) when a ray misses it.
// The surface is interpolated over the board points, or the plane z = 0
// when there are none.
class DistanceInPlaneErrorAnalyzer : public ErrorAnalyzer {
public:
    explicit DistanceInPlaneErrorAnalyzer(std::vector<Vec3> boardPoints);
    bool evaluate(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1, const Vec3& direction1,
                  std::vector<double>& errors, std::vector<Vec3>& points, std::vector<bool>& flags) const override;
    bool appendEvaluation(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1, const Vec3& direction1,
                          std::vector<double>& errors, std::vector<Vec3>& points,
                          std::vector<bool>& flags) const override;

private:
    Vek_1_1::SmartPtr<BoardInterpolator> m_surface;
};

// The height of the triangulated feature (the midpoint of the rays where
// they come closest) above the plane z = 0, times the z component of the
// rays' mean direction; its foot point on the plane as the point. False
// (errors untouched) when there is no foot point. Keeps its own copy of the
// board points it is given; they do not change the plane.
class DistanceToPlaneErrorAnalyzer : public ErrorAnalyzer {
public:
    explicit DistanceToPlaneErrorAnalyzer(std::vector<Vec3> boardPoints);
    const std::vector<Vec3>& boardPoints() const { return m_boardPoints; }
    bool evaluate(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1, const Vec3& direction1,
                  std::vector<double>& errors, std::vector<Vec3>& points, std::vector<bool>& flags) const override;
    bool appendEvaluation(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1, const Vec3& direction1,
                          std::vector<double>& errors, std::vector<Vec3>& points,
                          std::vector<bool>& flags) const override;

private:
    // The feature's height and foot point, when there is a foot point.
    struct Height {
        bool found = false;
        Vec3 foot;
        double value = 0.0;
    };
    Height height(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1, const Vec3& direction1) const;

    std::vector<Vec3> m_boardPoints;
    Vek_1_1::SmartPtr<BoardInterpolator> m_surface;
};
