// The depth images of the colouriser's sources: the sequence's scans drawn
// offscreen from each source's pose with the virtual camera, turned into
// distances along the optical axis and eroded.
#include "src/Base/ParallelLoop.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/CreateOffscreenOGL.h"
#include "src/DataStructures/UiHandOff.h"
#include "src/ScanPoints/ColorizerSingleSequenceSource.h"

#include "TamLib/HostValues.h"
#include "TamLib/Models.h"

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <cfloat>
#include <cstring>
#include <shared_mutex>
#include <thread>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

namespace {

constexpr float kNearDistance = 0.3f;
constexpr float kFarDistance = 5.0f;
constexpr int kErosionSize = 21;

// The offscreen view of one preparation, closed again when the step ends.
class OffscreenView {
public:
    // Runs the creator once to open the view and waits for it. A failure is not thrown but kept in
    // m_created, and the accessors then return null pointers.
    OffscreenView(SmartPtr<Object> shown, int width, int height)
        : m_creator(new CreateOffscreenOGL(std::move(shown), width, height))
    {
        m_created = UiHandOff::runAndWait(m_creator, __FILE__, __LINE__, "createDepthImgs");
    }
    ~OffscreenView()
    {
        // Handing over the same creator a second time closes the view. The test asks for the
        // viewer rather than m_created, so a viewer left by a failed creation is closed as well.
        if (m_creator->viewer()) UiHandOff::runAndWait(m_creator, __FILE__, __LINE__, "createDepthImgs");
    }
    // A copy would share the creator and run the closing step a second time.
    OffscreenView(const OffscreenView&) = delete;
    OffscreenView& operator=(const OffscreenView&) = delete;

    SmartPtr<OglViewer> viewer() const { return m_created ? m_creator->viewer() : SmartPtr<OglViewer>(); }
    SmartPtr<CanvasViewer> view() const { return m_created ? m_creator->view() : SmartPtr<CanvasViewer>(); }

private:
    SmartPtr<CreateOffscreenOGL> m_creator;
    bool m_created = false;
};

// Only the recorded scans: the layers of object-name keys 0 and 20 and "InterpolatedScans".
bool showScanLayers(const OglViewer& viewer, VisibilityManager* visibility)
{
    const Object* shown = viewer.getRoot() ? viewer.getRoot()->getObject() : nullptr;
    ModelContext* context = Models::instance().theContext(shown);
    LayerManager* layers = context ? context->getLayerManager() : nullptr;
    if (!layers || !visibility) return false;
    // Everything is hidden first and the wanted layers are switched on afterwards; the reverse
    // order would hide them again.
    for (const String& name : layers->layers()) visibility->setVisibility(layers->getID(name), false);
    for (const String& name : {String(ObjNames::key(0)), String(ObjNames::key(20)), String(L"InterpolatedScans")}) {
        const int id = layers->getID(name);
        // A negative id means the scene has no such layer, which is not an error.
        if (id >= 0) visibility->setVisibility(id, true);
    }
    return true;
}

void setUpCamera(Camera& camera, OglViewer& viewer, double focal, int width, int height)
{
    const double aspect = static_cast<double>(height) / width;
    if (camera.getAspectRatio() != aspect) {
        camera.setAspectRatio(aspect);
        camera.setChanged();
    }
    // Focal length and width are those of the virtual camera, so a rendered pixel matches the
    // pixel a point is later projected onto.
    camera.setFovFromFocalLength(static_cast<float>(focal), static_cast<float>(width));
    camera.setClippingDistances(kNearDistance, kFarDistance);
    camera.setChanged();
    viewer.setEnableIncrementalRendering(false);
    for (int effect : {1, 2, 0}) viewer.setEnableEffect(effect, false);
    viewer.getRenderer3D()->setBackgroundColor({0.0f, 0.0f, 0.0f});
}

// Places the camera at the camera-to-root transform P: at its translation,
// looking along its z axis with image rows along its y axis.
void placeCamera(Camera& camera, const Mat4d<double>& P)
{
    const AllocCamera lock(&camera);
    camera.setCamPos({static_cast<float>(P(0, 3)), static_cast<float>(P(1, 3)), static_cast<float>(P(2, 3))});
    // The second vector is the up direction. Image rows grow downwards along y, so it is the
    // negated y column: for an identity P the camera looks along (0, 0, 1) with up (0, -1, 0).
    camera.setCamDir({static_cast<float>(P(0, 2)), static_cast<float>(P(1, 2)), static_cast<float>(P(2, 2))},
                     {static_cast<float>(-P(0, 1)), static_cast<float>(-P(1, 1)), static_cast<float>(-P(2, 1))});
}

// The grabbed buffer (bottom row first) as an image, row 0 at the top.
cv::Mat grabbedDepth(const OglViewer& viewer, int width, int height)
{
    cv::Mat depth = cv::Mat::zeros(height, width, CV_32F);
    // The grabber's lock is static, hence shared by all viewers, and is held until the rows are
    // copied out.
    const std::lock_guard lock(OglViewer::csDepthGrabber);
    const std::vector<float>& buffer = viewer.depthBuffer();
    // A buffer of another size cannot be split into these rows, so the image stays all zero.
    if (buffer.size() != static_cast<std::size_t>(width) * height) return depth;
    // Turns the image upside down: with height 4, buffer row 0 lands in image row 3.
    for (int k = 0; k < height; ++k)
        std::memcpy(depth.ptr<float>(height - 1 - k), &buffer[static_cast<std::size_t>(k) * width],
                    sizeof(float) * static_cast<std::size_t>(width));
    return depth;
}

} // namespace

