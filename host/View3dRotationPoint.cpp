/*
 * Makes the picked point the camera's rotation point and says its coordinates, after which the
 * tool is done.
 */
#include "View3dTool.h"
#include "View3dToolHandlers.h"

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

class RotationPointTool : public View3dTool<12> {
public:
    using View3dTool::View3dTool;
    bool picked(Tam::Base3dViewer& view, const Tam::ViewPick& pick) override
    {
        const SmartPtr<Tam::Camera> camera = view.getOglViewer()->getCamera();
        {
            // The camera is changed under its lock, which the block releases before the result is
            // said.
            const Tam::AllocCamera lock(camera.get());
            camera->setRotationPoint(pick.position);
            camera->setChanged();
        }
        m_results.say(Vek_1_1::String::format(L"Rotation point: %.4f %.4f %.4f", pick.position.x, pick.position.y,
                                              pick.position.z)
                          .c_str());
        // A single pick finishes this tool; the measuring tool answers true instead to go on.
        return false;
    }
};

} // namespace

SmartPtr<Tam::ViewInputHandler> makeRotationPointTool(View3dToolResults& results)
{
    return makeView3dTool<RotationPointTool>(results);
}

} // namespace KyrHost
