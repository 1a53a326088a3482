/*
 * Picks a device class by type id or file extension, opens it and forwards calls to it, answering
 * with neutral values while m_device is null. A frame comes from open, then grab, then retrieve or
 * fetch; images, sparse points and numbers collect in a Fetched before they reach the Frame.
 * Device calls stay on the calling thread, and only the pyramid, which needs just the frame and
 * the options, may run on another. m_input goes with the device, while m_output outlives it. The
 * probing functions at the end are static and do not touch the device held here.
 */
#include "src/Devices/VgVideoCapture.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Frame.h"
#include "src/Devices/VgOrvandine2.h"
#include "src/Devices/VgVideo.h"

#include "KyrR200/RSSensor.h"

#include "VekBase/File.h"

#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Tamv6m2p4i30t0::AttrContainer;

namespace {

// The option store: the given one, else the plug-in's, else a private one.
VgCaptureDevice::AttrContainerPtr storeOr(VgCaptureDevice::AttrContainerPtr given)
{
    if (given)
        return given;
    if (const SmartPtr<Options> plugin = PluginServices::opts())
        return VgCaptureDevice::AttrContainerPtr(plugin);
    // This store is new on each call, so a value set in one is not seen through the next.
    VgCaptureDevice::AttrContainerPtr own(new AttrContainer());
    own->init();
    return own;
}

bool enabled(AttrContainer& options, const OptionKey<bool>& option)
{
    return getOptionValue<bool>(options, option);
}

// The enabling option of a device family; none for ids no family serves.
std::optional<OptionKey<bool>> enablingOption(int type)
{
    switch (type) {
    case 300:
    case 301: return OptionKey<bool>(L"OrvandineSupport");
    case 400:
    case 401:
    case 500:
    case 501: return OptionKey<bool>(L"OpenNI2Support");
    case 600: return OptionKey<bool>(L"R200Support");
    case 601: return OptionKey<bool>(L"F200Support");
    case 602: return OptionKey<bool>(L"SR300Support");
    case 700: return OptionKey<bool>(L"VideoSupport");
    default: return std::nullopt;
    }
}

} // namespace

VgVideoCapture::VgVideoCapture(AttrContainerPtr options) : m_options(std::move(options)) {}

VgVideoCapture::~VgVideoCapture()
{
    deleteDevice();
}

// Resolved on each call rather than in the constructor, so a manager built with null follows the
// plug-in's store even if that appears later.
VgVideoCapture::AttrContainerPtr VgVideoCapture::options() const
{
    return storeOr(m_options);
}

void VgVideoCapture::deleteDevice()
{
    // Cleared even without a device, since the name describes only a device that was handed in. A
    // caller that sets m_input must therefore do so after this call.
    m_input = String(L"");
    if (!m_device)
        return;
    if (m_device->isOpened())
        m_device->release();
    m_device.reset();
}

std::unique_ptr<VgCaptureDevice> VgVideoCapture::setDevice(std::unique_ptr<VgCaptureDevice> device)
{
    m_input = String(L"");
    // The old device is handed back as it is, still open if it was, and closing it is up to the
    // caller.
    return std::exchange(m_device, std::move(device));
}

bool VgVideoCapture::familyEnabled(int type) const
{
    // An id without an option, such as 900, counts as disabled, so createDevice makes nothing for
    // it.
    const std::optional<OptionKey<bool>> option = enablingOption(type);
    return option && enabled(*options(), *option);
}

// The OpenNI2 cameras' device library is not part of this system: their ids make no device.
std::unique_ptr<VgCaptureDevice> VgVideoCapture::createDevice(int type) const
{
    if (!familyEnabled(type))
        return nullptr;
    // Ids 300 and 301 share a class; the device tells them apart only by the type that open passes
    // on to it.
    switch (type) {
    case 300:
    case 301: return std::make_unique<VgOrvandine2>(options());
    case R200::kType: return std::make_unique<R200>();
    case F200::kType: return std::make_unique<F200>();
    case SR300::kType: return std::make_unique<SR300>();
    case 700: return std::make_unique<VgVideo>();
    default: return nullptr;
    }
}

