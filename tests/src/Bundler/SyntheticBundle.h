// Synthetic bundle adjustment problems with known truth: cameras along a path
// looking at a field of targets, 2-D image observations (focal length 10
// units) and 3-D camera-frame observations, with noise, optional gross
// outliers and perturbed starting values.
#pragma once

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <Eigen/Geometry>

#include "src/Bundler/DenseEquations.h"
#include "src/Bundler/ProjectionModel.h"
#include "src/Bundler/SparseEquations.h"
#include "src/Bundler/Variables.h"

namespace kyrtest {

struct SyntheticOptions {
    int frames = 5;
    int fixedFrames = 1;
    int targets = 40;
    int fixedTargets = 0;
    double track = 1e9;         // approximate frames per target (large: every frame sees every target)
    int sharedTargets = 0;      // the last targets, seen by every frame (a marker in view all along a path)
    double fraction3d = 0.5;    // share of 2-D observations that also have a 3-D one
    double noise2d = 0.01;      // image noise (units of focal length 10)
    double noise3d = 0.01;      // relative depth noise
    double outliers = 0.0;      // share of 2-D observations moved far away
    double perturbRotation = 0.01;
    double perturbPosition = 0.05;
    unsigned seed = 7;
};

struct Observation {
    int frame;
    int target;
    bool is3d;
    double value[3];
    bool outlier;
};

struct SyntheticBundle {
    SyntheticOptions opt;
    std::vector<double> parameters;   // starting values
    std::vector<double> truth;        // true parameters (rotation increments 0)
    std::vector<double> quaternions;  // reference rotations
    std::vector<Observation> observations;
    int n2 = 0;
    int n3 = 0;

    explicit SyntheticBundle(const SyntheticOptions& o) : opt(o) { generate(); }

    Tamv6m2p4i30t0::Variables variables()
    {
        const double intr[5] = {10.0, 0.0, 0.0, 1.0, 0.0};
        return Tamv6m2p4i30t0::Variables(parameters.data(), quaternions.data(), intr);
    }

