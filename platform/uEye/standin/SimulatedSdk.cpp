// The camera SDK over the simulated scanners on the simulated USB bus.
#include "platform/uEye/standin/AutoBrightness.h"
#include "uEye/SdkCallLog.h"
#include "uEye/UeyeSdk.h"

#include "sim/scanner/SimUsb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace uEye {

namespace {

using KyrSim::SimCamera;
using KyrSim::SimScanner;

// Ten microseconds. The manual setting in exposure() and the automatic brightness control share
// this lower bound, so both work within the same range.
constexpr double kMinExposureMs = 0.01;

struct ImageBuffer {
    int id = 0;
    std::vector<char> bytes;
};

// The state that belongs to one handle. Settings such as exposure, gain and area live in the
// SimCamera instead, and opening or closing a handle does not reset them. A reopened camera
// therefore gets new buffers, automatic parameters and last error, but keeps the settings it had.
struct OpenCamera {
    std::shared_ptr<SimScanner> scanner;
    int usbIndex = 0;
    std::vector<ImageBuffer> buffers;
    // Counts up from 1 and is not reused after a free, so an activeId of 0 can stand for no active
    // buffer.
    int nextBufferId = 1;
    int activeId = 0;
    // True once the finished image has been copied into the active buffer; freezeVideo clears it
    // for the next capture.
    bool delivered = false;
    int lastError = kSuccess;
    // Points at a string literal, so nobody frees it and the text getLastError hands out stays
    // valid after the handle is closed.
    const char* lastErrorText = "";
    AutoParameters autoParameters;
    std::unique_ptr<AutoBrightness> autoBrightness;
    int gainOption = 0;

    // The scanner owns the camera, and the shared pointer keeps it alive. Use the result under the
    // scanner's mutex.
    SimCamera& camera() const { return scanner->camera(usbIndex); }
    // Null when no buffer is active. The pointer leads into the vector, so allocating or freeing a
    // buffer invalidates it; use it within one locked operation and do not keep it.
    ImageBuffer* active()
    {
        for (auto& b : buffers)
            if (b.id == activeId)
                return &b;
        return nullptr;
    }
};

const char* errorText(int code)
{
    switch (code) {
    case kSuccess: return "";
    case kInvalidHandle: return "invalid camera handle";
    case kIoRequestFailed: return "I2C transfer not acknowledged";
    case kCantOpenDevice: return "no free camera";
    case kDeviceRemoved: return "camera removed";
    case kNoImageMemory: return "no image memory";
    case kInvalidParameter: return "invalid parameter";
    case kNotSupported: return "command not supported";
    default: return "operation failed";
    }
}

// Turns raw call data into log entries: at most four 32-bit words, with a trailing part word
// dropped. 12 bytes give three entries, 6 bytes give one, 64 bytes give four, and a null pointer
// gives none.
std::vector<std::int64_t> words(const void* value, unsigned size)
{
    std::vector<std::int64_t> out;
    if (!value)
        return out;
    const auto* w = static_cast<const std::int32_t*>(value);
    for (unsigned i = 0; i < std::min(size / 4u, 4u); ++i)
        out.push_back(w[i]);
    return out;
}

// Most operations go through run(), which resolves the handle, locks the scanner, keeps the last
// error and logs. Two locks are in play: m_mutex guards the handle table, the scanner's mutex
// guards the camera and the OpenCamera state the operations change. initCamera takes m_mutex while
// it holds the scanner's, so code that holds m_mutex must not lock a scanner, or two threads could
// block each other.
class SimulatedSdk final : public Sdk {
public:
    int getLibraryVersion(int& major, int& minor) override
    {
        major = 4;
        minor = 90;
        sdkCallLog().record({"getLibraryVersion", 0, {major, minor}, kSuccess});
        return kSuccess;
    }

    int getNumberOfCameras(int& count) override
    {
        // Cameras already in use are counted as well, since opening one merely sets a flag on it.
        count = static_cast<int>(KyrSim::SimUsb::instance().cameras().size());
        sdkCallLog().record({"getNumberOfCameras", 0, {count}, kSuccess});
        return kSuccess;
    }

