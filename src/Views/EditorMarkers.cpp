#include "src/Views/EditorMarkers.h"

#include "src/Base/AttrAccess.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::Vec3d;

std::vector<Tam::Sequence::FramePtr> sequenceFrames(const Tam::Sequence& sequence)
{
    const Tam::AllocMain lock(KyrAttr::currentContext());
    Tam::Frames* frames = sequence.frames();
    return frames ? frames->fields([](Tam::Frame*) { return true; }) : std::vector<Tam::Sequence::FramePtr>{};
}

void FrameHighlighter::apply(const std::vector<Tam::Sequence::FramePtr>& frames)
{
    std::vector<SmartPtr<Tam::Object>> objects(frames.begin(), frames.end());
    m_highlighter.apply(objects, m_highlighter.colour());
}

void FrameHighlighter::applyOne(const Tam::Sequence::FramePtr& frame)
{
    apply(frame ? std::vector<Tam::Sequence::FramePtr>{frame} : std::vector<Tam::Sequence::FramePtr>{});
}

namespace {

// An appearance with a material on the shape's geometry container; the material.
Tam::_3Material* giveMaterial(Tam::_3Object& shape)
{
    Tam::_3GeoContainer* data = shape.data();
    if (!data) return nullptr;
    SmartPtr<Tam::_3Appearance> appearance(new Tam::_3Appearance());
    appearance->init();
    data->setAppearance(appearance);
    SmartPtr<Tam::_3Material> material(new Tam::_3Material());
    material->init();
    appearance->setMaterial(material);
    return material.get();
}

} // namespace

SmartPtr<Tam::_3Sphere> createMarkerSphere(double radius, const Vec3d<float>& centre, const ByteColour& colour)
{
    SmartPtr<Tam::_3Sphere> sphere(new Tam::_3Sphere());
    sphere->init();
    if (Tam::_3Material* material = giveMaterial(*sphere)) {
        material->setAmbientIntensity(0.2f);
        material->setSpecularColor({0.5f, 0.5f, 0.5f});
        material->setEmissiveColor({0.0f, 0.0f, 0.0f});
        material->setShininess(20.0f);
        material->setDiffuseColor(unitColour(colour));
    }
    Tam::_3SphereAttrContainer* attributes = sphere->getSphereAttrContainer();
    attributes->setRadius(radius);
    attributes->setCentre(centre);
    sphere->setVisible(true);
    sphere->setVisibleFlg(true);
    return sphere;
}

void moveSphere(Tam::_3Sphere& sphere, const Vec3d<float>& centre) { sphere.getSphereAttrContainer()->setCentre(centre); }

SmartPtr<Tam::_3Line> createSelectionLine()
{
    SmartPtr<Tam::_3Line> line(new Tam::_3Line());
    line->init();
    line->setLineMode(1);
    line->setLineWidth(2.0f);
    if (Tam::_3Material* material = giveMaterial(*line)) material->setDiffuseColor(unitColour({0, 0, 255}));
    line->setVisible(true);
    line->setVisibleFlg(true);
    line->setOwnFlags(line->ownFlags() | 2u);
    return line;
}
