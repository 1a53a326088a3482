/*
 * Builds the class records of three view base types, each an abstract class directly below
 * BaseNode, so they can be found by name but not created from it.
 */
#include "TamLib/ViewBases.h"

namespace Tamv6m2p4i30t0 {

// #Type turns the argument into its text, so DlgBase registers as "DlgBase"; the parent's record
// is obtained first, as a constructor argument.
#define TAM_DEFINE_VIEW_BASE(Type)                                                                   \
    Vek_1_1::TamClass* Type::Class()                                                                 \
    {                                                                                                \
        static Vek_1_1::AbstractClass record(Vek_1_1::String(L"" #Type), Vek_1_1::BaseNode::Class()); \
        return &record;                                                                              \
    }                                                                                                \
    const Vek_1_1::TamClass* Type::getClassType() const { return Class(); }

TAM_DEFINE_VIEW_BASE(DlgBase)
TAM_DEFINE_VIEW_BASE(BaseViewer)
TAM_DEFINE_VIEW_BASE(PropBase)

#undef TAM_DEFINE_VIEW_BASE

} // namespace Tamv6m2p4i30t0
