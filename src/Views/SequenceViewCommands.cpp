/*
 * Opens the sequence editor or the splitter in a pane under a 3-D view. In both commands execute
 * passes open to CommandHandOff; open drops the last result and resolves the selection under the
 * model lock, then opens the view, docks the dialog and starts loading frames without that lock.
 * m_mutex guards m_result alone, so result() can be called while a run is going on. The splitter
 * command is a toggle steered by DlgSequenceSplitter's pending flag: a run while it is set closes
 * instead of opening.
 */
#include "src/Views/SequenceViewCommands.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/PluginServices.h"
#include "src/Commands/CommandFunctor.h"
#include "src/DataStructures/Frame.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Views/DlgSequenceEditor.h"
#include "src/Views/DlgSequenceSplitter.h"
#include "src/Views/ViewResources.h"

#include "Tam3d/Base3dViewer.h"
#include "TamLib/ImmutableObjectList.h"
#include "TamLib/PointSet.h"
#include "TamLib/TreeObjects.h"
#include "TamLib/ViewHost.h"

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// The first selected object: a selection of several comes as a list.
Tam::Object* firstSelectionObject(const Tam::StateContext& context)
{
    // An empty list counts as no selection, and a null target is returned as null by the last
    // line. The pointer carries no ownership; the open methods get it wrapped in a SmartPtr while
    // they hold the model lock.
    if (auto* list = dynamic_cast<Tam::ImmutableObjectList*>(context.target))
        return list->objects().empty() ? nullptr : list->objects().front().get();
    return context.target;
}

// The frames below `object` without valid points start loading in the background.
void loadFramesInBackground(Tam::Object& object)
{
    // Frames are collected under the model lock and kept in this vector, so that loading can start
    // after the lock is released.
    std::vector<SmartPtr<Tam::PtSetObject>> toLoad;
    {
        const Tam::AllocMain lock(KyrAttr::currentContext());
        object.classTypeVisitor(
            [&](Tam::Object& o) {
                auto* frame = dynamic_cast<Tam::Frame*>(&o);
                if (frame && !frame->hasValidData()) toLoad.emplace_back(frame);
                return true;
            },
            Tam::Frame::Class());
    }
    if (!toLoad.empty()) Tam::PtSetObject::loadDataBackground(toLoad, 25, Tam::PointSet::getDefaultNumLoadPoints());
}

// A view without double-clicks, drops and the shader effects 0 and 2, drawn anew.
void prepareView(Tam::Base3dViewer& view)
{
    view.setDblClickSupported(false);
    if (const SmartPtr<Tam::OglViewer> viewer = view.getOglViewer()) {
        viewer->setEnableEffect(0, false);
        viewer->setEnableEffect(2, false);
    }
    view.updateView();
}

} // namespace

Commands::OpenSequenceEditor::OpenSequenceEditor() : Command(String(L"Sequence:OpenEditor"), &PluginServices::resourceModule())
{
}

// Takes a Sequence only; a sequence scan is refused here although the splitter command accepts
// one.
bool Commands::OpenSequenceEditor::evaluate(Tam::StateContext& context)
{
    return dynamic_cast<Tam::Sequence*>(firstSelectionObject(context)) != nullptr;
}

SmartPtr<Tam::Object> Commands::OpenSequenceEditor::result() const
{
    std::lock_guard lock(m_mutex);
    return m_result;
}

int Commands::OpenSequenceEditor::execute(Tam::StateContext& context)
{
    return CommandHandOff::run(*this, context, [this](Tam::StateContext& c) { return open(c); });
}

int Commands::OpenSequenceEditor::open(Tam::StateContext& context)
{
    SmartPtr<Tam::Sequence> sequence;
    {
        const Tam::AllocMain lock(KyrAttr::currentContext());
        sequence = SmartPtr<Tam::Sequence>(dynamic_cast<Tam::Sequence*>(firstSelectionObject(context)));
    }
    {
        std::lock_guard lock(m_mutex);
        // Cleared before the target check, so that a run ending in NoTarget does not leave the
        // sequence of an earlier run in result().
        m_result.reset();
    }
    if (!sequence) return Tam::CommandResult::NoTarget;
    auto* view = dynamic_cast<Tam::Base3dViewer*>(Tam::ViewHost::instance().openViewFor(sequence));
    if (view) {
        if (Tam::SplitViewFrame* frame = view->getViewFrame())
            if (Tam::ViewPane* pane = frame->splitPaneBelow(DlgSequenceEditor::paneHeight())) {
                const SmartPtr<DlgSequenceEditor> editor(dynamic_cast<DlgSequenceEditor*>(DlgSequenceEditor::Class()->create().get()));
                if (editor) {
                    // The editor gets its sequence and viewer before the pane takes it over, so it
                    // has both from the start.
                    editor->setSequence(sequence);
                    editor->attachViewer(view);
                    pane->setView(editor);
                }
            }
        prepareView(*view);
        loadFramesInBackground(*sequence);
    }
    std::lock_guard lock(m_mutex);
    m_result = sequence;
    return Tam::CommandResult::Done;
}

