/*
 * Puts an OpenCV ORB object behind the descriptor interface and builds the contrast-enhanced
 * pyramid in which even entries hold images and odd entries stay empty.
 */
#include "src/Tracking/DescriptorExtractor.h"

#include "KyrCore/KyrCore.h"

#include <opencv2/imgproc.hpp>

namespace Tamv6m2p4i30t0 {

namespace {

class OrbExtractor : public DescriptorExtractor {
public:
    explicit OrbExtractor(cv::Ptr<cv::ORB> orb) : m_orb(std::move(orb)) {}
    int descriptorSize() const override { return m_orb ? m_orb->descriptorSize() : 0; }
    void compute(const cv::Mat& image, std::vector<cv::KeyPoint>& keyPoints, cv::Mat& descriptors) const override
    {
        // Refused input empties both outputs, so there is still one descriptor row per key point.
        if (!m_orb || image.empty() || image.depth() != CV_8U || keyPoints.empty()) {
            keyPoints.clear();
            descriptors.release();
            return;
        }
        m_orb->compute(image, keyPoints, descriptors);
    }

private:
    cv::Ptr<cv::ORB> m_orb;
};

} // namespace

std::unique_ptr<DescriptorExtractor> makeOrbExtractor(const cv::Ptr<cv::ORB>& orb)
{
    return std::make_unique<OrbExtractor>(orb);
}

std::vector<cv::Mat> descriptorPyramid(const cv::Mat& colour, int enhancement, int level)
{
    std::vector<cv::Mat> pyramid;
    cv::Mat current;
    KyrCore::enhance(colour, current, enhancement, 0);
    if (current.empty()) return pyramid;
    // Each round adds an image and an empty entry: level 4 runs for i = 0 and 2, filling entries 0
    // to 3, and entry 4 follows after the loop.
    for (int i = 0; i < level; i += 2) {
        pyramid.push_back(current);
        pyramid.emplace_back();
        cv::Mat reduced;
        cv::pyrDown(current, reduced);
        current = reduced;
    }
    pyramid.push_back(current);
    return pyramid;
}

} // namespace Tamv6m2p4i30t0
