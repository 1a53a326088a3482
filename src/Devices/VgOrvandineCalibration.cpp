// Calibration storage in the scanner's device memory and the choice between
// the camera-specific file, the user and the factory calibration and the
// default calibration; the colour-gain record.
#include "src/Devices/VgOrvandine.h"

#include "src/Base/VgCalibrationFileBase.h"
#include "src/Base/VgLogging.h"
#include "src/Devices/VgUserMessage.h"

#include "TamLib/SyncMessageBox.h"

#include <chrono>
#include <cstring>
#include <filesystem>

using Vek_1_1::String;

namespace {

// Only the kFactory bit is tested: a command without it means the user calibration, whether or not
// kUser is given.
const char* calibrationEntry(int command) { return command & VgOrvandine::kFactory ? "TARQCal" : "UserCal"; }
const char* timeEntry(int command) { return command & VgOrvandine::kFactory ? "TARQCT" : "UserCT"; }

// Progress of a calibration read from the device memory, in whole kilobytes.
void loadProgress(VgOrvandineBaseMemory::EepromAccessCallbackData& data)
{
    // The equality test gets the final state logged even when the total is no multiple of 100:
    // 4128 of 4128 bytes still gives "4 of 4 kB".
    if (data.transferred == data.requested || data.transferred % 100 == 0)
        KYR_LOG(1000, L"pie: %d of %d kB loaded.\nLoading calibration from device.", data.transferred / 1024,
                data.requested / 1024);
}

constexpr unsigned kYesNoWarning = 0x34; // MB_YESNO | MB_ICONWARNING

bool yes(const String& question)
{
    return Tamv6m2p4i30t0::SyncMessageBoxUserDecide(question, kYesNoWarning, 0) ==
           Tamv6m2p4i30t0::MessageBoxAnswer::Yes;
}

// The report of a damaged device memory, and whether the user has it
// formatted: formatting erases the factory calibration, so it asks twice.
bool userAgreesToFormat(const std::string& damage)
{
    KYR_LOG(1, L"The scanner's device memory is damaged: %hs", damage.c_str());
    // The && chain shows the second question only after a yes to the first, and a no to either one
    // leaves the memory untouched.
    return yes(String(L"The scanner's device memory is damaged: ") + String(damage) +
               String(L".\nIt is left as it is: the calibrations in it cannot be read. Formatting it makes it "
                      L"usable again and erases every calibration in it.\nFormat the device memory?")) &&
           yes(String(L"Formatting erases the scanner's factory calibration for good.\n"
                      L"Format the device memory anyway?"));
}

} // namespace

// Opens the memory through the first two cameras and returns null unless it is accessible. With
// damagedToo a damaged store is handed out as well, which manageCalibration needs in order to
// format it. Since this can put questions to the user, even a plain read of a time or of the gains
// may block on a message box.
std::unique_ptr<VgOrvandineMemory> VgOrvandine::openStore(VgOrvandineBaseMemory::Callback callback,
                                                        bool damagedToo) const
{
    if (cameras.size() != 3)
        return nullptr;
    auto store = std::make_unique<VgOrvandineMemory>(cameras[0].handle, cameras[1].handle, callback);
    if (store->damaged() && store->damage() != reportedMemoryDamage) {
        // Noted before the question, so a user who declines is not asked again at each later
        // opening; a different damage text brings the question back.
        reportedMemoryDamage = store->damage();
        if (userAgreesToFormat(store->damage()) && store->format() == 0)
            KYR_LOG(1, L"Device memory formatted on the user's word");
    }
    // Tested after the formatting above, so a store that has just been repaired is returned by the
    // same call.
    if (store->accessible() == 0 || (damagedToo && store->damaged()))
        return store;
    return nullptr;
}

