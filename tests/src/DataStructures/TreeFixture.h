// A fresh corner of the host tree per test: a scratch folder under the model
// root, a scan repository in a temporary directory, an empty viewer list (3-D
// views are the host's 3-D viewers) and user-interface queue, and an empty
// host log.
#pragma once

#include "Tam3d/Base3dViewer.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/DlgBase.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"
#include "TamLib/ViewHost.h"
#include "VekBase/TamClass.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace kyrtest {

namespace Tam = Tamv6m2p4i30t0;

// Stands in for the sequence model until it is loaded: a transform with the
// "flags" attribute (token 8) that holds the processing state.
class TestSequence : public Tam::Transform {
public:
    static Vek_1_1::TamClass* Class()
    {
        static Vek_1_1::ClassCreator<TestSequence> record(Vek_1_1::String(L"Sequence"), Tam::Transform::Class());
        return &record;
    }
    const Vek_1_1::TamClass* getClassType() const override { return Class(); }
    void init(int createType = Tam::CreateType::Default, const Tam::AttrContainer* source = nullptr) override
    {
        Tam::Transform::init(createType, source);
        static const Tam::AttrTable table({{8, Vek_1_1::String(L"flags"), Tam::AttrType::UInt32, 16},
                                           {9, Vek_1_1::String(), Tam::AttrType::RunTime, 1}});
        createAttributes(table, createType, source);
    }
    std::uint32_t getLastAttrToken() const override { return 8; }
};

// A new sequence object (of the sequence model when it is registered) named `name`.
inline Vek_1_1::SmartPtr<Tam::Object> makeSequence(const wchar_t* name, std::uint32_t flags = 0)
{
    const Vek_1_1::TamClass* cls = Vek_1_1::TamClass::find(Vek_1_1::String(L"Sequence"));
    if (!cls) cls = TestSequence::Class();
    Vek_1_1::SmartPtr<Tam::Object> sequence = cls->create().cast<Tam::Object>();
    sequence->init();
    sequence->setName(Vek_1_1::String(name));
    if (auto* a = dynamic_cast<Tam::Attr<std::uint32_t>*>(sequence->getAttribute(8))) a->assign(flags);
    return sequence;
}

class TreeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::atomic<int> counter{0};
        m_dir = std::filesystem::temp_directory_path() /
                ("kyr_tree_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(m_dir);
        context()->setScanRepository(std::make_unique<Tam::ScanDataRepository>(m_dir / "repo"));
        Tam::ViewHost::instance().reset();
        Tam::Base3dViewer::installHostViews();
        Tam::DelayedAppInterfaceOperations::instance().processPending();
        Tam::DlgBase::clearShownDialogs();
        Tam::Models::clearLog();
        folder = Vek_1_1::SmartPtr<Tam::Object>(new Tam::Container);
        folder->init();
        folder->setName(Vek_1_1::String(L"Scratch"));
        context()->theRoot()->addChild(folder, Tam::ChildFlag::Quiet);
    }

    void TearDown() override
    {
        pumpUi();
        Tam::ViewHost::instance().reset();
        context()->theRoot()->rmChild(folder.get(), Tam::ChildFlag::Quiet);
        context()->setScanRepository(nullptr);
        std::filesystem::remove_all(m_dir);
    }

    static Tam::ModelContext* context() { return Tam::Models::instance().context(-1); }
    static std::size_t pumpUi() { return Tam::DelayedAppInterfaceOperations::instance().processPending(); }
    static std::size_t pendingUi() { return Tam::DelayedAppInterfaceOperations::instance().pending(); }

    // Host log lines whose text starts with `prefix`.
    static std::vector<Tam::LogLine> logLinesStartingWith(const wchar_t* prefix)
    {
        std::vector<Tam::LogLine> found;
        for (const auto& line : Tam::Models::logLines())
            if (line.text.startsWith(Vek_1_1::String(prefix))) found.push_back(line);
        return found;
    }

    std::filesystem::path repositoryDir() const { return m_dir / "repo"; }
    std::filesystem::path scratchDir() const { return m_dir; }

    Vek_1_1::SmartPtr<Tam::Object> folder;

private:
    std::filesystem::path m_dir;
};

} // namespace kyrtest
