/*
 * Implements the sequence object: its stored settings, its child fields and the camera sensor and
 * grid it holds at run time. Attributes and fields are each declared in a table; the accessors
 * reach the first by token and the second by position. init creates both and then derives the
 * grid, while reading a file ends in repairAfterRead, which rejoins shared folders and rebuilds
 * what the file does not hold as an object. A live capture reaches the same camera field and
 * sensor through camera(capture). The sensor and the grid each have a lock of their own.
 */
#include "src/DataStructures/Sequence.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/DataStructures/DeclaredAttr.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/FieldFactory.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/LineFeatures.h"
#include "src/DataStructures/LineTargets.h"
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/SequenceConstants.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Video.h"
#include "src/DataStructures/Videogrammetry.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/Line.h"
#include "TamLib/Models.h"

#include <chrono>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Tokens run on from 7, so ScanColor is 18 and the table's end entry is 19. ScanColor has to stay
// last, because the end entry is computed from it; an entry inserted earlier renumbers those
// behind it.
enum Token : std::uint32_t {
    Id = 7,
    Flags,
    Accuracy,
    Timestamp,
    StartIndex,
    StopIndex,
    HideType,
    FilterMaxDistance,
    LoopMarkerDetection,
    LoopInitMode,
    InterpolateSparse,
    ScanColor,
};

// This group holds the values used when no options are available, and the factor for the grid: 25
// times 0.002 gives a cell size of 0.05.
constexpr double kDefaultTargetPtDistance = 0.002;
constexpr double kGridCellsPerTargetDistance = 25.0;
constexpr int kDefaultScanColor = 1040;
constexpr double kDefaultFilterMaxDistance = 5.0;

// The field table stores these functions instead of class pointers, so a class record is fetched
// when a field is created, not when the table is built.
const Vek_1_1::TamClass* framesClass() { return Frames::Class(); }
const Vek_1_1::TamClass* targetsClass() { return Targets::Class(); }
const Vek_1_1::TamClass* featuresClass() { return Features::Class(); }
const Vek_1_1::TamClass* lineTargetsClass() { return LineTargets::Class(); }
const Vek_1_1::TamClass* lineFeaturesClass() { return LineFeatures::Class(); }
const Vek_1_1::TamClass* cameraClass() { return KyrCamera::Class(); }

// Goes from position to name to field. The result is null when the position is out of range, the
// field is missing or it has another type, so users of the accessors built on it have to test for
// null.
template <class T>
T* fieldAs(const AttrContainer& owner, std::uint32_t index)
{
    const auto& table = Sequence::fieldTable();
    return index < table.size() ? dynamic_cast<T*>(owner.getField(String(table[index].name))) : nullptr;
}

std::uint64_t secondsSince1970()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Calling Class() during static initialisation creates both class records without waiting for a
// first use; the pointers themselves are not needed.
[[maybe_unused]] const Vek_1_1::TamClass* const kRegistered = Sequence::Class();
[[maybe_unused]] const Vek_1_1::TamClass* const kLineRegistered = Line::Class();

} // namespace

Vek_1_1::TamClass* Sequence::Class()
{
    // The base class record is an argument here, so it exists before this one is constructed. The
    // static makes every call return the same record.
    static Vek_1_1::ClassCreator<Sequence> record(String(L"Sequence"), Transform::Class());
    return &record;
}

const Vek_1_1::TamClass* Sequence::getClassType() const { return Class(); }

const AttrTable& Sequence::attrTable()
{
    static const AttrTable table({
        {Id, String(L"id"), AttrType::Uuid, AttrDefFlag::Hidden},
        {Flags, String(L"flags"), AttrType::UInt32, AttrDefFlag::Hidden},
        {Accuracy, String(L"accuracy"), AttrType::Double, AttrDefFlag::Hidden},
        {Timestamp, String(L"timestamp"), AttrType::UInt64, AttrDefFlag::Hidden},
        {StartIndex, String(L"startIndex"), AttrType::UInt32, AttrDefFlag::Hidden},
        {StopIndex, String(L"stopIndex"), AttrType::UInt32, AttrDefFlag::Hidden},
        {HideType, String(L"ObjectHideType"), AttrType::Int, AttrDefFlag::Hidden},
        {FilterMaxDistance, String(L"filterMaxDistance"), AttrType::Double, AttrDefFlag::Hidden},
        {LoopMarkerDetection, String(L"loopMarkerDetection"), AttrType::Bool, AttrDefFlag::Hidden},
        {LoopInitMode, String(L"loopInitMode"), AttrType::Int32, AttrDefFlag::Hidden},
        {InterpolateSparse, String(L"interpolateSparse"), AttrType::Int32, AttrDefFlag::Hidden},
        {ScanColor, String(L"scanColor"), AttrType::Int32, AttrDefFlag::Hidden},
        {ScanColor + 1, String(), AttrType::RunTime, AttrDefFlag::TableEnd},
    });
    return table;
}

