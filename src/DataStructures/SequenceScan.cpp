/*
 * Presents a sequence, held in the field named Scan, as a point set that can be previewed,
 * processed again and shown in a 3D view. Two parallel lists, one pose and one first point index
 * per frame, let a point be traced back to the scanner position that saw it, which is how normals
 * are turned towards the scanner. Reprocessing rewrites the state bits of the sequence and leaves
 * it to the installed pipeline to queue the missing steps. Commands arrive as changes of the
 * Command attribute in changedNotify(), which opens views or properties and passes the rest to the
 * base class.
 */
#include "src/DataStructures/SequenceScan.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/ServiceSlot.h"
#include "src/Base/SharedHelpers.h"
#include "src/DataStructures/DeclaredAttr.h"
#include "src/DataStructures/FieldFactory.h"
#include "src/DataStructures/MatToBitmap.h"
#include "src/DataStructures/RenderTools.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceActions.h"
#include "src/DataStructures/SequenceConstants.h"
#include "src/DataStructures/SequenceProcessing.h"
#include "src/DataStructures/UiHandOff.h"
#include "src/DataStructures/Video.h"
#include "src/DataStructures/Videogrammetry.h"

#include "TamBase/Time.h"
#include "TamLib/ViewHost.h"
#include "VekBase/File.h"
#include "VekBase/Format.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;
using namespace SequenceActions;

namespace {

// Attribute token under which updateRecordingTime() stores the time.
constexpr std::uint32_t kRecordingTime = 19;
constexpr int kResultNoThread = 3;
// Shares its value with kResultNoPreview, so a caller can tell the two apart only by the method
// that returned it.
constexpr int kResultNoSequence = 27;
constexpr int kResultNoPreview = 27;
constexpr int kResultNotConverted = 26;
constexpr int kResultNoStatus = 18;

// Initialising this constant calls Class() when the module is loaded, so the class record exists
// before anyone has used the class. Nothing reads the constant itself.
[[maybe_unused]] const Vek_1_1::TamClass* const kRegistered = SequenceScan::Class();

} // namespace

Vek_1_1::TamClass* SequenceScan::Class()
{
    // Created on the first call and only once, so the order in which static objects of different
    // files are initialised does not matter.
    static Vek_1_1::ClassCreator<SequenceScan> record(String(L"SequenceScan"), PtSetObject::Class());
    return &record;
}

const Vek_1_1::TamClass* SequenceScan::getClassType() const { return Class(); }

const AttrTable& SequenceScan::attrTable()
{
    // The TableEnd entry takes the token after the last attribute. A new attribute goes before it,
    // and the end token has to move up with it.
    static const AttrTable table({
        {kFrameTrafos, String(L"frameTrafos"), AttrType::Mat4dList, AttrDefFlag::Hidden},
        {kFrameOffsets, String(L"frameOffsets"), AttrType::Int64List, AttrDefFlag::Hidden},
        {kFrameOffsets + 1, String(), AttrType::RunTime, AttrDefFlag::TableEnd},
    });
    return table;
}

SmartPtr<SequenceScan> SequenceScan::createField(const String& className)
{
    return createFieldOf<SequenceScan>(className);
}

void SequenceScan::init(int createType, const AttrContainer* source)
{
    {
        // Covers the base class set-up and the creation of the attributes, so observers do not
        // react to a half-built object.
        BlockUpdateObservers block;
        PtSetObject::init(createType, source);
        createAttributes(attrTable(), createType, source);
    }
    // A copy keeps the name and lists taken from its source. Only an object without a source goes
    // on to the default name and empty lists.
    if (source && createType != CreateType::NoSource) return;
    setName(Class()->name(), NameFlag::Plain);
    frameTrafos({});
    frameOffsets({});
}

SmartPtr<AttrContainer> SequenceScan::duplicate(int createType) const
{
    SmartPtr<SequenceScan> copy(new SequenceScan());
    copy->init(createType, createType == CreateType::NoSource ? nullptr : this);
    return copy;
}

// Null if the field is absent or holds something other than a Sequence; callers have to check.
Sequence* SequenceScan::sequence() const { return dynamic_cast<Sequence*>(getField(String(L"Scan"))); }

