/*
 * Defines the classes of the object tree: their class records, their attribute tables and typed
 * access to the attributes. A macro writes the parts they share, and init() builds an object's
 * attributes from the base class down. Accessors look an attribute up by its number and check its
 * type with a dynamic_cast, so a missing one gives a default value or no change. PtSetObject also
 * keeps its link to a point set and that set's id in step, and RootObject holds the default scans
 * folder, the collected exceptions and the current selection.
 */
#include "TamLib/TreeObjects.h"

#include "TamLib/Models.h"
#include "TamLib/PtSelection.h"

namespace Tamv6m2p4i30t0 {

using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::TamClass;
using Vek_1_1::Vec3d;

// The class record is a local static whose argument calls Base::Class(), so the base is registered
// first, whichever class is used first. init() must run the base first, then create the attributes
// of this class, and only then set defaults, which need the attributes to exist.
#define TAM_DEFINE_TREE_CLASS(Type, Base, ...)                                       \
    TamClass* Type::Class()                                                          \
    {                                                                                \
        static Vek_1_1::ClassCreator<Type> record(String(L"" #Type), Base::Class()); \
        return &record;                                                              \
    }                                                                                \
    const TamClass* Type::getClassType() const { return Class(); }                   \
    const AttrTable& Type::attrTable()                                               \
    {                                                                                \
        static const AttrTable table({__VA_ARGS__});                                 \
        return table;                                                                \
    }                                                                                \
    void Type::init(int createType, const AttrContainer* source)                     \
    {                                                                                \
        Base::init(createType, source);                                              \
        createAttributes(attrTable(), createType, source);                           \
        initDefaults(*this, createType, source);                                     \
    }

namespace {
// Chosen for classes outside the Transform branch, which have no defaults to set.
void initDefaults(AttrContainer&, int, const AttrContainer*) {}

// Overload resolution picks this for Transform and the classes derived from it. It therefore runs
// again at each level of init(), each time with the same values.
void initDefaults(class Transform& t, int createType, const AttrContainer* source)
{
    // Values taken over from a source object must not be overwritten by defaults.
    if (source && createType != CreateType::NoSource) return;
    if (auto* a = dynamic_cast<Attr<Mat4d<double>>*>(t.getAttribute(5))) a->assign(Mat4d<double>::identity());
    if (auto* a = dynamic_cast<Attr<bool>*>(t.getAttribute(6))) a->assign(true);
}
} // namespace

// The last row of each table carries this type and flag instead of an attribute.
constexpr std::uint32_t kEnd = AttrType::RunTime;
constexpr std::uint32_t kEndFlag = AttrDefFlag::TableEnd;

// Numbers must be unique along a line of inheritance, because getAttribute() finds attributes by
// number alone. Transform uses 5 and 6 and ends at 7, so PtSetObject and PtSetFolder begin at 7.
// Changing a number here means changing the accessors below that use it.
TAM_DEFINE_TREE_CLASS(Transform, Object, {5, String(L"trafo"), AttrType::Mat4d, 0},
                      {6, String(L"visible"), AttrType::Bool, 0}, {7, String(), kEnd, kEndFlag})
TAM_DEFINE_TREE_CLASS(Container, Object, {5, String(), kEnd, kEndFlag})
TAM_DEFINE_TREE_CLASS(Point3d, Object, {5, String(L"position"), AttrType::Vec3d, 0},
                      {6, String(L"radius"), AttrType::Double, 0}, {7, String(), kEnd, kEndFlag})
TAM_DEFINE_TREE_CLASS(FileDataObject, Object, {5, String(L"dataPath"), AttrType::String, 0},
                      {6, String(L"metaPath"), AttrType::String, 0}, {7, String(), kEnd, kEndFlag})
TAM_DEFINE_TREE_CLASS(PtSetObject, Transform, {7, String(L"dataPath"), AttrType::String, 0},
                      {8, String(L"metaPath"), AttrType::String, 0},
                      {9, String(L"scanId"), AttrType::Uuid, 0},
                      {PtSetObject::ScanShown, String(L"scanShown"), AttrType::Int32, 0},
                      {19, String(L"recordingTime"), AttrType::Double, 0},
                      {PtSetObject::ScanListed, String(L"scanListed"), AttrType::Int32, 0},
                      {27, String(), kEnd, kEndFlag})
TAM_DEFINE_TREE_CLASS(PtSetFolder, Transform, {7, String(L"scanCount"), AttrType::UInt32, 0},
                      {11, String(), kEnd, kEndFlag})
TAM_DEFINE_TREE_CLASS(Picture, Object, {8, String(L"extension"), AttrType::String, 0},
                      {10, String(L"imagePath"), AttrType::String, 0}, {32, String(), kEnd, kEndFlag})
TAM_DEFINE_TREE_CLASS(ScanHistoryEntry, AttrContainer, {1, String(L"time"), AttrType::Double, 0},
                      {2, String(L"user"), AttrType::String, 0}, {3, String(L"step"), AttrType::String, 0},
                      {4, String(L"text"), AttrType::String, 0}, {5, String(), kEnd, kEndFlag})
TAM_DEFINE_TREE_CLASS(RootObject, Object, {5, String(), kEnd, kEndFlag})

Mat4d<double> Transform::getTrafoOut() const
{
    auto* a = dynamic_cast<Attr<Mat4d<double>>*>(getAttribute(5));
    return a ? a->value() : Mat4d<double>::identity();
}

bool Transform::setTrafoOut(const Mat4d<double>& trafo, Observer* info)
{
    auto* a = dynamic_cast<Attr<Mat4d<double>>*>(getAttribute(5));
    // False when the attribute is missing; otherwise the result of setValue().
    return a && a->setValue(trafo, info);
}

namespace {
// These must match the scanId and recordingTime rows of the PtSetObject table.
constexpr std::uint32_t kScanIdToken = 9;
constexpr std::uint32_t kRecordingTimeToken = 19;
} // namespace

double PtSetObject::getRecordingTime() const
{
    auto* a = dynamic_cast<Attr<double>*>(getAttribute(kRecordingTimeToken));
    return a ? a->value() : 0.0;
}

void PtSetObject::setRecordingTime(double seconds)
{
    if (auto* a = dynamic_cast<Attr<double>*>(getAttribute(kRecordingTimeToken))) a->setValue(seconds);
}

// Compares the name with every PtSetObject the walk reaches, so a scan that already bears the name
// counts as well. Without a root there is nothing to clash with and the name is unique.
bool PtSetObject::isScanNameUnique(const String& name)
{
    const RootObject* root = Models::instance().theRoot(-1);
    if (!root) return true;
    const AllocMain lock(Models::instance().context(-1));
    bool unique = true;
    root->classTypeVisitor(
        [&](Object& object) {
            // Overwritten for each object, so the result holds only because returning false at the
            // first match ends the walk.
            unique = object.getName() != name;
            return unique;
        },
        PtSetObject::Class());
    return unique;
}

void PtSetObject::setPointSet(SmartPtr<ScanDataXYZ> pointSet)
{
    {
        std::lock_guard lock(m_pointSetMutex);
        if (m_pointSet == pointSet) return;
        // The old set is released only if it still names this object; another object may have
        // taken it over in the meantime, and its link must stay.
        if (m_pointSet && m_pointSet->getContainer() == this) m_pointSet->setContainer(nullptr);
        m_pointSet = std::move(pointSet);
        if (m_pointSet) m_pointSet->setContainer(this);
    }
    // Stands outside the block because it locks m_pointSetMutex again through getPointSet().
    rememberScanId();
}

// Copies the point set's id into the scanId attribute, so getScanId() can still answer once the
// set is gone. An empty id does not erase a remembered one, and an equal id is not written again.
void PtSetObject::rememberScanId()
{
    const SmartPtr<ScanDataXYZ> pointSet = getPointSet();
    if (!pointSet || pointSet->getUuid().empty()) return;
    if (auto* a = dynamic_cast<Attr<Uuid>*>(getAttribute(kScanIdToken)); a && a->value() != pointSet->getUuid())
        a->setValue(pointSet->getUuid());
}

PtSetObject::~PtSetObject()
{
    // The point set may be shared and outlive this object, so its plain pointer back must be
    // cleared.
    if (m_pointSet && m_pointSet->getContainer() == this) m_pointSet->setContainer(nullptr);
}

SmartPtr<ScanDataXYZ> PtSetObject::getPointSet() const
{
    std::lock_guard lock(m_pointSetMutex);
    return m_pointSet;
}

Uuid PtSetObject::getScanId() const
{
    // An attached point set decides, even if its id is empty; the attribute answers only without
    // one.
    if (const SmartPtr<ScanDataXYZ> pointSet = getPointSet()) return pointSet->getUuid();
    auto* a = dynamic_cast<Attr<Uuid>*>(getAttribute(kScanIdToken));
    return a ? a->value() : Uuid();
}

void PtSetObject::setScanId(const Uuid& id)
{
    // The set comes first, since rememberScanId() reads the id back from it.
    if (const SmartPtr<ScanDataXYZ> pointSet = getPointSet()) pointSet->setUuid(id);
    rememberScanId();
}

Vec3d<double> Point3d::position() const
{
    auto* a = dynamic_cast<Attr<Vec3d<double>>*>(getAttribute(5));
    return a ? a->value() : Vec3d<double>();
}

void Point3d::setPosition(const Vec3d<double>& p)
{
    if (auto* a = dynamic_cast<Attr<Vec3d<double>>*>(getAttribute(5))) a->setValue(p);
}

FileDataObject::FileInfo FileDataObject::getFileInfo() const
{
    // Paths whose attribute is missing keep the value of a fresh FileInfo.
    FileInfo info;
    if (auto* a = dynamic_cast<Attr<String>*>(getAttribute(5))) info.dataPath = a->value();
    if (auto* a = dynamic_cast<Attr<String>*>(getAttribute(6))) info.metaPath = a->value();
    return info;
}

void FileDataObject::setFileInfo(const FileInfo& info)
{
    if (auto* a = dynamic_cast<Attr<String>*>(getAttribute(5))) a->setValue(info.dataPath);
    if (auto* a = dynamic_cast<Attr<String>*>(getAttribute(6))) a->setValue(info.metaPath);
}

// Accepts a Container named "Scans" first and otherwise finds or creates a scan folder of that
// name. The result is null if the new folder cannot be added.
Object* RootObject::getDefaultScansFolder()
{
    // One folder for the sequences and the other scans: sequences want a scan folder as their parent.
    if (Object* found = findChild(String(L"Scans"), Container::Class())) return found;
    return inqDefaultScansFolder();
}

void RootObject::addException(SmartPtr<ExceptionBase> exception)
{
    if (!exception) return;
    std::lock_guard lock(m_exceptionMutex);
    m_exceptions.push_back(std::move(exception));
}

std::vector<SmartPtr<ExceptionBase>> RootObject::exceptions() const
{
    std::lock_guard lock(m_exceptionMutex);
    // Returns a copy, so callers can go through it while other threads add more.
    return m_exceptions;
}

RootObject::RootObject() = default;
RootObject::~RootObject() = default;

PtSetFolder* RootObject::inqDefaultScansFolder()
{
    const String name(L"Scans");
    if (auto* folder = dynamic_cast<PtSetFolder*>(findChild(name, PtSetFolder::Class()))) return folder;
    SmartPtr<PtSetFolder> folder(new PtSetFolder());
    // Creates the folder's attributes and must come before the folder is used.
    folder->init();
    folder->setName(name);
    // If the tree refuses the folder, the smart pointer deletes it on return. Otherwise the tree's
    // own reference keeps the returned plain pointer valid.
    if (!addChild(folder, ChildFlag::Quiet | ChildFlag::KeepName)) return nullptr;
    return folder.get();
}

SmartPtr<PtSelectionFormula> RootObject::getCurrentSelectionFormula() const
{
    std::lock_guard lock(m_selectionMutex);
    // The returned reference keeps the formula alive even if another thread sets a new one right
    // after.
    return m_selection;
}

void RootObject::setCurrentSelectionFormula(SmartPtr<PtSelectionFormula> formula)
{
    std::lock_guard lock(m_selectionMutex);
    m_selection = std::move(formula);
}

// Written out by hand because this class has no attribute table or init(), which the macro would
// also define.
TamClass* ExceptionBase::Class()
{
    static Vek_1_1::ClassCreator<ExceptionBase> record(String(L"ExceptionBase"), BaseNode::Class());
    return &record;
}
const TamClass* ExceptionBase::getClassType() const { return Class(); }

} // namespace Tamv6m2p4i30t0
