/*
 * Runs a plug-in library inside a command-line host, from checking the input to the exit code.
 * Input is read and checked, the library loaded and the project opened first; a refusal there
 * travels as a BadInputError and ends the run before the plug-in starts. Then the plug-in is
 * started, one kind of work is done (main job, demonstration or script commands), the project is
 * saved and the plug-in is shut down. Steps report by a bool, so a failure skips later work but
 * not the shutdown. Work queued for the user-interface thread needs pumpUserInterface, which is
 * why calls into the plug-in are followed by it.
 */
#include "HostApplication.h"

#include "CalibrationChain.h"
#include "ClippingBoxCreator.h"
#include "DepthCameraRun.h"
#include "HostLogFile.h"
#include "MessageBoxAnswers.h"
#include "MainJob.h"
#include "PathChecks.h"
#include "PluginLibrary.h"
#include "PointCloudExporter.h"
#include "ProcessingWait.h"
#include "ProjectorCalibrationRun.h"
#include "ProjectStore.h"
#include "QualityStage.h"
#include "SavedOptions.h"
#include "ScanListing.h"
#include "ScanPlacementViews.h"
#include "ScannerDemo.h"
#include "ScriptSession.h"
#include "UnloadAllScans.h"

#include "DurableFile/DurableFile.h"
#include "KyrFile/KyrFile.h"
#include "Tam3d/MeshModel.h"
#include "TamBase/PluginSink.h"
#include "TamBase/RegKeys.h"
#include "TamLib/AppInterface.h"
#include "TamLib/AttrBlock.h"
#include "TamLib/ClippingBox.h"
#include "TamLib/Attribute.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/HostSystem.h"
#include "TamLib/Models.h"
#include "TamLib/PluginEntry.h"
#include "TamLib/SyncMessageBox.h"
#include "TamLib/TreeObjects.h"
#include "TamLib/UIDispatcher.h"
#include "TamLib/ViewHost.h"
#include "TamLib/ViewWindow.h"
#include "VekLib2/MeshFromSelection.h"
#include "VekBase/Format.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// The plug-in's settings file in the data folder (empty without one); finding it creates nothing.
std::string settingsFilePath()
{
    const String folder = KyrFile::dataFolderPath(KyrFile::UserData);
    // Callers take the empty string as "no settings file" and skip their check.
    return folder.isNull() ? std::string() : (folder + String(L"/settings.tcf")).stringAnsi();
}

// Raised for input the host refuses before it changes anything.
struct BadInputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs `check`; what it throws becomes a BadInputError.
template <class F>
void refuseBadInput(F&& check)
{
    // The first handler lets a BadInputError through as it is. It has to stand before the general
    // one, which would match it as well, since the type derives from std::exception.
    try {
        check();
    } catch (const BadInputError&) {
        throw;
    } catch (const std::exception& e) {
        throw BadInputError(e.what());
    }
}

std::filesystem::path programFolder(const std::filesystem::path& argv0)
{
    // The link names the running executable even when the program was found through PATH. When it
    // cannot be read, argv0 is taken relative to the current directory.
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::absolute(argv0) : self).parent_path();
}

// Wide copies of the start arguments the plug-in may modify in place.
class WideArguments {
public:
    // Pointers are taken in a second loop, after the last text was added: a growing vector moves
    // its strings, and a short string keeps its characters inside itself, so earlier pointers
    // would dangle. The closing null follows the argv convention and is not part of count().
    explicit WideArguments(const std::vector<std::string>& args)
    {
        for (const auto& a : args) m_texts.push_back(Vek_1_1::utf8ToWide(a));
        for (auto& t : m_texts) m_pointers.push_back(t.data());
        m_pointers.push_back(nullptr);
    }
    int count() const { return static_cast<int>(m_texts.size()); }
    wchar_t** data() { return m_pointers.data(); }

private:
    std::vector<std::wstring> m_texts;
    std::vector<wchar_t*> m_pointers;
};

// The object is created through the class's name, as a reader of a project would do it. A class
// that yields nothing, or something that is no Tam::Object, is an error here, so callers get a
// usable object or an exception.
SmartPtr<Tam::Object> makeObject(const Vek_1_1::TamClass* cls, const String& name)
{
    SmartPtr<Tam::Object> object = Tam::AttrContainer::createByClassName(cls->name()).cast<Tam::Object>();
    if (!object) {
        throw std::runtime_error("cannot create an object of class " + cls->name().stringAnsi());
    }
    object->setName(name);
    return object;
}

// The value is parsed before the attribute is added, so text that does not fit the type throws and
// leaves the object as it was.
void addRuntimeAttribute(Tam::Object& object, std::uint32_t type, const String& name, const String& value)
{
    SmartPtr<Tam::Attribute> attribute = Tam::createAttributeOfType(type, true);
    if (!attribute || !attribute->setValueFromString(value, nullptr, nullptr)) {
        throw std::runtime_error("cannot create the attribute " + name.stringAnsi());
    }
    object.addAttribute(attribute, name);
}