String SequenceScan::getDisplayName() const
{
    if (const Sequence* s = sequence()) return s->getDisplayName();
    return getName();
}

std::vector<Mat4d<double>> SequenceScan::frameTrafos() const
{
    return DeclaredAttr::get<std::vector<Mat4d<double>>>(*this, kFrameTrafos);
}
void SequenceScan::frameTrafos(const std::vector<Mat4d<double>>& v) { DeclaredAttr::set(*this, kFrameTrafos, v); }
std::vector<std::int64_t> SequenceScan::frameOffsets() const
{
    return DeclaredAttr::get<std::vector<std::int64_t>>(*this, kFrameOffsets);
}
void SequenceScan::frameOffsets(const std::vector<std::int64_t>& v) { DeclaredAttr::set(*this, kFrameOffsets, v); }

// Lets the points around a surface vote on whether the normal points away from the scanner. Frame
// i owns the indices from offsets[i] up to offsets[i + 1]. With offsets 0, 100, 250 and 400
// points, the indices 10, 120, 130, 300 fall 1, 2 and 1 to the three frames; if the last two
// frames see the normal from behind, 3 of 4 votes give true. The indices must be sorted in
// ascending order, because the scan over them only moves forward.
bool SequenceScan::facesAway(const Vec3d<double>& normal, const Vec3d<double>& point,
                             const std::vector<std::int64_t>& indices, std::vector<std::int64_t> offsets,
                             const std::vector<Mat4d<double>>& trafos, std::int64_t pointCount)
{
    // Closes the last frame's range; the parameter is a copy, so the caller's list stays as it
    // was.
    offsets.push_back(pointCount);
    std::size_t votes = 0, j = 0;
    for (std::size_t i = 0; i < trafos.size() && i + 1 < offsets.size(); ++i) {
        std::size_t k = j;
        while (k < indices.size() && indices[k] < offsets[i + 1]) ++k;
        if (k > j) {
            // Elements 12 to 14 of the pose are its translation, used as the scanner position of
            // the frame.
            const Vec3d<double> scanner(trafos[i][12], trafos[i][13], trafos[i][14]);
            // A positive product means the normal runs along the view direction, away from the
            // scanner. All points of the frame vote at once, as they share one scanner position.
            if ((point - scanner).dot(normal) > 0) votes += k - j;
        }
        j = k;
    }
    // A strict majority is needed: 2 of 4 votes do not flip the normal, and neither does an empty
    // list.
    return votes > indices.size() / 2;
}

// Returns the normal unchanged whenever it cannot decide: lists of unequal length, no scan data,
// or point data that stays locked past the wait.
Vec3d<double> SequenceScan::getNormalToScanner(const Vec3d<double>& normal, const Vec3d<double>& point,
                                               std::vector<std::int64_t> indices) const
{
    AllocMain lock(KyrAttr::currentContext());
    const std::vector<std::int64_t> offsets = frameOffsets();
    const std::vector<Mat4d<double>> trafos = frameTrafos();
    // Released before waiting for the point data, so this lock is not held during the wait.
    lock.release();
    if (offsets.size() != trafos.size()) return normal;
    const SmartPtr<ScanDataInterf> data = getScanDataInterf();
    if (!data) return normal;
    PtDataAccessLock access(&data->ptDataAccess(), PtDataAccess::Read, 2, kPointDataWait);
    if (!access.isLocked()) return normal;
    // Required by facesAway(); the list was passed by value, so the caller's order is kept.
    std::sort(indices.begin(), indices.end());
    const auto count = static_cast<std::int64_t>(data->numLoadedPoints());
    return facesAway(normal, point, indices, offsets, trafos, count) ? normal * -1.0 : normal;
}

namespace {

// Copies the first three bytes of each pixel in their order and drops a fourth: at 32 bits, pixel
// 2 starts at byte 8. The bitmap needs at least three bytes per pixel.
cv::Mat bgrOf(const BitmapPS& bitmap)
{
    cv::Mat image(bitmap.height(), bitmap.width(), CV_8UC3);
    const int bytes = bitmap.bitsPerPixel() / 8;
    for (int y = 0; y < bitmap.height(); ++y) {
        const std::uint8_t* in = bitmap.line(y);
        auto* out = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < bitmap.width(); ++x) out[x] = cv::Vec3b(in[x * bytes], in[x * bytes + 1], in[x * bytes + 2]);
    }
    return image;
}

} // namespace

