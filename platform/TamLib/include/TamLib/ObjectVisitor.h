// The host's object visitor: visits the objects of a class below a start
// object, depth first, until a visit answers Stop.
#pragma once

#include "TamLib/Object.h"

namespace Tamv6m2p4i30t0 {

class ObjectVisitor {
public:
    enum Result : int { Continue = 0, Stop = 2 };

    // `flags` and `maxDepth` are the host's walk settings (0 and -1: every object below the start).
    explicit ObjectVisitor(int flags = 0, int maxDepth = -1) : m_flags(flags), m_maxDepth(maxDepth) {}
    virtual ~ObjectVisitor() = default;

    virtual int visit(Object& object) = 0;

    // Visits `start` and every object below it whose class derives from `cls`.
    void walk(const Object& start, const Vek_1_1::TamClass* cls)
    {
        start.classTypeVisitor([this](Object& object) { return visit(object) != Stop; }, cls, true);
    }

    int flags() const { return m_flags; }
    int maxDepth() const { return m_maxDepth; }

private:
    int m_flags;
    int m_maxDepth;
};

} // namespace Tamv6m2p4i30t0