void VgVideoCapture::resetTrackingOptions(bool pyramids) const
{
    // Holding the pointer in a local keeps the store alive while `o` refers to it, which matters
    // when the store is a private one.
    const AttrContainerPtr store = options();
    AttrContainer& o = *store;
    if (pyramids) {
        // A store of class Options is set through its declared member, a plain container by the
        // option's name; both receive 4.
        if (const SmartPtr<Options> declared = store.cast<Options>())
            declared->trackingKLTPyramids(4);
        else
            setOptionValue<int>(o, L"trackingKLTPyramids", 4);
    }
    setOptionValue<int>(o, L"FeatureSearchLevel", 2);
    setOptionValue<int>(o, L"FeatureTrackLevel", 2);
    setOptionValue<int>(o, L"FeatureTrackLevel0", 0);
    // The working value is overwritten from its "...Default" key, here and in the two settings
    // below. A change to the working key thus lasts until the next open, while a change to the
    // default key takes effect then.
    setOptionValue<double>(o, L"KeepBestPointPtDistance1m",
                           getOptionValue<double>(o, L"KeepBestPointPtDistance1mDefault"));
    setOptionValue<double>(o, L"KeepBestPointValidDistanceFactor",
                           getOptionValue<double>(o, L"KeepBestPointValidDistanceFactorDefault"));
    setOptionValue<double>(o, L"colorizeDepthThreshold",
                           getOptionValue<double>(o, L"colorizeDepthThresholdDefault"));
}

bool VgVideoCapture::open(int type)
{
    KYR_LOG(1000, L"Open device %d", type);
    // A device that is already open is kept and given the new type itself; no other class is
    // chosen and the tracking options stay as they are.
    if (m_device && m_device->isOpened())
        return m_device->open(type, m_output, options());
    deleteDevice();
    if (type == kAutomatic) {
        // The order is the priority, as the first candidate that opens wins: with both 300 and 600
        // connected and enabled, 300 is taken. Each attempt is a full open of its own, which
        // clears away what the previous one left.
        for (int candidate : {300, 600, 601, 602, 900, 400, 401, 500, 700})
            if (open(candidate))
                return true;
        return false;
    }
    resetTrackingOptions(true);
    m_device = createDevice(type);
    // A device that fails to open is dropped at once, so the result below is false and later calls
    // see no device.
    if (m_device && !m_device->open(type, m_output, options()))
        deleteDevice();
    return m_device && m_device->isOpened();
}

bool VgVideoCapture::open(const String& name)
{
    // Records the reason and returns false in one step. Only this overload writes m_openError;
    // opening by type or handing in a device leaves it as it was.
    const auto refuse = [this](std::string why) {
        m_openError = std::move(why);
        return false;
    };
    // This check precedes deleteDevice, so a missing file leaves the current device in use. Past
    // this point the old device is gone even if the open fails.
    if (name.isNull() || name.isEmpty() || !Vek_1_1::File::fromString(name).exists())
        return refuse("the file does not exist");
    deleteDevice();
    // For a file trackingKLTPyramids keeps its present value; only opening by type sets it back to
    // 4.
    resetTrackingOptions(false);
    const String ext = Vek_1_1::File::fromString(name).getExtension();
    // Tested ahead of the other kinds to give its own reason instead of the general one below.
    if (ext.toLower() == L"oni")
        return refuse("a depth camera's recording needs that camera's device library");
    if (VgOrvandine::isExtension(ext))
        m_device = std::make_unique<VgOrvandine2>(options());
    else if (VgVideo::isExtension(ext))
        m_device = std::make_unique<VgVideo>();
    else
        return refuse("it is no recording (.qvr, .qvc) nor video file (.wmv, .avi, .divx, .mp4)");
    if (!m_device->open(name, m_output, options())) {
        // The text is copied first because deleteDevice destroys the device that holds it.
        const std::string why = m_device->calibrationError();
        deleteDevice();
        return refuse(why.empty() ? "the device cannot read it" : why);
    }
    if (!m_device->isOpened()) return refuse("the device cannot read it");
    m_openError.clear();
    return true;
}

