#include "View3dToolHandlers.h"

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

class RotationPointTool : public Tam::ViewInputHandler {
public:
    explicit RotationPointTool(View3dToolResults& results) : m_results(results) {}
    int mode() const override { return 12; }
    bool picked(Tam::Base3dViewer& view, const Tam::ViewPick& pick) override
    {
        const SmartPtr<Tam::Camera> camera = view.getOglViewer()->getCamera();
        {
            const Tam::AllocCamera lock(camera.get());
            camera->setRotationPoint(pick.position);
            camera->setChanged();
        }
        m_results.say(Vek_1_1::String::format(L"Rotation point: %.4f %.4f %.4f", pick.position.x, pick.position.y,
                                              pick.position.z)
                          .c_str());
        return false;
    }

private:
    View3dToolResults& m_results;
};

} // namespace

SmartPtr<Tam::ViewInputHandler> makeRotationPointTool(View3dToolResults& results)
{
    return SmartPtr<Tam::ViewInputHandler>(new RotationPointTool(results));
}

} // namespace KyrHost