// The demo's project: a folder of scans with transforms, a marker and
// run-time attributes of several types.
void buildDemoTree(Tam::Object& root)
{
    const SmartPtr<Tam::Object> scans = makeObject(Tam::Container::Class(), L"Scans");
    for (int i = 1; i <= 2; ++i) {
        const SmartPtr<Tam::Object> scan = makeObject(Tam::PtSetObject::Class(), String::format(L"Scan %d", i));
        Vek_1_1::Mat4d<double> trafo = scan->getTrafoOut();
        // Each scan gets its own transform (0.25 for the first, 0.5 for the second), so the
        // comparison after reopening has values other than the defaults to check.
        trafo[12] = 0.25 * i;
        scan->setTrafoOut(trafo);
        addRuntimeAttribute(*scan, Tam::AttrType::Int32, L"pointCount", String::format(L"%d", 1000 * i));
        addRuntimeAttribute(*scan, Tam::AttrType::Double, L"meanError", String::format(L"%g", 0.0125 * i));
        addRuntimeAttribute(*scan, Tam::AttrType::String, L"device", L"simulated");
        scans->addChild(scan);
    }
    const SmartPtr<Tam::Object> marker = makeObject(Tam::Point3d::Class(), L"Marker_001001");
    addRuntimeAttribute(*marker, Tam::AttrType::Bool, L"confirmed", L"true");
    root.addChild(scans);
    root.addChild(marker);
}

const char* typeName(std::uint32_t code)
{
    // Int and Int32 are two type codes but print the same name. A code not listed prints "other",
    // so the option dump goes on with types unknown here.
    switch (code) {
    case Tam::AttrType::Int:
    case Tam::AttrType::Int32: return "int";
    case Tam::AttrType::UInt32: return "uint";
    case Tam::AttrType::Double: return "double";
    case Tam::AttrType::Bool: return "bool";
    case Tam::AttrType::String: return "String";
    default: return "other";
    }
}

// The plug-in's options, as its sink names them; null when it names none.
Tam::AttrContainer* pluginOptions(const Tam::PluginInitRecord* record)
{
    // Null also when the observer named "Options" is missing or is no attribute container: the
    // dynamic_cast covers both. Callers have to test the result.
    if (!record || !record->sink()) return nullptr;
    return dynamic_cast<Tam::AttrContainer*>(record->sink()->inqObserver(L"Options"));
}

String optionText(const Tam::AttrContainer& options, const wchar_t* name)
{
    // A missing option reads as "(none)", so the text can be printed and compared without a test
    // for null.
    const Tam::Attribute* a = options.findAttribute(String(name));
    return a ? a->getValueAsString() : String(L"(none)");
}

} // namespace

namespace {
// The main job exports its cloud into the project folder unless told otherwise.
HostCommandLine withMainJobExport(HostCommandLine line)
{
    // An export path given on the command line is kept. Without a project there is no folder to
    // put the cloud in, and the line stays unchanged.
    if (line.mainJob && line.project && !line.exportCloud) line.exportCloud = *line.project / "cloud.ply";
    return line;
}
} // namespace

// The command line is completed before it is stored, because the exporter's callback takes a copy
// of the export path from m_line while the members are built. A later change of m_line would not
// reach the exporter.
HostApplication::HostApplication(HostCommandLine commandLine)
    : m_line(withMainJobExport(std::move(commandLine))), m_progress(std::cout, ::isatty(STDOUT_FILENO) == 1),
      // No dialog: the exporter's question for a file is answered by the setting.
      m_exporter(std::make_unique<PointCloudExporter>([file = m_line.exportCloud] { return file; })),
      m_unloadAllScans(std::make_unique<UnloadAllScans>()),
      m_startPlacement(std::make_unique<ScanPlacementView>(true)),
      m_endPlacement(std::make_unique<ScanPlacementView>(false)),
      m_meshes(std::make_unique<Tam::MeshFromSelection>())
{
    // The host's version, as the reports it makes name it.
    const Tam::VersionNum version{1, 0, 0};
    Tam::Version::setCurrent(&version);
}

HostApplication::~HostApplication()
{
    // The process-wide pointers to the progress display and the pop-up list lead to members of
    // this object, so they are cleared before the members go. After a normal shutdown two of them
    // are null already and are simply set again.
    Tam::setMessageBoxPresenter({});
    Tam::Version::setCurrent(nullptr);
    Tam::ProgressDisplay::setCurrent(nullptr);
    Tam::PopupWindows::setCurrent(nullptr);
}

std::filesystem::path HostApplication::pluginPath() const
{
    // A program at /opt/kyr/bin/kyr_host looks for /opt/kyr/lib/KyrPlugin.so: one step up from its
    // folder, then into lib. A path from the command line is taken as given.
    if (m_line.plugin) {
        return *m_line.plugin;
    }
    return programFolder(m_line.program).parent_path() / "lib" / "KyrPlugin.so";
}

