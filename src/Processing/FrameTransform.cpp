#include "src/Processing/FrameTransform.h"

namespace Tamv6m2p4i30t0 {

FrameTransform::FrameTransform(const Frame& frame)
{
    // One read of the transform: rotation and translation of the same pose,
    // sequence to camera (the inverse of the frame's camera-to-sequence pose).
    const Vek_1_1::Mat4d<double> m = frame.getTrafoOut().affineInverse();
    cv::Vec3d t;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m_R(i, j) = m(i, j);
        t[i] = m(i, 3);
    }
    m_centre = -(m_R.t() * t);
}

} // namespace Tamv6m2p4i30t0
