// The host's modeless dialogs, headless: showing one records the dialog's
// class name, the object it was built for and the show command.
#pragma once

#include "TamLib/Object.h"
#include "TamLib/ViewWindow.h"
#include "VekBase/BaseNode.h"
#include "VekBase/TamClass.h"

#include <vector>

namespace Tamv6m2p4i30t0 {

class DlgBase : public Vek_1_1::BaseNode {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    // A dialog made by its class record: no object, no parent, named after its class.
    DlgBase() = default;
    DlgBase(Vek_1_1::SmartPtr<Object> object, ViewWindow* parent, Vek_1_1::String className,
            const Vek_1_1::Module* module);

    Object* object() const { return m_object.get(); }
    Vek_1_1::String className() const;
    virtual bool showWindow(int command);

    struct Shown {
        Vek_1_1::String className;
        Vek_1_1::SmartPtr<Object> object;
        int command;
        bool withParent;
    };
    static std::vector<Shown> shownDialogs();
    static void clearShownDialogs();

private:
    Vek_1_1::SmartPtr<Object> m_object;
    ViewWindow* m_parent = nullptr;
    Vek_1_1::String m_className;
    const Vek_1_1::Module* m_module = nullptr;
};

// While a block with `block` set exists the host shows no dialog: showWindow
// refuses (false) and records nothing.
class DlgBaseBlock {
public:
    explicit DlgBaseBlock(bool block = true);
    ~DlgBaseBlock();
    DlgBaseBlock(const DlgBaseBlock&) = delete;
    DlgBaseBlock& operator=(const DlgBaseBlock&) = delete;
    static bool isBlocked();

private:
    bool m_block;
};

} // namespace Tamv6m2p4i30t0
