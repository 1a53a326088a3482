/*
 * Solves the closest points of two lines as a 2x2 system shared by closestPointsOfLines and
 * midpointOfLines, and adds a plane intersection, a normalisation and a conversion to an OpenCV
 * column. Near-zero tests scale a value and round it, so a limit is half a unit at that scale.
 */
#include "src/Infield/InfieldGeometry.h"

#include <cmath>

using Vec3 = Vek_1_1::Vec3d<double>;

bool normalizeVec3(Vec3& v)
{
    const double squared = v.dot(v);
    if (squared < 0.001 && KyrInfield::nint(squared * 1e16) == 0) {
        v = Vec3(1, 0, 0);
        return false;
    }
    v = v * (1.0 / std::sqrt(squared));
    return true;
}

namespace {

// The line parameters of the closest points; false when the 2x2 system is
// singular.
bool closestParameters(const Vec3& p1, const Vec3& d1, const Vec3& p2, const Vec3& d2, double& s1, double& s2)
{
    // The segment joining the closest points is perpendicular to both lines, which gives a*s1 -
    // b*s2 = r1 and b*s1 - c*s2 = r2. For p1 = (0,0,0), d1 = (1,0,0), p2 = (2,3,1), d2 = (0,1,0):
    // r1 = 2, r2 = 3, det = 1, so s1 = 2, s2 = -3 and the midpoint is (2, 0, 0.5).
    const double a = d1.dot(d1), b = d1.dot(d2), c = d2.dot(d2);
    const double det = a * c - b * b;
    if (KyrInfield::nint(det) == 0 && KyrInfield::nint(det * 1e16) == 0) return false;
    const Vec3 w = p2 - p1;
    const double r1 = w.dot(d1), r2 = w.dot(d2);
    s1 = (c * r1 - b * r2) / det;
    s2 = (b * r1 - a * r2) / det;
    return true;
}

Vec3 midpoint(const Vec3& p1, const Vec3& d1, double s1, const Vec3& p2, const Vec3& d2, double s2)
{
    return ((p1 + d1 * s1) + (p2 + d2 * s2)) * 0.5;
}

} // namespace

int KyrInfield::closestPointsOfLines(const Vec3& p1, const Vec3& d1, const Vec3& p2, const Vec3& d2, Vec3* mid,
                                     double* t1, double* t2)
{
    Vec3 n = d1.cross(d2);
    // One square root for the parallel test and the normalisation (normalizeVec3's rule).
    const double squared = n.dot(n), length = std::sqrt(squared);
    if (nint(length * 1e8) == 0) return LinesParallel;
    n = squared < 0.001 && nint(squared * 1e16) == 0 ? Vec3(1, 0, 0) : n * (1.0 / length);
    if (mid || t1 || t2) {
        double s1 = 0.0, s2 = 0.0;
        if (!closestParameters(p1, d1, p2, d2, s1, s2)) return LinesParallel;
        if (t1) *t1 = s1;
        if (t2) *t2 = s2;
        if (mid) *mid = midpoint(p1, d1, s1, p2, d2, s2);
    }
    // With n of unit length the difference of the projections is the gap between the lines.
    return nint((n.dot(p1) - n.dot(p2)) * 1e6) != 0 ? LinesSkew : LinesMeet;
}

bool KyrInfield::midpointOfLines(const Vec3& p1, const Vec3& d1, const Vec3& p2, const Vec3& d2, Vec3& mid)
{
    if (nint(d1.cross(d2).length() * 1e8) == 0) return false;
    double s1 = 0.0, s2 = 0.0;
    if (!closestParameters(p1, d1, p2, d2, s1, s2)) return false;
    mid = midpoint(p1, d1, s1, p2, d2, s2);
    return true;
}

void KyrInfield::vec3ToColumnMat(const Vec3& v, cv::Mat& out)
{
    double values[3] = {v.x, v.y, v.z};
    // The inner matrix merely wraps the local array; transposing copies the values into `out`,
    // which therefore outlives this call.
    cv::transpose(cv::Mat(1, 3, CV_64F, values), out);
}

int intersectRayWithPlane(const Vec3& origin, const Vec3& direction, const Vec3& point, const Vec3& normal, Vec3* hit)
{
    const double along = normal.dot(direction);
    if (KyrInfield::nint(along * 1e8) == 0) return 2;
    // The normal's length cancels in the quotient. From z = 1 along (0,0,-2) to the plane z = 0 it
    // is -1 / -2 = 0.5.
    if (hit) *hit = origin + direction * ((normal.dot(point) - normal.dot(origin)) / along);
    return 0;
}
