/*
 * Renders a sequence in a hidden 3-D view and turns the result into a picture of fixed size.
 * ScreenShot leads: it checks the sequence, prepares the view, aims the camera with
 * computeSequenceView, lets grabDrawn render and crop, and hands what it has to fitImage. Its
 * picture starts white and is replaced only by a non-empty image, so a step that yields nothing
 * leaves the earlier picture in place. The order matters: layers and point settings come first,
 * then the camera, then the grab, which captures the view as it stands at that moment.
 */
#include "src/DataStructures/SequenceScreenshot.h"

#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"
#include "src/Base/PluginOption.h"

#include "TamLib/HostValues.h"
#include "TamLib/Models.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace RenderTools {

using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

namespace {

const cv::Scalar kWhite(255, 255, 255);
constexpr const char* kLogSource = "src\\DataStructures\\RenderTools";
constexpr const char* kLogFunction = "RenderTools::ScreenShot";

Vec3d<double> column(const Mat4d<double>& m, int c) { return {m(0, c), m(1, c), m(2, c)}; }

// Uses the three axis columns and leaves out the translation in column 3, since a direction must
// not shift with the origin.
Vec3d<double> rotate(const Mat4d<double>& m, const Vec3d<double>& v)
{
    return column(m, 0) * v.x + column(m, 1) * v.y + column(m, 2) * v.z;
}

Vec3d<double> normalised(const Vec3d<double>& v)
{
    // Compares the squared length, so 5e-17 stands for a length of about 7e-9. Shorter vectors,
    // such as a sum of opposite directions that cancel out, would make the division meaningless.
    const double squared = v.dot(v);
    return squared < 5e-17 ? Vec3d<double>{1, 0, 0} : v * (1.0 / std::sqrt(squared));
}

Vec3d<float> toFloat(const Vec3d<double>& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// The axis-aligned box of the eight corners of `box` moved by `m`.
Tam::Box transformed(const Tam::Box& box, const Mat4d<double>& m)
{
    // An empty box has no usable corners; moving them would produce a box that looks filled.
    if (box.isEmpty()) return box;
    Tam::Box out;
    // The bits of corner choose max or min per axis: corner 5 (binary 101) takes max x, min y and
    // max z. All eight are needed because a rotation can make any of them the outermost.
    for (int corner = 0; corner < 8; ++corner)
        out.extend(m.transform({corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                                corner & 4 ? box.max.z : box.min.z}));
    return out;
}

// The elements at `low` and `high` of the ascending order of `values`.
std::pair<float, float> quantiles(std::vector<float>& values, std::size_t low, std::size_t high)
{
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(low), values.end());
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(high), values.end());
    return {values[low], values[high]};
}

bool readyForScreenshot(const Tam::Sequence* sequence)
{
    // The null test comes first, so ScreenShot may dereference the sequence freely once this has
    // returned true.
    if (!sequence || !(sequence->flags() & Tam::Sequence::Started3D)) return false;
    const Tam::Frames* frames = sequence->frames();
    return frames && frames->size() > 0 && sequence->numScanPoints() >= kScreenshotMinScanPoints;
}

void logFailure(const String& text) { Tam::Models::appendLogMsgExt(text, 3, kLogSource, __LINE__, kLogFunction); }

// The last key frame's colour image; empty when there is none.
cv::Mat lastKeyFrameColour(const Tam::Sequence& sequence)
{
    const Tam::Frame* key = sequence.keyframe(-1);
    if (!key || !key->colorData() || key->colorData()->empty()) return {};
    return key->colorData()->colorImg();
}

// Renders the prepared view and crops it; empty when nothing was drawn.
cv::Mat grabDrawn(Tam::OglViewer& viewer)
{
    const int w = viewer.getViewSizeX();
    const int h = viewer.getViewSizeY();
    // When the grabber does not start there is nothing to stop, so this return skips
    // stopRgbBufferGrabber; after a successful start the code runs on to it.
    if (!viewer.startRgbBufferGrabber(w, h)) return {};
    viewer.update(true);
    viewer.waitForRenderSleep(true);
    cv::Mat crop;
    {
        // The shared grabber lock covers both the size test and the crop. cropDrawn copies the
        // pixels into its own matrix, so the result stays valid after the lock is released and the
        // grabber stopped.
        std::lock_guard lock(Tam::OglViewer::csRgbGrabber);
        const std::vector<std::uint8_t>& rgba = viewer.rgbBuffer();
        // The size test keeps cropDrawn, which trusts width and height, from reading past a buffer
        // of another size. The cast makes the product size_t instead of int.
        if (rgba.size() == static_cast<std::size_t>(w) * h * 4) crop = cropDrawn(rgba.data(), w, h);
    }
    viewer.stopRgbBufferGrabber();
    return crop;
}

} // namespace

