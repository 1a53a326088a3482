// Two property pages of the host library for any object: the general page
// (name and class; Apply renames the object) and the transformation page
// (the object's transform to its parent, 3 rows of 4 numbers; Apply sets
// it). Their templates are in the host module's resources under their class
// names. They fill on getValues and write back on setValues; a page without
// window or object does nothing.
// Threads: the user-interface thread; the object is read and written under
// the model's allocation lock.
#pragma once

#include "TamLib/PropBase.h"

namespace Tamv6m2p4i30t0 {

class DlgGeneralPropsExt : public PropBase {
public:
    static constexpr int kName = 30001, kClass = 30002;

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    DlgGeneralPropsExt() = default;
    DlgGeneralPropsExt(PropertySheet* sheet, Vek_1_1::String templateName, const Vek_1_1::Module* module)
        : PropBase(sheet, std::move(templateName), module) {}

    void getValues() override;
    // Renames the object to the name field's text (refused when a sibling has it, or empty).
    void setValues() override;
};

class DlgTransform : public PropBase {
public:
    // Edits of the rows 0 to 2 of the transform: ids kFirstCell + 4 * row + column.
    static constexpr int kFirstCell = 30101;

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    DlgTransform() = default;
    DlgTransform(PropertySheet* sheet, Vek_1_1::String templateName, const Vek_1_1::Module* module)
        : PropBase(sheet, std::move(templateName), module) {}

    void getValues() override;
    // Sets the transform from the twelve fields; nothing when one is no number.
    void setValues() override;
};

} // namespace Tamv6m2p4i30t0
