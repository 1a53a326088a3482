// Bases of the host's dialogs, viewers and property pages. The host here has
// no windows: these carry only their class records, so that classes derived
// from them can be known and created by name.
#pragma once

#include "VekBase/BaseNode.h"
#include "VekBase/TamClass.h"

namespace Tamv6m2p4i30t0 {

class DlgBase : public Vek_1_1::BaseNode {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
};

class BaseViewer : public Vek_1_1::BaseNode {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
};

class PropBase : public Vek_1_1::BaseNode {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
};

} // namespace Tamv6m2p4i30t0