    // Opens the first camera on the bus that nobody has opened and writes the new handle back. The
    // handle must be 0 on entry; any other value ends in kCantOpenDevice without a search, as does
    // a bus with no free camera. A null pointer returns before anything is logged.
    int initCamera(Handle* handle) override
    {
        if (!handle)
            return kInvalidParameter;
        int rc = kCantOpenDevice;
        if (*handle == 0) {
            for (const auto& slot : KyrSim::SimUsb::instance().cameras()) {
                // Testing and setting the opened flag under one lock keeps two threads from
                // claiming the same camera.
                std::lock_guard scannerLock(slot.scanner->mutex());
                SimCamera& cam = slot.scanner->camera(slot.usbIndex);
                if (cam.opened)
                    continue;
                cam.opened = true;
                auto open = std::make_shared<OpenCamera>();
                open->scanner = slot.scanner;
                open->usbIndex = slot.usbIndex;
                std::lock_guard lock(m_mutex);
                *handle = m_nextHandle++;
                m_open[*handle] = std::move(open);
                rc = kSuccess;
                break;
            }
        }
        // Logs the handle after the search, so a successful call shows the new handle and a failed
        // one the value passed in.
        sdkCallLog().record({"initCamera", *handle, {}, rc});
        return rc;
    }

    // Removes the handle first, so later calls get kInvalidHandle, and then releases the camera.
    // It does not ask whether the scanner is still connected, so a removed camera can be closed
    // too. A call that already resolved the handle keeps the OpenCamera alive through its own
    // shared pointer until it returns.
    int exitCamera(Handle handle) override
    {
        std::shared_ptr<OpenCamera> open;
        {
            // This inner scope releases m_mutex before the scanner's mutex is taken below; holding
            // both would reverse the order used in initCamera.
            std::lock_guard lock(m_mutex);
            const auto it = m_open.find(handle);
            if (it != m_open.end()) {
                open = it->second;
                m_open.erase(it);
            }
        }
        if (open) {
            std::lock_guard scannerLock(open->scanner->mutex());
            open->camera().opened = false;
        }
        const int rc = open ? kSuccess : kInvalidHandle;
        sdkCallLog().record({"exitCamera", handle, {}, rc});
        return rc;
    }

    int getSensorInfo(Handle handle, SensorInfo& info) override
    {
        return run("getSensorInfo", handle, {}, [&](OpenCamera& o, SimScanner&, SimCamera& cam) {
            (void)o;
            info = SensorInfo{};
            info.sensorId = cam.identity().sensorId;
            // The id goes in as at least four upper-case hex digits: 0x231 on a colour camera
            // gives "RGB0231-C", on an infrared one "IR0231-M". snprintf cuts the text to the
            // field and terminates it.
            std::snprintf(info.sensorName, sizeof info.sensorName, cam.identity().infrared ? "IR%04X-M" : "RGB%04X-C",
                          cam.identity().sensorId);
            info.maxWidth = static_cast<std::uint32_t>(cam.identity().width);
            info.maxHeight = static_cast<std::uint32_t>(cam.identity().height);
            return kSuccess;
        });
    }

    int getCameraInfo(Handle handle, CameraInfo& info) override
    {
        return run("getCameraInfo", handle, {}, [&](OpenCamera&, SimScanner&, SimCamera& cam) {
            info = CameraInfo{};
            std::snprintf(info.serialNumber, sizeof info.serialNumber, "%s", cam.serialText().c_str());
            std::snprintf(info.id, sizeof info.id, "%s", "USB camera");
            return kSuccess;
        });
    }

    int readEeprom(Handle handle, int address, char* buffer, int count) override
    {
        return run("readEeprom", handle, {address, count}, [&](OpenCamera&, SimScanner&, SimCamera& cam) {
            const auto& e = cam.eeprom();
            // The range may end exactly at the end of the memory: with 64 bytes, address 60 and
            // count 4 pass, while count 5 is refused and nothing is copied.
            if (!buffer || address < 0 || count < 0 || address + count > static_cast<int>(e.size()))
                return static_cast<int>(kInvalidParameter);
            std::copy_n(e.begin() + address, count, buffer);
            return static_cast<int>(kSuccess);
        });
    }

    // Bypasses run(), which would overwrite the very error being asked for. The call is therefore
    // not logged, and it returns kSuccess even for an unknown handle, whose error arrives in code
    // and text instead.
    int getLastError(Handle handle, int& code, const char*& text) override
    {
        std::shared_ptr<OpenCamera> open = find(handle);
        code = open ? open->lastError : kInvalidHandle;
        text = open ? open->lastErrorText : errorText(kInvalidHandle);
        return kSuccess;
    }

