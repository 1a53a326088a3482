// Takes the sequences and sequence scans that earlier tests of the program
// left in the model out of it for one test's scope (all but those below
// `keep`), and puts them back afterwards, so that a test of model-wide
// answers sees only its own objects.
#pragma once

#include "src/Processing/KyrCmdTools.h"

#include "TamLib/HostValues.h"
#include "TamLib/Object.h"

#include <utility>
#include <vector>

class SetAside {
public:
    explicit SetAside(const Tamv6m2p4i30t0::Object& keep)
    {
        for (const auto& object : KyrCmdTools::allSequences(true)) {
            Tamv6m2p4i30t0::Object* parent = object->getParent();
            if (!parent || parent == &keep) continue;
            m_taken.emplace_back(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object>(parent), object);
            parent->rmChild(object.get(), Tamv6m2p4i30t0::ChildFlag::Quiet);
        }
    }
    ~SetAside()
    {
        for (auto& [parent, object] : m_taken)
            parent->addChild(object, Tamv6m2p4i30t0::ChildFlag::Quiet | Tamv6m2p4i30t0::ChildFlag::KeepName);
    }
    SetAside(const SetAside&) = delete;
    SetAside& operator=(const SetAside&) = delete;

private:
    std::vector<std::pair<Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object>, Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object>>> m_taken;
};
