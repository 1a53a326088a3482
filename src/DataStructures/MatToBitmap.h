// Conversion of camera images into the host's display bitmaps.
#pragma once

#include "TamLib/BitmapPS.h"

#include <opencv2/core.hpp>

// A new bitmap of the image's size, or null for an unsupported type:
//   no data / no elements  320x240, every pixel 0x888888
//   8-bit grey             colour 0xgggggg (all three colour bytes g)
//   8-bit three-channel    each row copied byte for byte (24-bit bitmap)
//   32-bit float 3-channel the raw 32-bit pattern of the third channel
// The image is only read; no lock is taken.
Vek_1_1::SmartPtr<Tamv6m2p4i30t0::BitmapPS> matToBitmap(const cv::Mat& image);
