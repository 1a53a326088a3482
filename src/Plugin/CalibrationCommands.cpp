/*
 * Checks whether a calibration may start, prepares its options and input, and passes a type number
 * to doCalibration. Commands without a plate call it straight from execute. Commands with a plate
 * first ask for a board file, reserve the run through CalibrationRunGuard, and then queue a
 * functor that carries the input and the reservation to a new thread. The idle check reads the
 * same reservation, so a run that is queued but not yet started already counts as busy.
 */
#include "src/Plugin/CalibrationCommands.h"

#include "src/Calibration/Calibration.h"
#include "src/Commands/CommandFunctor.h"
#include "src/Commands/HelpCommands.h"
#include "src/LiveLoop/CalibrationPlateQuery.h"
#include "src/LiveLoop/MainVideoLoop.h"
#include "src/Plugin/KyrPlugin.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ServiceSlot.h"
#include "src/Base/VgHelper.h"
#include "src/Base/VgLogging.h"

#include "TamLib/DlgBase.h"
#include "TamLib/FunctorThread.h"
#include "TamLib/Models.h"
#include "TamLib/SyncMessageBox.h"
#include "TamLib/UIDispatcher.h"
#include "VekBase/File.h"

#include <cstdint>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

constexpr unsigned kYesNoQuestion = 36;

// T is deduced from the value alone, since type_identity_t keeps the key out of deduction; a text
// value must therefore come as a String, not as a bare literal. Without an options object nothing
// is stored and the caller is not told.
template <class T>
void setOption(const OptionKey<std::type_identity_t<T>>& key, const T& value)
{
    if (const SmartPtr<Options> options = PluginServices::opts()) setOptionValue<T>(*options, key, value);
}

String functorAddress(const void* functor)
{
    return String::format(L"%x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(functor)));
}

Tam::CommandStatus idleStatus(bool enabled)
{
    return {enabled ? CommandState::Enabled : CommandState::Disabled, 0};
}

} // namespace

namespace CalibrationCommands {

bool idle()
{
    // A plug-in or loop that does not exist counts as not running, so only the reservation or a
    // running calibration can then make this false.
    const KyrPlugin* plugin = KyrPlugin::plugin(nullptr);
    const SmartPtr<MainVideoLoop> loop = plugin ? plugin->loop() : nullptr;
    return !(loop && loop->running()) && !CalibrationRunGuard::held() && !Calibration::calibrationRuns();
}

void instructionPrompt(bool skipByDefault)
{
    const SmartPtr<Options> options = PluginServices::opts();
    // Without options there is no prompt. The answer goes no further than this function: callers
    // start their calibration after Yes and No alike.
    if (!options || initialiseOption<bool>(*options, L"DonotShowCalibManualDialog", skipByDefault)) return;
    const String question = String::loadFromResource(CalibrationText::ManualQuestion, &PluginServices::resourceModule());
    if (Tam::SyncMessageBoxUserDecide(question, kYesNoQuestion, 0) != Tam::MessageBoxAnswer::Yes) return;
    // The path comes from the registered help command, so both open the same file; if the token is
    // unknown or belongs to another class, the cast gives null and no manual path is passed.
    const auto* manual = dynamic_cast<const KyrOpenHelpCommand*>(Tam::UIDispatcher::getCommand(L"KyrCmd:HelpManual"));
    VgHelper::openPDFDocument(manual ? manual->helpFilePath() : String(L""), String(L"calibration"));
}

} // namespace CalibrationCommands

bool KyrCalibrationCommand::evaluate(Tam::StateContext& context) { return evaluateStatus(context).accessibility == CommandState::Enabled; }

Tam::CommandStatus KyrCalibrationCommand::evaluateStatus(Tam::StateContext& context)
{
    // enabled() is to be called under the model allocation lock, so the lock is taken here once
    // for all its overrides.
    const Tam::AllocMain lock(Tam::Models::instance().context(context.modelContext));
    return idleStatus(enabled());
}

