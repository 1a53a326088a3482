/*
 * Defines two host tree classes, a 3-D point with five extra attributes and the folder for such
 * points, and converts between marker numbers and Uuids. Values live in the host's attributes
 * rather than in data members: init creates them from a token table, and the getters and setters
 * find them again by the same tokens. Changes to an attribute arrive at changedNotify, which
 * offers them to one shared properties helper and passes the rest to the base class. The
 * conversion functions are independent of the classes and work purely on the Uuid's text.
 */
#include "src/DataStructures/Marker.h"

#include "src/DataStructures/DeclaredAttr.h"
#include "src/DataStructures/SequenceActions.h"
#include "src/DataStructures/UiHandOff.h"

#include <stdexcept>
#include <string>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::String;
using Vek_1_1::SVec2d;
using Vek_1_1::TamClass;
using Vek_1_1::Vec3d;

namespace {
constexpr unsigned kActionProperties = 13;
// This token is not in Marker's own table, whose tokens start at 7; the attribute comes from the
// base classes.
constexpr std::uint32_t kPositionToken = 5;
const wchar_t* const kMarkerZeroText = L"00000000-0000-0000-0000-000000000001";
const wchar_t* const kMarkerTail = L"-0000-0000-0000-000000000000";

// The properties action of `object`: the property dialog on the
// user-interface thread, else the notification handed over to it. False for
// any other change.
bool handleProperties(Observer* changed, Object& object)
{
    // The cast gives null for observers that are not attributes, and the location test drops
    // attributes belonging to another object.
    auto* attribute = dynamic_cast<Attribute*>(changed);
    if (!attribute || attribute->getLocation() != &object || attribute->token() != BaseToken::Command ||
        attribute->getValueAsString() != String(AttrStrings::key(kActionProperties)))
        return false;
    // showProperties receives this lock while it is held. On any other thread it is released
    // before the hand-over, so it is not held while the work is passed on.
    AllocMain lock(Models::instance().context(-1));
    if (!UiHandOff::runsNow()) {
        lock.release();
        UiHandOff::defer(attribute, &object, __FILE__, __LINE__);
        return true;
    }
    SequenceActions::showProperties(object, lock);
    return true;
}

// Sets a default without notifying through the accessors. An attribute that is missing or holds
// another type is skipped silently, so T must match exactly: the count needs std::uint32_t{0}, as
// a plain 0 would select Attr<int> and change nothing.
template <class T>
void assignDeclared(AttrContainer& c, std::uint32_t token, const T& value)
{
    if (auto* a = dynamic_cast<Attr<T>*>(c.getAttribute(token))) a->setValue(value, nullptr, nullptr);
}

// These initialisers run both Class() functions during static initialisation, so the class records
// exist without anyone having created an object first.
[[maybe_unused]] const TamClass* const kMarkerRegistered = Marker::Class();
[[maybe_unused]] const TamClass* const kMarkersRegistered = Markers::Class();
} // namespace

TamClass* Marker::Class()
{
    // The base record is an argument, so Point3d::Class() has run before this record is built. The
    // static keeps one record whose address identifies the class.
    static Vek_1_1::ClassCreator<Marker> record(String(L"Marker"), Point3d::Class());
    return &record;
}
const TamClass* Marker::getClassType() const { return Class(); }

const AttrTable& Marker::attrTable()
{
    // The closing entry carries the token after the last attribute, here 12. A new attribute has
    // to move it and getLastAttrToken() along.
    static const AttrTable table({
        {kTarget, String(L"target"), AttrType::Uuid, AttrDefFlag::Hidden},
        {kAccuracy, String(L"accuracy"), AttrType::Double, AttrDefFlag::Hidden},
        {kError3D, String(L"error3D"), AttrType::Vec3d, AttrDefFlag::Hidden},
        {kError2D, String(L"error2D"), AttrType::SVec2d, AttrDefFlag::Hidden},
        {kMeasurements, String(L"measurements"), AttrType::UInt32, AttrDefFlag::Hidden},
        {kMeasurements + 1, String(), AttrType::RunTime, AttrDefFlag::TableEnd},
    });
    return table;
}

