#include "src/DataStructures/Video.h"

#include "TamLib/ViewHost.h"
#include "src/Base/PluginError.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/DeclaredAttr.h"
#include "src/DataStructures/MatToBitmap.h"
#include "src/DataStructures/RepositoryFileName.h"
#include "src/DataStructures/UiHandOff.h"
#include "src/DataStructures/Videogrammetry.h"

#include <algorithm>
#include <cmath>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::TamClass;

namespace {
// Host log names of the deferrals.
constexpr const char* kLogFile = "src\\DataStructures\\VideoFN";
constexpr int kRemoveLine = 228;
constexpr int kShowLine = 128;
constexpr int kPictureLine = 264;
constexpr int kLayoutLine = 415;


constexpr unsigned kActionRemove = 0;
constexpr unsigned kActionActivate = 10;
constexpr unsigned kActionUpdate = 15;
constexpr unsigned kActionShow = 17;
constexpr unsigned kActionPictureUpdated = 129;

constexpr std::uint32_t kExtensionToken = 8;
constexpr std::uint32_t kImagePathToken = 10;

ModelContext* currentContext() { return Models::instance().context(-1); }

// The layout change, run on the user-interface thread.
class ConfigureWindowVisibilityFunctor : public GenericFunctor {
public:
    ConfigureWindowVisibilityFunctor(SmartPtr<Video> video, int config) : m_video(std::move(video)), m_config(config) {}
    void call() override { m_video->applyWindowVisibility(m_config); }

private:
    SmartPtr<Video> m_video;
    int m_config;
};

[[maybe_unused]] const TamClass* const kRegistered = Video::Class();
} // namespace

TamClass* Video::Class()
{
    static Vek_1_1::ClassCreator<Video> record(String(L"Video"), Picture::Class());
    return &record;
}
const TamClass* Video::getClassType() const { return Class(); }

const AttrTable& Video::attrTable()
{
    static const AttrTable table({
        {kObjectHideType, String(L"ObjectHideType"), AttrType::Int, AttrDefFlag::Hidden},
        {kObjectHideType + 1, String(), AttrType::RunTime, AttrDefFlag::TableEnd},
    });
    return table;
}

void Video::init(int createType, const AttrContainer* source)
{
    {
        BlockUpdateObservers block;
        Picture::init(createType, source);
        createAttributes(attrTable(), createType, source);
        if (!source || createType == CreateType::NoSource) {
            setName(String(L"Video"));
            if (auto* a = dynamic_cast<Attr<int>*>(getAttribute(kObjectHideType))) a->assign(3);
        }
        if (auto* a = dynamic_cast<Attr<String>*>(getAttribute(kExtensionToken)))
            a->assign(String(BitmapPS::kDefaultExtension));
    }
    m_windowVisibilityConfig.store(0);
    m_splitRatio.store(0.33);
    m_viewer3d.store(nullptr);
    m_forwardToPicture.store(false);
}

int Video::objectHideType() const { return DeclaredAttr::get<int>(*this, kObjectHideType); }
void Video::objectHideType(int value) { DeclaredAttr::set(*this, kObjectHideType, value); }

bool Video::mayMoveTo(const Object* first, const Object* second) const
{
    return Picture::mayMoveTo(first, second) && second != this;
}

String Video::getFileName(const String& base, int mode) const
{
    const Object* parent = getParent();
    const ScanDataRepository* repository = findScanRepository();
    if (!parent || !repository) return Picture::getFileName(base, mode);
    const String name = parent->getName() + String(L".") + DeclaredAttr::get<String>(*this, kExtensionToken);
    return repositoryFileName(*repository, name, base, mode);
}

