// Descriptor of the unknowns of one bundle adjustment. The arrays belong to
// the bundler that builds the record; copies share them.
#pragma once

namespace Tamv6m2p4i30t0 {

class Variables {
public:
    static constexpr int FrameParameters = 6;  // rotation increment 3, translation 3
    static constexpr int TargetParameters = 3;

    Variables() = default;
    // intrinsics: focal length, principal point x and y, aspect ratio, skew.
    Variables(double* parameters, double* quaternions, const double intrinsics[5]);
    Variables(const Variables&) = default;
    Variables& operator=(const Variables&) = default;
    virtual ~Variables() = default;

    // Stores the start quaternion (w, x, y, z) of a frame, negated when its
    // scalar part is negative.
    void setQuaternion(int frame, const double q[4]) const;

    // 6 values per frame (rotation increment, translation), then 3 per target.
    double* parameters = nullptr;
    // 4 values per frame, scalar part first.
    double* quaternions = nullptr;
    double intrinsics[5] = {10.0, 0.0, 0.0, 1.0, 0.0};
};

} // namespace Tamv6m2p4i30t0
