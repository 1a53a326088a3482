// Finding sequences in the host model, and showing one.
#pragma once

#include "TamLib/ObjectVisitor.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

namespace Tamv6m2p4i30t0 {
class Sequence;
}

// The sequence with a usable tracking result (flags bit 0) and the latest
// timestamp among the sequences and the sequences of sequence scans visited;
// on equal timestamps the first visited stays. Visits every object.
class FindLatestSequence : public Tamv6m2p4i30t0::ObjectVisitor {
public:
    FindLatestSequence() : ObjectVisitor(0, -1) {}
    int visit(Tamv6m2p4i30t0::Object& object) override;
    const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>& best() const { return m_best; }

private:
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence> m_best;
};

// The first object whose undecorated name is the wanted one (any case); stops there.
class FindSequence : public Tamv6m2p4i30t0::ObjectVisitor {
public:
    explicit FindSequence(Vek_1_1::String name) : ObjectVisitor(0, -1), m_name(std::move(name)) {}
    int visit(Tamv6m2p4i30t0::Object& object) override;
    Tamv6m2p4i30t0::Object* found() const { return m_found; }

private:
    Tamv6m2p4i30t0::Object* m_found = nullptr;
    Vek_1_1::String m_name;
};

// Under the model lock, every Transform of the model visits `visitor`; false without a model root.
bool runVisitorOverModel(Tamv6m2p4i30t0::ObjectVisitor& visitor);
// The latest sequence with a usable tracking result; null when none.
Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence> findLatestSequence();

// Under the model lock sets the sequence's hide type (0 shows it) and asks
// the host to refresh it and its parent; the previous hide type (0 for null).
int showSequence(const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>& sequence, int hideType);