// Returns BadInput for input refused before the plug-in starts, RunFailed when the work, the
// shutdown or the log failed, and Success otherwise.
int HostApplication::run()
{
    // The plug-in reads the main job's time from the moment it loads.
    if (m_line.mainJob) m_mainJobTime = installMainJobTime();
    // Everything is read and checked before the first file is written.
    try {
        // The order matters: loadPlugin checks the commands and reads the project that prepare set
        // up, and openProject loads the data of the tree loadPlugin read. The log is opened last,
        // so a run refused by the first three steps does not start one.
        prepare();
        loadPlugin();
        openProject();
        if (m_line.log) refuseBadInput([&] { m_log = std::make_unique<HostLogFile>(*m_line.log); });
    } catch (const BadInputError& e) {
        std::cerr << "kyr_host: " << e.what() << '\n';
        return BadInput;
    }
    Tam::ProgressDisplay::setCurrent(&m_progress);
    m_popups.addWindow({0, 0, 1280, 1024}); // the main window
    Tam::PopupWindows::setCurrent(&m_popups);
    // No one to ask here: boxes are printed and logged, questions answered with Cancel or the given answer.
    answerMessageBoxes(questionAnswer());
    m_progress.setListener([](const std::string& line) {
        hostLog(1000, String(L"progress: ") + String(line.empty() ? std::string("(cleared)") : line));
    });

    // From here on ok carries the result: a step that fails turns off those that depend on it,
    // while control still reaches shutDownPlugin below.
    bool ok = startPlugin();
    // Plugged in once the plug-in runs, as a user connects it: the plug-in's device search finds it.
    if (ok && m_line.device == HostDevice::DepthCamera) {
        m_depthCamera = std::make_unique<DepthCameraConnection>();
        ok = m_depthCamera->waitForDeviceSearch(*m_library, [this] { pumpUserInterface(); }, std::cerr);
    }
    if (ok) {
        // The main job goes before the demonstration, and script commands run when neither was
        // asked for.
        ok = m_line.mainJob ? runMainJob() : m_line.demo ? runDemo() : executeCommands();
        if (m_depthCamera) m_depthCamera->report(std::cout);
        if (ok && m_line.factoryCalibration) ok = runFactoryCalibration();
        if (ok && m_line.projectorRecording)
            ok = runProjectorCalibration(*m_library, *m_line.projectorRecording, m_line.projectorCalibrationType,
                                         [this] { pumpUserInterface(); }, std::cout);
        // The errors are fetched on the left of the &&, so they are printed even after the work
        // itself failed.
        ok = reportPluginErrors(m_line.mainJob ? "the main job" : m_line.demo ? "the demonstration" : "the commands") && ok;
        if (ok && m_line.listScans && !m_line.demo) ok = listScans(*Tam::Models::instance().theRoot(), std::cout) == 0;
        // Compared before the save below, so a project that came back different is not written
        // over: ok is false then and the save is skipped.
        if (ok && m_line.checkProject) ok = checkReopenedProject();
        // The demonstration is left out because it saves its tree through a store of its own.
        if (ok && m_project && !m_line.demo) {
            try {
                m_project->save(*Tam::Models::instance().theRoot());
                hostLog(5, String(L"Project saved to ") + String(m_project->projectFile().string()));
                // Written after the save, from the tree just saved. The text has the same form as
                // the one checkReopenedProject builds, so a later run can compare its reopened
                // project with this file.
                if (m_line.mainJob) {
                    std::string error;
                    if (!durable::writeText(m_project->folder() / "saved-project.txt", projectRecord(), &error))
                        throw std::runtime_error(error);
                }
            } catch (const std::exception& e) {
                std::cerr << "kyr_host: " << e.what() << '\n';
                ok = false;
            }
        }
    }
    // Runs after a failure too, because the library is loaded and may be attached by now. Its
    // result is kept apart from ok, so options that could not be saved fail a run whose work went
    // well.
    const bool saved = shutDownPlugin();
    m_depthCamera.reset();
    m_progress.finish();
    bool logged = true;
    // Asked at the very end, since the shutdown still writes log lines. A log that could not be
    // written fails the run even when everything else went well.
    if (m_log && !m_log->error().empty()) {
        std::cerr << "kyr_host: " << m_log->error() << '\n';
        logged = false;
    }
    return ok && saved && logged ? Success : RunFailed;
}

// The host's own tree classes, known by name before any project is read.
static void registerHostClasses()
{
    // Calling Class() is what counts; the pointers it returns are not used. Leaving a class out of
    // the list would drop that call before the project's tree is read.
    for (const Vek_1_1::TamClass* cls :
         {Tam::Object::Class(), Tam::Transform::Class(), Tam::Container::Class(), Tam::Point3d::Class(),
          Tam::FileDataObject::Class(), Tam::PtSetObject::Class(), Tam::PtSetFolder::Class(), Tam::Picture::Class(),
          Tam::ScanHistoryEntry::Class(), Tam::RootObject::Class(), Tam::ClippingBox::Class(),
          Tam::MeshModel::Class()}) {
        (void)cls;
    }
}

// Turns the command line into checked members without touching the plug-in: the clipping box, the
// commands and the project's store. Commands given by --run come before those of script files,
// whatever their order on the command line. Whether a command exists is left to loadPlugin, since
// the library's commands are not registered yet.
void HostApplication::prepare()
{
    registerHostClasses();
    // A running application: libraries loaded from now on see the host's instance.
    static int instanceTag = 0;
    // The address of the static stands for the host's instance: it is not null and stays valid
    // until the process ends.
    Vek_1_1::Module::host().internalInit(&instanceTag);
    if (m_line.log) refuseBadInput([&] { checkWritableFile(*m_line.log); });
    std::optional<BoxCorners> box;
    // Without the option the corners stay empty, and the creator is still made, with no box given.
    if (m_line.clippingBox) refuseBadInput([&] { box = parseBoxCorners(*m_line.clippingBox); });
    m_clippingBoxes = std::make_unique<ClippingBoxCreator>(box);
    for (const auto& text : m_line.runTokens) {
        refuseBadInput([&] {
            // A line that holds no command gives an empty optional and adds nothing to the list.
            if (auto command = parseScriptLine(text, "--run " + text)) m_commands.push_back(std::move(*command));
        });
    }
    for (const auto& script : m_line.scripts) {
        refuseBadInput([&] {
            const auto commands = readScript(script);
            m_commands.insert(m_commands.end(), commands.begin(), commands.end());
        });
    }
    if (m_line.project) {
        // Here the location alone is checked. The tree may hold objects of the library's classes
        // and can be read once those are registered.
        m_project = std::make_unique<ProjectStore>(*m_line.project);
        refuseBadInput([&] { m_project->checkLocation(); });
    }
}

