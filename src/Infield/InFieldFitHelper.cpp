/*
 * Converts board poses between OpenCV matrices and 4x4 transforms by copying the rotation block
 * and the translation column.
 */
#include "src/Infield/InFieldFitHelper.h"

#include <opencv2/calib3d.hpp>

InFieldFitHelper::Mat4 InFieldFitHelper::cvTrafoToQuarnTrafo(const cv::Mat& rotation, const cv::Mat& translation)
{
    cv::Mat R;
    // The column count alone selects the form: one column is a rotation vector, anything else is
    // read as a 3x3 matrix.
    if (rotation.cols == 1) cv::Rodrigues(rotation, R);
    else rotation.convertTo(R, CV_64F);
    Mat4 m = Mat4::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = R.at<double>(r, c);
    // Unlike the rotation matrix, the translation is not converted, so it must already hold
    // doubles.
    for (int r = 0; r < 3; ++r) m(r, 3) = translation.at<double>(r, 0);
    return m;
}

void InFieldFitHelper::quarnTrafoTocvTrafo(const Mat4& transform, cv::Mat& rotation, cv::Mat& translation)
{
    rotation = cv::Mat::zeros(3, 3, CV_64F);
    translation = cv::Mat::zeros(3, 1, CV_64F);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) rotation.at<double>(r, c) = transform(r, c);
        translation.at<double>(r, 0) = transform(r, 3);
    }
}