    int deviceFeature(Handle handle, int command, void* value, unsigned size) override
    {
        return run("deviceFeature", handle, withWords(command, value, size), [&](OpenCamera&, SimScanner&, SimCamera& cam) {
            if (!value || size != 4)
                return static_cast<int>(kInvalidParameter);
            std::uint32_t v;
            // Copies the bytes, so the caller's pointer needs no particular alignment. The value
            // is filed under its command, and a later call with the same command replaces it.
            std::memcpy(&v, value, 4);
            cam.features[command] = v;
            return static_cast<int>(kSuccess);
        });
    }

    // The value goes to run() as well as to the operation, so the log shows the clock that was set
    // or the numbers a query returned.
    int pixelClock(Handle handle, int command, void* value, unsigned size) override
    {
        const int rc = run("pixelClock", handle, {command}, [&](OpenCamera&, SimScanner&, SimCamera& cam) {
            auto* v = static_cast<std::uint32_t*>(value);
            if (!v)
                return static_cast<int>(kInvalidParameter);
            switch (command) {
            case kPixelClockGetRange:
                if (size != 12)
                    return static_cast<int>(kInvalidParameter);
                v[0] = cam.pixelClockMin;
                v[1] = cam.pixelClockMax;
                v[2] = cam.pixelClockIncrement;
                return static_cast<int>(kSuccess);
            case kPixelClockSet:
                // The clock must lie on the camera's grid, counted from the minimum. With a range
                // from 7 in steps of 2, 9 passes and 10 is refused. The test against the minimum
                // comes first, so the unsigned subtraction cannot wrap round. The increment must
                // not be 0.
                if (size != 4 || v[0] < cam.pixelClockMin || v[0] > cam.pixelClockMax ||
                    (v[0] - cam.pixelClockMin) % cam.pixelClockIncrement != 0)
                    return static_cast<int>(kInvalidParameter);
                cam.pixelClock = v[0];
                return static_cast<int>(kSuccess);
            case kPixelClockGet:
                if (size != 4)
                    return static_cast<int>(kInvalidParameter);
                v[0] = cam.pixelClock;
                return static_cast<int>(kSuccess);
            default: return static_cast<int>(kNotSupported);
            }
        }, value, size);
        return rc;
    }

    // These times are in seconds while exposures are in milliseconds, hence the factor of 1000
    // wherever the longest frame limits an exposure.
    int getFrameTimeRange(Handle handle, double* minimum, double* maximum, double* increment) override
    {
        return run("getFrameTimeRange", handle, {}, [&](OpenCamera&, SimScanner&, SimCamera& cam) {
            if (!minimum || !maximum || !increment)
                return static_cast<int>(kInvalidParameter);
            *minimum = cam.minFrameTimeS();
            *maximum = cam.maxFrameTimeS();
            *increment = cam.frameTimeIncrementS();
            return static_cast<int>(kSuccess);
        });
    }

    int setExternalTrigger(Handle handle, int mode) override
    {
        return setInt("setExternalTrigger", handle, mode, [](SimCamera& c, int m) {
            c.triggerMode = m;
            return m == 0 || m == kTriggerHardwareFallingEdge || m == 0x1002 || m == 8;
        });
    }

    int setTriggerDelay(Handle handle, int delayUs) override
    {
        return setInt("setTriggerDelay", handle, delayUs, [](SimCamera& c, int d) {
            // A negative delay is stored as 0 and the call still reports kInvalidParameter.
            c.triggerDelayUs = std::max(0, d);
            return d >= 0;
        });
    }

    int setColorMode(Handle handle, int mode) override
    {
        return setInt("setColorMode", handle, mode, [](SimCamera& c, int m) {
            c.colorMode = m;
            return m == kColorMono8 || m == kColorRaw8;
        });
    }

    int setColorCorrection(Handle handle, int mode, double* factor) override
    {
        return run("setColorCorrection", handle, {mode}, [&](OpenCamera&, SimScanner&, SimCamera& cam) {
            if (!factor)
                return static_cast<int>(kInvalidParameter);
            cam.colorCorrection = *factor;
            return static_cast<int>(kSuccess);
        });
    }

