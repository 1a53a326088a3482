// For the line tests in the simulated world: the VGA colour camera
// without lens distortion, and the scene with plain bright boxes, whose
// outlines are then the edges that stand out.
#pragma once

#include "sim/world/ScannerRig.h"
#include "sim/world/TrackingScene.h"

namespace PlainBoxWorld {

inline const sim::ScannerRig& straightRig()
{
    static const sim::ScannerRig rig = [] {
        sim::RigConfig c;
        c.colorSize = cv::Size(640, 480);
        c.colorFocal = 525.0;
        c.colorDistortion = {0, 0, 0, 0, 0};
        return sim::makeScannerRig(c);
    }();
    return rig;
}

inline sim::Scene plainBoxes(const sim::Scene& scene)
{
    sim::Scene out = scene;
    for (std::size_t i = 0; i < out.surfaces().size(); ++i)
        if (out.surfaces()[i].shape == sim::Scene::Shape::Box)
            out.setTexture(static_cast<int>(i), sim::Texture::uniform({0.9f, 0.9f, 0.9f}));
    return out;
}

} // namespace PlainBoxWorld