// The first number of an entry must equal its position: getFieldToken returns the number, while
// getFieldName and fieldAs index the table with it. The two camera fields share a class and differ
// only by name.
const std::vector<Sequence::FieldDef>& Sequence::fieldTable()
{
    static const std::vector<FieldDef> table{
        {0, L"frames", framesClass},         {1, L"targets", targetsClass},
        {2, L"features", featuresClass},     {3, L"lineTargets", lineTargetsClass},
        {4, L"lineFeatures", lineFeaturesClass}, {5, L"camera", cameraClass},
        {6, L"cameralin", cameraClass},
    };
    return table;
}

SmartPtr<Sequence> Sequence::createField(const String& className)
{
    return createFieldOf<Sequence>(className);
}

// Leaves the object without attributes, fields and final cell size; init has to follow before the
// accessors are of use.
Sequence::Sequence() : m_grid(Vek_1_1::Vec3d<double>(), Grid::kDefaultCellSize) {}

Sequence::~Sequence() = default;

// Sets up a new object or a copy. The order matters: attributes must exist before setDefaults
// writes them, and the target distance must be known before the grid is built from it.
void Sequence::init(int createType, const AttrContainer* source)
{
    // A missing source and the type NoSource count alike; only then are fields and default values
    // made here.
    const bool fresh = !source || createType == CreateType::NoSource;
    {
        BlockUpdateObservers block;
        Transform::init(createType, source);
        createAttributes(attrTable(), createType, source);
        if (fresh) createFields();
    }
    // Runs after the block above has ended, so the defaults are written with that observer block
    // released.
    if (fresh) setDefaults();
    m_pendingTasks.exchange(0);
    const SmartPtr<Options> options = PluginServices::opts();
    // Taken from the current options for copies too, not from the source object.
    m_targetPtDistance =
        options ? getOptionValue<double>(*options, L"TargetPtDistance")
                : kDefaultTargetPtDistance;
    rebuildGrid();
}

// Creates one child per table entry and initialises it before adding it. An entry whose class
// yields no container is skipped, and its accessor then returns null. The name given here is the
// one fieldAs searches for.
void Sequence::createFields()
{
    for (const FieldDef& def : fieldTable()) {
        SmartPtr<AttrContainer> child = def.cls()->create().cast<AttrContainer>();
        if (!child) continue;
        child->init();
        addField(child, String(def.name));
    }
}

void Sequence::setDefaults()
{
    setName(Class()->name(), NameFlag::Plain);
    const SmartPtr<Options> options = PluginServices::opts();
    // Each fresh sequence gets an identifier of its own.
    id(Uuid::generate());
    flags(0);
    accuracy(0.0);
    timestamp(secondsSince1970());
    startIndex(1);
    // The largest 32-bit value: together with start index 1, the default range has no index beyond
    // its end.
    stopIndex(0xFFFFFFFFu);
    ObjectHideType(0);
    filterMaxDistance(options ? options->filterMaxDistance() : kDefaultFilterMaxDistance);
    loopMarkerDetection(options ? options->loopMarkerDetection() : false);
    loopInitMode(0);
    interpolateSparse(options ? options->interpolateSparse() : 0);
    scanColor(options ? options->scanColor() : kDefaultScanColor);
    // The placement is a change to a host object and needs the main allocation lock, which is held
    // until the function returns.
    AllocMain lock(KyrAttr::currentContext());
    setTrafoOut(defaultTrafoOut(), nullptr);
}

// A quarter turn about the x axis. Read as row and column and applied to a column vector, it takes
// (1, 2, 3) to (1, 3, -2). Its determinant is 1, so nothing is mirrored.
Mat4d<double> Sequence::defaultTrafoOut()
{
    Mat4d<double> m = Mat4d<double>::identity();
    m(1, 1) = 0.0;
    m(1, 2) = 1.0;
    m(2, 1) = -1.0;
    m(2, 2) = 0.0;
    return m;
}

