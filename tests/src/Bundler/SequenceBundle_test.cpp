// The bundler on a recorded sequence of the project: it works on the
// sequence's own containers, so the refined poses and targets are the
// sequence's.
#include "src/Bundler/Bundler.h"
#include "src/Bundler/SequenceData.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Sequence.h"
#include "tests/src/Bundler/SyntheticSequence.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tamv6m2p4i30t0;
using kyrtest::SequenceOptions;
using kyrtest::SyntheticSequence;
using Vek_1_1::SmartPtr;

TEST(SequenceBundle, BundlerRefinesTheFramesAndTargetsOfASequence)
{
    SmartPtr<Sequence> sequence(new Sequence());
    sequence->init();
    sequence->setName(Vek_1_1::String(L"Scan"));

    SequenceOptions o;
    o.frames = 8;
    o.targets = 120;
    o.noise = 0.3 / 500.0;
    o.fraction3d = 0.3;
    o.depthNoise = 0.001;
    o.seed = 3;
    SyntheticSequence s(o, sequenceData(*sequence));
    ASSERT_EQ(sequence->frames()->size(), 8u);
    ASSERT_EQ(sequence->targets()->size(), 120u);
    EXPECT_EQ(sequence->features()->size(), s.seq.features().size());

    // Measured at the true poses before anything is moved, this is the error due to noise alone.
    // The adjustment has to come back to within 1 percent of it.
    const double truth = s.reprojectionRms();
    s.perturbAll(1, 0.01, 0.05, 0.05, 4);
    // Position and target errors are compared with true coordinates, so one frame has to hold the
    // coordinate system in place.
    s.frames[0]->flags(PoseValid | BundleAnchor);
    // Makes sure the disturbance is large enough for the later check to mean something.
    ASSERT_GT(s.reprojectionRms(), 10.0 * truth);

    Bundler b;
    ASSERT_EQ(resultNumber(b.adjust(&s.seq)), 0);
    EXPECT_LT(s.reprojectionRms(), 1.01 * truth);
    for (unsigned i = 0; i < 8; ++i) {
        // The same frame objects must still be in the sequence, so refinement happens in place.
        ASSERT_EQ(sequence->frames()->get(i), s.frames[i].get()) << i;
        EXPECT_LT(s.positionError(static_cast<int>(i)), 0.02) << i;
    }
    // Steps of 17 sample eight targets, from 0 to the last one, 119.
    for (unsigned j = 0; j < 120; j += 17) EXPECT_LT(s.targetError(static_cast<int>(j)), 0.05) << j;
}
