// Shared set-up of the scan-creator tests: a running plug-in (options and
// worker threads) whose settings live in the test's own folder, a sequence
// in a scratch folder of the model, and frames with poses and images.
#pragma once

#include "tests/support/HangBound.h"
#include "src/Base/AttrAccess.h"
#include "src/Plugin/KyrLibrary.h"
#include "src/Plugin/KyrPlugin.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/Base/Options.h"
#include "src/DataStructures/Sequence.h"

#include "TamLib/AppInterface.h"
#include "TamLib/Models.h"
#include "TamLib/PluginEntry.h"
#include "VekCamCal/CameraSensor.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <opencv2/core.hpp>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace creator_test {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

// World to frame: X_frame = R * X_world + t.
struct Pose {
    cv::Matx33d R = cv::Matx33d::eye();
    cv::Vec3d t{0, 0, 0};
    cv::Vec3d apply(const cv::Vec3d& x) const { return R * x + t; }
    Pose inverse() const { return {R.t(), -(R.t() * t)}; }
};

// A frame looking along +z from `centre`, turned by `yaw` about the y axis.
inline Pose lookingFrom(const cv::Vec3d& centre, double yaw = 0.0)
{
    cv::Matx33d Rt(std::cos(yaw), 0, std::sin(yaw), 0, 1, 0, -std::sin(yaw), 0, std::cos(yaw)); // frame to world
    return {Rt.t(), -(Rt.t() * centre)};
}

class CreatorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_scratch.emplace("kyr-creators");
        m_app = SmartPtr<Tam::AppInterface>(new Tam::AppInterface());
        m_app->init();
        Tam::Models::instance().setAppInterface(m_app);
        static int instance = 0;
        ASSERT_EQ(KyrLibrary::attach(&instance), 1);
        m_record = SmartPtr<Tam::PluginInitRecord>(new Tam::PluginInitRecord());
        wchar_t program[] = L"prog";
        wchar_t* argv[] = {program, nullptr};
        ASSERT_EQ(KyrLibrary::tamInit(m_record.get(), 1, argv), 1);
        // Each worker first configures itself; the tests start from an idle worker 0.
        ASSERT_TRUE(worker().waitUntilIdle(KyrTest::kHangBound));
        Tam::Models::clearLog();
        // Plenty of memory unless a test says otherwise.
        m_app->simulateMemory(64ull << 30, 128ull << 30);

        folder = SmartPtr<Tam::Object>(new Tam::Container());
        folder->init();
        folder->setName(String(L"CreatorScratch"));
        Tam::Models::instance().theRoot()->addChild(folder, Tam::ChildFlag::Quiet);
        sequence = newSequence(L"Scan-01");
    }

    void TearDown() override
    {
        if (const auto worker = KyrPlugin::plugin(nullptr)->functorThread(0))
            worker->waitUntilIdle(KyrTest::kHangBound);
        sequence.reset();
        Tam::Models::instance().theRoot()->rmChild(folder.get(), Tam::ChildFlag::Quiet);
        folder.reset();
        m_record.reset();
        KyrLibrary::detach();
        Tam::Models::instance().setAppInterface(nullptr);
        m_scratch.reset();
    }

    SmartPtr<Tam::Sequence> newSequence(const wchar_t* name)
    {
        SmartPtr<Tam::Sequence> s(new Tam::Sequence());
        s->init();
        s->setName(Tam::Sequence::decorateName(String(name)));
        folder->addChild(s, Tam::ChildFlag::Quiet);
        return s;
    }

    // The sequence's camera model: a pinhole of `focal` pixels centred in the image.
    void setCamera(int width, int height, double focal, const std::vector<double>& distortion = {0, 0, 0, 0, 0})
    {
        Vek_1_1::Mat4d<double> K = Vek_1_1::Mat4d<double>::identity();
        K(0, 0) = K(1, 1) = focal;
        K(0, 2) = width / 2.0;
        K(1, 2) = height / 2.0;
        sequence->camera()->intrinsic(K);
        sequence->camera()->width(static_cast<std::uint32_t>(width));
        sequence->camera()->height(static_cast<std::uint32_t>(height));
        sequence->camera()->distortion(distortion);
    }
    void setSensor(std::shared_ptr<const Tam::CameraSensor> sensor)
    {
        sequence->cameraSensor(Tam::Sequence::SensorPtr(new Tam::SequenceCameraSensor(std::move(sensor))));
    }

    // A frame with the pose and flags, added to `s` (the fixture's sequence by default).
    SmartPtr<Tam::Frame> addFrame(const Pose& pose, std::uint32_t flags, std::uint32_t index,
                                  SmartPtr<Tam::Sequence> s = {})
    {
        if (!s) s = sequence;
        SmartPtr<Tam::Frame> f(new Tam::Frame());
        f->init();
        f->index(index);
        Vek_1_1::Mat4d<double> m = Vek_1_1::Mat4d<double>::identity();
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m(r, c) = pose.R(r, c);
            m(r, 3) = pose.t[r];
        }
        f->setTrafoOut(m.affineInverse()); // the camera into the sequence
        f->flags(flags);
        EXPECT_TRUE(s->add(f));
        return f;
    }

    static Pose poseOf(const Tam::Frame& f)
    {
        const Vek_1_1::Mat4d<double> m = f.getTrafoOut();
        Pose p;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) p.R(r, c) = m(r, c);
            p.t[r] = m(r, 3);
        }
        return p;
    }

    template <class T>
    static void setOption(const wchar_t* key, const T& value)
    {
        setOptionByName<T>(*KyrPlugin::opts(), String(key), value);
    }

    static Tam::FunctorThread& worker() { return *KyrPlugin::plugin(nullptr)->functorThread(0); }
    Tam::AppInterface& app() { return *m_app; }

    // Host log lines containing `text`.
    static int logged(const std::wstring& text)
    {
        int n = 0;
        for (const auto& line : Tam::Models::logLines()) n += line.text.view().find(text) != std::wstring::npos;
        return n;
    }

    SmartPtr<Tam::Object> folder;
    SmartPtr<Tam::Sequence> sequence;

    // This test's folder (HOME and the XDG folders point into it).
    const std::filesystem::path& scratchPath() const { return m_scratch->path(); }

private:
    std::optional<scratch_test::ScratchFolder> m_scratch;
    SmartPtr<Tam::AppInterface> m_app;
    SmartPtr<Tam::PluginInitRecord> m_record;
};

// The records of a scan, row by row.
inline std::vector<Tam::ScanPoint> scanRecords(const Tam::Frame& frame)
{
    std::vector<Tam::ScanPoint> out;
    const SmartPtr<Tam::ScanDataInterf> data = frame.getScanDataInterf();
    if (!data) return out;
    for (int r = 0; r < data->rows(); ++r)
        for (int c = 0; c < data->cols(); ++c) {
            Tam::ScanPoint p;
            data->readPoint(c, r, p);
            out.push_back(p);
        }
    return out;
}

inline bool isFiller(const Tam::ScanPoint& p)
{
    return p.x == 0 && p.y == 0 && p.z == 0 && p.normal == 0 && p.r == 0 && p.g == 0 && p.b == 255 && p.flags == 1;
}

} // namespace creator_test