// Replaces the whole grid under its lock, and with it whatever the old one held. The cell size is
// fixed at this moment, so a later change of m_targetPtDistance takes effect only after another
// call.
void Sequence::rebuildGrid()
{
    SequenceLock::Scope scope(m_gridLock);
    m_grid = Grid(Vek_1_1::Vec3d<double>(), kGridCellsPerTargetDistance * m_targetPtDistance);
}

SmartPtr<AttrContainer> Sequence::duplicate(int createType) const
{
    SmartPtr<Sequence> copy(new Sequence());
    // With NoSource the null makes init treat the copy as fresh, so it gets new fields, defaults
    // and identifier instead of this object's values.
    const AttrContainer* source = createType == CreateType::NoSource ? nullptr : this;
    copy->init(createType, source);
    return copy;
}

// Inverse of getFieldName: "targets" gives 1, and 1 gives "targets". An unknown or empty name
// gives 0xFFFFFFFF, which getFieldName answers with an empty string as it lies past the table.
std::uint32_t Sequence::getFieldToken(const String& name) const
{
    if (name.isEmpty()) return 0xFFFFFFFFu;
    for (const FieldDef& def : fieldTable())
        if (name == def.name) return def.index;
    return 0xFFFFFFFFu;
}

String Sequence::getFieldName(std::uint32_t index) const
{
    const auto& table = fieldTable();
    return index < table.size() ? String(table[index].name) : String();
}

bool Sequence::isMatchingParent(const Object* parent) const { return parent && parent->isKindOf(PtSetFolder::Class()); }

bool Sequence::isMatchingChild(const Object* child) const
{
    if (!child) return false;
    // These classes are accepted before the name is looked at. As other classes pass at the end as
    // well, the list matters only for a child named "Overlaps", which otherwise has to be a
    // Markers object.
    for (const Vek_1_1::TamClass* cls : {Frames::Class(), Line::Class(), Video::Class(), RecordingFile::Class(),
                                         Features::Class(), Targets::Class()})
        if (child->isKindOf(cls)) return true;
    if (child->getName().equals(String(L"Overlaps"), false)) return child->isKindOf(Markers::Class());
    return true;
}

String Sequence::getDisplayName() const { return undecorateName(getName()); }

// In the accessors below, the template type has to agree with the attribute type declared for the
// token in attrTable, such as std::uint64_t with UInt64 for the timestamp.
Uuid Sequence::id() const { return DeclaredAttr::get<Uuid>(*this, Id); }
void Sequence::id(const Uuid& v) { DeclaredAttr::set(*this, Id, v); }
std::uint32_t Sequence::flags() const { return DeclaredAttr::get<std::uint32_t>(*this, Flags); }
void Sequence::flags(const std::uint32_t& v) { DeclaredAttr::set(*this, Flags, v); }
double Sequence::accuracy() const { return DeclaredAttr::get<double>(*this, Accuracy); }
void Sequence::accuracy(const double& v) { DeclaredAttr::set(*this, Accuracy, v); }
std::uint64_t Sequence::timestamp() const { return DeclaredAttr::get<std::uint64_t>(*this, Timestamp); }
void Sequence::timestamp(const std::uint64_t& v) { DeclaredAttr::set(*this, Timestamp, v); }
std::uint32_t Sequence::startIndex() const { return DeclaredAttr::get<std::uint32_t>(*this, StartIndex); }
void Sequence::startIndex(const std::uint32_t& v) { DeclaredAttr::set(*this, StartIndex, v); }
std::uint32_t Sequence::stopIndex() const { return DeclaredAttr::get<std::uint32_t>(*this, StopIndex); }
void Sequence::stopIndex(const std::uint32_t& v) { DeclaredAttr::set(*this, StopIndex, v); }
int Sequence::ObjectHideType() const { return DeclaredAttr::get<int>(*this, HideType); }
void Sequence::ObjectHideType(const int& v) { DeclaredAttr::set(*this, HideType, v); }
double Sequence::filterMaxDistance() const { return DeclaredAttr::get<double>(*this, FilterMaxDistance); }
void Sequence::filterMaxDistance(const double& v) { DeclaredAttr::set(*this, FilterMaxDistance, v); }
bool Sequence::loopMarkerDetection() const { return DeclaredAttr::get<bool>(*this, LoopMarkerDetection); }
void Sequence::loopMarkerDetection(const bool& v) { DeclaredAttr::set(*this, LoopMarkerDetection, v); }
int Sequence::loopInitMode() const { return DeclaredAttr::get<int>(*this, LoopInitMode); }
void Sequence::loopInitMode(const int& v) { DeclaredAttr::set(*this, LoopInitMode, v); }
int Sequence::interpolateSparse() const { return DeclaredAttr::get<int>(*this, InterpolateSparse); }
void Sequence::interpolateSparse(const int& v) { DeclaredAttr::set(*this, InterpolateSparse, v); }
int Sequence::scanColor() const { return DeclaredAttr::get<int>(*this, ScanColor); }
void Sequence::scanColor(const int& v) { DeclaredAttr::set(*this, ScanColor, v); }

