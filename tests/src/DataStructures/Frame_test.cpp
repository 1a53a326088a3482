#include "src/DataStructures/Frame.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::Vec3d;

namespace {

SmartPtr<Frame> newFrame()
{
    SmartPtr<Frame> f(new Frame());
    f->init();
    return f;
}

} // namespace

TEST(Frame, NewFrameDefaults)
{
    const auto f = newFrame();
    EXPECT_EQ(f->index(), 0u);
    EXPECT_EQ(f->accuracy(), 0.0);
    EXPECT_EQ(f->flags(), 0u);
    EXPECT_EQ(f->scanColor(), 1040);
    EXPECT_FALSE(f->id().empty());
    EXPECT_GT(f->timestamp(), 0u);
    EXPECT_EQ(f->AttrContainer::getName(), Vek_1_1::String(L"Frame"));
    EXPECT_EQ(f->getName(), Vek_1_1::String(L"Frame_000000"));
    f->index(42);
    EXPECT_EQ(f->getName(), Vek_1_1::String(L"Frame_000042"));
}

TEST(Frame, PoseTable)
{
    const auto f = newFrame();
    f->position(1, 2, 3, 0, 0, 0);
    const auto m = f->getTrafoOut();
    EXPECT_EQ(m.data()[12], -1.0);
    EXPECT_EQ(m.data()[13], -2.0);
    EXPECT_EQ(m.data()[14], -3.0);
    EXPECT_EQ(f->to({0, 0, 0}), (Vec3d<double>(1, 2, 3)));
    EXPECT_EQ(f->from({1, 2, 3}), (Vec3d<double>(0, 0, 0)));
    EXPECT_EQ(f->quaternion(), (Vek_1_1::Vec4d<double>(1, 0, 0, 0)));

    f->position(4, 5, 6, 0.1, 0.2, 0.3);
    const auto a = f->angles();
    EXPECT_NEAR(a.x, 0.1, 1e-12);
    EXPECT_NEAR(a.y, 0.2, 1e-12);
    EXPECT_NEAR(a.z, 0.3, 1e-12);
    EXPECT_NEAR(f->position().y, 5.0, 1e-12);

    const auto g = newFrame();
    const auto q = f->quaternion();
    ASSERT_TRUE(g->quaternion({-q.x, -q.y, -q.z, -q.w}));
    EXPECT_EQ(f->angle(g.get()), 0.0);
    EXPECT_FALSE(g->quaternion({0, 0, 0, 0}));
    EXPECT_TRUE(f->equal(f.get(), 0.0));
    EXPECT_FALSE(f->equal(nullptr, 1.0));
}

TEST(Frame, RotationKeepsTheCentreUnderConcurrentWrites)
{
    const auto f = newFrame();
    f->position(1, 2, 3, 0, 0, 0);
    std::thread rot([&] {
        for (int i = 0; i < 2000; ++i) {
            f->rotation(f->rotation());
        }
    });
    for (int i = 0; i < 2000; ++i) {
        f->position(Vec3d<double>(7, 8, 9));
    }
    rot.join();
    const auto c = f->position();
    EXPECT_NEAR(c.x, 7.0, 1e-12);
    EXPECT_NEAR(c.z, 9.0, 1e-12);
}
