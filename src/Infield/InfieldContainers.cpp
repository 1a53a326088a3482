/*
 * Turns the attribute lists of the in-field containers into class records, attribute tables, typed
 * accessors and initialisation. A list macro is expanded several times with different row macros,
 * so table, defaults and accessors stay in step from one source. On init a container first creates
 * its attributes from the table and then, only when it is not built from a source, fills in the
 * defaults. InFieldCalibrationDataAllCont also holds named array fields, which a small table maps
 * between token and name.
 */
#include "src/Infield/InfieldContainers.h"

#include "src/Base/PluginServices.h"
#include "src/DataStructures/DeclaredAttr.h"

#include "TamLib/Attr.h"

namespace {

// NoSource counts as fresh even when a source is passed, Default only without one. Any other type
// is not fresh, so that the defaults do not overwrite what came from the source.
bool isFresh(int createType, const Tam::AttrContainer* source)
{
    return createType == Tam::CreateType::NoSource || (createType == Tam::CreateType::Default && !source);
}

} // namespace

// Makes one table row from a list entry. The empty wide literal in front of the stringised name
// turns the joined literal into a wide one. The init value is not used here but has to be
// accepted, because all row macros share the same five parameters.
#define KYR_INFIELD_ROW(token, name, Type, code, init) \
    {token, Vek_1_1::String(L"" #name), code, Tam::AttrDefFlag::Hidden},

// Getter and setter share one name and differ only in the argument. Both go through the token, so
// changing a token in the list changes which attribute they reach. Type has to be a name that
// exists in KyrInfield.
#define KYR_INFIELD_GET_SET(Owner, token, name, Type)                  \
    KyrInfield::Type Owner::name() const                               \
    {                                                                  \
        return Tam::DeclaredAttr::get<KyrInfield::Type>(*this, token); \
    }                                                                  \
    void Owner::name(const KyrInfield::Type& value)                    \
    {                                                                  \
        Tam::DeclaredAttr::set<KyrInfield::Type>(*this, token, value); \
    }

// Calls the setter with a value built from the type and init placed side by side, so an init entry
// in the list has to bring its own brackets.
#define KYR_INFIELD_SET_DEFAULT(token, name, Type, code, init) name(KyrInfield::Type init);

// The class record and the table are local statics, built on the first call and valid from then
// on, so the returned pointer and reference can be kept. The closing table row takes the token
// after LastToken. setInitDefaults() names the container after its class and then runs the setter
// of every list entry.
#define KYR_INFIELD_DEFINE(Type, LIST, LastToken)                                                           \
    Vek_1_1::TamClass* Type::Class()                                                                        \
    {                                                                                                       \
        static Vek_1_1::ClassCreator<Type> record(Vek_1_1::String(L"" #Type), Tam::AttrContainer::Class(), \
                                                  &PluginServices::resourceModule());                       \
        return &record;                                                                                     \
    }                                                                                                       \
    const Vek_1_1::TamClass* Type::getClassType() const { return Class(); }                                 \
    const Tam::AttrTable& Type::attrTable()                                                                 \
    {                                                                                                       \
        static const Tam::AttrTable table({LIST(KYR_INFIELD_ROW){                                           \
            (LastToken) + 1, Vek_1_1::String(), Tam::AttrType::RunTime, Tam::AttrDefFlag::TableEnd}});     \
        return table;                                                                                       \
    }                                                                                                       \
    void Type::setInitDefaults()                                                                            \
    {                                                                                                       \
        setName(Class()->name());                                                                           \
        LIST(KYR_INFIELD_SET_DEFAULT)                                                                       \
    }

// The last argument has to follow the list when attributes are appended: 12 here puts the closing
// row at token 13.
KYR_INFIELD_DEFINE(InfieldCalibrationReliabilityAnalysis, KYR_RELIABILITY_ANALYSIS, 12)
KYR_INFIELD_DEFINE(InfieldCalibrationTransShiftOptimization, KYR_TRANS_SHIFT_OPTIMIZATION, 8)
KYR_INFIELD_DEFINE(InfieldCalibrationDataFrameCont, KYR_DATA_FRAME, 19)
KYR_INFIELD_DEFINE(InfieldCalibrationOptimizationStep, KYR_OPTIMIZATION_STEP, 26)
KYR_INFIELD_DEFINE(InFieldCalibrationDataAllCont, KYR_DATA_ALL, 5)

#define KYR_PLAIN_INIT(Type)                                          \
    void Type::init(int createType, const Tam::AttrContainer* source) \
    {                                                                 \
        AttrContainer::init(createType, source);                      \
        createAttributes(attrTable(), createType, source);            \
        if (isFresh(createType, source)) setInitDefaults();           \
    }
KYR_PLAIN_INIT(InfieldCalibrationReliabilityAnalysis)
KYR_PLAIN_INIT(InfieldCalibrationTransShiftOptimization)
KYR_PLAIN_INIT(InfieldCalibrationDataFrameCont)
KYR_PLAIN_INIT(InfieldCalibrationOptimizationStep)

#define KYR_RA(token, name, Type, code, init) KYR_INFIELD_GET_SET(InfieldCalibrationReliabilityAnalysis, token, name, Type)
#define KYR_TS(token, name, Type, code, init) KYR_INFIELD_GET_SET(InfieldCalibrationTransShiftOptimization, token, name, Type)
#define KYR_DF(token, name, Type, code, init) KYR_INFIELD_GET_SET(InfieldCalibrationDataFrameCont, token, name, Type)
#define KYR_OS(token, name, Type, code, init) KYR_INFIELD_GET_SET(InfieldCalibrationOptimizationStep, token, name, Type)
#define KYR_DA(token, name, Type, code, init) KYR_INFIELD_GET_SET(InFieldCalibrationDataAllCont, token, name, Type)
KYR_RELIABILITY_ANALYSIS(KYR_RA)
KYR_TRANS_SHIFT_OPTIMIZATION(KYR_TS)
KYR_DATA_FRAME(KYR_DF)
KYR_OPTIMIZATION_STEP(KYR_OS)
KYR_DATA_ALL(KYR_DA)

const std::vector<InFieldCalibrationDataAllCont::FieldRow>& InFieldCalibrationDataAllCont::fieldTable()
{
    // The last row, with empty strings, marks the end: init() stops at its empty class name, and
    // the lookups skip it because its name is empty.
    static const std::vector<FieldRow> table{
        {kFramesField, L"frames", L"ArrayContainer"},
        {kStepsField, L"steps", L"ArrayContainer"},
        {2, L"", L""},
    };
    return table;
}

// Unlike the other containers, this one also creates its child fields, and only when fresh. With a
// source it returns early, so no empty arrays are added and no defaults are set here.
void InFieldCalibrationDataAllCont::init(int createType, const Tam::AttrContainer* source)
{
    AttrContainer::init(createType, source);
    createAttributes(attrTable(), createType, source);
    if (!isFresh(createType, source)) return;
    for (const FieldRow& row : fieldTable()) {
        if (!*row.className) break;
        addField(Tam::AttrContainer::createByClassName(Vek_1_1::String(row.className)), Vek_1_1::String(row.name));
    }
    setInitDefaults();
}

// An unknown token, and also the 2 of the closing row, gives an empty string, which
// getArrayField() and setField() take as "no such field".
Vek_1_1::String InFieldCalibrationDataAllCont::getFieldName(std::uint32_t token)
{
    for (const FieldRow& row : fieldTable())
        if (row.token == token && *row.name) return Vek_1_1::String(row.name);
    return Vek_1_1::String();
}

std::uint32_t InFieldCalibrationDataAllCont::getFieldToken(const Vek_1_1::String& name)
{
    // An empty name is turned away at once and reported as kNoField, the same answer as for an
    // unknown name.
    if (name.isEmpty()) return kNoField;
    for (const FieldRow& row : fieldTable())
        if (*row.name && name == Vek_1_1::String(row.name)) return row.token;
    return kNoField;
}

Vek_1_1::String InFieldCalibrationDataAllCont::getFieldRegistryPrefix(const Tam::AttrContainer* field)
{
    // Without a field the prefix is empty; otherwise it is the name of the field's actual class,
    // not of this container.
    return field ? field->getClassType()->name() : Vek_1_1::String();
}

// Returns null for an unknown token as well as for a field that is not an array, so callers have
// to check. The result is a plain pointer that passes on no ownership.
Tam::ArrayContainer* InFieldCalibrationDataAllCont::getArrayField(std::uint32_t token) const
{
    const Vek_1_1::String name = getFieldName(token);
    return name.isEmpty() ? nullptr : dynamic_cast<Tam::ArrayContainer*>(getField(name));
}

bool InFieldCalibrationDataAllCont::setField(std::uint32_t token, Vek_1_1::SmartPtr<Tam::AttrContainer> child)
{
    const Vek_1_1::String name = getFieldName(token);
    // Both checks come before the removal, so a refused call leaves the present field untouched.
    if (name.isEmpty() || !child) return false;
    // The old child goes first so that the name is free for the new one; setting kFramesField, for
    // instance, replaces "frames".
    rmField(name);
    return addField(std::move(child), name);
}