// The numbers are positions in fieldTable; a change of order there has to be repeated here.
Frames* Sequence::frames() const { return fieldAs<Frames>(*this, 0); }
Targets* Sequence::targets() const { return fieldAs<Targets>(*this, 1); }
Features* Sequence::features() const { return fieldAs<Features>(*this, 2); }
LineTargets* Sequence::lineTargets() const { return fieldAs<LineTargets>(*this, 3); }
LineFeatures* Sequence::lineFeatures() const { return fieldAs<LineFeatures>(*this, 4); }
KyrCamera* Sequence::camera() const { return fieldAs<KyrCamera>(*this, 5); }
KyrCamera* Sequence::cameralin() const { return fieldAs<KyrCamera>(*this, 6); }

int Sequence::writeTo(const String& path, int mode) const
{
    // Only mode 0 writes. Any other mode also returns 0, without creating a file.
    if (mode != 0) return 0;
    return KyrFile::write(*this, path, ModelFormat::Tagged, false);
}

void Sequence::inQUARN()
{
    const SmartPtr<Object> self(this);
    Videogrammetry::getFolder<Video>(self, String(L"Video"), true);
    Videogrammetry::getFolder<RecordingFile>(self, String(L"Recording"), true);
    // Features and targets are handed over as the field objects themselves, so that folder and
    // field stay one object; rejoinSharedFolders restores the same sharing after a read.
    if (Features* f = features()) Videogrammetry::getFolder<Features>(self, f);
    if (Targets* t = targets()) Videogrammetry::getFolder<Targets>(self, t);
}

// Returns a copy of the pointer made under the lock, so a caller keeps its sensor even when
// another thread sets a new one meanwhile.
Sequence::SensorPtr Sequence::cameraSensor() const
{
    std::lock_guard lock(m_sensorMutex);
    return m_cameraSensor;
}

void Sequence::cameraSensor(SensorPtr sensor)
{
    std::lock_guard lock(m_sensorMutex);
    m_cameraSensor = std::move(sensor);
}

// Takes over the camera data of an open capture. Returns 1 with nothing changed when there is
// none, and 0 otherwise, even when the device offers no usable calibration.
int Sequence::camera(SequenceCapture* capture)
{
    if (!capture || !capture->isOpened()) return 1;
    VgCaptureCalibration calibration;
    capture->getCalibration(calibration);
    SmartPtr<KyrCamera> temporary(new KyrCamera());
    temporary->init(CreateType::Default, nullptr);
    // Starting from the current camera keeps those values the device does not supply.
    if (KyrCamera* current = camera()) temporary->copy(current);

    VgCaptureCalibration::SensorPtr sensor = calibration.calibration(VgCaptureCalibration::kColor);
    // The uncorrected colour calibration is used only when there is no regular one.
    if (!sensor) sensor = calibration.calibration(VgCaptureCalibration::kColorUncorrected);
    cv::Mat K, D;
    if (sensor && sensor->getBestFitCVModel(K, D) && K.total() == 9) {
        cameraSensor(SensorPtr(new SequenceCameraSensor(sensor->duplicate())));
        // at<double> below reads the memory as doubles without converting, so a matrix of floats
        // would give wrong numbers.
        K.convertTo(K, CV_64F);
        D.convertTo(D, CV_64F);
        Mat4d<double> intrinsic = Mat4d<double>::identity();
        // Fills the upper left 3 x 3 part; the fourth row and column stay those of the identity.
        // The reshape also accepts nine values stored in one row.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) intrinsic(r, c) = K.reshape(1, 3).at<double>(r, c);
        temporary->intrinsic(intrinsic);
        // Exactly five coefficients are stored: with four given the fifth stays 0, with eight the
        // last three are dropped. Reshaping to one row lets row and column vectors be read alike.
        std::vector<double> distortion(5, 0.0);
        const cv::Mat flat = D.empty() ? cv::Mat() : D.reshape(1, 1);
        for (int i = 0; i < 5 && i < flat.cols; ++i) distortion[i] = flat.at<double>(0, i);
        temporary->distortion(distortion);
    }
    // Image size and identifier are taken even when no calibration was found above.
    if (VgCaptureDevice* device = capture->getDevice()) {
        temporary->width(static_cast<std::uint32_t>(device->imgWidth(VgCaptureCalibration::kColor)));
        temporary->height(static_cast<std::uint32_t>(device->imgHeight(VgCaptureCalibration::kColor)));
        const String ident = device->getCaptureDeviceIdent();
        temporary->sensor(ident);
        // The identifier also goes to the sequence itself, where repairAfterRead looks to see
        // whether the sensor is known.
        setAttrValue<String>(*this, String(kSensorIdKey), ident);
    }
    // The field is changed only here, after all values have been gathered in the temporary camera.
    if (KyrCamera* target = camera()) target->copy(temporary.get());
    return 0;
}

