// Reference-counted base of records that take part in the class registry.
#pragma once

#include "VekBase/SmartPtr.h"

namespace Vek_1_1 {

class TamClass;

class BaseNode : public RefCounted {
public:
    static TamClass* Class();
    virtual const TamClass* getClassType() const;
    // True when this object's class is `cls` or derives from it.
    bool isKindOf(const TamClass* cls) const;
};

} // namespace Vek_1_1
