#include "src/Infield/InfieldGeometry.h"

#include <cmath>

using Vec3 = Vek_1_1::Vec3d<double>;

double KyrInfield::nint(double x)
{
    return x >= 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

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

int KyrInfield::closestPointsOfLines(const Vec3& p1, const Vec3& d1, const Vec3& p2, const Vec3& d2, Vec3* mid,
                                     double* t1, double* t2)
{
    Vec3 n = d1.cross(d2);
    if (nint(n.length() * 1e8) == 0) return LinesParallel;
    normalizeVec3(n);
    if (mid || t1 || t2) {
        const double a = d1.dot(d1), b = d1.dot(d2), c = d2.dot(d2);
        const double det = a * c - b * b;
        if (nint(det) == 0 && nint(det * 1e16) == 0) return LinesParallel;
        const Vec3 w = p2 - p1;
        const double r1 = w.dot(d1), r2 = w.dot(d2);
        const double s1 = (c * r1 - b * r2) / det;
        const double s2 = (b * r1 - a * r2) / det;
        if (t1) *t1 = s1;
        if (t2) *t2 = s2;
        if (mid) *mid = ((p1 + d1 * s1) + (p2 + d2 * s2)) * 0.5;
    }
    return nint((n.dot(p1) - n.dot(p2)) * 1e6) != 0 ? LinesSkew : LinesMeet;
}

void KyrInfield::vec3ToColumnMat(const Vec3& v, cv::Mat& out)
{
    double values[3] = {v.x, v.y, v.z};
    cv::transpose(cv::Mat(1, 3, CV_64F, values), out);
}

int intersectRayWithPlane(const Vec3& origin, const Vec3& direction, const Vec3& point, const Vec3& normal, Vec3* hit)
{
    const double along = normal.dot(direction);
    if (KyrInfield::nint(along * 1e8) == 0) return 2;
    if (hit) *hit = origin + direction * ((normal.dot(point) - normal.dot(origin)) / along);
    return 0;
}