// A trial read of what the plug-in will load itself: the registry store, then the settings file
// into a block that is thrown away. Unreadable settings stop the run here, before the plug-in
// could start with defaults and save them over the file. A missing folder or file is no error.
void HostApplication::checkStoredSettings() const
{
    std::string message;
    if (!Tam::RegKeys::checkStore(&message)) throw std::runtime_error(message);
    const std::string settings = settingsFilePath();
    if (settings.empty()) return;
    checkFileOrNothing(settings);
    std::error_code ec;
    if (!std::filesystem::exists(settings, ec)) return;
    const SmartPtr<Tam::AttrBlock> block(new Tam::AttrBlock(L"Options"));
    if (KyrFile::read(*block, String(settings), &message) != Tam::IOMessages::Ok) throw std::runtime_error(message);
}

void HostApplication::loadPlugin()
{
    try {
        m_library = std::make_unique<PluginLibrary>(pluginPath());
    } catch (const std::exception& e) {
        throw BadInputError(e.what());
    }
    // The library's commands and classes registered while it loaded.
    try {
        // Must follow the loading, because a token that names one of the library's commands would
        // be unknown before it.
        checkTokens(m_commands, [](const std::string& token) { return Tam::UIDispatcher::getCommand(String(token)); });
        // With the library's classes known: the settings it will read, and the project's tree.
        checkStoredSettings();
        // Reads the tree alone; the data files follow in openProject, after the repository is
        // attached. The demonstration starts from an empty tree and skips this.
        if (m_project && m_project->exists() && !m_line.demo) m_project->readTree(*Tam::Models::instance().theRoot());
    } catch (const std::exception& e) {
        // The run ends with this error and never reaches shutDownPlugin, so the library is
        // unloaded here.
        m_library.reset();
        throw BadInputError(e.what());
    }
}

void HostApplication::openProject()
{
    if (!m_project) return;
    // The repository comes first: data files of the project are found through it.
    m_project->attach(*Tam::Models::instance().context());
    if (m_line.demo) return;
    const Tam::RootObject& root = *Tam::Models::instance().theRoot();
    if (m_project->exists()) {
        // Two grades of damage: an entry in lost refuses the whole project and gathers every line
        // into one message, while entries in missing are printed as warnings and the run goes on.
        const ProjectStore::DataReport data = m_project->loadData(*Tam::Models::instance().theRoot());
        if (!data.lost.empty()) {
            // A project that is not whole is not opened, so that nothing overwrites what is left of it.
            std::string text = m_project->projectFile().string() + ": the project cannot be opened whole:";
            for (const std::string& line : data.lost) text += "\n  " + line;
            m_library.reset();
            throw BadInputError(text);
        }
        for (const std::string& line : data.missing) std::cerr << "kyr_host: warning: " << line << '\n';
        hostLog(5, String(L"Project opened from ") + String(m_project->projectFile().string()));
    }
    // Looked for after the data is loaded, and also when the folder holds no project yet. What is
    // found is named in warnings and in the log and does not stop the run.
    const ProjectStore::Leftovers left = m_project->findLeftovers(root);
    for (const auto& file : left.orphaned) {
        std::cerr << "kyr_host: warning: " << file.string() << ": no object of the project refers to it (left by an interrupted run?)\n";
        hostLog(3, String(L"Orphaned data file: ") + String(file.string()));
    }
    for (const auto& file : left.temporary) {
        std::cerr << "kyr_host: warning: " << file.string() << ": the temporary file of an unfinished write\n";
        hostLog(3, String(L"Temporary file of an unfinished write: ") + String(file.string()));
    }
}

// Takes the library through attach, init and postInit, in this order, and stops at the first that
// refuses. The queue is pumped after init, so work queued there is done before postInit, and again
// after postInit before the options are shown.
bool HostApplication::startPlugin()
{
    const std::string file = m_library->file().string();
    SmartPtr<Tam::AppInterface> app(new Tam::AppInterface());
    app->init();
    app->setUIStyle(m_line.uiStyle);
    // Registered before the library attaches, so the plug-in finds an application interface from
    // its first call on.
    Tam::Models::instance().setAppInterface(app);
    step(1, 3, "Attaching the plug-in library");
    if (!m_library->attach()) {
        std::cerr << "kyr_host: " << file << ": the plug-in library refused to attach\n";
        return false;
    }
    // Kept as a member: the options, the exit notices and the main job reach the plug-in's sink
    // through this record until shutDownPlugin drops it.
    m_record = SmartPtr<Tam::PluginInitRecord>(new Tam::PluginInitRecord);
    // The program's path takes the first place, as in argv. The arguments the main job needs
    // follow, and those the user gave for the plug-in come last.
    std::vector<std::string> args{m_line.program.string()};
    if (m_line.mainJob) args.emplace_back(kMainJobStartArgument);
    if (m_line.mainJob && !m_line.mainJobTrueCalibration)
        for (const std::string& a : calibrationChainStartArguments()) args.push_back(a);
    if (m_line.mainJob && mainJobQualityFrames() > 0)
        for (const std::string& a : qualityCheckStartArguments()) args.push_back(a);
    args.insert(args.end(), m_line.pluginArguments.begin(), m_line.pluginArguments.end());
    WideArguments wide(args);
    step(2, 3, "Starting the plug-in");
    if (!m_library->init(m_record.get(), wide.count(), wide.data())) {
        std::cerr << "kyr_host: " << file << ": TamInit failed\n";
        return false;
    }
    pumpUserInterface();
    step(3, 3, "Completing the start-up");
    if (!m_library->postInit(m_record.get())) {
        std::cerr << "kyr_host: " << file << ": TarqPostInit failed\n";
        return false;
    }
    pumpUserInterface();
    hostLog(5, String(L"Plug-in started: ") + m_record->name());
    m_progress.clearProgressLine();
    if (m_line.dumpOptions) dumpOptions();
    return true;
}

