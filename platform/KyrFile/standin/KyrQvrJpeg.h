// JPEG storage of 8-bit recording images (the ".TJG" image format).
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace KyrQvrJpeg {

// Whether an image of this type can be stored as JPEG: 8-bit, one or three channels.
bool storable(int type);

// Encodes `image` at `quality` (1..100) as one JPEG stream, or, with `mosaic`,
// a single-channel raw Bayer image as four streams, one per colour plane of
// its 2x2 cells, so that the mosaic's pixel-to-pixel colour changes do not go
// through the lossy transform. Layout: u32 stream count, u32 size of each
// stream, the streams. False when the image cannot be encoded.
bool encode(const cv::Mat& image, bool mosaic, int quality, std::vector<std::uint8_t>& out);

// Decodes what encode wrote into `image`, allocated with the stored rows,
// columns and type; false when the streams are damaged or do not fit it.
// Runs the streams of a mosaic in parallel.
bool decode(const std::vector<std::uint8_t>& stored, bool mosaic, cv::Mat& image);

} // namespace KyrQvrJpeg