bool VgVideoCapture::open(std::unique_ptr<VgCaptureDevice> device, const String& input)
{
    if (!device || !device->isOpened())
        return false;
    // Must come before the two assignments, as it clears m_input and destroys the device held so
    // far.
    deleteDevice();
    m_device = std::move(device);
    m_input = input;
    return true;
}

bool VgVideoCapture::isOpened() const { return m_device && m_device->isOpened(); }
bool VgVideoCapture::grab(bool synchronous) { return m_device && m_device->grab(synchronous); }

bool VgVideoCapture::retrieve(cv::Mat& image, int channel)
{
    return m_device && m_device->retrieve(image, channel);
}

bool VgVideoCapture::retrieve(SmartPtr<Tamv6m2p4i30t0::Frame> frame, bool withDepth, bool withSparse,
                              bool withPyramid)
{
    if (!frame)
        return false;
    // Without both the sparse points and the pyramid there is no work to overlap, so everything
    // runs on the calling thread.
    if (!withSparse || !withPyramid)
        return fill(frame, fetch(withDepth, withSparse), withPyramid);
    // The colour pyramid is built on a thread of its own while the device
    // computes the sparse points on this one; their depth interpolation
    // starts as soon as they are in.
    Fetched fetched = fetchImages(withDepth, false);
    // The images must be in the frame before the thread starts, because the pyramid is built from
    // the frame's colour data.
    putImages(*frame, fetched);
    std::future<void> pyramid;
    if (fetched.colour) {
        try {
            // Capturing `frame` by reference holds because the thread ends before this method
            // does: get() waits for it, and if fetchSparse throws, the destructor of a future from
            // std::async waits as well.
            pyramid = std::async(std::launch::async, [this, &frame] { buildPyramid(*frame->colorData()); });
        } catch (const std::system_error&) {
            buildPyramid(*frame->colorData()); // no thread for it
        }
    }
    fetchSparse(fetched);
    if (fetched.sparse)
        frame->depthData()->sparse(fetched.sparsePoints);
    // Waits for the pyramid, so the caller never receives a frame still being written, and passes
    // on an exception thrown while building it.
    if (pyramid.valid())
        pyramid.get();
    fetchNumbers(fetched);
    return numberFrame(*frame, fetched);
}

VgVideoCapture::Fetched VgVideoCapture::fetch(bool withDepth, bool withSparse)
{
    Fetched f = fetchImages(withDepth, withSparse);
    fetchNumbers(f);
    return f;
}

VgVideoCapture::Fetched VgVideoCapture::fetchImages(bool withDepth, bool withSparse)
{
    Fetched f;
    cv::Mat image;
    f.colour = m_device && m_device->retrieve(image, VgCaptureDevice::Color);
    if (f.colour)
        f.colourImage = image;
    f.depth = withDepth && m_device && m_device->retrieve(image, VgCaptureDevice::Depth);
    // The clone owns its pixels, so a later grab cannot change them even if the device handed out
    // a view of its own buffer. The sparse points are cloned likewise.
    if (f.depth)
        f.depthImage = image.clone();
    if (withSparse)
        fetchSparse(f);
    return f;
}

void VgVideoCapture::fetchSparse(Fetched& f)
{
    cv::Mat image;
    f.sparse = m_device && m_device->retrieve(image, VgCaptureDevice::Sparse3D);
    if (f.sparse)
        f.sparsePoints = image.clone();
}

// Belongs to the same grab as the images, so it has to run before the next one. Without a device
// both numbers are 0.
void VgVideoCapture::fetchNumbers(Fetched& f)
{
    f.index = frame();
    f.stamp = get(0);
}

bool VgVideoCapture::fill(const SmartPtr<Tamv6m2p4i30t0::Frame>& frame, const Fetched& fetched, bool withPyramid)
{
    if (!frame)
        return false;
    putImages(*frame, fetched);
    // The sparse points go in before the pyramid is built: their depth
    // interpolation is built on a thread of its own meanwhile, ready sooner
    // for the per-frame program.
    if (fetched.sparse)
        frame->depthData()->sparse(fetched.sparsePoints);
    if (fetched.colour && withPyramid)
        buildPyramid(*frame->colorData());
    return numberFrame(*frame, fetched);
}

