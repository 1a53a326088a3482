/*
 * Makes a point cloud from a sequence's saved scans and records the outcome. call() decides
 * whether a run is due, sets up the dialog, log and progress scopes, and turns the result of
 * construct() into messages. construct() collects the scans and then follows one of two routes,
 * chosen by pc2Setting(): directly from the scans, or through an octree database in a temporary
 * directory. On success it sets the state bit that keeps later calls from making the cloud again.
 */
#include "src/Processing/SequencePointCloud.h"

#include "src/Base/PluginError.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Processing/PointCloudScanObject.h"
#include "src/Processing/ProcessingServices.h"
#include "src/Processing/ProcessingTools.h"
#include "src/Processing/TimeEstimator.h"

#include "TamLib/AppInterface.h"
#include "TamLib/DlgBase.h"
#include "TamLib/IOMessages.h"
#include "TamLib/ScanDataRepository.h"

#include <optional>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

constexpr unsigned kCreatePointCloud = 53056;  // "Create point cloud."
constexpr int kWriteFailed = errorCode(PluginError::NotWritable);

// The host's octree messages follow "OctreeLogging" for the life of the scope.
class OctreeLogScope {
public:
    OctreeLogScope()
    {
        // The option is read before the model locks are taken; the old state is read under them,
        // before the switch, so that the destructor can restore it.
        const bool wanted = processingOption<bool>(L"OctreeLogging");
        const AllocMainAll locks;
        m_before = Models::isLogOn();
        Models::switchLogTo(wanted, true);
    }
    ~OctreeLogScope()
    {
        const AllocMainAll locks;
        Models::switchLogTo(m_before, true);
    }
    OctreeLogScope(const OctreeLogScope&) = delete;
    OctreeLogScope& operator=(const OctreeLogScope&) = delete;

private:
    bool m_before = true;
};

// The model context whose tree holds the object; null when none does.
ModelContext* contextOf(const Object& object)
{
    AllocMain lock(Models::instance().context(-1));
    return Videogrammetry::findModelContext(object);
}

void showSequence(Sequence& sequence)
{
    AllocMain lock(Models::instance().context(-1));
    sequence.ObjectHideType(0);
}

bool fileExists(const String& path)
{
    // The error code overload turns a failing file query into false instead of an exception.
    std::error_code ec;
    return !path.isEmpty() && std::filesystem::is_regular_file(Vek_1_1::FileSystemItem::pathFromString(path), ec);
}

} // namespace

SequencePointCloud::SequencePointCloud(SmartPtr<Sequence> sequence, bool showProgress)
    : m_sequence(std::move(sequence)), m_showProgress(showProgress)
{
}

SequencePointCloud::~SequencePointCloud() = default;

bool SequencePointCloud::pc2Setting()
{
    AllocMain lock(Models::instance().context(-1));
    const SmartPtr<PC2Settings> settings = AppInterface::staticGetPC2Settings();
    // Without settings the default applies, but settings that lack a bool attribute of this name
    // give false.
    if (!settings) return PC2Settings::CREATE_PC2_POINT_CLOUD_DEFAULT;
    auto* flag = dynamic_cast<Attr<bool>*>(settings->getAttribute(PC2Settings::CreatePC2PointCloud));
    return flag && flag->value();
}

void SequencePointCloud::call()
{
    m_outcome = {};
    const TimeEstimator timing(String(L"PointCloud"), m_sequence);
    if (!m_sequence) return;
    const std::uint32_t flags = m_sequence->flags();
    // Started3D and DepthDelivered must both be set. A sequence that already has its cloud, or a
    // stop request, also ends the call here, with attempted still false.
    if (!(flags & Sequence::Started3D) || !(flags & Sequence::DepthDelivered) ||
        (m_sequence->processState() & Sequence::PointCloudCreated) || getProgressStatus() != ProgressStatus::Continue)
        return;
    const DlgBaseBlock dialogs(true);
    const OctreeLogScope octreeLog;
    std::optional<ProgressPieScope> pie;
    if (m_showProgress) pie.emplace(kCreatePointCloud);
    showSequence(*m_sequence);
    ModelContext* context = contextOf(*m_sequence);
    if (!context) return;

    m_outcome.attempted = true;
    m_outcome.result = construct(context);
    const int result = m_outcome.result;
    if (m_outcome.created || result == IOMessages::OlderVersion || result == IOMessages::NewerVersion) return;
    const String text = String::format(L"No point cloud of %s was made (result %d)", m_sequence->getDisplayName().c_str(),
                                       result);
    KYR_LOG(1, L"%s", text.c_str());
    postProgressMessage(L"error:", L"%s", text.c_str());
    // Only this result gets the coded write error; other failures end with the log entry and the
    // progress message.
    if (result == IOMessages::CannotOpenWrite)
        if (const ScanDataRepository* repository = context->getScanRepository())
            VgLogging::reportException(kWriteFailed, repository->rawScansDirectory().getFullPath(), text);
}

