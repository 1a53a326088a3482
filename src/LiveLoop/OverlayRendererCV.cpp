/*
 * Renders the host's models in an offscreen view and copies the non-black result over a live
 * colour image. The constructor fixes the ideal pinhole geometry and builds the lens mapper from
 * it; initModelsFolder must then succeed before renderOverlay has a view to draw from. Both stages
 * share m_width, m_height and m_focalLength: the view's camera and the mapper's ideal camera have
 * to describe the same pinhole, or the overlay would shift against the video.
 */
#include "src/LiveLoop/OverlayRendererCV.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/UiHandOff.h"

#include "TamLib/HostValues.h"
#include "TamLib/Models.h"

#include <opencv2/imgproc.hpp>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// The camera parameter of the offscreen view.
constexpr double kAspect = 0.8;

} // namespace

Vek_1_1::TamClass* OverlayRendererCV::Class()
{
    // Built on the first call and kept for the program's life, so the returned pointer stays valid
    // and is the same for every instance.
    static Vek_1_1::AbstractClass record(String(L"OverlayRendererCV"), Tam::Object::Class());
    return &record;
}

const Vek_1_1::TamClass* OverlayRendererCV::getClassType() const { return Class(); }

OverlayRendererCV::OverlayRendererCV(std::shared_ptr<const Tam::CameraSensor> cameraModel, cv::Size size)
    : m_width(size.width), m_height(size.height), m_focalLength(static_cast<double>(size.height))
{
    // The halves are integer divisions: a 1025 x 769 image gets its principal point at (512, 384),
    // not (512.5, 384.5).
    const cv::Matx33d K(m_focalLength, 0, static_cast<double>(m_width / 2), 0, m_focalLength,
                        static_cast<double>(m_height / 2), 0, 0, 1);
    const cv::Vec<double, 5> noDistortion(0, 0, 0, 0, 0);
    auto ideal = std::make_shared<const Tam::CameraSensorSimpleCV>(cv::Mat(K), cv::Mat(noDistortion));
    m_mapper = std::make_unique<DistortionMapper>(std::move(ideal), std::move(cameraModel), size);
}

OverlayRendererCV::~OverlayRendererCV()
{
    // Only a view that exists is closed: a run without a viewer would create one.
    if (m_creator && m_creator->viewer()) Tam::UiHandOff::runAndWait(m_creator, "OverlayRendererCV", __LINE__, "~OverlayRendererCV");
    // The handles are dropped only after the hand-off above has returned, because closing the view
    // still needs the creator.
    m_viewer.reset();
    m_creator.reset();
    m_camera.reset();
    m_mapper.reset();
}

int OverlayRendererCV::initModelsFolder()
{
    Tam::RootObject* root = Tam::Models::instance().theRoot(-1);
    Tam::Object* models = root ? root->findModelsObj() : nullptr;
    m_creator = SmartPtr<Tam::CreateOffscreenOGL>(new Tam::CreateOffscreenOGL(SmartPtr<Tam::Object>(models), m_width, m_height));
    // Waiting here matters: the next line reads the view that this hand-off creates.
    if (models) Tam::UiHandOff::runAndWait(m_creator, "OverlayRendererCV", __LINE__, "initModelsFolder");
    m_viewer = m_creator->viewer();
    if (!m_viewer) {
        KYR_LOG(1000, L"initialization of offscreen renderer failed");
        return -1;
    }
    KYR_LOG(1000, L"init offscreen renderer");
    m_camera = m_viewer->getCamera();
    if (m_camera->getAspectRatio() != kAspect) {
        m_camera->setAspectRatio(kAspect);
        m_camera->setChanged();
    }
    // Uses the same focal length as the mapper's ideal camera, taken relative to the image width.
    m_camera->setFovFromFocalLength(static_cast<float>(m_focalLength), static_cast<float>(m_width));
    for (int effect : {1, 2, 0}) m_viewer->setEnableEffect(effect, false);
    m_viewer->getRenderer3D()->setBackgroundColor({0.0f, 0.0f, 0.0f});
    // On -2 the view and camera are already stored, so renderOverlay would still draw with
    // whatever visibility is set.
    return setupVisibility() ? 0 : -2;
}

bool OverlayRendererCV::setupVisibility()
{
    const SmartPtr<Tam::CanvasViewer> view = m_creator ? m_creator->view() : SmartPtr<Tam::CanvasViewer>();
    if (!m_viewer || !view) return false;
    Tam::ModelContext* context = Tam::Models::instance().theContext(m_viewer->getRoot()->getObject());
    Tam::LayerManager* layers = context ? context->getLayerManager() : nullptr;
    Tam::VisibilityManager* visibility = view->getVisibilityManager();
    if (!layers || !visibility) return false;
    // Hiding comes first and the one wanted layer is switched on afterwards; in the reverse order
    // this loop would hide it again.
    for (const String& name : layers->layers()) visibility->setVisibility(layers->getID(name), false);
    visibility->setVisibility(layers->getID(String(Tam::ObjNames::key(7))), true);
    SmartPtr<Tam::VisibilityManager> display(new Tam::VisibilityManager());
    display->reset();
    display->setCamerasVisible(0);
    display->setPositionsVisible(0);
    m_viewer->setVisibilityManager(display);
    view->updateView(false);
    return true;
}

int OverlayRendererCV::renderOverlay(cv::Mat image)
{
    // The size and type check also keeps the final copyTo from reallocating: with a matching
    // header it writes straight into the caller's pixels.
    if (image.rows != m_height || image.cols != m_width || image.type() != CV_8UC3 || !m_viewer) return -1;
    const SmartPtr<Tam::Image> rendered = m_viewer->renderToImage(false);
    // The host image has its bottom row first.
    cv::Mat ideal(m_height, m_width, CV_8UC3);
    for (int y = 0; y < m_height; ++y) {
        // Flips vertically: with 768 rows, source row 0 lands in row 767 and source row 767 in row
        // 0.
        cv::Vec3b* row = ideal.ptr<cv::Vec3b>(m_height - 1 - y);
        for (int x = 0; x < m_width; ++x) {
            std::uint8_t r = 0, g = 0, b = 0;
            rendered->getColor(x, y, r, g, b);
            row[x] = cv::Vec3b(b, g, r);
        }
    }
    cv::Mat mapped;
    m_mapper->remap(ideal, mapped);
    cv::Mat grey, mask, mask3;
    cv::cvtColor(mapped, grey, cv::COLOR_BGR2GRAY);
    // The comparison is strict, so grey 1 stays transparent and grey 2 is painted.
    cv::threshold(grey, mask, 1.0, 255, cv::THRESH_BINARY);
    cv::cvtColor(mask, mask3, cv::COLOR_GRAY2BGR);
    mapped.copyTo(image, mask3);
    // Counted on the single-channel mask, since countNonZero does not accept three channels; a
    // frame without model pixels leaves both totals alone.
    if (const int pixels = cv::countNonZero(mask); pixels > 0) {
        ++m_painted.pictures;
        m_painted.pixels += pixels;
    }
    return 0;
}