// What the device did not deliver is left in the frame as it was. Assigning a cv::Mat shares the
// pixels, so the frame and the Fetched refer to the same images.
void VgVideoCapture::putImages(Tamv6m2p4i30t0::Frame& frame, const Fetched& fetched)
{
    if (fetched.colour)
        frame.colorData()->colorImg() = fetched.colourImage;
    if (fetched.depth)
        frame.depthData()->depthImg() = fetched.depthImage;
}

void VgVideoCapture::buildPyramid(KyrData::ColorData& colour) const
{
    // The cast gives null for a store that is not an Options object, and the fixed values below
    // are used instead.
    const SmartPtr<Options> o = options().cast<Options>();
    colour.pyramid(o ? o->trackingEnhancement() : 0x13C6D, o ? o->trackingKLTPyramids() : 4,
                   o ? o->trackingKLTWinSize() : 27);
}

bool VgVideoCapture::numberFrame(Tamv6m2p4i30t0::Frame& frame, const Fetched& fetched)
{
    // A frame without colour is reported as a failure before it gets a number or a time, even if
    // depth or sparse points were stored.
    if (frame.colorData()->empty())
        return false;
    frame.index(static_cast<std::uint32_t>(fetched.index));
    // The fraction is cut off: 33.7 becomes 33. A stamp below 1 becomes 0, which counts as unknown
    // and leaves the frame's own time untouched.
    const auto stamp = static_cast<std::uint64_t>(fetched.stamp);
    if (stamp != 0)
        frame.timestamp(stamp);
    return true;
}

unsigned long VgVideoCapture::frame() const { return m_device ? m_device->frame() : 0; }
// 0xFFFFFFFF means that there is no count; frame(n) refuses to seek when it meets this value.
unsigned long VgVideoCapture::frames() const { return m_device ? m_device->frames() : 0xFFFFFFFFul; }

bool VgVideoCapture::frame(unsigned long n)
{
    // With 100 frames, 1 to 100 are accepted, while 0 and 101 are refused without reaching the
    // device.
    if (!m_device || m_device->frames() == 0xFFFFFFFFul || n < 1 || n > m_device->frames())
        return false;
    return m_device->seek(static_cast<unsigned int>(n));
}

double VgVideoCapture::get(int property)
{
    if (!m_device)
        return 0.0;
    // An exception from the device becomes 0.0, so a missing time stamp does not cost the frame:
    // numberFrame then merely sets no time.
    try {
        return m_device->get(property);
    } catch (const std::exception&) {
        return 0.0;
    }
}

String VgVideoCapture::getCaptureDeviceIdent() const
{
    return m_device ? m_device->getCaptureDeviceIdent() : String(L"fromFileIdent");
}

// Takes effect at the next open by type or name, which passes m_output to the device. Until then
// output() goes on reporting the open device's own path.
void VgVideoCapture::output(const String& path)
{
    m_output = path.isNull() || path.isEmpty()
                   ? String(L"")
                   : String(Vek_1_1::File::fromString(path).path().wstring());
}

String VgVideoCapture::output() const { return m_device ? m_device->getOutput() : m_output; }
String VgVideoCapture::input() const
{
    if (!m_device)
        return String(L"");
    const String& own = m_device->getInput();
    // The device's own name comes first; m_input fills in for a device that was handed in without
    // one.
    return own.isEmpty() ? m_input : own;
}
String VgVideoCapture::statusDescription() { return m_device ? m_device->statusDescription() : String(L""); }

// Sparse points alone are enough, so a source without a depth image can still count as having
// depth.
bool VgVideoCapture::hasDepth() const
{
    return m_device && (m_device->hasChannel(VgCaptureDevice::Depth) || m_device->hasChannel(VgCaptureDevice::Sparse3D));
}

void VgVideoCapture::reset()
{
    m_output = String(L"");
    if (m_device)
        m_device->reset();
}

// Closes the device but keeps the object, unlike deleteDevice, so input() and output() still ask
// it afterwards.
void VgVideoCapture::release()
{
    if (m_device)
        m_device->release();
}

void VgVideoCapture::getCalibration(VgCaptureCalibration& calibration) const
{
    if (m_device)
        m_device->getCalibration(calibration);
}

