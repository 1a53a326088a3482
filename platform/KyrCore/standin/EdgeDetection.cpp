#include "KyrCore/EdgeDetection.h"

#include <opencv2/imgproc.hpp>

namespace EdgeDetection {

void clahe(const cv::Mat& src, cv::Mat& dst)
{
    thread_local const cv::Ptr<cv::CLAHE> equaliser = cv::createCLAHE(2.0, cv::Size(8, 8));
    equaliser->apply(src, dst);
}

} // namespace EdgeDetection