    // Doubles as a query: a query code in master makes the gain itself the return value, so a
    // positive result is not an error there. run() knows this case and keeps such a result out of
    // the last error.
    int setHardwareGain(Handle handle, int master, int red, int green, int blue) override
    {
        return run("setHardwareGain", handle, {master, red, green, blue}, [&](OpenCamera&, SimScanner&, SimCamera& cam) {
            switch (master) {
            case kGainGetMaster: return cam.gainMaster;
            case kGainGetRed: return cam.gainRed;
            case kGainGetGreen: return cam.gainGreen;
            case kGainGetBlue: return cam.gainBlue;
            default: break;
            }
            const int values[4] = {master, red, green, blue};
            // All four values are checked before any is stored, so a refused call changes nothing.
            // With master 50 and green 101 the master gain keeps its old value.
            for (int v : values)
                if (v != kGainIgnore && (v < 0 || v > 100))
                    return static_cast<int>(kInvalidParameter);
            int* fields[4] = {&cam.gainMaster, &cam.gainRed, &cam.gainGreen, &cam.gainBlue};
            for (int i = 0; i < 4; ++i)
                if (values[i] != kGainIgnore)
                    *fields[i] = values[i];
            return static_cast<int>(kSuccess);
        });
    }

    // Gamma travels as an integer in hundredths: 220 means 2.2, and the accepted range of 1 to
    // 1000 is 0.01 to 10.
    int gamma(Handle handle, int command, void* value, unsigned size) override
    {
        return run("gamma", handle, {command}, [&](OpenCamera&, SimScanner&, SimCamera& cam) {
            auto* v = static_cast<std::int32_t*>(value);
            if (!v || size != 4)
                return static_cast<int>(kInvalidParameter);
            if (command == kGammaGet) {
                *v = cam.gammaTimes100;
                return static_cast<int>(kSuccess);
            }
            if (command != kGammaSet || *v < 1 || *v > 1000)
                return static_cast<int>(kInvalidParameter);
            cam.gammaTimes100 = *v;
            return static_cast<int>(kSuccess);
        }, value, size);
    }

    int aoi(Handle handle, int command, void* value, unsigned size) override
    {
        return run("aoi", handle, {command}, [&](OpenCamera&, SimScanner&, SimCamera& cam) {
            auto* r = static_cast<std::int32_t*>(value);
            if (!r || size != 16)
                return static_cast<int>(kInvalidParameter);
            const std::array<std::int32_t, 4> rect{r[0], r[1], r[2], r[3]};
            // The rectangle is x, y, width, height and must be non-empty and within the full
            // sensor. On a sensor 1280 wide, x 1000 with width 280 fits and width 300 does not.
            // The result matters to the two set commands; for a query the array's incoming content
            // is irrelevant.
            const bool inside = rect[0] >= 0 && rect[1] >= 0 && rect[2] > 0 && rect[3] > 0 &&
                                rect[0] + rect[2] <= cam.identity().width && rect[1] + rect[3] <= cam.identity().height;
            switch (command) {
            case kAoiSetImage:
                if (!inside)
                    return static_cast<int>(kInvalidParameter);
                cam.aoi = rect;
                return static_cast<int>(kSuccess);
            case kAoiGetImage: std::copy(cam.aoi.begin(), cam.aoi.end(), r); return static_cast<int>(kSuccess);
            case kAoiSetAutoBrightness:
                if (!inside)
                    return static_cast<int>(kInvalidParameter);
                // Measured against the full sensor, not against the image area set by
                // kAoiSetImage.
                cam.autoBrightnessAoi = rect;
                return static_cast<int>(kSuccess);
            default: return static_cast<int>(kNotSupported);
            }
        }, value, size);
    }

