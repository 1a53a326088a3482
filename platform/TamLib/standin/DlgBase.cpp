#include "TamLib/DlgBase.h"

#include <atomic>
#include <mutex>

namespace Tamv6m2p4i30t0 {

namespace {
struct ShownList {
    std::mutex mutex;
    std::vector<DlgBase::Shown> dialogs;
};
ShownList& shownList()
{
    static ShownList list;
    return list;
}
} // namespace

DlgBase::DlgBase(Vek_1_1::SmartPtr<Object> object, ViewWindow* parent, Vek_1_1::String className,
                 const Vek_1_1::Module* module)
    : m_object(std::move(object)), m_parent(parent), m_className(std::move(className)), m_module(module)
{
}

Vek_1_1::String DlgBase::className() const
{
    return m_className.isEmpty() ? getClassType()->name() : m_className;
}

namespace {
std::atomic<int> g_dialogBlocks{0};
}

DlgBaseBlock::DlgBaseBlock(bool block) : m_block(block)
{
    if (m_block) ++g_dialogBlocks;
}

DlgBaseBlock::~DlgBaseBlock()
{
    if (m_block) --g_dialogBlocks;
}

bool DlgBaseBlock::isBlocked() { return g_dialogBlocks.load() > 0; }

bool DlgBase::showWindow(int command)
{
    if (DlgBaseBlock::isBlocked()) return false;
    const Vek_1_1::String name = className();
    ShownList& list = shownList();
    std::lock_guard lock(list.mutex);
    list.dialogs.push_back({name, m_object, command, m_parent != nullptr});
    return true;
}

std::vector<DlgBase::Shown> DlgBase::shownDialogs()
{
    ShownList& list = shownList();
    std::lock_guard lock(list.mutex);
    return list.dialogs;
}

void DlgBase::clearShownDialogs()
{
    ShownList& list = shownList();
    std::lock_guard lock(list.mutex);
    list.dialogs.clear();
}

} // namespace Tamv6m2p4i30t0
