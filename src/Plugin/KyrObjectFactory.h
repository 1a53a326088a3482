// The plug-in's object factory: the tree images of sequences, sequence scans
// and frames follow their processing state and frame kind.
#pragma once

#include "TamLib/ObjectFactory.h"

class KyrObjectFactory : public Tamv6m2p4i30t0::ObjectFactory {
public:
    Vek_1_1::SVec3d<int> getImageDesc(const Tamv6m2p4i30t0::Object* object) const override;
};
