// Bases of the host's dialogs, viewers and property pages with their class
// records, so that classes derived from them can be known and created by name.
// Property pages carry only their class record.
#pragma once

#include "TamLib/BaseViewer.h"
#include "TamLib/DlgBase.h"
#include "VekBase/BaseNode.h"
#include "VekBase/TamClass.h"

namespace Tamv6m2p4i30t0 {

class PropBase : public Vek_1_1::BaseNode {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
};

} // namespace Tamv6m2p4i30t0
