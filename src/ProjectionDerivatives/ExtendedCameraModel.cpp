// The double-precision forms of the camera model, compiled once here.
#include "src/ProjectionDerivatives/ExtendedCameraModel.h"

namespace Kyr::ProjectionDerivatives {

// Explicitly instantiates the eight model and Jacobian templates for double, so each body is
// compiled here even if nothing calls it; other scalar types are instantiated from the header
// where they are used.
template double* pointInCamera<double>(const double*, const double*, const double*, const double*, double*);
// With K = (100, 0, 0, 1, 0) and a camera point (1, 2, 4), r = 1/4 gives uv = (25, 50).
template double* imagePoint<double>(const double*, const double*, const double*, const double*, const double*,
                                    double*);
template double* pointInCameraExt<double>(const double*, const double*, const double*, const double*, const double*,
                                          const double*, const double*, double*);
// The inputs all have one pointer type, so swapping the extrinsic and frame poses still compiles
// but composes them in the wrong order.
template double* imagePointExt<double>(const double*, const double*, const double*, const double*, const double*,
                                       const double*, const double*, const double*, double*);
template double* pointInCameraJacobian<double>(const double*, const double*, const double*, const double*, double*);
template double* imagePointJacobian<double>(const double*, const double*, const double*, const double*,
                                            const double*, double*);
template double* pointInCameraExtJacobian<double>(const double*, const double*, const double*, const double*,
                                                  const double*, const double*, const double*, double*);
// The caller provides room for 30 doubles; the target's columns start at 2 * 12 = 24.
template double* imagePointExtJacobian<double>(const double*, const double*, const double*, const double*,
                                               const double*, const double*, const double*, const double*,
                                               double*);

} // namespace Kyr::ProjectionDerivatives