void HostApplication::dumpOptions() const
{
    // The same container the plug-in works with, not a copy, so the dump shows the values in force
    // after the start-up.
    const Tam::AttrContainer* options = pluginOptions(m_record.get());
    if (!options) {
        std::cout << "The plug-in names no options\n";
        return;
    }
    options->attributeVisitor([](Tam::Attribute& a) {
        std::cout << "option " << a.name().stringAnsi() << ' ' << typeName(a.typeCode()) << ' '
                  << a.getValueAsString().stringAnsi() << '\n';
        return true;
    });
}

// The demonstration's first check: it reads the options and sends one command through the
// dispatcher. False when there are no options or the command did not end with Done, and the
// demonstration stops there.
bool HostApplication::showOptionsAndToggleView()
{
    Tam::AttrContainer* options = pluginOptions(m_record.get());
    if (!options) {
        std::cout << "The plug-in names no options\n";
        return false;
    }
    std::size_t count = 0;
    options->attributeVisitor([&](Tam::Attribute&) { return ++count, true; });
    std::cout << "Options loaded: " << count << " (registry " << Tam::RegKeys::storeFile().string()
              << ", settings file " << settingsFilePath() << ")\n"
              << "  UIStyle = " << optionText(*options, L"UIStyle").stringAnsi()
              << ", SaveOptions = " << optionText(*options, L"SaveOptions").stringAnsi() << '\n';
    // Read before the command runs, so the line printed below can show the option's change as "old
    // -> new".
    const String before = optionText(*options, L"CurrentImage");
    Tam::StateContext context;
    const int result = Tam::UIDispatcher::execute(L"Kyr:ToggleView", context);
    pumpUserInterface();
    std::cout << "Command Kyr:ToggleView through the dispatcher: result " << result << ", CurrentImage "
              << before.stringAnsi() << " -> " << optionText(*options, L"CurrentImage").stringAnsi() << '\n';
    return result == Tam::CommandResult::Done;
}

int HostApplication::questionAnswer() const
{
    // An answer that is neither Yes nor No becomes Cancel.
    return m_line.answer == QuestionAnswer::Yes  ? Tam::MessageBoxAnswer::Yes
           : m_line.answer == QuestionAnswer::No ? Tam::MessageBoxAnswer::No
                                                 : Tam::MessageBoxAnswer::Cancel;
}

// Hands the parsed commands to a script session, which calls back through these services:
// executeCommand for a token, pluginBusy and closeRequested for its state checks. The callbacks
// hold this object, so the session must not outlive it; here it ends with the method.
bool HostApplication::executeCommands()
{
    ScriptSession::Services services;
    services.pump = [this] { pumpUserInterface(); };
    services.execute = [this](const ScriptCommand& line, const std::string& token, Tam::StateContext& context) {
        return executeCommand(line, token, context);
    };
    services.busy = [this] { return pluginBusy(); };
    services.projectOpen = [this] { return m_project != nullptr; };
    services.closeRequested = [this] { return closeRequested(); };
    ScriptSession session(std::move(services), questionAnswer(), std::cout, std::cerr);
    const bool ran = session.run(m_commands);
    // The stop stands on the left of the &&, so a recording is also ended after a script that
    // failed halfway.
    return stopRecordingLeftRunning() && ran;
}

bool HostApplication::recordingRuns() const
{
    // The record button shows pressed while the live loop records from a device.
    Tam::CommandInterf* record = Tam::UIDispatcher::getCommand(String(L"KyrCmd:Record"));
    // The question is put to the command itself with an empty context, so no flag has to be kept
    // in step with the plug-in. A plug-in without the command counts as not recording.
    Tam::StateContext context;
    return record && record->evaluateStatus(context).switchability == 1;
}

bool HostApplication::stopRecordingLeftRunning()
{
    // Nothing to stop counts as success, so a script without a recording keeps its own result.
    if (!recordingRuns()) return true;
    // The host closes: a recording nobody stopped ends as a user's stop ends it.
    std::cout << "The script ended while a recording runs: the host stops it\n";
    hostLog(5, String("script end: a recording runs, stopped"));
    Tam::StateContext context;
    const int result = Tam::UIDispatcher::execute(String(L"KyrCmd:Stop"), context);
    // The stop starts further processing. Without this wait the errors would be read, and the
    // project saved, before that work is done.
    waitForProcessing(*m_library, [this] { pumpUserInterface(); });
    return result == Tam::CommandResult::Done && reportPluginErrors("the stop at the script's end");
}

bool HostApplication::closeRequested()
{
    // The close message a window gets (no parameters); the host acts on each one once.
    constexpr unsigned kCloseMessage = 0x0010;
    Tam::ViewWindow* main = Tam::ViewHost::instance().mainWindow();
    if (!main) return false;
    // The list of posted messages keeps old entries, so the count is compared with the one seen
    // last. With one close seen and two in the list the answer is true, and on the next call
    // false. Two closes posted between two calls are answered by a single true.
    const auto posted = main->postedMessages();
    const auto closes = static_cast<std::size_t>(
        std::count_if(posted.begin(), posted.end(), [](const Tam::ViewWindow::Message& m) { return m.id == kCloseMessage; }));
    const bool fresh = closes > m_closesSeen;
    m_closesSeen = closes;
    return fresh;
}

