#include "TamLib/AttrBlock.h"

namespace Tamv6m2p4i30t0 {

int AttrBlock::readFrom(ReadContext& context)
{
    const std::string keyword = context.getKeyword();
    if (context.failed()) return context.error();
    if (keyword != "O")
        return context.fail(keyword.empty() ? IOMessages::Truncated : IOMessages::Malformed, "expected an object block");
    std::string cls;
    if (!context.readWord(cls) || !context.endHeader()) return context.error();
    if (Vek_1_1::String(std::string_view(cls)) != m_className)
        return context.fail(IOMessages::WrongClass, "the file holds an object of class '" + cls + "', expected '" +
                                                        m_className.stringAnsi() + "'");
    return readBody(context);
}

} // namespace Tamv6m2p4i30t0
