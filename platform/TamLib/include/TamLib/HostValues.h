// The values that the host framework leaves open, fixed once for the whole
// host environment. Everything that names a host token, flag, result code or
// action text in this stand-in takes it from here.
#pragma once

#include <cstdint>

namespace Tamv6m2p4i30t0 {

// Attribute type codes of class tables and of the model formats.
namespace AttrType {
constexpr std::uint32_t Int = 0;        // signed 32-bit (also 5)
constexpr std::uint32_t UInt8 = 2;      // unsigned char (stand-in's own code)
constexpr std::uint32_t Int32 = 5;      // signed 32-bit
constexpr std::uint32_t UInt32 = 6;
constexpr std::uint32_t Int64 = 7;      // stand-in's own code
constexpr std::uint32_t UInt64 = 8;
constexpr std::uint32_t Double = 9;
constexpr std::uint32_t String = 10;
constexpr std::uint32_t Bool = 11;
constexpr std::uint32_t Vec3d = 12;
constexpr std::uint32_t SVec2d = 17;
constexpr std::uint32_t Mat4d = 25;
constexpr std::uint32_t DoubleList = 26;
constexpr std::uint32_t Vec3dList = 27;
constexpr std::uint32_t SVec2dList = 31;
constexpr std::uint32_t Int32List = 33;
constexpr std::uint32_t StringList = 34; // list of texts (stand-in's own code)
constexpr std::uint32_t Int64List = 41;
constexpr std::uint32_t Mat4dList = 45;
constexpr std::uint32_t Uuid = 46;
constexpr std::uint32_t RunTime = 54;   // a run-time (named) attribute; also the end row of a table
} // namespace AttrType

// Flags of an AttrDefinition row.
namespace AttrDefFlag {
constexpr std::uint32_t TableEnd = 1;   // the row that ends a class table
constexpr std::uint32_t Hidden = 16;    // not shown in property pages
constexpr std::uint32_t Persistent = 32; // written by the generic persistence (named options carry it)
} // namespace AttrDefFlag

// The 16-bit flags of an Attribute.
namespace AttrFlag {
constexpr std::uint16_t Transient = 2;        // never written by writeTo of its container
constexpr std::uint16_t NoModifiedListeners = 4;
constexpr std::uint16_t NamedOption = 8;
} // namespace AttrFlag

// Creation types of init/duplicate.
namespace CreateType {
constexpr int Default = 0;     // new object; copy the source's values when one is given
constexpr int Copy = 1;        // copy of the source (values and run-time attributes)
constexpr int Read = 2;        // built to be filled by readFrom
constexpr int NoSource = 3;    // never copy from a source
} // namespace CreateType

// Flags of Object::addChild / rmChild.
namespace ChildFlag {
constexpr unsigned Quiet = 0x10;        // no change notification of the parent
constexpr unsigned KeepName = 0x20;     // keep the child's name even when a sibling has it
constexpr unsigned Select = 0x04;       // (recorded only)
constexpr unsigned KeepObject = 0x40;   // rmChild: the child stays usable (it is only detached)
} // namespace ChildFlag

// Flags of AttrContainer::addField.
namespace FieldFlag {
constexpr unsigned Ordered = 0x04;      // one of several ordered fields (frames)
constexpr unsigned Reference = 0x10;    // a reference/history field: not owned by the tree display
} // namespace FieldFlag

// Flags of AttrContainer::setName.
namespace NameFlag {
constexpr unsigned Plain = 0;           // set as given
constexpr unsigned Unique = 1;          // make unique among the siblings (".1", ".2" ...)
constexpr unsigned Display = 5;         // display name change requested by the user
} // namespace NameFlag

// Observer relation kinds of Observer::addObserver.
namespace ObserverKind {
constexpr int Default = 0;
constexpr int ChangeRequests = 1;       // also asked (toChangeNotify) before a value changes
constexpr int ModelContexts = 20;       // observer of the Models singleton's context list
} // namespace ObserverKind

// Tokens of the base classes' declared attributes.
namespace BaseToken {
constexpr std::uint32_t Name = 0;       // AttrContainer
constexpr std::uint32_t Command = 1;    // Object: action texts written here run changedNotify
constexpr std::uint32_t Action = 2;     // Object: host actions (refresh, changed ...)
constexpr std::uint32_t DisplayName = 3; // Object
constexpr std::uint32_t Layer = 4;      // Object: layer id
constexpr std::uint32_t ContextAdded = 40; // AttrStrings token written into Models attribute 2
} // namespace BaseToken

// Model formats of readFrom / writeTo (see ModelFormat.h for the grammar).
namespace ModelFormat {
enum Format : int { Plain = 0, Compact = 1, Tagged = 2 };
} // namespace ModelFormat

// Host action texts (AttrStrings::key / token) and layer names (ObjNames::key).
class AttrStrings {
public:
    // The action text of number n ("Action<n>" for numbers without a name).
    static const wchar_t* key(unsigned n);
    // The number of an action text; ~0u when it is none.
    static unsigned token(const wchar_t* text);
};

class ObjNames {
public:
    static const wchar_t* key(unsigned n);
};

} // namespace Tamv6m2p4i30t0
