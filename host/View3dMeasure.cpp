/*
 * Turns pairs of picks into distances. The first pick waits in the handler; the second is measured
 * against it, and the result is stored in the shared results and said.
 */
#include "View3dTool.h"
#include "View3dToolHandlers.h"

#include <optional>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::Vec3d;

namespace {

class MeasureTool : public View3dTool<9> {
public:
    using View3dTool::View3dTool;
    bool picked(Tam::Base3dViewer&, const Tam::ViewPick& pick) override
    {
        if (!m_first) {
            m_first = pick.position;
            return true;
        }
        const Measurement m{*m_first, pick.position, (pick.position - *m_first).length()};
        // Emptied once m holds a copy, so picks A, B, C, D measure AB and CD, not BC.
        m_first.reset();
        m_results.measurement = m;
        m_results.say(Vek_1_1::String::format(L"Distance: %.4f m (%.4f %.4f %.4f to %.4f %.4f %.4f)", m.distance,
                                              m.from.x, m.from.y, m.from.z, m.to.x, m.to.y, m.to.z)
                          .c_str());
        return true;
    }

private:
    // Holds a value only between the first and second pick of a pair.
    std::optional<Vec3d<double>> m_first;
};

} // namespace

SmartPtr<Tam::ViewInputHandler> makeMeasureTool(View3dToolResults& results)
{
    return makeView3dTool<MeasureTool>(results);
}

} // namespace KyrHost