    // Both tables, equations numbered in observation order, all weights 1.
    template <typename Equations>
    std::pair<std::unique_ptr<Equations>, std::unique_ptr<Equations>> tables() const
    {
        auto eq2 = std::make_unique<Equations>(opt.frames, opt.fixedFrames, opt.targets, opt.fixedTargets, n2, 2);
        auto eq3 = std::make_unique<Equations>(opt.frames, opt.fixedFrames, opt.targets, opt.fixedTargets, n3, 3);
        int k2 = 0;
        int k3 = 0;
        for (const Observation& ob : observations) {
            Equations& eq = ob.is3d ? *eq3 : *eq2;
            int& k = ob.is3d ? k3 : k2;
            const int d = ob.is3d ? 3 : 2;
            eq.eqn(ob.frame, ob.target, k);
            eq.weights()[k] = 1.0;
            for (int i = 0; i < d; ++i) {
                eq.values()[d * k + i] = ob.value[i];
            }
            ++k;
        }
        eq2->valid();
        eq3->valid();
        return {std::move(eq2), std::move(eq3)};
    }

private:
    void generate()
    {
        std::mt19937 rng(opt.seed);
        std::uniform_real_distribution<double> uni(-1.0, 1.0);
        std::normal_distribution<double> gauss(0.0, 1.0);
        const int F = opt.frames;
        const int T = opt.targets;
        // Frames spaced so that a target is seen by about `track` frames.
        const double window = 4.5;
        const double spacing = opt.track >= 1e8 ? 0.05 : window / opt.track;
        const double length = spacing * (F - 1);
        truth.assign(6 * F + 3 * T, 0.0);
        quaternions.assign(4 * F, 0.0);
        std::vector<Eigen::Vector3d> centres(F);
        for (int i = 0; i < F; ++i) {
            const Eigen::Quaterniond q = Eigen::AngleAxisd(0.05 * uni(rng), Eigen::Vector3d::UnitX()) *
                                         Eigen::AngleAxisd(0.05 * uni(rng), Eigen::Vector3d::UnitY()) *
                                         Eigen::AngleAxisd(0.2 * uni(rng), Eigen::Vector3d::UnitZ());
            centres[i] = Eigen::Vector3d(spacing * i, 0.1 * uni(rng), 0.1 * uni(rng));
            const Eigen::Vector3d t = -(q.toRotationMatrix() * centres[i]);
            const double qv[4] = {q.w(), q.x(), q.y(), q.z()};
            const double sign = qv[0] < 0 ? -1.0 : 1.0;
            for (int c = 0; c < 4; ++c) {
                quaternions[4 * i + c] = sign * qv[c];
            }
            for (int c = 0; c < 3; ++c) {
                truth[6 * i + 3 + c] = t[c];
            }
        }
        for (int j = 0; j < T; ++j) {
            double* X = &truth[6 * F + 3 * j];
            X[0] = length * (0.5 + 0.5 * uni(rng)) + 1.5 * uni(rng);
            X[1] = 1.5 * uni(rng);
            X[2] = 4.5 + 1.5 * uni(rng);
            if (j >= T - opt.sharedTargets) {
                // Far ahead of the path's middle, in front of every frame.
                X[0] = 0.5 * length + 0.5 * (j - T);
                X[2] = 4.5 + 0.5 * length;
            }
        }
        const double intr[5] = {10.0, 0.0, 0.0, 1.0, 0.0};
        for (int i = 0; i < F; ++i) {
            for (int j = 0; j < T; ++j) {
                const double* X = &truth[6 * F + 3 * j];
                const double* t = &truth[6 * i + 3];
                // Composed exactly as the solver does, so noise-free data fit exactly.
                double q[4];
                Tamv6m2p4i30t0::ProjectionModel::composeRotation(&quaternions[4 * i], &truth[6 * i], q);
                Tamv6m2p4i30t0::ProjectionModel::Vec3 C;
                Tamv6m2p4i30t0::ProjectionModel::calcImgProj(intr, q, t, X, C);
                const bool shared = j >= T - opt.sharedTargets;
                if (C[2] < 1.0 ||
                    (!shared && (std::fabs(C[0] / C[2]) > 0.5 * window / 4.5 || std::fabs(C[1] / C[2]) > 0.6))) {
                    continue;
                }
                Observation ob{i, j, false, {}, false};
                Tamv6m2p4i30t0::ProjectionModel::Vec2 uv;
                Tamv6m2p4i30t0::ProjectionModel::calcImgProj(intr, q, t, X, uv);
                ob.value[0] = uv[0] + opt.noise2d * gauss(rng);
                ob.value[1] = uv[1] + opt.noise2d * gauss(rng);
                if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) < opt.outliers) {
                    ob.value[0] += (uni(rng) > 0 ? 1.0 : -1.0) * (0.3 + 0.3 * std::fabs(uni(rng)));
                    ob.value[1] += (uni(rng) > 0 ? 1.0 : -1.0) * (0.3 + 0.3 * std::fabs(uni(rng)));
                    ob.outlier = true;
                }
                observations.push_back(ob);
                ++n2;
                if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) < opt.fraction3d) {
                    Observation o3{i, j, true, {}, false};
                    for (int c = 0; c < 3; ++c) {
                        o3.value[c] = C[c] * (1.0 + opt.noise3d * gauss(rng));
                    }
                    observations.push_back(o3);
                    ++n3;
                }
            }
        }
        parameters = truth;
        // Perturb the rotation and the camera centre, so that a camera far from
        // the origin moves no more than one near it.
        const bool perturb = opt.perturbRotation != 0.0 || opt.perturbPosition != 0.0;
        for (int i = opt.fixedFrames; perturb && i < F; ++i) {
            double* pose = &parameters[6 * i];
            for (int c = 0; c < 3; ++c) {
                pose[c] += opt.perturbRotation * uni(rng);
            }
            double q[4];
            Tamv6m2p4i30t0::ProjectionModel::composeRotation(&quaternions[4 * i], pose, q);
            const Eigen::Vector3d centre =
                centres[i] + opt.perturbPosition * Eigen::Vector3d(uni(rng), uni(rng), uni(rng));
            const Eigen::Vector3d t = -(Tamv6m2p4i30t0::ProjectionModel::rotationMatrix(q) * centre);
            for (int c = 0; c < 3; ++c) {
                pose[3 + c] = t[c];
            }
        }
        for (int j = opt.fixedTargets; j < T; ++j) {
            for (int c = 0; c < 3; ++c) {
                parameters[6 * F + 3 * j + c] += opt.perturbPosition * uni(rng);
            }
        }
    }
};

} // namespace kyrtest