    int exposure(Handle handle, int command, void* value, unsigned size) override
    {
        auto* v = static_cast<double*>(value);
        // Taken before the operation, which may overwrite the value, so the log holds the request
        // and not the clamped result: 2.5 ms is logged as 2500. run() gets no value pointer here
        // because words() would split the double into two meaningless integers. A null value or a
        // wrong size is logged as 0.
        const std::int64_t microseconds = v && size == 8 ? std::llround(*v * 1000.0) : 0;
        return run("exposure", handle, {command, microseconds}, [&](OpenCamera&, SimScanner&, SimCamera& cam) {
            if (!v || size != 8)
                return static_cast<int>(kInvalidParameter);
            // The value is in milliseconds. A set writes back what was really applied: if the
            // longest frame lasts 0.5 s, a request for 800 comes back as 500, and a request for 0
            // comes back as 0.01.
            if (command == kExposureGet) {
                *v = cam.exposureMs;
                return static_cast<int>(kSuccess);
            }
            if (command != kExposureSet)
                return static_cast<int>(kNotSupported);
            // The exposure cannot outlast the longest frame.
            cam.exposureMs = std::clamp(*v, kMinExposureMs, cam.maxFrameTimeS() * 1000.0);
            *v = cam.exposureMs;
            return static_cast<int>(kSuccess);
        });
    }

    int setTimeout(Handle handle, int mode, unsigned value) override
    {
        return run("setTimeout", handle, {mode, value}, [&](OpenCamera&, SimScanner&, SimCamera& cam) {
            cam.timeoutValue = value;
            return static_cast<int>(kSuccess);
        });
    }

    // Logged with the value in thousandths (a query's as it went in).
    int setAutoParameter(Handle handle, int parameter, double* value, double* value2) override
    {
        // Converted before the call because a query replaces the value: a setting of 0.5 is logged
        // as 500.
        const std::int64_t milli = value ? std::llround(*value * 1000.0) : 0;
        return run("setAutoParameter", handle, {parameter, milli}, [&](OpenCamera& o, SimScanner&, SimCamera&) {
            (void)value2;
            if (!value)
                return static_cast<int>(kInvalidParameter);
            // Odd codes read and even codes write, so 0x8000 stores the brightness reference and
            // 0x8001 reads it. The parameters belong to the handle and take effect when the next
            // finished image is delivered.
            if (AutoParameters::isQuery(parameter))
                *value = o.autoParameters.get(parameter);
            else
                o.autoParameters.set(parameter, *value);
            return static_cast<int>(kSuccess);
        });
    }

    int setGainOption(Handle handle, int value) override
    {
        return run("setGainOption", handle, {value}, [&](OpenCamera& o, SimScanner&, SimCamera&) {
            o.gainOption = value;
            return static_cast<int>(kSuccess);
        });
    }

    // The handle owns the zero-filled memory; the caller gets a plain pointer and an id, and needs
    // both to activate or free it. Allocating does not activate the buffer, which is left to
    // setImageMem.
    int allocImageMem(Handle handle, int width, int height, int bitsPerPixel, char** memory, int* id) override
    {
        return run("allocImageMem", handle, {width, height, bitsPerPixel}, [&](OpenCamera& o, SimScanner&, SimCamera&) {
            if (!memory || !id || width <= 0 || height <= 0 || bitsPerPixel <= 0 || bitsPerPixel % 8 != 0)
                return static_cast<int>(kInvalidParameter);
            ImageBuffer b;
            b.id = o.nextBufferId++;
            // Widened before multiplying, so the product is formed in size_t and not in int. 640 x
            // 480 at 8 bits gives 307200 bytes.
            b.bytes.assign(static_cast<std::size_t>(width) * height * (bitsPerPixel / 8), 0);
            // When the vector grows, existing entries are moved, and a moved byte vector keeps its
            // storage. Pointers handed out earlier thus remain valid.
            o.buffers.push_back(std::move(b));
            *memory = o.buffers.back().bytes.data();
            *id = o.buffers.back().id;
            return static_cast<int>(kSuccess);
        });
    }

    // The id and the pointer must belong to the same buffer. On a mismatch the buffer that was
    // active stays active.
    int setImageMem(Handle handle, char* memory, int id) override
    {
        return run("setImageMem", handle, {id}, [&](OpenCamera& o, SimScanner&, SimCamera&) {
            for (const auto& b : o.buffers)
                if (b.id == id && b.bytes.data() == memory) {
                    o.activeId = id;
                    return static_cast<int>(kSuccess);
                }
            return static_cast<int>(kInvalidParameter);
        });
    }

