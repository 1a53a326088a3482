/*
 * Defines two property pages, one for name and class and one for a transformation, with the dialog
 * templates that lay them out. The templates are added for the host module during static
 * initialisation. Each page fills its window from the object in getValues and writes edits back in
 * setValues; both do nothing without a window or an object, and object values are read and written
 * under an AllocMain lock.
 */
#include "TamLib/HostPages.h"

#include "TamLib/Models.h"

#include <cmath>
#include <cwchar>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::String;

namespace {

// The constant exists for its initialiser, which adds both templates once when the program or
// library is loaded.
const bool g_templatesAdded = [] {
    DialogTemplate general{String(L"DLGGENERALPROPSEXT"), String(L"General"), 200, 120, {}};
    general.controls = {{-1, ControlKind::Static, String(L"Name:"), 7, 9, 50, 10, 0},
                        {DlgGeneralPropsExt::kName, ControlKind::Edit, String(L""), 60, 7, 130, 14, 0},
                        {-1, ControlKind::Static, String(L"Type:"), 7, 29, 50, 10, 0},
                        {DlgGeneralPropsExt::kClass, ControlKind::Edit, String(L""), 60, 27, 130, 14,
                         ControlStyle::kDisabled | ControlStyle::kReadOnly}};
    DialogTemplates::add(&Vek_1_1::Module::host(), std::move(general));
    DialogTemplate transform{String(L"DLGTRANSFORM"), String(L"Transformation"), 200, 120, {}};
    // Lays out the top three rows of a 4x4 matrix, numbered row by row: row 1, column 2 gets
    // kFirstCell + 6 at x = 7 + 94 = 101, y = 9 + 20 = 29. getValues and setValues use the same
    // numbering, so the three loops must change together.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            transform.controls.push_back({DlgTransform::kFirstCell + 4 * row + col, ControlKind::Edit, String(L""),
                                          7 + 47 * col, 9 + 20 * row, 44, 14, 0});
    DialogTemplates::add(&Vek_1_1::Module::host(), std::move(transform));
    return true;
}();

} // namespace

Vek_1_1::TamClass* DlgGeneralPropsExt::Class()
{
    static Vek_1_1::ClassCreator<DlgGeneralPropsExt> record(String(L"DlgGeneralPropsExt"), PropBase::Class());
    return &record;
}
const Vek_1_1::TamClass* DlgGeneralPropsExt::getClassType() const { return Class(); }

Vek_1_1::TamClass* DlgTransform::Class()
{
    static Vek_1_1::ClassCreator<DlgTransform> record(String(L"DlgTransform"), PropBase::Class());
    return &record;
}
const Vek_1_1::TamClass* DlgTransform::getClassType() const { return Class(); }

void DlgGeneralPropsExt::getValues()
{
    if (!window() || !object()) return;
    const AllocMain lock(Models::instance().context(-1));
    window()->setText(kName, object()->getDisplayName());
    window()->setText(kClass, object()->getClassType()->name());
}

void DlgGeneralPropsExt::setValues()
{
    if (!window() || !object()) return;
    const String name = window()->text(kName);
    const AllocMain lock(Models::instance().context(-1));
    // A blank field keeps the old name, and an unchanged one causes no write to the object. The
    // class field is display only and is not read back.
    if (name.isEmpty() || name == object()->getDisplayName()) return;
    object()->setDisplayName(name);
}

void DlgTransform::getValues()
{
    if (!window() || !object()) return;
    const AllocMain lock(Models::instance().context(-1));
    const Vek_1_1::Mat4d<double> t = object()->getTrafoOut();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) window()->setText(kFirstCell + 4 * row + col, String::format(L"%.6f", t(row, col)));
}

void DlgTransform::setValues()
{
    if (!window() || !object()) return;
    // Supplies the bottom row, which has no cells on the page.
    Vek_1_1::Mat4d<double> t = Vek_1_1::Mat4d<double>::identity();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) {
            const String text = window()->text(kFirstCell + 4 * row + col);
            wchar_t* end = nullptr;
            const double v = std::wcstod(text.c_str(), &end);
            // The whole text must be one finite number: blank, "1.5x" and "inf" all end here. The
            // object is written only after the twelve cells have parsed, so one bad cell leaves
            // the transformation untouched.
            if (end == text.c_str() || *end != L'\0' || !std::isfinite(v)) return;
            t(row, col) = v;
        }
    const AllocMain lock(Models::instance().context(-1));
    if (t != object()->getTrafoOut()) object()->setTrafoOut(t);
}

} // namespace Tamv6m2p4i30t0
