// Ellipse centre correction by common tangents. The centre of the image
// ellipse of a circle is not the image of the circle's centre (perspective
// shifts it towards the vanishing line); tangency is projective, though:
// for two equal circles in one plane, the chord through the points where
// their two outer common tangents touch a circle is a diameter, and its
// image passes through the image of the centre. So each ellipse is paired
// with its nearest neighbours, the two outer common tangents of each pair
// are found (Levenberg-Marquardt on the dual conics, then Newton steps on
// the two tangency equations to the exact root), the chords of contact
// of different partners are intersected, and the intersections, weighted
// by the angle between the chords, average to the corrected centre.
//
// Points and lines are homogeneous 3-vectors in pixels, normalised to a
// third component of 1 (a line (a, b, 1): a x + b y + 1 = 0). A line
// through the image origin has no such form: its normalisation gives
// non-finite values, which are never accepted or averaged.
//
// Ownership: correctEllipseCenters owns its FittedEllipse objects for the
// call; a TangentPair refers to its two ellipses without owning them (no
// reference cycles), so everything is released when the call returns.
// Threads: one call at a time per object (the debug image is its state).
#pragma once

#include "src/Base/PluginClass.h"

#include "TamLib/StatisticVal.h"
#include "VekBase/BaseNode.h"
#include "VekBase/SmartPtr.h"

#include <array>
#include <cstddef>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core.hpp>

// Conic matrix (symmetric 3 x 3) of the ellipse with centre `centre`,
// semi-axes a (along the angle) and b, angle theta in radians.
Eigen::Matrix3d ellipseToConic(const cv::Point2d& centre, double a, double b, double theta);

struct ConicEllipse {
    cv::Point2d centre;
    double semiAxis1 = 0.0, semiAxis2 = 0.0; // semiAxis1 along `angle`
    double angle = 0.0;                      // degrees
};
ConicEllipse conicToEllipse(const Eigen::Matrix3d& conic);

// The two common tangents T1, T2 of two conics (third components 1), from
// the start line (normalised in place; the line through both centres when
// it is zero). A tangent whose minimisation failed is a line of NaN, which
// no pair accepts.
std::array<Eigen::Vector3d, 2> computeCommonTangents(const Eigen::Matrix3d& first, const Eigen::Matrix3d& second, Eigen::Vector3d& start);

class FittedEllipse;

// One ordered pair (ellipse, partner).
struct TangentPair {
    FittedEllipse* first = nullptr;  // the ellipse that holds the record (not owned)
    FittedEllipse* second = nullptr; // the partner (not owned)
    std::array<Eigen::Vector3d, 2> tangents{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
    std::array<Eigen::Vector3d, 2> contactsFirst{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
    std::array<Eigen::Vector3d, 2> contactsSecond{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
    Eigen::Vector3d chordFirst = Eigen::Vector3d::Zero(), chordSecond = Eigen::Vector3d::Zero();
    std::vector<Eigen::Vector3d> intersections; // chord intersections of `first` this pair took part in
    Tamv6m2p4i30t0::StatisticValSet<double> distanceStats; // their distances from the corrected centre
    bool accepted = false; // both tangents are outer ones
};

class FittedEllipse : public Vek_1_1::BaseNode {
    KYR_DECLARE_PLUGIN_CLASS()

public:
    FittedEllipse();
    explicit FittedEllipse(const cv::RotatedRect& rect);

    // Weighted mean of chordIntersections; without positive total weight
    // the centre stays the rectangle's and hasCorrectedCenter is false.
    void computeCorrectedCenter();

    cv::RotatedRect rect;
    Eigen::Matrix3d conic = Eigen::Matrix3d::Identity();
    Eigen::Matrix3d dualConic = Eigen::Matrix3d::Identity();
    std::vector<TangentPair> pairs;
    std::vector<Eigen::Vector4d> chordIntersections; // x, y, w, weight
    Eigen::Vector3d correctedCenter = Eigen::Vector3d::Zero();
    // The mean distances of the pairs in which this ellipse is the partner.
    Tamv6m2p4i30t0::StatisticVal<double> partnerStats;
    bool hasCorrectedCenter = false;
};

// Fills every pair of the ellipse: tangents, contact points, acceptance
// (a second try from the other contact points when the first pair is not
// of outer tangents) and the chords of contact.
void optimizeTangentPairs(const Vek_1_1::SmartPtr<FittedEllipse>& ellipse);

class CommonTangentsOptimization : public Vek_1_1::BaseNode {
    KYR_DECLARE_PLUGIN_CLASS()

public:
    // One output per input, in input order: the corrected centre with the
    // input's size and angle, or, for an ellipse without two accepted
    // chords (a single ellipse, maxPartners 0), the input centre with size
    // (0, 0).
    std::vector<cv::RotatedRect> correctEllipseCenters(const std::vector<cv::RotatedRect>& ellipses);

    void drawTangentPair(const TangentPair& pair);
    void drawCenterOffset(const Vek_1_1::SmartPtr<FittedEllipse>& ellipse, double scale);

    // An ellipse is paired with up to maxPartners + 1 nearest ellipses.
    std::size_t maxPartners = 3;
    bool drawDebug = false;
    cv::Mat debugImage; // 8-bit BGR, debugRows x debugCols
    int debugRows = 1024, debugCols = 1280;
    double drawOffsetX = 0.0, drawOffsetY = 0.0; // added to every drawn point
};