int SequencePointCloud::construct(ModelContext* context)
{
    const ScanList scans = collectSavedScans(context, m_sequence);
    const bool pc2 = pc2Setting();
    // Declared before the database so that it is destroyed after it: the database is built in this
    // directory.
    SmartPtr<TempDirectory> directory;
    SmartPtr<ScanPointOctDataBase> database;
    if (!pc2) {
        const int built = buildOctreeDatabase(context, m_sequence, scans, directory, database);
        // A result of 0 without a database becomes NoContext, so that call() gets a failure code
        // to report.
        if (!IOMessages::isSuccess(built) || !database) return built == 0 ? IOMessages::NoContext : built;
        // These results pass isSuccess, yet no cloud is made from such a database; it is unloaded
        // and the code handed on to call(), which posts no message for it.
        if (built == IOMessages::OlderVersion || built == IOMessages::NewerVersion) {
            database->unloadDataBase();
            database->preDestroy();
            return built;
        }
    }
    const BoundingBox3d box = scanBoundingBox(scans, m_sequence);
    const int result = pc2 ? createMultiScanPointCloud(context, m_sequence, scans, box)
                           : createOctreePointCloud(context, m_sequence, database, box);
    // History and state change only on success, so a failed creation can be tried again with a
    // later call.
    if (IOMessages::isSuccess(result)) {
        m_sequence->history(L"Point cloud creation", L"%ls", m_sequence->getDisplayName().c_str());
        m_sequence->processAddState(Sequence::PointCloudCreated);
        m_outcome.created = true;
    }
    if (database) {
        database->unloadDataBase();
        database->preDestroy();
    }
    return result;
}

SequencePointCloud::ScanList SequencePointCloud::collectSavedScans(ModelContext* context,
                                                                   const SmartPtr<Sequence>& sequence)
{
    ScanList scans;
    if (!context || !sequence) return scans;
    std::vector<SmartPtr<Frame>> saved;
    {
        // The frames are selected under this lock and loaded after the block has given it up, so
        // that slow loading does not extend it. The smart pointers in saved hold the frames in
        // between.
        AllocMain lock(context);
        const Frames* frames = sequence->frames();
        if (!frames) return scans;
        for (const SmartPtr<Frame>& frame : frames->fields([](Frame*) { return true; })) {
            const SmartPtr<ScanDataXYZ> pointSet = frame->getPointSet();
            // A frame counts as saved when its point set has an id and its data file exists;
            // points that are only in memory do not qualify.
            if (!pointSet || pointSet->getUuid().empty() || !fileExists(frame->getFileInfo().dataPath)) continue;
            saved.push_back(frame);
        }
    }
    for (const SmartPtr<Frame>& frame : saved) {
        if (!frame->getScanDataInterf()) frame->loadData(-1);
        if (SmartPtr<ScanDataInterf> data = frame->getScanDataInterf()) scans.push_back(std::move(data));
    }
    return scans;
}

BoundingBox3d SequencePointCloud::scanBoundingBox(const ScanList& scans, const SmartPtr<Sequence>& sequence)
{
    BoundingBox3d box;
    for (const SmartPtr<ScanDataInterf>& scan : scans) {
        const PointSet* pointSet = scan ? scan->getPointSet() : nullptr;
        const PtSetObject* object = pointSet ? pointSet->getContainer() : nullptr;
        if (!object) continue;
        // Only the translation is used: a cube of half edge r around the scan's origin does not
        // depend on the rotation. For an origin at (1, 2, 0) and r = 10 the box reaches from (-9,
        // -8, -10) to (11, 12, 10). Without scans the box is returned unextended.
        const Vek_1_1::Mat4d<double> T = object->calcTrafoTo(sequence.get());
        const double r = pointSet->getExtent();
        box.extend({T[12] - r, T[13] - r, T[14] - r});
        box.extend({T[12] + r, T[13] + r, T[14] + r});
    }
    return box;
}

int SequencePointCloud::buildOctreeDatabase(ModelContext* context, const SmartPtr<Sequence>& sequence,
                                            const ScanList& scans, SmartPtr<TempDirectory>& directory,
                                            SmartPtr<ScanPointOctDataBase>& database)
{
    if (!context || !context->getScanRepository()) return IOMessages::NoContext;
    SmartPtr<OctreeBuilderParameters> parameters(new OctreeBuilderParameters());
    // The defaults go in first and the options below are laid over them.
    parameters->init(CreateType::Default, nullptr);
    setBuilderFlag(*parameters, OctreeBuilderParameters::KeepScanReferences, true);
    setBuilderFlag(*parameters, OctreeBuilderParameters::KeepBestPointsOnly,
                   processingOption<bool>(L"OctreeKeepBestPointsOnly"));
    setBuilderFlag(*parameters, OctreeBuilderParameters::StrayPointFilter, processingOption<bool>(L"OctreeStrayPoint"));
    setBuilderFlag(*parameters, OctreeBuilderParameters::ColorBalancing,
                   processingOption<bool>(L"OctreeColorBalancing"));
    setBuilderFlag(*parameters, OctreeBuilderParameters::HomogenizeLeafDensity,
                   processingOption<bool>(L"OctreeHomogenizeLeafDensity"));
    setBuilderFlag(*parameters, 24, false);
    setBuilderFlag(*parameters, OctreeBuilderParameters::DirectLeafAccess, false);
    setBuilderFlag(*parameters, OctreeBuilderParameters::Pc2Format, pc2Setting());
    setBuilderFlag(*parameters, 25, false);
    setBuilderFlag(*parameters, 28, false);
    // With a cell size of 0 the builder keeps the leaf edge it already has.
    if (const double cell = maxOctreeCellSize(sequence); cell != 0.0)
        setBuilderValue(*parameters, OctreeBuilderParameters::MaxLeafEdge, cell);
    // Handed back to the caller, whose reference must last as long as the database is in use.
    directory = SmartPtr<TempDirectory>(new TempDirectory());
    if (directory->getDirectory().isEmpty()) return IOMessages::CannotOpenWrite;
    return OctreeBuilder(*parameters, context).buildDataBase(scans, directory->getDirectory().path(), database);
}

} // namespace Tamv6m2p4i30t0