bool HostApplication::pluginBusy() const
{
    // Processing runs on worker 4 (the device worker keeps watch for devices all along).
    using Idle = int (*)(double);
    const auto idle = reinterpret_cast<Idle>(m_library->findSymbol("KyrJobWorkerIdle"));
    // The library's function returns 0 while the worker has something to do. A library that lacks
    // it is taken as not busy.
    return idle && idle(0.0) == 0;
}

// Runs one token, waits for the work it queued and says why when it failed. A command that ended
// with Done still fails the line if the plug-in reported an error meanwhile.
bool HostApplication::executeCommand(const ScriptCommand& line, const std::string& token, Tam::StateContext& context)
{
    Tam::CommandInterf* target = Tam::UIDispatcher::getCommand(String(token));
    // Marks where this command's log lines begin, so explainFailure does not blame it for an older
    // error.
    const std::size_t logged = Tam::Models::logLines().size();
    // A recording waits for the user's stop, which only a later line gives: the
    // line that starts one (or acts while it runs) is done once it records. The
    // stop itself ("KyrCmd:Stop", "KyrCmd:Record" pressed again) waits for the
    // end of the recording's chain.
    const bool recordingBefore = recordingRuns();
    // Has to be settled before the command runs: afterwards the same token could have started a
    // recording or ended one, and the state alone would not tell which.
    const bool stopsRecording = recordingBefore && (token == "KyrCmd:Stop" || token == "KyrCmd:Record");
    const int result = target ? target->execute(context) : Tam::CommandResult::NotAvailable;
    // The next line, and the exit, come once what this one queued has run.
    const ProcessingWait waited = waitForProcessing(*m_library, [this] { pumpUserInterface(); }, [&] {
        // True lets the wait end while work is still going on. For a line that stops a recording
        // it stays false, so the wait lasts until the processing is over.
        return !stopsRecording && recordingRuns();
    });
    // Printed for the line that started the recording; lines that act while it runs are passed
    // over in silence.
    if (waited == ProcessingWait::UserAwaited && !recordingBefore)
        std::cout << line.origin << ": " << token << ": a recording runs; a later line stops it\n";
    hostLog(5, String::format(L"Command %hs: result %d", token.c_str(), result));
    const std::string where = line.origin + ": command '" + token + "'";
    if (result != Tam::CommandResult::Done) {
        std::cerr << "kyr_host: " << where << ' '
                  << (result == Tam::CommandResult::NotAvailable ? std::string("is not available yet")
                                                                 : "failed with result " + std::to_string(result))
                  << '\n';
        // An error the plug-in reported is explanation enough. The log is searched when there was
        // none, which is when reportPluginErrors returns true. A command that is not available did
        // not run, so neither source is asked.
        if (result != Tam::CommandResult::NotAvailable && reportPluginErrors(where)) explainFailure(where, result, logged);
        return false;
    }
    return reportPluginErrors(where);
}

bool HostApplication::runFactoryCalibration()
{
    using Run = int (*)(const char*);
    // Looked up by name, because the host is not linked against the library. The signature above
    // has to match the library's function, since the cast checks nothing.
    const auto run = reinterpret_cast<Run>(m_library->findSymbol("KyrFactoryCameraCalibrationReplay"));
    if (!run) {
        std::cerr << "kyr_host: the plug-in offers no factory camera calibration\n";
        return false;
    }
    const std::string file = m_line.factoryCalibration->string();
    // Runs on this thread and returns when the calibration is over. The path is held in a local
    // string, which keeps the pointer valid during the call.
    const int result = run(file.c_str());
    std::cout << "Factory camera calibration of " << file << ": result " << result
              << (result == 1 ? " (calibrated and stored)" : result == 2 ? " (set-up or capture failed)"
                  : result == 3                            ? " (the solve stage failed)"
                                                           : " (the recording cannot be played back)")
              << '\n';
    hostLog(5, String::format(L"Factory camera calibration: result %d", result));
    // The other results were printed above with their reason; for the exit code they are all
    // failures.
    return result == 1;
}

void HostApplication::explainFailure(const std::string& where, int result, std::size_t logFrom) const
{
    // What the command logged as an error while it ran says why.
    const std::vector<Tam::LogLine> lines = Tam::Models::logLines();
    // Lines of level 0 and 1 count as errors here and are all printed. The general sentences below
    // are used when the command logged none.
    bool told = false;
    for (std::size_t i = logFrom; i < lines.size(); ++i)
        if (lines[i].level <= 1) {
            std::cerr << "kyr_host: " << where << ": " << lines[i].text.stringAnsi() << '\n';
            told = true;
        }
    if (told) return;
    if (result == Tam::CommandResult::NoTarget)
        std::cerr << "kyr_host: " << where << ": it has no object to act on: it acts on the selected sequence or "
                     "scan, and nothing is selected\n";
    else
        std::cerr << "kyr_host: " << where << ": the command gave no reason\n";
}