    int freeImageMem(Handle handle, char* memory, int id) override
    {
        return run("freeImageMem", handle, {id}, [&](OpenCamera& o, SimScanner&, SimCamera&) {
            const auto it = std::find_if(o.buffers.begin(), o.buffers.end(),
                                         [&](const ImageBuffer& b) { return b.id == id && b.bytes.data() == memory; });
            if (it == o.buffers.end())
                return static_cast<int>(kInvalidParameter);
            // Freeing the active buffer leaves none active. Finished images are then not copied
            // until setImageMem names another one.
            if (o.activeId == id)
                o.activeId = 0;
            o.buffers.erase(it);
            return static_cast<int>(kSuccess);
        });
    }

    int getImageMem(Handle handle, void** memory) override
    {
        return run("getImageMem", handle, {}, [&](OpenCamera& o, SimScanner& s, SimCamera& cam) {
            ImageBuffer* b = o.active();
            // Besides a missing active buffer, the scanner's fault setting can make this fail for
            // one chosen camera, picked by its rig index.
            if (!memory || !b || cam.rigIndex() == s.faults().imageMemoryErrorCamera)
                return static_cast<int>(kNoImageMemory);
            *memory = b->bytes.data();
            return static_cast<int>(kSuccess);
        });
    }

    // Arms the camera and returns without waiting; the wait argument is just logged. In trigger
    // mode 0 the capture starts at once, otherwise the camera stays armed until a trigger comes.
    // The caller then polls captureFinished, which also delivers the image.
    int freezeVideo(Handle handle, int wait) override
    {
        return run("freezeVideo", handle, {wait}, [&](OpenCamera& o, SimScanner& s, SimCamera& cam) {
            cam.armed = true;
            o.delivered = false;
            if (cam.triggerMode == 0)
                s.startCapture(cam);
            return static_cast<int>(kSuccess);
        });
    }

    int forceTrigger(Handle handle) override
    {
        return run("forceTrigger", handle, {}, [&](OpenCamera&, SimScanner& s, SimCamera& cam) {
            // A software trigger needs a preceding freezeVideo; without it the call reports
            // kNoSuccess and the scanner is not triggered.
            if (!cam.armed)
                return static_cast<int>(kNoSuccess);
            s.trigger(cam);
            return static_cast<int>(kSuccess);
        });
    }

    // More than a query: the first poll that finds the capture finished also copies the image into
    // the active buffer and adjusts exposure and gain. A caller that skips this poll finds no new
    // image behind getImageMem.
    int captureFinished(Handle handle, int* finished) override
    {
        // A capture the host holds: the host acts on its own time before the scanner's clock moves on.
        if (const std::shared_ptr<OpenCamera> open = find(handle))
            open->scanner->awaitRelease(open->camera());
        return run("captureFinished", handle, {}, [&](OpenCamera& o, SimScanner& s, SimCamera& cam) {
            if (!finished)
                return static_cast<int>(kInvalidParameter);
            *finished = s.finished(cam) ? 1 : 0;
            ImageBuffer* b = o.active();
            // The delivered flag limits the copy and the brightness step to one per capture,
            // however often the caller polls. Without an active buffer the flag stays false, so a
            // later poll can still deliver the image once a buffer is set.
            if (*finished && !o.delivered && b) {
                // Copies no more than the smaller of the two sizes, so a buffer smaller than the
                // image receives its beginning and a larger one keeps its old bytes at the end.
                // total() counts pixels, which equals bytes for images of one byte per pixel.
                std::memcpy(b->bytes.data(), cam.image.data, std::min(b->bytes.size(), cam.image.total()));
                o.delivered = true;
                adjustBrightness(o, cam);
            }
            return static_cast<int>(kSuccess);
        });
    }

    int captureStatus(Handle handle, int command, void* value, unsigned size) override
    {
        return run("captureStatus", handle, {command}, [&](OpenCamera&, SimScanner&, SimCamera& cam) {
            // A reset needs neither value nor size, so it is handled before they are checked.
            if (command == kCaptureStatusReset) {
                cam.statusCounters.fill(0);
                return static_cast<int>(kSuccess);
            }
            if (command != kCaptureStatusGet || !value || size != sizeof(CaptureStatus))
                return static_cast<int>(kInvalidParameter);
            auto* status = static_cast<CaptureStatus*>(value);
            *status = CaptureStatus{};
            std::copy(cam.statusCounters.begin(), cam.statusCounters.end(), status->counters);
            return static_cast<int>(kSuccess);
        });
    }