OpenSequenceSplitterCommand::OpenSequenceSplitterCommand()
    : Command(String(L"Sequence:OpenSplitter"), &PluginServices::resourceModule())
{
}

// Returns the selected object as it is: a scan comes back as a scan, and callers tell the two
// apart by a cast to Sequence.
SmartPtr<Tam::Object> OpenSequenceSplitterCommand::selectedSequence(const Tam::StateContext& context)
{
    Tam::Object* o = firstSelectionObject(context);
    if (dynamic_cast<Tam::Sequence*>(o) || dynamic_cast<Tam::SequenceScan*>(o)) return SmartPtr<Tam::Object>(o);
    return {};
}

Tam::CommandStatus OpenSequenceSplitterCommand::evaluateStatus(Tam::StateContext& context)
{
    // Accessibility 3 is what evaluate() takes as enabled; 2 is not enabled. While a splitter is
    // open the selection is not consulted, so outside call context 3 the command stays usable to
    // close it.
    Tam::CommandStatus status{3, 0};
    const bool open = DlgSequenceSplitter::splitPending();
    if (!open) {
        // The processing state is read under the model lock.
        const Tam::AllocMain lock(KyrAttr::currentContext());
        const SmartPtr<Tam::Object> selected = selectedSequence(context);
        if (!selected)
            status.accessibility = 2;
        else if (auto* sequence = dynamic_cast<Tam::Sequence*>(selected.get()))
            status.accessibility = (sequence->processState() & 0x20000) ? 3 : 2;
    }
    if (context.callContext == 3) {
        if (open) status.accessibility = 2;
    } else {
        status.switchability = open ? 1 : 2;
    }
    return status;
}

SmartPtr<Tam::Object> OpenSequenceSplitterCommand::result() const
{
    std::lock_guard lock(m_mutex);
    return m_result;
}

int OpenSequenceSplitterCommand::execute(Tam::StateContext& context)
{
    return CommandHandOff::run(*this, context, [this](Tam::StateContext& c) { return open(c); });
}

int OpenSequenceSplitterCommand::open(Tam::StateContext& context)
{
    {
        std::lock_guard lock(m_mutex);
        m_result.reset();
    }
    if (DlgSequenceSplitter::splitPending()) {
        // Returns right after closing the first splitter found, so the loop does not go on over a
        // viewer list that may have changed.
        for (int i = 0; i < Tam::BaseViewer::getNumViewers(); ++i)
            if (auto* splitter = dynamic_cast<DlgSequenceSplitter*>(Tam::BaseViewer::getViewer(i))) {
                splitter->destroyWindowFrame();
                return Tam::CommandResult::Done;
            }
        // The flag is set but no viewer is a splitter. Without clearing it, later runs would keep
        // ending in this branch and could not open a splitter.
        DlgSequenceSplitter::setSplitPending(false);
        return Tam::CommandResult::Done;
    }
    Tam::AllocMain lock(KyrAttr::currentContext());
    const SmartPtr<Tam::Object> selected = selectedSequence(context);
    if (!selected) return Tam::CommandResult::NoTarget;
    bool reprocess = false;
    SmartPtr<Tam::Sequence> sequence(dynamic_cast<Tam::Sequence*>(selected.get()));
    if (!sequence) {
        reprocess = true;
        // The conversion runs without the model lock, so the lock is given up until the end of
        // this block.
        const Tam::ReleaseAllocMain released(KyrAttr::currentContext());
        sequence = KyrCmdTools::convertFrom(selected, true);
        if (!sequence) {
            VgLogging::reportException(0xFD, String(L""), String(L""));
            return Tam::CommandResult::NoTarget;
        }
    }
    lock.release();
    // The view shows what holds the sequence, so that split-off parts show beside it.
    Tam::Object* shown = sequence->treeParent() ? sequence->treeParent() : sequence.get();
    auto* view = dynamic_cast<Tam::Base3dViewer*>(Tam::ViewHost::instance().openViewFor(SmartPtr<Tam::Object>(shown)));
    if (view) {
        if (Tam::SplitViewFrame* frame = view->getViewFrame())
            if (Tam::ViewPane* pane = frame->splitPaneBelow(DlgSequenceSplitter::templateRect().height())) {
                const SmartPtr<DlgSequenceSplitter> splitter(
                    dynamic_cast<DlgSequenceSplitter*>(DlgSequenceSplitter::Class()->create().get()));
                if (splitter) {
                    // reprocess is true only for a sequence just rebuilt from a scan, false for
                    // one that was selected directly.
                    splitter->setSequences(sequence, reprocess);
                    splitter->setHost(view);
                    pane->setView(splitter);
                }
            }
        prepareView(*view);
        loadFramesInBackground(*sequence);
    }
    std::lock_guard resultLock(m_mutex);
    m_result = sequence;
    return Tam::CommandResult::Done;
}