// Needs the sources, the virtual size and the camera matrix that prepareColorSources sets up
// beforehand. Rendering goes source by source, since there is one viewer; converting and eroding
// the finished images then runs in parallel. On false the caller releases the sources.
bool ColorizerSingleSequenceSource::createDepthImgs()
{
    if (m_sources.empty()) return false;
    const SmartPtr<Object> shown = m_sequence ? SmartPtr<Object>(m_sequence) : m_scan;
    if (!shown) return false;
    const int width = m_virtualWidth, height = m_virtualHeight;
    // Declared before the pointers taken from it, so on every return those are released first and
    // the view is closed last.
    const OffscreenView offscreen(shown, width, height);
    const SmartPtr<OglViewer> viewer = offscreen.viewer();
    const SmartPtr<CanvasViewer> view = offscreen.view();
    const SmartPtr<Camera> camera = viewer ? viewer->getCamera() : SmartPtr<Camera>();
    if (!viewer || !view || !camera || !viewer->getRoot()) return false;
    if (!showScanLayers(*viewer, view->getVisibilityManager())) return false;
    SmartPtr<VisibilityManager> display(new VisibilityManager());
    display->reset();
    display->setCamerasVisible(0);
    display->setPositionsVisible(0);
    viewer->setVisibilityManager(display);
    setUpCamera(*camera, *viewer, m_newCameraMatrix(0, 0), width, height);
    // From here on each way out has to stop the grabber again, the early returns included.
    if (!viewer->startDepthBufferGrabber(width, height, true)) return false;

    Mat4d<double> toRoot;
    {
        const _3Root& root = *viewer->getRoot();
        // Held just for the lookup and the transform, as match points into the displayed tree.
        // toRoot is a copy and stays usable after the lock is gone.
        const std::shared_lock lock(root.displayLock());
        const _3Object* match = root.lookupMatchToObject(m_sequence.get());
        if (!match) match = root.lookupMatchToObject(m_scan.get());
        if (!match) {
            viewer->stopDepthBufferGrabber();
            return false;
        }
        toRoot = match->calcTrafoTo();
    }

    const int n = static_cast<int>(m_sources.size());
    for (int i = 0; i < n; ++i) {
        // The total is 3 * n because preparation has three stages sharing one scale. With 50
        // sources, rendering reports from 0, converting reports above 50, and loading the colour
        // images starts at 100.
        if (i % 10 == 0 && postProgressMessageRes(L"pie:", kPrepareText, i, 3 * n) != 0) {
            viewer->stopDepthBufferGrabber();
            return false;
        }
        ColorSource& source = m_sources[static_cast<std::size_t>(i)];
        // The inverse leads from the camera to the sequence, and toRoot from there to the root of
        // the scene.
        placeCamera(*camera, toRoot * source.worldToCamera.affineInverse());
        viewer->update(true);
        // The wait must stand between update and grab; otherwise the buffer could still hold the
        // view of the previous source.
        viewer->waitForRenderSleep(true);
        source.depth = grabbedDepth(*viewer, width, height);
    }
    viewer->stopDepthBufferGrabber();

    // Read back from the camera, so that the conversion uses the clipping distances the images
    // were rendered with.
    const double nearDistance = camera->getNearDistance(), farDistance = camera->getFarDistance();
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_ELLIPSE, {kErosionSize, kErosionSize},
                                                      {kErosionSize / 2, kErosionSize / 2});
    std::atomic<int> converted{0};
    // The progress is posted from the calling thread alone (it takes part in the loop).
    const std::thread::id poster = std::this_thread::get_id();
    // Needs no atomic, because the thread test lets just the posting thread touch it.
    int lastPosted = 0;
    Kyr::Tools::forEachIndex(static_cast<std::size_t>(n), [&](std::size_t i) {
        const int count = ++converted;
        if (std::this_thread::get_id() == poster && count > lastPosted + 10) {
            lastPosted = count;
            // The answer is not looked at, so a stop request does not interrupt this loop.
            postProgressMessageRes(L"pie:", kPrepareText, count + n, 3 * n);
        }
        // Each index has its own image, so the threads need no lock here.
        cv::Mat& depth = m_sources[i].depth;
        for (int r = 0; r < depth.rows; ++r) {
            float* d = depth.ptr<float>(r);
            // The sign is turned because the colouriser compares these values with point distances
            // that are positive in front of the camera.
            for (int c = 0; c < depth.cols; ++c)
                d[c] = static_cast<float>(-Camera::depthToViewAxis(d[c], nearDistance, farDistance));
        }
        // Erosion gives each pixel the smallest distance under the ellipse, so near surfaces grow
        // by up to 10 pixels. If a surface at 1.0 borders one at 2.0, far pixels beside the edge
        // read 1.0, and a point at 2.0 there counts as hidden for any threshold up to 1.0. The
        // border value keeps pixels outside the image from lowering the minimum.
        cv::erode(depth, depth, element, {-1, -1}, 1, cv::BORDER_CONSTANT, cv::Scalar::all(DBL_MAX));
    }, 1);
    return true;
}

} // namespace Tamv6m2p4i30t0