void VgVideoCapture::setCalibration(VgCaptureCalibration& calibration)
{
    if (m_device)
        m_device->setCalibration(calibration);
}

void VgVideoCapture::saveSkipList(std::vector<int>& first, std::vector<int>& second)
{
    if (m_device)
        m_device->saveSkipList(first, second);
}

void VgVideoCapture::speed(double value)
{
    if (m_device)
        m_device->speed(value);
}

bool VgVideoCapture::getColorExposureInfo(double* exposure, double* second) const
{
    if (m_device)
        return m_device->getColorExposureInfo(exposure, second);
    // Without a device -1.0 marks the values as unknown. Either pointer may be null when the
    // caller does not need that value.
    if (exposure)
        *exposure = -1.0;
    if (second)
        *second = -1.0;
    return false;
}

bool VgVideoCapture::getIrExposureInfo(double* exposure, double* second) const
{
    if (m_device)
        return m_device->getIrExposureInfo(exposure, second);
    // Reached only without a device, where it serves to set the same -1.0 values and return false.
    return getColorExposureInfo(exposure, second);
}

const SequenceCapture::Factory& VgVideoCapture::sequenceCaptureFactory()
{
    struct Factory final : SequenceCapture::Factory {
        std::unique_ptr<SequenceCapture> newCapture() const override { return std::make_unique<VgVideoCapture>(); }
    };
    // The factory holds no state, so one static object serves all callers and the returned
    // reference stays valid.
    static constexpr Factory factory;
    return factory;
}

// ---- probing ----------------------------------------------------------------

namespace {

// Drops the store it is given, since these classes are built without options; the parameter is
// there to match ProbedFamily::make.
template <class Device>
std::unique_ptr<VgCaptureDevice> makeDevice(VgCaptureDevice::AttrContainerPtr)
{
    return std::make_unique<Device>();
}

// The families in probing order with their enabling options.
struct ProbedFamily {
    OptionKey<bool> option;
    std::unique_ptr<VgCaptureDevice> (*make)(VgCaptureDevice::AttrContainerPtr);
    bool (*supports)(const wchar_t*);
};

// Row order decides which family deviceState reports when several are connected. The first row
// probes with VgOrvandine, whereas createDevice opens with VgOrvandine2.
const ProbedFamily kProbed[] = {
    {L"OrvandineSupport",
     [](VgCaptureDevice::AttrContainerPtr o) -> std::unique_ptr<VgCaptureDevice> {
         return std::make_unique<VgOrvandine>(o);
     },
     &VgOrvandine::isSupportedSensor},
    {L"R200Support", &makeDevice<R200>, &R200::isSupportedSensor},
    {L"F200Support", &makeDevice<F200>, &F200::isSupportedSensor},
    {L"SR300Support", &makeDevice<SR300>, &SR300::isSupportedSensor},
    {L"VideoSupport",
     [](VgCaptureDevice::AttrContainerPtr) -> std::unique_ptr<VgCaptureDevice> { return std::make_unique<VgVideo>(); },
     &VgVideo::isSupportedSensor},
};

} // namespace

VgCaptureDevice::DeviceDescription VgVideoCapture::deviceState(AttrContainerPtr options)
{
    const AttrContainerPtr store = storeOr(options);
    VgCaptureDevice::DeviceDescription d;
    for (const ProbedFamily& family : kProbed) {
        if (!enabled(*store, family.option))
            continue;
        // The probing device lives only for this statement; just its description is kept.
        d = family.make(store)->deviceState();
        // States 0 and -1 both pass the search on to the next family; any other state ends it.
        if (d.state != 0 && d.state != -1)
            return d;
    }
    // `d` may still hold the answer of the last family probed, so type and state are overwritten
    // to report that nothing was found.
    d.type = -1;
    d.state = 0;
    return d;
}

bool VgVideoCapture::isSupportedSensor(const wchar_t* devicePath, AttrContainerPtr options)
{
    const AttrContainerPtr store = storeOr(options);
    // Asks the classes' static functions, so no device object is made; a path that only a disabled
    // family knows is not supported.
    for (const ProbedFamily& family : kProbed)
        if (enabled(*store, family.option) && family.supports(devicePath))
            return true;
    return false;
}