// The model's root keeps its exceptions, and m_reportedErrors remembers how many were printed, so
// each is printed once over the whole run. With two printed and three in the list, the third is
// printed and the result is false; the next call finds nothing new and returns true. The result
// thus speaks for the time since the last call.
bool HostApplication::reportPluginErrors(const std::string& where)
{
    // What its work reported failing, the plug-in hands to the model's root.
    const auto exceptions = Tam::Models::instance().theRoot()->exceptions();
    const bool none = exceptions.size() <= m_reportedErrors;
    for (; m_reportedErrors < exceptions.size(); ++m_reportedErrors) {
        Tam::ExceptionBase& e = *exceptions[m_reportedErrors];
        char code[16];
        std::snprintf(code, sizeof code, "0x%X", static_cast<unsigned>(e.code()));
        const std::string text = e.text().stringAnsi();
        // What the error names (a file, a device) and its text does not say.
        std::string details;
        // With the text "cannot open a.bin", the first info "a.bin" and the second "disk 2", the
        // line ends in "(disk 2)": the first is in the text already. Empty infos are skipped.
        for (const std::string& info : {e.info().stringAnsi(), e.info2().stringAnsi()})
            if (!info.empty() && text.find(info) == std::string::npos) details += (details.empty() ? "" : ", ") + info;
        std::cerr << "kyr_host: " << where << ": error " << code << (text.empty() ? "" : ": " + text)
                  << (details.empty() ? "" : " (" + details + ")") << '\n';
    }
    return none;
}

// Builds a tree, saves it, reads it back beside the original and compares the two, then goes on to
// the scanner's demonstration. It stops at the first failure, so the scanner part runs on a store
// that has proved to read back.
bool HostApplication::runDemo()
{
    if (!showOptionsAndToggleView()) return false;
    Tam::Models& models = Tam::Models::instance();
    Tam::RootObject& root = *models.theRoot();
    step(1, 4, "Building the project");
    buildDemoTree(root);
    std::cout << "Project tree:\n";
    ProjectStore::printTree(root, std::cout);

    // Without a project the demonstration works in the system's temporary folder, always under the
    // same name, so a later run writes to the same place.
    const ProjectStore store(m_project ? m_project->folder() : std::filesystem::temp_directory_path() / "kyr-demo");
    try {
        step(2, 4, "Saving the project");
        store.save(root);
        std::cout << "Project saved to " << store.projectFile().string() << '\n';

        step(3, 4, "Reopening the project");
        // The copy is read into a context of its own, so both trees exist at once. The current
        // context is noted first and set again after reading, because what follows works on the
        // original.
        const int current = models.context()->id();
        const int reopened = models.addContext();
        Tam::RootObject& copy = *models.theRoot(reopened);
        const ProjectStore::DataReport read = store.open(copy);
        // Stricter than openProject, which lets missing data pass with a warning: here everything
        // was written a moment ago, so anything unread counts as a difference.
        std::vector<std::string> unread = read.lost;
        unread.insert(unread.end(), read.missing.begin(), read.missing.end());
        models.setCurrentContext(current);

        step(4, 4, "Comparing");
        const bool same = unread.empty() && ProjectStore::treeText(root) == ProjectStore::treeText(copy);
        m_progress.clearProgressLine();
        if (!same) {
            for (const std::string& line : unread) std::cout << "Reopened project: " << line << '\n';
            std::cout << "Reopened project differs from the saved one\n";
            return false;
        }
        std::cout << "Reopened project is identical to the saved one\n";
        hostLog(5, L"Demo: the reopened project equals the saved one");
        ScannerDemoSettings settings;
        settings.folder = store.folder();
        if (m_line.livePictures) {
            std::filesystem::create_directories(*m_line.livePictures);
            // The folder is created first and passed on as an absolute path, which keeps its
            // meaning whatever the current directory is later.
            settings.livePictures = std::filesystem::absolute(*m_line.livePictures);
        }
        return runScannerDemo(*m_library, settings, [this] { pumpUserInterface(); }, std::cout);
    } catch (const std::exception& e) {
        std::cerr << "kyr_host: " << e.what() << '\n';
        return false;
    }
}

bool HostApplication::runMainJob()
{
    // A missing project is found here, after the plug-in was started, and fails the run with
    // RunFailed and not with BadInput.
    if (!m_project) {
        std::cerr << "kyr_host: --main-job needs --project DIR for its outputs\n";
        return false;
    }
    MainJobSettings settings;
    settings.folder = m_project->folder();
    settings.frames = m_line.mainJobFrames;
    settings.seed = m_line.mainJobSeed;
    // The clock was installed at the start of run, before the library was loaded; the job gets
    // that same one, so both sides read the same time.
    settings.time = m_mainJobTime;
    settings.trueCalibration = m_line.mainJobTrueCalibration;
    if (m_line.mainJobReference) settings.reference = *m_line.mainJobReference;
    settings.qualityFrames = mainJobQualityFrames();
    settings.qualityFaults = m_line.mainJobQualityFaults;
    settings.editing = m_line.mainJobEditing;
    // Null when the plug-in names no options.
    settings.options = pluginOptions(m_record.get());
    settings.questionAnswer = questionAnswer();
    return KyrHost::runMainJob(*m_library, settings, [this] { pumpUserInterface(); }, std::cout);
}

// Used for the plug-in's start arguments as well as for the job's settings, so both agree on
// whether there is a quality check. A number on the command line wins, also 0, which turns the
// check off; otherwise it is 0 with the true calibration and kQualityRoomFrames without.
int HostApplication::mainJobQualityFrames() const
{
    // The reference scan with the truth judges nothing: the check is of the calibration the scanner made.
    return m_line.mainJobQualityFrames.value_or(m_line.mainJobTrueCalibration ? 0 : kQualityRoomFrames);
}

// The text that stands for a project in comparisons: its tree, then the listing of its scans. It
// is written after the main job and compared by checkReopenedProject, so a change to either format
// makes records saved earlier differ.
std::string HostApplication::projectRecord()
{
    const Tam::Object& root = *Tam::Models::instance().theRoot();
    std::ostringstream text;
    text << ProjectStore::treeText(root);
    listScans(root, text);
    return text.str();
}

