// The preview picture of a sequence: a hidden 1920x1080 3-D view of the
// sequence, looking along the mean viewing direction of its posed frames at
// a box that holds the scanner path and the bulk of its well-observed
// targets, cropped to the drawn pixels and fitted into 1280x720 on white.
#pragma once

#include "src/DataStructures/Sequence.h"

#include "Tam3d/Box.h"
#include "Tam3d/CanvasViewer.h"
#include "TamLib/LayerManager.h"

#include <opencv2/core.hpp>

namespace RenderTools {

namespace Tam = Tamv6m2p4i30t0;

constexpr int kScreenshotViewWidth = 1920;
constexpr int kScreenshotViewHeight = 1080;
constexpr int kScreenshotWidth = 1280;
constexpr int kScreenshotHeight = 720;
// Fewer scan points than this and the sequence is not shown.
constexpr unsigned kScreenshotMinScanPoints = 20;

// The picture (720 rows x 1280 columns, 8-bit BGR). White when the sequence
// is empty, its 3-D structure has not started, it has no frame or fewer than
// kScreenshotMinScanPoints scan points. When no view can be made: the last
// key frame's colour image fitted in, else white (a level-3 host log line
// tells which). Runs on the user-interface thread, where views are made.
cv::Mat ScreenShot(const Vek_1_1::SmartPtr<Tam::Sequence>& sequence);

// The view of the sequence in display coordinates (`toDisplay` maps the
// sequence's parent into them): `box` holds the posed frames' positions and
// the 10 % and 90 % quantiles (per axis) of the positions of the targets
// with flag 0x1 seen at least "MinFeaturesPerTarget" (10) times; `direction`
// is the mean viewing axis and `up` the mean image up (the frames' -y), both
// of unit length ((1, 0, 0) for a mean without length). False, outputs
// untouched, without a frames folder or targets container.
bool computeSequenceView(const Tam::Sequence& sequence, const Vek_1_1::Mat4d<double>& toDisplay, Tam::Box& box,
                         Vek_1_1::Vec3d<double>& direction, Vek_1_1::Vec3d<double>& up);

// Shows only the layers of object-name keys 0 and 20 in `view`, without
// shader effects, points as 3-pixel splats. 1, or 0 when the view, its
// viewer, its visibility or the layer manager is missing.
int prepareScreenshotView(Tam::CanvasViewer* view, const Tam::LayerManager* layers);

// `image` scaled (bilinear, aspect kept) to fit `size` and centred on a
// `background` of that size. Integer halves place it.
cv::Mat fitImage(const cv::Mat& image, cv::Size size, const cv::Scalar& background);

// The crop of an RGBA buffer (`width` x `height`, bottom row first) to its
// pixels with non-zero alpha, as BGR on white, top row first; empty when no
// pixel was drawn.
cv::Mat cropDrawn(const std::uint8_t* rgba, int width, int height);

} // namespace RenderTools