// ---- the commands with a calibration plate -----------------------------------

KyrCalibrationWithPlate::DoCalibrateFunctor::DoCalibrateFunctor(int type, SmartPtr<const Tam::AttrContainer> input,
                                                                std::shared_ptr<CalibrationRunGuard> guard)
    : m_type(type), m_input(std::move(input)), m_guard(std::move(guard))
{
}

void KyrCalibrationWithPlate::DoCalibrateFunctor::call()
{
    // The exchange empties m_guard, so the reservation passes to doCalibration and is not kept
    // alive by a functor that outlives its run. The input is let go afterwards for the same
    // reason, which is why a functor serves for one call.
    doCalibration(m_type, m_input, std::exchange(m_guard, nullptr));
    m_input.reset();
}

int KyrCalibrationWithPlate::execute(Tam::StateContext& context)
{
    KYR_LOG(1000, L"Execute %s", name().c_str());
    return CommandHandOff::run(*this, context, [this](Tam::StateContext&) { return onUserInterfaceThread(); });
}

int KyrCalibrationWithPlate::onUserInterfaceThread()
{
    const CalibrationPlateQuery* query = ServiceSlot<CalibrationPlateQuery>::get();
    if (!query || Tam::DlgBaseBlock::isBlocked()) return Tam::CommandResult::Done;
    const std::optional<String> board = query->ask();
    if (!board || board->isEmpty() || !Vek_1_1::File::fromString(*board).exists()) return Tam::CommandResult::Done;

    const SmartPtr<Tam::AttrContainer> input(new Tam::AttrContainer());
    input->init(0, nullptr);
    setAttrValue<String>(*input, String(L"InfieldCalibrationBoardFilepath"), *board);
    // Reserving before the thread exists closes the gap in which a second command could still see
    // idle() as true. The question above comes first, so an open dialog holds no reservation.
    std::shared_ptr<CalibrationRunGuard> guard = CalibrationRunGuard::tryAcquire();
    if (!guard) {
        // Refused here, before any thread is made.
        reportCalibrationRefused(m_type);
        return Tam::CommandResult::Done;
    }
    // Taken only after the question is answered, so the dialog does not hold up other users of the
    // lock; it then covers building the functor and the thread, and the queueing.
    const Tam::AllocMain lock(Tam::Models::instance().context(-1));
    const SmartPtr<DoCalibrateFunctor> functor(new DoCalibrateFunctor(m_type, input, std::move(guard)));
    const SmartPtr<Tam::FunctorThread> thread(new Tam::FunctorThread(true));
    thread->initThread(true);
    thread->addFunctorToQueue(functor);
    Tam::Models::appendLogMsgExt(String(L"Spawning Functor ") + functorAddress(functor.get()) +
                                     String(L" to new thread."),
                                 8, __FILE__, __LINE__, __func__);
    return Tam::CommandResult::Done;
}

// ---- the commands that run on the executing thread ---------------------------

int KyrCommand_Calibrate::execute(Tam::StateContext&)
{
    KYR_LOG(1000, L"Execute %s", name().c_str());
    CalibrationCommands::instructionPrompt(true);
    setOption(L"OrvandineCalibrationMode", CalibrationType::Device);
    // The type of no calibration: the run ends with "No scan device found.".
    // The toolbar's "KyrCmd:Calibrate" is what calibrates the connected device.
    doCalibration(CalibrationType::Device, nullptr);
    return Tam::CommandResult::Done;
}

int KyrCommand_CalibrateStop::execute(Tam::StateContext&)
{
    KYR_LOG(1000, L"Execute %s", name().c_str());
    stopDeviceCalibration();
    return Tam::CommandResult::Done;
}