// The preview is assigned only on success; with any other result the caller's pointer stays as it
// was.
int SequenceScan::getPreviewImage(SmartPtr<BitmapPS>& preview, const Vek_1_1::SVec2d<int>& size) const
{
    const SmartPtr<Video> video = Videogrammetry::getFolder<Video>(SmartPtr<Object>(const_cast<SequenceScan*>(this)));
    if (!video) return kResultNoPreview;
    if (!video->hasValidData()) video->loadData();
    const SmartPtr<BitmapPS> bitmap = video->getBitmap(true);
    if (!bitmap) return kResultNoPreview;
    if (bitmap->empty() || size.x <= 0 || size.y <= 0) return kResultNotConverted;
    // The smaller ratio makes the whole image fit and keeps its proportions: 1024 x 512 into 256 x
    // 256 gives the scale 0.25 and 256 x 128. Smaller images are enlarged.
    const double scale = std::min(static_cast<double>(size.x) / bitmap->width(),
                                  static_cast<double>(size.y) / bitmap->height());
    // A very flat image could be cut to a height of 0, which cv::resize does not accept: 1000 x 2
    // into 100 x 100 would give 0.2, so 1 is used.
    const cv::Size fitted(std::max(1, static_cast<int>(bitmap->width() * scale)),
                          std::max(1, static_cast<int>(bitmap->height() * scale)));
    cv::Mat scaled;
    cv::resize(bgrOf(*bitmap), scaled, fitted, 0, 0, cv::INTER_AREA);
    preview = matToBitmap(scaled);
    return 0;
}

int SequenceScan::getPreviewImageLastModified(std::int64_t& modified) const
{
    const SmartPtr<Video> video = Videogrammetry::getFolder<Video>(SmartPtr<Object>(const_cast<SequenceScan*>(this)));
    if (!video) return kResultNoPreview;
    const Vek_1_1::File file = Vek_1_1::File::fromString(video->getFileName(String(L""), 0));
    if (!file.exists()) return kResultNoPreview;
    return file.stat(modified) ? 0 : kResultNoStatus;
}

// Returns once the steps are queued, not when they are done. All requirements are checked before
// the state is rewritten, so a failed call leaves the sequence as it was.
int SequenceScan::process()
{
    TrackProgressBlocker blocker;
    const SmartPtr<Sequence> sequence(this->sequence());
    if (!sequence) return kResultNoSequence;
    const SmartPtr<FunctorThread> worker = PluginServices::worker(PluginWorker::Processing);
    const SequenceProcessing* pipeline = SequenceProcessing::installed();
    if (!worker || !pipeline) return kResultNoThread;
    // The pipeline re-runs every step whose bit is not set.
    sequence->processState(areNormalsAvailable() ? Sequence::PointCloudCreated : Sequence::Captured);
    // Must follow the change of state, since the pipeline chooses the steps by the bits it finds.
    pipeline->queue(worker, sequence, false);
    return 0;
}

bool SequenceScan::areNormalsAvailable() const
{
    // Stops at the first point that carries a packed normal.
    class FirstNormal : public ScanPtVisitor {
    public:
        FirstNormal() : ScanPtVisitor(0, -1) {}
        // Assigns rather than compares: the same value is stored for the caller and returned to
        // end the visit.
        int visit(const ScanPoint& point) override { return found = point.normal != 0; }
        bool found = false;
    };
    const SmartPtr<ScanDataInterf> data = getScanDataInterf();
    if (!data || !data->isLoaded()) return false;
    PtDataAccessLock access(&data->ptDataAccess(), PtDataAccess::Read, 2, kPointDataWait);
    // A lock that is not obtained in time reads as no normals, and process() then starts from the
    // Captured state.
    if (!access.isLocked()) return false;
    FirstNormal visitor;
    data->runScanPtVisitor(visitor, ScanDataInterf::AllPoints);
    return visitor.found;
}

