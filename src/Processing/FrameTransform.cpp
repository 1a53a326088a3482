#include "src/Processing/FrameTransform.h"

namespace Tamv6m2p4i30t0 {

FrameTransform::FrameTransform(const Frame& frame)
{
    // One read of the camera-to-sequence pose: its translation is the centre,
    // its rotation transposed turns world directions into the frame's.
    const Vek_1_1::Mat4d<double> m = frame.getTrafoOut();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m_R(i, j) = m(j, i);
        m_centre[i] = m(i, 3);
    }
}

} // namespace Tamv6m2p4i30t0