    int io(Handle handle, int command, void* value, unsigned size) override
    {
        return run("io", handle, {command}, [&](OpenCamera&, SimScanner& s, SimCamera& cam) {
            return ioCommand(s, cam, command, value, size);
        }, value, size);
    }

    int writeI2C(Handle handle, int device, std::uint32_t registerArg, std::uint8_t* data, int count) override
    {
        std::vector<std::int64_t> args{device, registerArg, count};
        // The payload is logged byte by byte, after device, register and count. The loop runs
        // before the arguments are checked, so it has to cope with null data itself; a negative
        // count adds nothing.
        for (int i = 0; data && i < count; ++i)
            args.push_back(data[i]);
        return run("writeI2C", handle, std::move(args), [&](OpenCamera&, SimScanner& s, SimCamera& cam) {
            // A write without payload is allowed: count 0 passes even with null data. An
            // unacknowledged transfer becomes kIoRequestFailed.
            if (count < 0 || (count > 0 && !data))
                return static_cast<int>(kInvalidParameter);
            return static_cast<int>(s.i2cWrite(cam, device, registerArg, data, count) ? kSuccess : kIoRequestFailed);
        });
    }

    // Unlike a write, a read needs at least one byte. The bytes received are not logged, just the
    // request.
    int readI2C(Handle handle, int device, std::uint32_t registerArg, std::uint8_t* data, int count) override
    {
        return run("readI2C", handle, {device, registerArg, count}, [&](OpenCamera&, SimScanner& s, SimCamera& cam) {
            if (count < 1 || !data)
                return static_cast<int>(kInvalidParameter);
            return static_cast<int>(s.i2cRead(cam, device, registerArg, data, count) ? kSuccess : kIoRequestFailed);
        });
    }

private:
    // The driver's automatic shutter and gain act on the next capture.
    static void adjustBrightness(OpenCamera& o, SimCamera& cam)
    {
        // Kept for the life of the handle, because the control counts skipped images from one call
        // to the next. Its longest exposure is read here once, at the first delivery.
        if (!o.autoBrightness)
            o.autoBrightness = std::make_unique<AutoBrightness>(kMinExposureMs, cam.maxFrameTimeS() * 1000.0);
        const ShutterAndGain next =
            o.autoBrightness->next(cam.image, cam.autoBrightnessAoi, {cam.exposureMs, cam.gainMaster}, o.autoParameters);
        cam.exposureMs = next.exposureMs;
        cam.gainMaster = next.gain;
    }

    // Builds the log arguments before the call runs, for commands whose value is input.
    static std::vector<std::int64_t> withWords(int command, const void* value, unsigned size)
    {
        std::vector<std::int64_t> args{command};
        const auto w = words(value, size);
        args.insert(args.end(), w.begin(), w.end());
        return args;
    }