int Video::updatePicture(const cv::Mat& image, bool zoomToFit)
{
    SmartPtr<BitmapPS> previous;
    {
        SmartPtr<BitmapPS> bitmap = matToBitmap(image);
        AllocMain lock(currentContext());
        previous = exchangeBitmap(std::move(bitmap));
        setModified(true);
    }
    previous.reset();  // released outside the lock

    AllocMain lock(currentContext());
    Attr<String>* command = commandAttr();
    if (!command) return 0;
    SmartPtr<InfoStringMapInfo> request(new InfoStringMapInfo);
    request->addInfo(String(L"zoomToFit"), AttrValueTraits<bool>::toText(zoomToFit));
    command->addNotifyInfo(request);
    command->setValue(String(AttrStrings::key(kActionPictureUpdated)));
    command->removeNotifyInfo(request.get());
    return 0;
}

int Video::changedNotify(Observer* changed, Observer* info)
{
    auto* attribute = dynamic_cast<Attribute*>(changed);
    if (!attribute || attribute->getLocation() != this || attribute->token() != BaseToken::Command)
        return Picture::changedNotify(changed, info);

    const String action = attribute->getValueAsString();
    // The request rides on the notification; a replayed one carries copies in `info`.
    const InfoStringMapInfo* request = info ? info->lookupNotifyInfo<InfoStringMapInfo>() : nullptr;
    if (!request) request = attribute->lookupNotifyInfo<InfoStringMapInfo>();
    const String zoomText = request ? request->getInfoByKey(String(L"zoomToFit")) : String();

    switch (AttrStrings::token(action.c_str())) {
    case kActionActivate:
    case kActionUpdate:
        return 0;
    case kActionPictureUpdated: {
        bool zoom = false;
        if (!zoomText.isEmpty()) AttrValueTraits<bool>::fromText(zoomText, zoom);
        return onPictureUpdated(*attribute, zoom);
    }
    case kActionShow:
        return onShow(*attribute, action);
    case kActionRemove:
        return onRemove(*attribute, info);
    default:
        return Picture::changedNotify(changed, info);
    }
}

int Video::onPictureUpdated(Attribute& changed, bool zoom)
{
    AllocMain lock(currentContext());
    if (!UiHandOff::runsNow()) {
        lock.release();
        UiHandOff::defer(&changed, this, kLogFile, kPictureLine);
        return 0;
    }
    BaseViewer* view = Videogrammetry::findView(ViewerType::Picture, SmartPtr<Object>(this));
    if (SmartPtr<BitmapPS> bitmap = getBitmap(false); bitmap && view) {
        view->updatePicture();
        view->updateView(false);
        if (zoom) zoomToFit(view, bitmap);
    }
    setModified(true);
    return 0;
}

int Video::onShow(Attribute& changed, const String& action)
{
    {
        AllocMain lock(currentContext());
        if (!UiHandOff::runsNow()) {
            lock.release();
            UiHandOff::defer(&changed, this, kLogFile, kShowLine);
            return 0;
        }
    }
    if (!hasValidData() && !DeclaredAttr::get<String>(*this, kImagePathToken).isEmpty()) loadData();
    if (!hasValidData()) {
        SmartPtr<BitmapPS> placeholder = matToBitmap(cv::Mat());
        AllocMain lock(currentContext());
        if (createDataFromBitmap(placeholder))
            setModified(true);
        else
            VgLogging::reportException(errorCode(PluginError::CannotDisplayVideo), String(L""), String(L""));
    }
    BaseViewer* view = Videogrammetry::findView(ViewerType::Picture, SmartPtr<Object>(this));
    if (!view) view = openView();

    AllocMain lock(currentContext());
    if (!view)
        VgLogging::reportException(errorCode(PluginError::CannotCreateViewer), String(L""), String(L""));
    else if (auto* last = dynamic_cast<Attr<String>*>(getAttribute(BaseToken::Action)))
        last->setValue(action);
    return 0;
}

BaseViewer* Video::openView()
{
    if (BaseViewer* beside = viewer3d())
        if (SplitViewFrame* frame = beside->getViewFrame()) return frame->openPictureView(SmartPtr<Object>(this));
    BaseViewer* view = ViewHost::instance().openViewFor(SmartPtr<Object>(this));
    if (view && view->getWindow()) view->getWindow()->postMessage(ViewWindow::kSizeMessage, 0, 0);
    return view;
}