int Sequence::readBody(ReadContext& context)
{
    const int result = Transform::readBody(context);
    // The repair runs whatever the result of the read, which is passed on unchanged.
    repairAfterRead();
    return result;
}

void Sequence::adoptRead(AttrContainer& staging)
{
    Transform::adoptRead(staging);
    // Adopted content can bring in the same separate copies as a direct read and needs the same
    // repair.
    repairAfterRead();
}

// The frames, features and targets folders hang below the sequence as the
// same objects its fields hold, but a file writes each place in full: after
// reading, a child that copies its field is replaced by the field, in place.
void Sequence::rejoinSharedFolders()
{
    const AttrContainer* shared[] = {frames(), features(), targets()};
    // A copy has the field's class and name but is another object. A child that already is the
    // field gives null, so a second run finds nothing to replace.
    const auto fieldFor = [&](const Object& child) -> Object* {
        for (const AttrContainer* field : shared)
            if (field && field != &child && field->getClassType() == child.getClassType() &&
                field->getName() == child.getName())
                return const_cast<Object*>(dynamic_cast<const Object*>(field));
        return nullptr;
    };
    // These pointers keep the children alive between their removal and their return below.
    const std::vector<SmartPtr<Object>> before = children();
    std::vector<SmartPtr<Object>> after;
    bool copies = false;
    for (const SmartPtr<Object>& child : before) {
        Object* field = fieldFor(*child);
        copies = copies || field;
        after.push_back(field ? SmartPtr<Object>(field) : child);
    }
    // Without a copy the tree is left as it is.
    if (!copies) return;
    // All children are taken out and put back in sequence, not just the copies, so that the order
    // holds: Video, copy of frames, line becomes Video, frames field, line.
    for (const SmartPtr<Object>& child : before) rmChild(child.get(), ChildFlag::Quiet | ChildFlag::KeepObject);
    for (const SmartPtr<Object>& child : after) addChild(child, ChildFlag::Quiet | ChildFlag::KeepName);
}

// Brings the object back into a consistent state after a read. The folders are rejoined first,
// then the sensor is settled, and last it is handed to the frames.
void Sequence::repairAfterRead()
{
    rejoinSharedFolders();
    KyrCamera* cam = camera();
    // A sensor that is already set, for example by a capture, is kept. Otherwise one is built from
    // the stored intrinsics, provided there is a matrix. Note the argument order: the camera
    // returns D before K, the sensor takes K before D.
    if (!cameraSensor() && cam) {
        cv::Mat D, K;
        cam->getIntrinsicsOpenCV(D, K);
        if (!K.empty())
            cameraSensor(SensorPtr(new SequenceCameraSensor(std::make_shared<CameraSensorSimpleCV>(K, D))));
    }
    // The unknown marker serves as default and as comparison value, so a missing entry and one
    // stored as unknown are both replaced by the camera's sensor name; a real identifier stays.
    if (cam && getAttrValue<String>(*this, String(kSensorIdKey), String(kUnknownSensor)) == String(kUnknownSensor))
        setAttrValue<String>(*this, String(kSensorIdKey), cam->sensor());
    // Fetched once so that the depth data of all frames share one sensor. It can still be null
    // here and is then passed on as null; frames without depth data are skipped.
    const SensorPtr sensor = cameraSensor();
    if (Frames* all = frames())
        for (std::uint32_t i = 0; i < all->size(); ++i)
            if (Frame* f = all->get(i); f && f->depthData()) f->depthData()->camera(sensor);
}

} // namespace Tamv6m2p4i30t0