    static int ioCommand(SimScanner& s, SimCamera& cam, int command, void* value, unsigned size)
    {
        if (!value)
            return kInvalidParameter;
        auto* u = static_cast<std::uint32_t*>(value);
        switch (command) {
        case kIoGpioSetDirections:
            // Two pins, one bit each, so higher bits are dropped: 7 is stored as 3. The scanner is
            // told afterwards because it must see the new state.
            cam.gpioDirections = u[0] & 3u;
            s.outputsChanged(cam);
            return kSuccess;
        case kIoGpioGetStates: u[0] = s.gpioStates(cam); return kSuccess;
        case kIoGpioSetStates:
            cam.gpioOutputs = u[0] & 3u;
            s.outputsChanged(cam);
            return kSuccess;
        case kIoFlashGetMinParams:
        case kIoFlashSetParams: {
            if (size != sizeof(FlashParams))
                return kInvalidParameter;
            auto* p = static_cast<FlashParams*>(value);
            if (command == kIoFlashGetMinParams) {
                *p = {cam.minFlashDelayUs, cam.minFlashDurationUs};
                return kSuccess;
            }
            // A duration of 0 is accepted although it is below the minimum. With a minimum of 20,
            // the durations 0 and 20 pass and 10 is refused. Nothing is stored until both fields
            // have passed.
            if (p->delayUs < 0 || (p->durationUs != 0 && p->durationUs < cam.minFlashDurationUs))
                return kInvalidParameter;
            cam.flashDelayUs = p->delayUs;
            cam.flashDurationUs = p->durationUs;
            return kSuccess;
        }
        case kIoFlashGetMode: u[0] = cam.flashMode; return kSuccess;
        case kIoFlashSetMode:
            // kFlashConstantLow is the highest mode accepted; the mode is unsigned, so no lower
            // check is needed.
            if (u[0] > kFlashConstantLow)
                return kInvalidParameter;
            cam.flashMode = u[0];
            return kSuccess;
        case kIoGpioGetConfig:
        case kIoGpioSetConfig: {
            if (size != sizeof(GpioConfiguration))
                return kInvalidParameter;
            auto* c = static_cast<GpioConfiguration*>(value);
            // Pins are named by their bit, 1 and 2, which happens to make gpio - 1 a valid index
            // of 0 or 1. A third pin would be bit 4 and break that sum.
            if (c->gpio != 1 && c->gpio != 2)
                return kInvalidParameter;
            auto& slot = cam.gpioConfiguration[c->gpio - 1];
            if (command == kIoGpioGetConfig) {
                c->capabilities = 3;
                c->configuration = slot;
            } else {
                slot = c->configuration;
                // Configuration 1 also clears the pin's direction bit and leaves the other pin
                // alone: for gpio 2, directions 3 become 1.
                if (slot == 1)
                    cam.gpioDirections &= ~(1u << (c->gpio - 1));
            }
            return kSuccess;
        }
        default: return kNotSupported;
        }
    }

    // Returns a shared pointer, so the OpenCamera outlives the table lock even if another thread
    // closes the handle meanwhile. Null for an unknown handle.
    std::shared_ptr<OpenCamera> find(Handle handle)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_open.find(handle);
        return it == m_open.end() ? nullptr : it->second;
    }

    // Shared path for settings that take one integer. apply stores the value and returns whether
    // it is valid; it is a plain function pointer, so the lambdas passed in cannot capture
    // anything.
    int setInt(const char* operation, Handle handle, int value, bool (*apply)(SimCamera&, int))
    {
        return run(operation, handle, {value}, [&](OpenCamera&, SimScanner&, SimCamera& cam) {
            return static_cast<int>(apply(cam, value) ? kSuccess : kInvalidParameter);
        });
    }

    // Resolves the handle, runs the operation under the scanner's lock and
    // logs the call. Values the call returns (value, size) are logged after it.
    template <class F>
    int run(const char* operation, Handle handle, std::vector<std::int64_t> args, F&& f, const void* value = nullptr,
            unsigned size = 0)
    {
        int rc = kInvalidHandle;
        std::shared_ptr<OpenCamera> open = find(handle);
        if (open) {
            std::lock_guard scannerLock(open->scanner->mutex());
            // After a disconnect the operation is not run, so output arguments keep what the
            // caller put in them.
            rc = open->scanner->connected() ? f(*open, *open->scanner, open->camera()) : kDeviceRemoved;
            // A gain query returns the gain as its result. Without this test a gain of 50 would be
            // remembered as error 50. The check reads args[0], so master must stay the first
            // logged argument, and it must come before args is moved into the log.
            const bool isQuery = std::string_view(operation) == "setHardwareGain" && rc > 0 && args[0] >= kGainGetMaster;
            open->lastError = isQuery ? kSuccess : rc;
            open->lastErrorText = errorText(open->lastError);
        }
        // Read after the operation so that results of a query are included. For an unknown handle
        // or a removed camera the log shows the values as they were passed in.
        const auto w = words(value, size);
        args.insert(args.end(), w.begin(), w.end());
        sdkCallLog().record({operation, handle, std::move(args), rc});
        return rc;
    }

    std::mutex m_mutex;
    // Starts at 1 because 0 is what initCamera expects for a camera yet to be opened. Numbers are
    // not reused, so a closed handle does not come to mean another camera.
    Handle m_nextHandle = 1;
    std::map<Handle, std::shared_ptr<OpenCamera>> m_open;
};

} // namespace

Sdk& sdk()
{
    // Never destroyed, as a driver's state outlives the process's objects: a device thread that closes its
    // cameras while the process runs its exit handlers must still find the library's tables.
    static SimulatedSdk* const instance = new SimulatedSdk;
    return *instance;
}

} // namespace uEye
