// A coded error with two texts, collected by the root object of a model.
#pragma once

#include "VekBase/BaseNode.h"
#include "VekBase/String.h"

namespace Tamv6m2p4i30t0 {

class ExceptionBase : public Vek_1_1::BaseNode {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    explicit ExceptionBase(int code = 0) : m_code(code) {}
    int code() const { return m_code; }
    void setInfo(const Vek_1_1::String& info) { m_info = info; }
    void setInfo2(const Vek_1_1::String& details) { m_info2 = details; }
    const Vek_1_1::String& info() const { return m_info; }
    const Vek_1_1::String& info2() const { return m_info2; }
    // The text the host shows for the error; by default its info.
    virtual Vek_1_1::String text() { return m_info; }

private:
    int m_code;
    Vek_1_1::String m_info;
    Vek_1_1::String m_info2;
};

} // namespace Tamv6m2p4i30t0