bool HostApplication::checkReopenedProject() const
{
    // Opened in binary mode and compared as a whole, so a single differing byte, even a line end,
    // counts as a difference.
    std::ifstream in(*m_line.checkProject, std::ios::binary);
    std::ostringstream saved;
    saved << in.rdbuf();
    if (!in) {
        std::cerr << "kyr_host: " << m_line.checkProject->string() << ": cannot be read\n";
        return false;
    }
    const std::string reopened = projectRecord();
    if (reopened == saved.str()) {
        std::cout << "Reopened project is identical to the saved one\n";
        return true;
    }
    // The whole new record is printed, so it can be compared with the saved file by hand.
    std::cout << "Reopened project differs from the saved one:\n" << reopened;
    return false;
}

namespace {
std::filesystem::file_time_type settingsFileTime()
{
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(std::filesystem::path(settingsFilePath()), ec);
    // A file that does not exist gets the earliest time there is. If the shutdown creates it, the
    // time differs and counts as written.
    return ec ? std::filesystem::file_time_type::min() : time;
}
} // namespace

// Lets the plug-in save its options, then takes everything down from the outside in: first what
// refers to the library's objects, then the queue, and the library itself last. Returns whether
// the options were saved, and in the demonstration also whether they read back.
bool HostApplication::shutDownPlugin()
{
    pumpUserInterface();
    // Both marks are taken before the exit notices: the time shows whether the settings file was
    // written, and the log's size shows which lines belong to the saving.
    const auto settingsBefore = settingsFileTime();
    const std::size_t logged = Tam::Models::logLines().size();
    bool saved = true;
    if (m_record && m_record->sink()) {
        // The early notice comes before the one that saves, and the answer of the second alone
        // decides the result.
        m_record->sink()->informPreExit();
        saved = m_record->sink()->informExit();
    }
    pumpUserInterface();
    if (!saved) {
        std::cerr << "kyr_host: the plug-in could not save its options";
        const auto lines = Tam::Models::logLines();
        // The start is limited to the log's present size, so a log that became shorter is not read
        // past its end.
        for (std::size_t i = std::min(logged, lines.size()); i < lines.size(); ++i)
            if (lines[i].level == 1) std::cerr << ": " << lines[i].text.stringAnsi();
        std::cerr << '\n';
    }
    // Has to come before the record is dropped below, because the options are reached through it.
    if (m_line.demo && saved) saved = confirmSavedOptions(settingsFileTime() != settingsBefore);
    logToolbars();
    // The plug-in's sink hangs on the record, so it is released while the library is still
    // attached.
    m_record.reset();
    m_library->detach();
    // Work the library queued for the user-interface thread runs while its code is still loaded.
    pumpUserInterface();
    // Closed after the last pump, then emptied once more, so nothing that points into the
    // library's code is left waiting when it is unloaded.
    Tam::DelayedAppInterfaceOperations::instance().close();
    Tam::DelayedAppInterfaceOperations::instance().processPending();
    Tam::ProgressDisplay::setCurrent(nullptr);
    Tam::PopupWindows::setCurrent(nullptr);
    for (const std::string& line : m_popups.log()) hostLog(5, String(L"popup: ") + String(line.c_str()));
    Tam::Models::instance().setAppInterface(nullptr);
    // Last of all: an object of the library released after this would run code that is no longer
    // there.
    m_library.reset();
    return saved;
}

void HostApplication::logToolbars()
{
    const SmartPtr<Tam::AppInterface> app = Tam::Models::instance().appInterface();
    // There is no interface when the start-up never got that far, and then nothing is logged.
    if (!app) return;
    for (const Tam::ToolbarWindow* toolbar : app->toolbarWindows()) {
        std::string line = "toolbar " + std::to_string(toolbar->resourceId()) + " \"" + toolbar->title().stringAnsi() +
                           "\" kind " + std::to_string(toolbar->kind()) + (toolbar->textLabels() ? ", labels:" : ":");
        // A button with command 12, image 3 and the text Open is logged as " 12/3/Open".
        for (const Tam::ToolbarButton& b : toolbar->buttons())
            line += " " + std::to_string(b.commandId) + "/" + std::to_string(b.image) + "/" + b.text.stringAnsi();
        hostLog(5, String(line));
    }
    hostLog(5, String::format(L"interface scale %.1f", app->interfaceScale()));
}

// Compares the options in memory with what the registry now holds and, if the settings file was
// written, with that file too. The first mismatch found is the one reported.
bool HostApplication::confirmSavedOptions(bool settingsFileWritten) const
{
    const Tam::AttrContainer* options = pluginOptions(m_record.get());
    std::string mismatch = options ? registryMismatch(*options) : "the plug-in names no options";
    // The options can be used without a test here: had they been null, the mismatch would hold a
    // text and this comparison would be skipped.
    if (mismatch.empty() && settingsFileWritten) mismatch = settingsFileMismatch(*options, settingsFilePath());
    if (!mismatch.empty()) {
        std::cerr << "kyr_host: the saved options do not read back: " << mismatch << '\n';
        return false;
    }
    std::cout << "Options saved to the registry " << Tam::RegKeys::storeFile().string()
              << (settingsFileWritten ? " and the settings file" : "") << '\n';
    return true;
}

void HostApplication::pumpUserInterface()
{
    // Bounded, so work that queues itself again cannot hold the host.
    for (int round = 0; round < 1000 && Tam::DelayedAppInterfaceOperations::instance().processPending() > 0; ++round) {
    }
}

void HostApplication::step(int number, int total, const char* what)
{
    m_progress.showStep(number, total, what);
}

} // namespace KyrHost