// Gathers everything in the coordinates of the frames folder and converts to display coordinates
// only at the end. Scanner positions always enter the box, while targets are filtered first.
bool computeSequenceView(const Tam::Sequence& sequence, const Mat4d<double>& toDisplay, Tam::Box& box,
                         Vec3d<double>& direction, Vec3d<double>& up)
{
    const Tam::Frames* frames = sequence.frames();
    const Tam::Targets* targets = sequence.targets();
    if (!frames || !targets) return false;

    box.clear();
    direction = up = {0, 0, 0};
    for (unsigned i = 0; i < frames->size(); ++i) {
        const Tam::Frame* frame = frames->get(i);
        if (!frame || !(frame->flags() & Tam::FrameFlag::PoseValid)) continue;
        const Mat4d<double> placement = frame->getTrafoToParent();
        box.extend(column(placement, 3));
        // Plain sums are enough for the mean axes, because normalised removes the length and with
        // it the number of frames.
        direction = direction + column(placement, 2);
        up = up + column(placement, 1);
    }

    const int minAge = pluginOption<int>(L"MinFeaturesPerTarget");
    std::vector<float> xs, ys, zs;
    for (std::uint32_t i = 0; i < targets->size(); ++i) {
        const Tam::Target* target = targets->get(i);
        if (!target || !(target->flags() & Tam::TargetFlag::Valid) || sequence.age(target) < minAge) continue;
        xs.push_back(static_cast<float>(target->position().x));
        ys.push_back(static_cast<float>(target->position().y));
        zs.push_back(static_cast<float>(target->position().z));
    }
    if (!xs.empty()) {
        const std::size_t n = xs.size();
        // Integer division gives the indices: 25 targets yield 2 and 22, a single target 0 and 0.
        // As n is at least 1 here, high stays below n.
        const std::size_t low = n / 10;
        const std::size_t high = n * 9 / 10;
        const auto [x10, x90] = quantiles(xs, low, high);
        const auto [y10, y90] = quantiles(ys, low, high);
        const auto [z10, z90] = quantiles(zs, low, high);
        // These two points combine values taken per axis, so they need not be the position of any
        // real target.
        box.extend({x10, y10, z10});
        box.extend({x90, y90, z90});
    }

    // Read from right to left: frames folder to the sequence's parent, then parent to display.
    const Mat4d<double> toView = toDisplay * frames->calcTrafoTo(sequence.getParent());
    box = transformed(box, toView);
    direction = rotate(toView, normalised(direction));
    // The sum was made from the frames' y axes, which point down in the image, hence the sign
    // change.
    up = rotate(toView, normalised(up) * -1.0);
    return true;
}

int prepareScreenshotView(Tam::CanvasViewer* view, const Tam::LayerManager* layers)
{
    // A null view is accepted, so ScreenShot can call this before it tests whether the view was
    // created.
    const SmartPtr<Tam::OglViewer> viewer = view ? view->getOglViewer() : nullptr;
    Tam::VisibilityManager* visibility = view ? view->getVisibilityManager() : nullptr;
    if (!viewer || !visibility || !layers) return 0;

    // Hiding all layers has to come before showing the chosen ones, otherwise this loop would
    // switch those off again. A negative id means no such layer and is skipped below.
    for (const String& name : layers->layers()) visibility->setVisibility(layers->getID(name), false);
    for (unsigned key : {0u, 20u})
        if (const int id = layers->getID(String(Tam::ObjNames::key(key))); id >= 0) visibility->setVisibility(id, true);
    for (int effect : {0, 2, 1}) viewer->setEnableEffect(effect, false);
    {
        // The settings are read, changed and written back under one display lock, so values not
        // named here are kept and no other holder of the lock can change them in between.
        std::unique_lock display(viewer->getRoot()->displayLock());
        Tam::ScanPointSettings settings = viewer->getScanPointSettings();
        settings.setMode(2);
        settings.words[2] = 10;
        settings.setFloatWord(6, 3.0f);
        settings.setFloatWord(7, 0.0025f);
        settings.words[8] = 1;
        viewer->setScanPointSettings(settings);
    }
    view->updateView(false);
    return 1;
}

cv::Mat cropDrawn(const std::uint8_t* rgba, int width, int height)
{
    // The bounds start crossed, so the first drawn pixel sets all four. In an undrawn 4x3 buffer
    // minCol stays 3 and maxCol 0, which the test after the loop recognises as empty.
    int minCol = width - 1, maxCol = 0, minRow = height - 1, maxRow = 0;
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* row = rgba + static_cast<std::size_t>(r) * width * 4;
        for (int c = 0; c < width; ++c)
            if (row[4 * c + 3] != 0) {
                minCol = std::min(minCol, c);
                maxCol = std::max(maxCol, c);
                minRow = std::min(minRow, r);
                maxRow = std::max(maxRow, r);
            }
    }
    if (maxRow < minRow || maxCol < minCol) return {};
    cv::Mat crop(maxRow - minRow + 1, maxCol - minCol + 1, CV_8UC3, kWhite);
    for (int r = minRow; r <= maxRow; ++r) {
        const std::uint8_t* row = rgba + static_cast<std::size_t>(r) * width * 4;
        // Turns the image upside down, since the buffer begins with the bottom row: with drawn
        // rows 10 to 14, row 14 becomes output row 0 and row 10 output row 4.
        cv::Vec3b* out = crop.ptr<cv::Vec3b>(maxRow - r);
        for (int c = minCol; c <= maxCol; ++c)
            if (const std::uint8_t* p = row + 4 * c; p[3] != 0) out[c - minCol] = cv::Vec3b(p[2], p[1], p[0]);
    }
    return crop;
}

