// A container that reads the block of one named class as the input gives
// it: it declares no attributes of its own, so every attribute read is a
// run-time one of the input's type; fields are read as objects of the
// classes the registry knows. Used to check a container file, or to read
// one first and take its values over by hand.
#pragma once

#include "TamLib/AttrContainer.h"
#include "VekBase/String.h"

namespace Tamv6m2p4i30t0 {

class AttrBlock : public AttrContainer {
public:
    // `className`: the class the block header must name.
    explicit AttrBlock(Vek_1_1::String className) : m_className(std::move(className)) {}

    void init(int, const AttrContainer*) override {}
    // The header "O <className>" and the body; an IOMessages code.
    int readFrom(ReadContext& context) override;

private:
    Vek_1_1::String m_className;
};

} // namespace Tamv6m2p4i30t0