// Runs one operation on the user or factory entry. The operation bits are tested in the order
// format, erase, exists, store, load, and the first one found decides; a command with none of them
// gives false. The callback is a function pointer passed as void*, null for no progress reports.
bool VgOrvandine::manageCalibration(int command, void* callback)
{
    const auto store =
        openStore(reinterpret_cast<VgOrvandineBaseMemory::Callback>(callback), (command & kFormat) != 0);
    if (!store)
        return false;
    // Formatting concerns the whole store, so the choice between user and factory plays no part
    // here.
    if (command & kFormat)
        return store->format() == 0;
    const char* entry = calibrationEntry(command);
    if (command & kErase) {
        // A missing entry is erased already; one that stays is a failed erase.
        if (store->getEntrySize(entry) >= 0 && store->updateEntry(entry, nullptr, 0) != 0)
            return false;
        // Time 0 empties the time entry, or writes a record of zeros when there is none.
        calibrationTime(*store, command, 0);
        return true;
    }
    // An entry emptied to size 0 counts as absent, just like a missing one with its negative size.
    if (command & kExists)
        return store->getEntrySize(entry) > 0;
    if (command & kStore) {
        std::vector<char> bytes;
        if (!deviceCalibration.toBinary(bytes))
            return false;
        constexpr std::size_t record = VgOrvandineMemory::kRecordSize;
        // Rounds up to whole records, because the memory transfers only whole blocks. With records
        // of 32 bytes, 100 bytes become 131 / 32 = 4 records, or 128 bytes. The zeros added become
        // part of the entry, so fromBinary gets them back on loading and has to accept them.
        bytes.resize((bytes.size() + record - 1) / record * record, 0);
        const int length = static_cast<int>(bytes.size());
        KYR_LOG(5, L"Writing calibration data to device..");
        const int written = store->putEntry(entry, bytes.data(), length);
        KYR_LOG(5, L"Updating calibration time..");
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        calibrationTime(*store, command, now);
        // Success takes a complete write, an entry of the expected size and, below, a read-back
        // that matches byte for byte.
        if (written != length || store->getEntrySize(entry) != length)
            return false;
        std::vector<char> back(bytes.size());
        return store->getEntry(entry, back.data(), length) == length && back == bytes;
    }
    if (command & kLoad) {
        const int size = store->getEntrySize(entry);
        if (size <= 0)
            return false;
        std::vector<char> bytes(static_cast<std::size_t>(size));
        KYR_LOG(1000, L"pie:stop");
        // From here on a failure only clears ok instead of returning, so that the closing
        // "pie:start" message is logged in either case.
        bool ok = store->getEntry(entry, bytes.data(), size) == size;
        // Parsed into a copy: data that fromBinary refuses leaves deviceCalibration as it was.
        VgCaptureCalibration loaded = deviceCalibration;
        ok = ok && loaded.fromBinary(bytes);
        if (ok) {
            deviceCalibration = loaded;
            // The loaded calibration also becomes the camera-specific file, which
            // getDeviceCalibration can then pick without reading the EEPROMs' calibration entry. A
            // failed save gives false although deviceCalibration is already replaced;
            // getDeviceCalibration restores the former one if no other load succeeds.
            ok = deviceCalibration.save(getCaptureDeviceFile(), String(L""));
        }
        KYR_LOG(1000, L"pie:start Orvandine attached.\nLoading ...");
        return ok;
    }
    return false;
}

// Writes the time entry that belongs to the command's calibration; the overload without a time
// reads it. Returns 1 on success and 0 otherwise.
int VgOrvandine::calibrationTime(VgOrvandineMemory& store, int command, std::int64_t time)
{
    if (cameras.size() != 3 || store.accessible() != 0)
        return 0;
    const char* entry = timeEntry(command);
    std::uint8_t record[VgOrvandineMemory::kRecordSize] = {};
    // Lowest byte first, independent of the host's byte order: 0x0102 is stored as 02 01 followed
    // by zeros. The reading overload has to assemble the bytes in the same order.
    for (int i = 0; i < 8; ++i)
        record[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(time) >> (8 * i));
    // A time below 1 empties an existing entry; a missing one is written in full.
    if (time < 1 && store.getEntrySize(entry) >= 0)
        return store.updateEntry(entry, nullptr, 0) == 0 ? 1 : 0;
    return store.putEntry(entry, record, VgOrvandineMemory::kRecordSize) == VgOrvandineMemory::kRecordSize ? 1 : 0;
}