int KyrCommand_Calibrate_Mode0::execute(Tam::StateContext&)
{
    KYR_LOG(1000, L"Execute %s", name().c_str());
    CalibrationCommands::instructionPrompt(false);
    doCalibration(CalibrationType::FactoryCamera, nullptr);
    return Tam::CommandResult::Done;
}

int KyrCommand_Calibrate_Mode1::execute(Tam::StateContext&)
{
    KYR_LOG(1000, L"Execute %s", name().c_str());
    CalibrationCommands::instructionPrompt(true);
    // Unlike the other direct commands this one passes a container, initialised but with no
    // entries set here, because the pattern calibration takes an input argument.
    SmartPtr<Tam::AttrContainer> input(new Tam::AttrContainer());
    input->init(0, nullptr);
    doCalibration(CalibrationType::ProjectorPattern, input);
    return Tam::CommandResult::Done;
}

int KyrCommand_Calibrate_Mode3::execute(Tam::StateContext&)
{
    KYR_LOG(1000, L"Execute %s", name().c_str());
    doCalibration(CalibrationType::ProjectorRecalibration, nullptr);
    return Tam::CommandResult::Done;
}

int KyrCommand_Calibrate_Mode4::execute(Tam::StateContext&)
{
    KYR_LOG(1000, L"Execute %s", name().c_str());
    // No option is written here, so the test loop starts with the mode that is already stored.
    doCalibration(CalibrationType::TestLoop, nullptr);
    return Tam::CommandResult::Done;
}

int KyrCommand_FocusAdjustment::execute(Tam::StateContext&)
{
    KYR_LOG(1000, L"Execute %s", name().c_str());
    // The option asks for focus adjustment while the type passed stays TestLoop; the
    // FocusAdjustment type itself selects another procedure in the dispatch.
    setOption(L"OrvandineCalibrationMode", CalibrationType::FocusAdjustment);
    doCalibration(CalibrationType::TestLoop, nullptr);
    return Tam::CommandResult::Done;
}

CommandState KyrCmdDblModeTest::state(Tam::StateContext& context)
{
    return guarded(context, [] { return CalibrationCommands::idle(); });
}

int KyrCmdDblModeTest::execute(Tam::StateContext&)
{
    KYR_LOG(1000, L"Execute %s", name().c_str());
    // Both double-mode commands write the same four options, so neither inherits a value from an
    // earlier run of the other.
    setOption(L"ScanForDoubleModes", true);
    setOption(L"AutoPowerIncrease", true);
    setOption(L"DevTestLoop", String(L"All"));
    setOption(L"OrvandineCalibrationMode", 4);
    doCalibration(CalibrationType::TestLoop, nullptr);
    return Tam::CommandResult::Done;
}

CommandState KyrCmdDblModeTestKeepPower::state(Tam::StateContext& context)
{
    return guarded(context, [] { return CalibrationCommands::idle(); });
}

int KyrCmdDblModeTestKeepPower::execute(Tam::StateContext&)
{
    KYR_LOG(1000, L"Execute %s", name().c_str());
    setOption(L"OrvandineCalibrationMode", 4);
    setOption(L"DevTestLoop", String(L"All"));
    setOption(L"ScanForDoubleModes", true);
    setOption(L"AutoPowerIncrease", false);
    doCalibration(CalibrationType::TestLoop, nullptr);
    return Tam::CommandResult::Done;
}

// For the host program: 1 when no calibration runs (after waiting up to
// `waitSeconds` for the running one to end), else 0.
extern "C" __attribute__((visibility("default"))) int KyrCalibrationIdle(double waitSeconds)
{
    // Zero, negative and NaN waits become 0, a check without waiting; 2.5 gives 2500 ms, and
    // fractions of a millisecond are cut off.
    const auto wait = std::chrono::milliseconds(waitSeconds > 0.0 ? static_cast<long>(waitSeconds * 1000.0) : 0);
    return CalibrationRunGuard::waitUntilFree(wait) ? 1 : 0;
}