// The numbers are not padded, so a time can read 9:7:4:0. The last one is the millisecond, which
// is 0 for whole seconds.
String SequenceScan::recordingTimeText(std::uint64_t seconds)
{
    const Time t(static_cast<double>(seconds));
    return String::format(L"%d.%d.%d %d:%d:%d:%d", t.day(), t.month(), t.year(), t.hour(), t.minute(), t.second(),
                          t.millisecond());
}

void SequenceScan::updateRecordingTime()
{
    const Sequence* s = sequence();
    if (!s) return;
    const std::uint64_t seconds = s->timestamp();
    // The host keeps the recording time as seconds; the text form is recordingTimeText.
    DeclaredAttr::set(*this, kRecordingTime, static_cast<double>(seconds));
}

// Fills in the sensor id from the sequence only while it is unknown here; an id already set is
// never overwritten.
void SequenceScan::takeSensorId()
{
    if (getAttrValue<String>(*this, String(kSensorIdKey), String(kUnknownSensor)) != String(kUnknownSensor)) return;
    if (AttrContainer* source = getField(String(L"Scan")))
        setAttrValue<String>(*this, String(kSensorIdKey),
                             getAttrValue<String>(*source, String(kSensorIdKey), String(kUnknownSensor)));
}

// The sensor id is taken after the base class has read the body, because it comes from the Scan
// field, which is not there earlier.
int SequenceScan::readBody(ReadContext& context)
{
    const int result = filterIOWarnings(PtSetObject::readBody(context));
    takeSensorId();
    return result;
}

void SequenceScan::adoptRead(AttrContainer& staging)
{
    PtSetObject::adoptRead(staging);
    takeSensorId();
}

int SequenceScan::changedNotify(Observer* changed, Observer* info)
{
    if (auto* attribute = dynamic_cast<Attribute*>(changed)) return changedNotify(attribute, info);
    return PtSetObject::changedNotify(changed, info);
}

// Handles only the Command attribute that belongs to this very object; all other changes go to the
// base class.
int SequenceScan::changedNotify(Attribute* changed, Observer* info)
{
    if (!changed || changed->getLocation() != this || changed->token() != BaseToken::Command)
        return PtSetObject::changedNotify(changed, info);
    AllocMain lock(KyrAttr::currentContext());
    const String text = changed->getValueAsString();
    const unsigned action = AttrStrings::token(text.c_str());
    if (text == kView3d || action == kOpenViewReuse) {
        openReusingView(*this, *changed);
        return 0;
    }
    // Commands not handled here go on to the base class, with the lock released first so that this
    // scope does not hold it during the call.
    if (action != kOpenView && action != kUpdate && action != kProperties) {
        lock.release();
        return PtSetObject::changedNotify(changed, info);
    }
    // If the user interface cannot be used at this point, the change is handed over for later and
    // reported as handled.
    if (!UiHandOff::runsNow()) {
        lock.release();
        UiHandOff::defer(changed, this, __FILE__, __LINE__);
        return 0;
    }
    if (action == kProperties) {
        showProperties(*this, lock);
        return 0;
    }
    // Opening a view runs viewer code, so the lock is given up first.
    lock.release();
    return openView(*changed, info);
}

void SequenceScan::initSplitView(BaseViewer* viewer)
{
    if (!viewer) return;
    viewer->updateView(false);
    RenderTools::resetViewToSequence(*this, viewer);
}

// A new view is opened unless reuse was requested and at least one existing view could be
// reopened. The view is then looked up again in either case, and without one the result is 3.
int SequenceScan::openView(Attribute& changed, Observer* info)
{
    const InfoStringMapInfo* request = requestOf(changed, info);
    if (!reuseRequested(request) || RenderTools::reopenViewsToObject(SmartPtr<Object>(this), request) != 0) {
        ViewHost::instance().openViewFor(SmartPtr<Object>(this));
        RenderTools::setupViewCamera(*this, request, 0xFFFF);
    }
    BaseViewer* view = Videogrammetry::findView(ViewerType::View3d, SmartPtr<Object>(this));
    if (!view) return 3;
    initSplitView(view);
    RenderTools::applyHideTrajectory(*this);
    return 0;
}

const SequenceProcessing* SequenceProcessing::installed() { return ServiceSlot<SequenceProcessing>::get(); }

} // namespace Tamv6m2p4i30t0