int Video::onRemove(Attribute& changed, Observer* info)
{
    AllocMain lock(currentContext());
    if (BaseViewer::getActiveViewer(this, ViewerType::Any, 0)) {
        if (!UiHandOff::runsNow()) {
            lock.release();
            UiHandOff::defer(&changed, this, kLogFile, kRemoveLine);
            return 0;
        }
        lock.release();
        if (SmartPtr<BitmapPS> bitmap = getBitmap(false)) createDataFromBitmap(bitmap);
        if (BaseViewer* beside = viewer3d())
            if (SplitViewFrame* frame = beside->getViewFrame()) frame->showOnly(beside);
    }
    return forwardToPicture() ? Picture::changedNotify(&changed, info) : 0;
}

void Video::zoomToFit(BaseViewer* view, SmartPtr<BitmapPS> bitmap)
{
    if (!view || !view->getWindow() || !bitmap) return;
    WindowRect client = view->getWindow()->getClientRect();
    client.left += 2;
    client.top += 2;
    client.right -= 2;
    client.bottom -= 2;
    const double cols = bitmap->width() > 0 ? bitmap->width() : 640;
    const double rows = bitmap->height() > 0 ? bitmap->height() : 480;
    const double zoom = std::max(0.1, std::min(std::abs(client.width()) / cols, std::abs(client.height()) / rows));
    if (std::abs(view->getZoomFactor() - zoom) > 0.01) view->setZoom(zoom);
}

void Video::fitAspect(int cols, int rows, int height, int& column0, int& column1)
{
    if (cols < 1 || rows < 1 || height < 1) return;
    const double aspect = static_cast<double>(cols) / rows;
    double best = std::abs(aspect - static_cast<double>(column1) / height);
    int chosen = column1;
    int w = static_cast<int>(column0 * 0.3 + column1);
    do {
        if (const double d = std::abs(aspect - static_cast<double>(w) / height); d < best) {
            best = d;
            chosen = w;
        }
        --w;
    } while (w > column1 * 0.6);
    column0 = column0 + column1 - chosen;
    column1 = chosen;
}

void Video::configureWindowVisibility(int config)
{
    UiHandOff::queue(SmartPtr<GenericFunctor>(new ConfigureWindowVisibilityFunctor(SmartPtr<Video>(this), config)),
                     kLogFile, kLayoutLine);
}

void Video::applyWindowVisibility(int config)
{
    BaseViewer* view = Videogrammetry::findView(ViewerType::Picture, SmartPtr<Object>(this));
    ViewWindow* window = view ? view->getWindow() : nullptr;
    auto* splitter = window ? dynamic_cast<SplitterWindow*>(window->getParent()) : nullptr;
    if (!splitter) return;

    const WindowRect rect = splitter->getWindowRect();
    const int width = rect.width();
    if (windowVisibilityConfig() == Split && width > 0) {
        int column0 = 0, minimum = 0;
        splitter->getColumnInfo(0, column0, minimum);
        setSplitRatio(std::min(1.0, static_cast<double>(column0) / width));
    }
    switch (config) {
    case VideoOnly:
    case VideoOnlyAlt:
        splitter->setColumnInfo(0, 1, 0);
        splitter->setColumnInfo(1, width - 1, 1);
        break;
    case View3dOnly:
        splitter->setColumnInfo(0, width, 1);
        splitter->setColumnInfo(1, 0, 0);
        break;
    case Split: {
        int column0 = static_cast<int>(std::floor(width * splitRatio()));
        int column1 = static_cast<int>(std::floor((1.0 - splitRatio()) * width));
        if (SmartPtr<BitmapPS> bitmap = getBitmap(false))
            fitAspect(bitmap->width(), bitmap->height(), rect.height(), column0, column1);
        splitter->setColumnInfo(0, column0, 1);
        splitter->setColumnInfo(1, column1, 1);
        break;
    }
    default:
        break;
    }
    splitter->recalcLayout();
    m_windowVisibilityConfig.store(config);
}

} // namespace Tamv6m2p4i30t0