void Marker::init(int createType, const AttrContainer* source)
{
    // Stays in force until init returns, so it covers the defaults below as well as the creation
    // of the attributes.
    BlockUpdateObservers block;
    Point3d::init(createType, source);
    createAttributes(attrTable(), createType, source);
    // With a real source the defaults are skipped, since they would overwrite what was set up from
    // it.
    if (source && createType != CreateType::NoSource) return;
    setName(String(L"Marker"));
    assignDeclared(*this, kTarget, Uuid());
    assignDeclared(*this, kAccuracy, 0.0);
    assignDeclared(*this, kError3D, Vec3d<double>());
    assignDeclared(*this, kError2D, SVec2d<double>());
    assignDeclared(*this, kMeasurements, std::uint32_t{0});
}

int Marker::changedNotify(Observer* changed, Observer* info)
{
    // A handled properties action ends here with 0, and the base class does not see it.
    return handleProperties(changed, *this) ? 0 : Point3d::changedNotify(changed, info);
}

Uuid Marker::target() const { return DeclaredAttr::get<Uuid>(*this, kTarget); }
void Marker::target(const Uuid& value) { DeclaredAttr::set(*this, kTarget, value); }
double Marker::accuracy() const { return DeclaredAttr::get<double>(*this, kAccuracy); }
void Marker::accuracy(double value) { DeclaredAttr::set(*this, kAccuracy, value); }
Vec3d<double> Marker::error3D() const { return DeclaredAttr::get<Vec3d<double>>(*this, kError3D); }
void Marker::error3D(const Vec3d<double>& value) { DeclaredAttr::set(*this, kError3D, value); }
SVec2d<double> Marker::error2D() const { return DeclaredAttr::get<SVec2d<double>>(*this, kError2D); }
void Marker::error2D(const SVec2d<double>& value) { DeclaredAttr::set(*this, kError2D, value); }
std::uint32_t Marker::measurements() const { return DeclaredAttr::get<std::uint32_t>(*this, kMeasurements); }
void Marker::measurements(std::uint32_t value) { DeclaredAttr::set(*this, kMeasurements, value); }
Vec3d<double> Marker::position() const { return DeclaredAttr::get<Vec3d<double>>(*this, kPositionToken); }
void Marker::position(const Vec3d<double>& value) { DeclaredAttr::set(*this, kPositionToken, value); }

TamClass* Markers::Class()
{
    static Vek_1_1::ClassCreator<Markers> record(String(L"Markers"), Container::Class());
    return &record;
}
const TamClass* Markers::getClassType() const { return Class(); }

void Markers::init(int createType, const AttrContainer* source)
{
    BlockUpdateObservers block;
    Container::init(createType, source);
    // The default name is given under the same condition as a Marker's defaults; otherwise the
    // name is left as the base init set it.
    if (!source || createType == CreateType::NoSource) setName(String(L"Markers"));
}

int Markers::changedNotify(Observer* changed, Observer* info)
{
    return handleProperties(changed, *this) ? 0 : Container::changedNotify(changed, info);
}

Uuid markerUuid(int number)
{
    // Beyond these limits %08d would yield a minus sign or a ninth digit, and the text would lose
    // its 8-4-4-4-12 shape.
    if (number < 0 || number > kMaxMarkerNumber)
        throw std::out_of_range("marker number " + std::to_string(number) + " is outside 0.." +
                                std::to_string(kMaxMarkerNumber));
    // Number 1001 becomes 00001001 followed by the tail.
    const String text = number == 0 ? String(kMarkerZeroText) : String::format(L"%08d%s", number, kMarkerTail);
    Uuid uuid;
    uuid.fromStr(text);
    return uuid;
}

std::optional<int> markerNumber(const Uuid& uuid)
{
    // Has to come before the tail test, because the text for 0 ends in 1 and would be refused
    // there.
    if (uuid.str() == String(kMarkerZeroText)) return 0;
    const String text = uuid.str();
    if (text.substr(8) != String(kMarkerTail)) return std::nullopt;
    int number = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const wchar_t c = text[i];
        // A Uuid may hold a to f in its first group; such a Uuid has no marker number.
        if (c < L'0' || c > L'9') return std::nullopt;
        // Eight decimal digits give at most 99999999, which fits an int. The text 00001001 gives
        // 1001.
        number = number * 10 + (c - L'0');
    }
    if (number == 0) return std::nullopt;  // the nil Uuid is no marker
    return number;
}

// Any Uuid is accepted without a check. The first two digits are dropped, so 1001 and 1001001
// (text 01001001) both show as Marker_001001.
String markerDisplayName(const Uuid& uuid) { return String(L"Marker_") + uuid.str().substr(2, 6); }

} // namespace Tamv6m2p4i30t0