// Returns 0 for a missing entry, a short read or an inaccessible store alike, so callers cannot
// tell these from a stored 0.
std::int64_t VgOrvandine::calibrationTime(VgOrvandineMemory& store, int command)
{
    if (cameras.size() != 3 || store.accessible() != 0)
        return 0;
    const char* entry = timeEntry(command);
    std::uint8_t record[VgOrvandineMemory::kRecordSize] = {};
    if (store.getEntrySize(entry) < 0 ||
        store.getEntry(entry, record, VgOrvandineMemory::kRecordSize) != VgOrvandineMemory::kRecordSize)
        return 0;
    std::uint64_t t = 0;
    for (int i = 0; i < 8; ++i)
        t |= static_cast<std::uint64_t>(record[i]) << (8 * i);
    return static_cast<std::int64_t>(t);
}

// Opens a store of its own; code that already holds one uses the overloads that take it.
std::int64_t VgOrvandine::calibrationTime(int command)
{
    const auto store = openStore(nullptr);
    return store ? calibrationTime(*store, command) : 0;
}

bool VgOrvandine::getDeviceCalibration(VgCaptureCalibration& calibration)
{
    const String file = getCaptureDeviceFile();
    const std::int64_t fileTime = calibration.calibrationTime(file);
    const std::int64_t deviceTime = calibrationTime(kFactory);
    // The file is measured against the factory time alone, and a tie goes to the file. With file
    // time 1000 and factory time 2000 the device memory is tried first, and a file that does not
    // load leads there too.
    if (fileTime >= deviceTime && calibration.load(file)) {
        KYR_LOG(1000, L"Used camera specific calibration: '%s'", file.c_str());
        return true;
    }
    // Keeps the current calibration in the caller's object, because the load commands below
    // overwrite deviceCalibration.
    calibration = deviceCalibration;
    void* progress = reinterpret_cast<void*>(&loadProgress);
    // The user calibration has precedence; the factory one is read only when that load fails.
    if (manageCalibration(kUser | kLoad, progress) || manageCalibration(kFactory | kLoad, progress)) {
        calibration = deviceCalibration;
        return true;
    }
    // Undoes what a partly successful load may have left behind; the caller's object then holds
    // the unchanged device calibration as well.
    deviceCalibration = calibration;
    return false;
}

// Answers whether a calibration is available without changing deviceCalibration: the file is
// loaded into a throwaway object, and the memory entries are only checked for a size above 0.
bool VgOrvandine::checkDeviceCalibration()
{
    VgCaptureCalibration probe;
    const String file = getCaptureDeviceFile();
    if (probe.load(file)) {
        KYR_LOG(1000, L"Used camera specific calibration: '%s'", file.c_str());
        return true;
    }
    return manageCalibration(kUser | kExists, nullptr) || manageCalibration(kFactory | kExists, nullptr);
}

bool VgOrvandine::getDefaultCalibration(VgCaptureCalibration&)
{
    if (!defaultCalibrationAllowed) {
        KYR_LOG(1000, L" No default calibration for Orvandine");
        return false;
    }
    Vek_1_1::SmartPtr<VgCalibrationFileBase> names(new VgCalibrationFileBase());
    if (names->init(false) != 0)
        VgUserMessage::inform(String(L"Could not init filename database object."));
    String path;
    names->getCameraCalibDefaultCalib(path);
    std::error_code ec;
    // The overload with an error code does not throw for file system errors; a path that cannot be
    // examined is treated like a missing file.
    if (!std::filesystem::exists(std::filesystem::path(path.wstr()), ec)) {
        VgUserMessage::inform(String(L"Default calibration file ") + path + String(L"does not exist!"));
        return false;
    }
    deviceCalibration.loadFile(path);
    return true;
}

