/*
 * Reads one object block, insists on the class name in m_className and leaves the content to
 * readBody.
 */
#include "TamLib/AttrBlock.h"

namespace Tamv6m2p4i30t0 {

int AttrBlock::readFrom(ReadContext& context)
{
    const std::string keyword = context.getKeyword();
    if (context.failed()) return context.error();
    // An empty keyword without a failure means the input has ended, hence the separate code.
    if (keyword != "O")
        return context.fail(keyword.empty() ? IOMessages::Truncated : IOMessages::Malformed, "expected an object block");
    std::string cls;
    if (!context.readWord(cls) || !context.endHeader()) return context.error();
    if (Vek_1_1::String(std::string_view(cls)) != m_className)
        return context.fail(IOMessages::WrongClass, "the file holds an object of class '" + cls + "', expected '" +
                                                        m_className.stringAnsi() + "'");
    const int result = readBody(context);
    // A warning does not stop here: trailing text is still checked for, then the warning is
    // returned.
    if (result && !IOMessages::isWarning(result)) return result;
    if (context.wholeInput()) {
        context.skipBlanks();
        if (context.peek() != EOF) return context.fail(IOMessages::Malformed, "unexpected text after the block");
    }
    return result;
}

} // namespace Tamv6m2p4i30t0
