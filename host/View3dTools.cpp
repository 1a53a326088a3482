/*
 * Builds four commands that differ in their token and in the handler they make; running one
 * replaces the input handlers of the active 3-D view with a new one. The handlers share one
 * results object, through which they print, log and keep what they did.
 */
#include "View3dTools.h"

#include "HostLogFile.h"
#include "View3dToolHandlers.h"

#include "Tam3d/Base3dViewer.h"

#include <ostream>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

Tam::Base3dViewer* active3dView(Tam::StateContext& context)
{
    auto* view = dynamic_cast<Tam::Base3dViewer*>(context.getActiveViewer());
    // Both evaluate() and execute() ask here, so a command is enabled for the same views it runs
    // on.
    return view && (view->typeNumber() == 5 || view->typeNumber() == 7) ? view : nullptr;
}

} // namespace

void View3dToolResults::say(const std::wstring& text) const
{
    out << String(text).stringAnsi() << '\n';
    hostLog(5, String(text));
}

View3dToolCommand::View3dToolCommand(const wchar_t* token, MakeHandler make)
    : Command(String(token), nullptr), m_make(std::move(make))
{
}

bool View3dToolCommand::evaluate(Tam::StateContext& context) { return active3dView(context) != nullptr; }

int View3dToolCommand::execute(Tam::StateContext& context)
{
    Tam::Base3dViewer* view = active3dView(context);
    if (!view) return Tam::CommandResult::NoTarget;
    // Cleared before the push, so that the tool started earlier does not stay beneath the new one.
    view->clearInputModes();
    view->pushInputHandler(m_make());
    return Tam::CommandResult::Done;
}

View3dTools::View3dTools(std::ostream& out) : m_results(std::make_unique<View3dToolResults>(out))
{
    // The lambdas and the handlers they make keep this reference, so the results must outlive
    // them. m_results is declared before m_commands and is therefore destroyed after the commands.
    View3dToolResults& r = *m_results;
    const std::pair<const wchar_t*, View3dToolCommand::MakeHandler> tools[] = {
        {L"View3d:SetRotationPoint", [&r] { return makeRotationPointTool(r); }},
        {L"View3d:AlignToUpsideOneClick", [&r] { return makeUpsideTool(r); }},
        {L"ViewQuick:MeasureLine", [&r] { return makeMeasureTool(r); }},
        {L"View3d:ManualWhiteBalancing", [&r] { return makeWhiteBalanceTool(r); }},
    };
    for (const auto& [token, make] : tools) m_commands.push_back(std::make_unique<View3dToolCommand>(token, make));
}

View3dTools::~View3dTools() = default;

} // namespace KyrHost