cv::Mat fitImage(const cv::Mat& image, cv::Size size, const cv::Scalar& background)
{
    cv::Mat result(size, CV_8UC3, background);
    if (image.empty() || size.width < 1 || size.height < 1) return result;
    // The products below are formed in 64 bits so that large images cannot overflow int.
    const long long W = size.width, H = size.height, w = image.cols, h = image.rows;
    // Cross-multiplying compares the aspect ratios without rounding. For 1280x720, a 600x600 image
    // gives 768000 > 432000 and is bound by height: 720x720, placed at x 280. A 1920x800 image is
    // bound by width: 1280x533, placed at y 93.
    const cv::Size scaled = W * h > H * w ? cv::Size(static_cast<int>(H * w / h), size.height)
                                          : cv::Size(size.width, static_cast<int>(W * h / w));
    // Truncation can bring a very thin image down to zero: 1x2000 into height 720 gives width 0,
    // which cv::resize would reject.
    if (scaled.width < 1 || scaled.height < 1) return result;
    cv::Mat resized;
    cv::resize(image, resized, scaled, 0, 0, cv::INTER_LINEAR);
    if (resized.type() == CV_8UC1) cv::cvtColor(resized, resized, cv::COLOR_GRAY2BGR);
    // copyTo writes through a view into result, which works only if type and size match; other
    // image types therefore leave the plain background.
    if (resized.type() != CV_8UC3) return result;
    resized.copyTo(result(cv::Rect((size.width - scaled.width) / 2, (size.height - scaled.height) / 2, scaled.width,
                                   scaled.height)));
    return result;
}

cv::Mat ScreenShot(const SmartPtr<Tam::Sequence>& sequence)
{
    const cv::Size pictureSize(kScreenshotWidth, kScreenshotHeight);
    cv::Mat picture(pictureSize, CV_8UC3, kWhite);
    if (!readyForScreenshot(sequence.get())) return picture;

    const Tam::LayerManager* layers = nullptr;
    {
        // The layer manager is fetched under the main lock; without a context it stays null and
        // prepareScreenshotView returns 0.
        Tam::ModelContext* context = Tam::Models::instance().context(-1);
        Tam::AllocMain lock(context);
        layers = context ? context->getLayerManager() : nullptr;
    }
    const SmartPtr<Tam::CanvasViewer> view =
        Tam::CanvasViewer::createOffscreen(kScreenshotViewWidth, kScreenshotViewHeight, sequence);
    if (!view)
        logFailure(String::format(L"Offscreen view creation for sequence \"%ls\" screenshot failed.",
                                  sequence->getDisplayName().c_str()));
    prepareScreenshotView(view.get(), layers);
    SmartPtr<Tam::OglViewer> viewer = view ? view->getOglViewer() : nullptr;

    // Also reached when no view was created, so that case logs both messages.
    if (!viewer) {
        logFailure(String(L"Failed creation of buffer grapper for getting orvandine sequence screenshot."));
        if (cv::Mat colour = lastKeyFrameColour(*sequence); !colour.empty()) picture = colour;
    } else {
        const Tam::_3Root* root = viewer->getRoot();
        const Tam::Object* parent = sequence->getParent();
        const Mat4d<double> toDisplay =
            root && parent ? parent->calcTrafoTo(root->getObject()) : Mat4d<double>::identity();
        Tam::Box box;
        Vec3d<double> direction{0, 0, 0}, up{0, 0, 0};
        const SmartPtr<Tam::Camera> camera = root ? root->getCamera() : nullptr;
        if (camera && computeSequenceView(*sequence, toDisplay, box, direction, up)) {
            // The camera lock ends with this block, before grabDrawn starts and waits for the
            // rendering.
            const Tam::AllocCamera lock(camera.get());
            camera->setCamDir(toFloat(direction), toFloat(up));
            camera->viewBox(box, 1, viewer->getViewSizeX(), viewer->getViewSizeY());
        }
        if (cv::Mat crop = grabDrawn(*viewer); !crop.empty()) picture = crop;
    }
    if (view) {
        // Our own reference to the viewer is dropped before the view that supplied it is closed.
        viewer.reset();
        view->prepareClose();
        view->destroyWindowFrame();
    }
    return fitImage(picture, pictureSize, kWhite);
}

} // namespace RenderTools
