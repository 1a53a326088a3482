// Object factories of a model context: they create objects by class name and
// give each object of the tree its image in the host's object tree.
#pragma once

#include "TamLib/Object.h"
#include "VekBase/Vec.h"

namespace Tamv6m2p4i30t0 {

class ObjectFactory : public Vek_1_1::BaseNode {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    // A new, initialised object of the class registered under `className`; null when unknown.
    virtual Vek_1_1::SmartPtr<Object> createObject(const Vek_1_1::String& className) const;
    // The tree image of `object`: {image index, state overlay (-1 none), extra}.
    // The host's default is {DefaultImage, -1, 0} for every object and for none.
    virtual Vek_1_1::SVec3d<int> getImageDesc(const Object* object) const;

    static constexpr int DefaultImage = 0;
};

} // namespace Tamv6m2p4i30t0
