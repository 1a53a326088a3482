// A container whose fields are its ordered elements.
#pragma once

#include "TamLib/AttrContainer.h"

namespace Tamv6m2p4i30t0 {

class ArrayContainer : public AttrContainer {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    // Adds `element` as the next field ("0", "1", ...).
    bool append(Vek_1_1::SmartPtr<AttrContainer> element);
    std::size_t size() const { return fields().size(); }
};

} // namespace Tamv6m2p4i30t0