void VgOrvandine::setCalibration(VgCaptureCalibration& calibration)
{
    deviceCalibration = calibration;
    // The serial number has to be filled in before the next step, which derives the
    // device-specific parameters from it. The reconstructor comes last so that it receives the
    // completed calibration.
    if (deviceCalibration.serialNumber().isEmpty())
        deviceCalibration.serialNumber(getSerialNumber());
    initDeviceTypeSpecificParameter(deviceCalibration.serialNumber());
    updateReconstructor();
}

void VgOrvandine::updateReconstructor()
{
    KYR_LOG(1000, L" update reconstructor");
    reconstructor->setCalibration(deviceCalibration);
}

// The returned pointer belongs to memoryStore and becomes invalid at the next call that reopens
// it. After a failed opening the member is null, so the next call tries again even without renew.
const VgOrvandineMemory* VgOrvandine::memory(bool renew)
{
    if (memoryStore && !renew)
        return memoryStore.get();
    memoryStore = openStore(nullptr);
    return memoryStore.get();
}

VgIo::IOResult VgOrvandine::readRGBGainsFromMemory()
{
    if (cameras.size() != 3)
        return VgIo::IOResult::Ok;
    const auto store = openStore(nullptr);
    if (!store)
        return VgIo::IOResult::Failed;
    // These options are also what setRGBGains writes, so the fallback is the last accepted set of
    // gains, not a fixed default.
    const int red = optionInt(L"RedGain");
    const int green = optionInt(L"GreenGain");
    const int blue = optionInt(L"BlueGain");
    if (store->getEntrySize("ColGains") < 0) {
        setRGBGains(red, green, blue);
        KYR_LOG(1000, L"No rgb gains stored in memory. Using default: %d %d %d", red, green, blue);
        return VgIo::IOResult::Ok;
    }
    std::uint8_t record[VgOrvandineMemory::kRecordSize] = {};
    if (store->getEntry("ColGains", record, VgOrvandineMemory::kRecordSize) != VgOrvandineMemory::kRecordSize) {
        KYR_LOG(1000, L"Failed when reading memory.");
        setRGBGains(red, green, blue);
        return VgIo::IOResult::Failed;
    }
    // The bytes are unsigned, so an upper bound is enough. A record starting 40, 255, 30 is
    // dropped as a whole in favour of the options, and the result is still Ok.
    if (record[0] <= 100 && record[1] <= 100 && record[2] <= 100) {
        setRGBGains(record[0], record[1], record[2]);
        KYR_LOG(1000, L"Read rgb gains from memory: %d %d %d", record[0], record[1], record[2]);
    } else {
        setRGBGains(red, green, blue);
        KYR_LOG(1000, L" Invalid RGB gains in EEPROM %d %d %d- use default values", record[0], record[1], record[2]);
    }
    return VgIo::IOResult::Ok;
}

VgIo::IOResult VgOrvandine::writeRGBGainsToMemory(int red, int green, int blue)
{
    if (cameras.size() != 3)
        return VgIo::IOResult::Ok;
    const auto store = openStore(nullptr);
    if (!store) {
        KYR_LOG(1000, L"Could not access Orvandine memory.");
        return VgIo::IOResult::Failed;
    }
    // Gains that setRGBGains refuses are not stored either.
    if (static_cast<unsigned>(red) > 100 || static_cast<unsigned>(green) > 100 || static_cast<unsigned>(blue) > 100) {
        KYR_LOG(5, L"Refused rgb gains %d %d %d: each must lie in 0..100.", red, green, blue);
        return VgIo::IOResult::Failed;
    }
    // Applied before the write, so a failed write returns Failed with the new gains already in use
    // for this session.
    setRGBGains(red, green, blue);
    std::uint8_t record[VgOrvandineMemory::kRecordSize] = {
        static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(blue)};
    if (store->putEntry("ColGains", record, VgOrvandineMemory::kRecordSize) != VgOrvandineMemory::kRecordSize) {
        KYR_LOG(1000, L"Could not write rgb gains to memory.");
        return VgIo::IOResult::Failed;
    }
    KYR_LOG(1000, L"Written rgb gains to memory: %d %d %d", red, green, blue);
    return VgIo::IOResult::Ok;
}
