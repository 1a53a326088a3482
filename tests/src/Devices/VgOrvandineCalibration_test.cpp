/*
 * Checks how calibrations, their times and the colour gains are kept in the scanner's memory, and
 * which calibration a device takes into use when it opens. Calibrations carry a number as their
 * tag, and recon->tag tells which of them reached the reconstruction. A typical test plugs in a
 * simulated scanner, opens the device, changes something through it and then looks at the memory
 * through a store of its own, or releases the device and opens it again. The camera file on disk
 * also takes part in the choice, so tests about the memory remove it first.
 */
#include "tests/support/ScannerDeviceFixture.h"

#include "src/Devices/VgOrvandineMemory.h"

#include "TamLib/SyncMessageBox.h"

#include <utime.h>

using Vek_1_1::String;

// Helpers shared by the tests. A scanner has to be plugged in before openDevice() is called, and
// the device has to have both its camera records before store() is.
class VgOrvandineCalibration : public ScannerDeviceFixture {
protected:
    // Opens with command 300, which needs a calibration from the camera file or the memory; the
    // tests that rely on the default calibration file use 301. A failure is only noted here, as a
    // fatal assertion cannot be used in a function that returns a value.
    TestDevice& openDevice()
    {
        TestDevice& dev = device();
        EXPECT_TRUE(dev.open(300, String(L""), options));
        return dev;
    }
    // Makes a separate store on the same two cameras, so a test sees what is really in the memory
    // and not what the device remembers.
    VgOrvandineMemory store(const TestDevice& dev) const
    {
        return VgOrvandineMemory(dev.cameraRecords()[0].handle, dev.cameraRecords()[1].handle, nullptr);
    }
    void removeCameraFile(const TestDevice& dev) const { std::filesystem::remove(cameraFile(dev)); }
};

TEST_F(VgOrvandineCalibration, UserCalibrationIsSelectedUntilErased)
{
    plugWithFactory(1.0);
    TestDevice& dev = openDevice();
    EXPECT_EQ(recon->tag, 1.0);

    VgCaptureCalibration user = calibration(2.0);
    dev.setCalibration(user);
    ASSERT_TRUE(dev.manageCalibration(VgOrvandine::kUser | VgOrvandine::kStore, nullptr));
    // The factory calibration's time is 1700000000, so a larger value shows that storing wrote a
    // new time for the user entry.
    EXPECT_GT(dev.calibrationTime(VgOrvandine::kUser), 1700000000);
    dev.release();

    // Without a camera file the user calibration wins over the factory one.
    removeCameraFile(dev);
    TestDevice& again = openDevice();
    EXPECT_EQ(recon->tag, 2.0);
    // Erasing takes the time along with the calibration: the next line reads 0, the answer for a
    // missing time.
    ASSERT_TRUE(again.manageCalibration(VgOrvandine::kUser | VgOrvandine::kErase, nullptr));
    EXPECT_EQ(again.calibrationTime(VgOrvandine::kUser), 0);
    again.release();

    // The file is removed again so that the memory alone decides; a file left from the last
    // opening could still bring back tag 2.0.
    removeCameraFile(again);
    openDevice();
    EXPECT_EQ(recon->tag, 1.0);
}

TEST_F(VgOrvandineCalibration, CameraFileIsUsedWhenNotOlderThanTheFactoryTime)
{
    plugWithFactory(1.0);
    TestDevice& dev = openDevice();
    dev.release();
    const std::string file = cameraFile(dev);
    ASSERT_TRUE(calibration(5.0).save(String(file.c_str()), String(L"")));
    const std::int64_t factoryTime = 1700000000;
    struct Case {
        std::int64_t fileTime;
        double expectedTag;
    };
    // The comparison includes equality: a file from the very second of the factory time wins (tag
    // 5), one a single second older loses to the factory calibration (tag 1).
    for (const Case c : {Case{factoryTime, 5.0}, Case{factoryTime + 10, 5.0}, Case{factoryTime - 1, 1.0}}) {
        // Saved anew in each round, so that whatever the previous opening did to the file does not
        // matter. It has to come before utime(), because saving sets the file time to now.
        ASSERT_TRUE(calibration(5.0).save(String(file.c_str()), String(L"")));
        const utimbuf times{static_cast<time_t>(c.fileTime), static_cast<time_t>(c.fileTime)};
        ASSERT_EQ(utime(file.c_str(), &times), 0);
        TestDevice& d = openDevice();
        EXPECT_EQ(recon->tag, c.expectedTag) << c.fileTime;
        d.release();
    }
}

// In a command, 0x10 selects the factory entry "TARQCal" and 0x20 the user entry "UserCal". The
// low bits are the action: 4 erase, 8 exists, 1 store, 2 load, in falling order of precedence,
// with the format bit 0x100000 above them. So 0x19 (exists and store) only answers the question
// and leaves the entry as it was.
TEST_F(VgOrvandineCalibration, CommandBitPrecedence)
{
    plugWithFactory(1.0);
    TestDevice& dev = openDevice();
    const std::vector<char> factory = binary(calibration(1.0));
    struct Case {
        int command;
        bool result;
        bool factoryKept; // "TARQCal" still holds the original bytes
        bool userPresent;
    };
    // Each case starts from the factory calibration alone and a device calibration tagged 9.
    const Case cases[] = {
        {0x100000 | 0x15, true, false, false}, // format wins over everything
        {0x15, true, false, false},            // erase wins over store
        {0x1C, true, false, false},            // erase wins over exists
        {0x19, true, true, false},             // exists wins over store
        {0x18, true, true, false},
        {0x28, false, true, false},
        {0x13, true, false, false},            // store wins over load
        {0x23, true, true, true},
        {0x22, false, true, false},            // nothing to load
        {0x12, true, true, false},
        {0x10, false, true, false},            // no action bit
    };
    for (const Case& c : cases) {
        {
            // The inner block ends this store before the device runs its command on the same
            // memory.
            VgOrvandineMemory m = store(dev);
            ASSERT_EQ(m.format(), 0);
            std::vector<char> padded = factory;
            // Entries are whole records of 32 bytes, so the length is rounded up: 100 bytes give
            // (100 + 31) / 32 * 32 = 128.
            padded.resize((padded.size() + 31) / 32 * 32, 0);
            ASSERT_EQ(m.addEntry("TARQCal", padded.data(), static_cast<int>(padded.size())),
                      static_cast<int>(padded.size()));
        }
        VgCaptureCalibration tagged = calibration(9.0);
        // Tag 9 makes a store visible: after 0x13 "TARQCal" still exists but no longer holds the
        // factory bytes, while 0x23 puts the new calibration in "UserCal" and leaves "TARQCal"
        // alone.
        dev.setCalibration(tagged);
        EXPECT_EQ(dev.manageCalibration(c.command, nullptr), c.result) << std::hex << c.command;
        VgOrvandineMemory m = store(dev);
        const int size = m.getEntrySize("TARQCal");
        // A missing entry has a negative size, which must not reach the vector as a length.
        std::vector<char> bytes(size > 0 ? size : 0);
        // Only the factory calibration's own length is compared; the zero padding behind it does
        // not count.
        const bool kept = size > 0 && m.getEntry("TARQCal", bytes.data(), size) == size &&
                          std::equal(factory.begin(), factory.end(), bytes.begin());
        EXPECT_EQ(kept, c.factoryKept) << std::hex << c.command;
        EXPECT_EQ(m.getEntrySize("UserCal") > 0, c.userPresent) << std::hex << c.command;
    }
    // A load brings the stored calibration into use and refreshes the camera file.
    std::filesystem::remove(cameraFile(dev));
    // The last case left the factory calibration (tag 1) in the memory and tag 9 in the device, so
    // reading tag 1 below proves that the load replaced it.
    ASSERT_TRUE(dev.manageCalibration(0x12, nullptr));
    VgCaptureCalibration inUse;
    dev.getCalibration(inUse);
    EXPECT_EQ(inUse.getCustomMatrix(String(L"tag")).at<double>(0, 0), 1.0);
    EXPECT_TRUE(std::filesystem::exists(cameraFile(dev)));
}

TEST_F(VgOrvandineCalibration, StoredEntriesArePaddedToWholeRecords)
{
    plugWithFactory(1.0);
    TestDevice& dev = openDevice();
    ASSERT_TRUE(dev.manageCalibration(0x11, nullptr));
    const std::size_t length = binary(dev.calibrationInUse()).size();
    VgOrvandineMemory m = store(dev);
    const int size = m.getEntrySize("TARQCal");
    // Together the three checks say that the size is the smallest multiple of 32 that holds the
    // calibration: 100 bytes must take 128, not 160.
    EXPECT_EQ(size % 32, 0);
    EXPECT_GE(size, static_cast<int>(length));
    EXPECT_LT(size, static_cast<int>(length) + 32);
    EXPECT_EQ(m.getEntrySize("TARQCT"), 32);
}

// Nothing is plugged in, so the device has no memory to reach. Times read as 0 and the store is
// null, which callers of memory() have to expect.
TEST_F(VgOrvandineCalibration, EveryCommandFailsWithoutCameras)
{
    TestDevice& dev = device();
    for (int command : {0x100000, 0x14, 0x18, 0x28, 0x11, 0x21, 0x12, 0x22})
        EXPECT_FALSE(dev.manageCalibration(command, nullptr)) << std::hex << command;
    EXPECT_EQ(dev.calibrationTime(0x10), 0);
    EXPECT_EQ(dev.memory(false), nullptr);
    EXPECT_EQ(resultNumber(dev.readRGBGainsFromMemory()), 0);
    // This is the same 0 that a successful write returns, so the number alone does not prove that
    // the gains were stored.
    EXPECT_EQ(resultNumber(dev.writeRGBGainsToMemory(1, 2, 3)), 0);
}

// With two arguments the call reads the time, with three it writes it and returns 1. Writing 0 has
// two meanings: it adds a missing entry and removes a present one. Since a missing entry also
// reads as 0, the test looks at the entry's size to tell the two apart.
TEST_F(VgOrvandineCalibration, CalibrationTimeRecord)
{
    plugWithFactory(1.0);
    TestDevice& dev = openDevice();
    VgOrvandineMemory m = store(dev);
    EXPECT_EQ(dev.calibrationTime(m, 0x20), 0);           // missing
    EXPECT_EQ(dev.calibrationTime(m, 0x20, 0), 1);        // a missing entry is added, holding 0
    EXPECT_EQ(m.getEntrySize("UserCT"), 32);
    // The value does not fit in 32 bits, so reading it back also shows that the time is not cut
    // short.
    EXPECT_EQ(dev.calibrationTime(m, 0x20, 1234567890123), 1);
    EXPECT_EQ(dev.calibrationTime(m, 0x20), 1234567890123);
    EXPECT_EQ(dev.calibrationTime(m, 0x20, 0), 1);        // a present entry is removed
    EXPECT_LT(m.getEntrySize("UserCT"), 0);
    EXPECT_EQ(dev.calibrationTime(0x10), 1700000000);
}

TEST_F(VgOrvandineCalibration, ColourGainsInTheDeviceMemory)
{
    struct Case {
        std::array<std::uint8_t, 3> stored;
        std::array<int, 3> expected;
    };
    // Fresh options each time: the defaults 10 0 17.
    for (const Case c : {Case{{40, 50, 60}, {40, 50, 60}}, Case{{101, 0, 0}, {10, 0, 17}}}) {
        options = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer>(new Tamv6m2p4i30t0::AttrContainer());
        options->init();
        KyrSim::ScannerConfig config;
        config.colourGains = c.stored;
        config.factoryCalibration = binary(calibration(1.0));
        plug(config);
        TestDevice& dev = openDevice();
        unsigned char r, g, b;
        dev.getRGBGains(r, g, b);
        EXPECT_EQ((std::array<int, 3>{r, g, b}), c.expected);
        dev.release();
        // Without this the next round would find the previous scanner still plugged in beside its
        // own.
        KyrSim::SimUsb::instance().unplugAll();
    }
}

TEST_F(VgOrvandineCalibration, RefusedGainsAreNotWritten)
{
    plugWithFactory(1.0);
    TestDevice& dev = openDevice();
    ASSERT_EQ(resultNumber(dev.writeRGBGainsToMemory(30, 40, 50)), 0);
    // A refused write must change neither the gains in use nor the record, whose first three bytes
    // are red, green and blue.
    EXPECT_EQ(resultNumber(dev.writeRGBGainsToMemory(120, 0, 0)), 1);
    unsigned char r, g, b;
    dev.getRGBGains(r, g, b);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{30, 40, 50}));
    std::uint8_t record[32] = {};
    VgOrvandineMemory m = store(dev);
    ASSERT_EQ(m.getEntry("ColGains", record, 32), 32);
    EXPECT_EQ((std::array<int, 3>{record[0], record[1], record[2]}), (std::array<int, 3>{30, 40, 50}));
    // The stored gains come back on the next start.
    dev.release();
    TestDevice& again = openDevice();
    again.getRGBGains(r, g, b);
    EXPECT_EQ(r, 30);
}

// A memory write that fails after the store opened is a failure, never a
// success: the erase of a stored calibration and the storing of the gains.
TEST_F(VgOrvandineCalibration, FailedMemoryWritesAreReported)
{
    plugWithFactory(1.0);
    TestDevice& dev = openDevice();
    ASSERT_TRUE(dev.manageCalibration(VgOrvandine::kUser | VgOrvandine::kStore, nullptr));
    // The transfers that opening a store takes: the ones after them fail.
    const long before = scanner->i2cTransfers();
    { const VgOrvandineMemory opened = store(dev); }
    // The number depends on the store's own reading, so it is measured instead of being written
    // down as a constant.
    const long opening = scanner->i2cTransfers() - before;

    // The first number is the transfer at which failing begins, the second how many fail. If
    // opening took 8 transfers, the 9th would be the first to fail, so the store opens and the
    // write after it breaks.
    scanner->failI2cTransfer(opening + 1, 1000000);
    EXPECT_FALSE(dev.manageCalibration(VgOrvandine::kUser | VgOrvandine::kErase, nullptr));
    // Set again because the erase above has already used up transfers.
    scanner->failI2cTransfer(opening + 1, 1000000);
    EXPECT_EQ(resultNumber(dev.writeRGBGainsToMemory(30, 40, 50)), 1);
    // A count of 0 ends the failures, so that the checks below can read the memory.
    scanner->failI2cTransfer(1, 0);

    // Nothing was erased; a missing entry counts as erased.
    EXPECT_GE(store(dev).getEntrySize("UserCal"), 32);
    EXPECT_TRUE(dev.manageCalibration(VgOrvandine::kUser | VgOrvandine::kErase, nullptr));
    EXPECT_LT(store(dev).getEntrySize("UserCal"), 0);
    EXPECT_TRUE(dev.manageCalibration(VgOrvandine::kUser | VgOrvandine::kErase, nullptr));
}

TEST_F(VgOrvandineCalibration, MissingDefaultCalibrationIsReportedToTheUser)
{
    plugBlank();
    TestDevice& dev = device();
    EXPECT_FALSE(dev.open(301, String(L""), options));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("ORVANDINE_Default.xml"), std::string::npos);
    EXPECT_NE(messages[0].find("does not exist!"), std::string::npos);
    // An opening that fails has to close the cameras it opened on the way.
    EXPECT_EQ(openSimCameras(), 0);
}

// memory(false) hands out the same store on each call, while memory(true) renews it. A pointer
// from before the renewal should not be used afterwards, and the test does not touch first again.
TEST_F(VgOrvandineCalibration, MemoryStoreIsKeptUntilRenewed)
{
    plugWithFactory(1.0);
    TestDevice& dev = openDevice();
    const VgOrvandineMemory* first = dev.memory(false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(dev.memory(false), first);
    EXPECT_NE(dev.memory(true), nullptr);
    EXPECT_GE(dev.memory(false)->getEntrySize("TARQCal"), 32);
}

// A calibration made without a serial number takes the device's, here "14123456"; one that names
// its own, such as "2XY", keeps it.
TEST_F(VgOrvandineCalibration, TakenOverCalibrationGetsTheDeviceSerial)
{
    plugWithFactory(1.0, "14");
    TestDevice& dev = openDevice();
    VgCaptureCalibration c = calibration(4.0);
    dev.setCalibration(c);
    EXPECT_EQ(dev.calibrationInUse().serialNumber(), String(L"14123456"));
    EXPECT_EQ(recon->tag, 4.0);
    VgCaptureCalibration named = calibration(4.0, L"2XY");
    dev.setCalibration(named);
    EXPECT_EQ(dev.calibrationInUse().serialNumber(), String(L"2XY"));
}

// A damaged device memory (the factory calibration's scanner with one flipped
// bit in its header, or with a damaged table of contents) is told to the user
// once, with the question whether to format it, and left as it is unless the
// user answers Yes twice; the scanner does not open without a calibration.
TEST_F(VgOrvandineCalibration, DamagedMemoryIsReportedAndLeftUntilFormatted)
{
    struct Case {
        const char* what;
        std::size_t at;      // byte changed
        std::uint8_t value;  // XORed into it
        const char* message; // a part of the question
    };
    const Case cases[] = {
        {"a flipped bit of the magic number", 1, 0x10, "its header is damaged (magic number 0x0FA517EE"},
        {"the first entry's start inside the header", 0x80 + 9, 0x08, "entry 1 (\"TARQCal\", start 0x80"},
        {"the first entry's size not a multiple of 32", 0x80 + 12, 0x01, "of its table of contents is damaged"},
    };
    std::vector<std::string> questions;
    std::vector<int> answers;
    // Stands in for the user: it records each text and gives the prepared answers in order. When
    // none are left it cancels, so an unexpected question can never agree to a format.
    Tamv6m2p4i30t0::setMessageBoxPresenter([&](const String& text, unsigned, bool decide) {
        questions.push_back(text.stringAnsi());
        if (!decide || answers.empty())
            return Tamv6m2p4i30t0::MessageBoxAnswer::Cancel;
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plugWithFactory(1.0);
        std::vector<std::uint8_t> image = scanner->memory().bytes();
        // Each value has one bit set, so the XOR flips just that bit: a size of 64 would become
        // 65, no longer a multiple of 32.
        image[c.at] ^= c.value;
        scanner->memory().assign(image);
        questions.clear();

        // Yes, then No: nothing is written.
        answers = {Tamv6m2p4i30t0::MessageBoxAnswer::Yes, Tamv6m2p4i30t0::MessageBoxAnswer::No};
        // Connecting already reads the memory, so both questions come up here, before open() is
        // called.
        TestDevice& dev = device();
        EXPECT_EQ(dev.deviceState().state, 1); // connected, no calibration
        EXPECT_FALSE(dev.open(300, String(L""), options));
        EXPECT_EQ(scanner->memory().bytes(), image);
        ASSERT_EQ(questions.size(), 2u); // asked once, however often the memory is read
        EXPECT_NE(questions[0].find("device memory is damaged: "), std::string::npos) << questions[0];
        EXPECT_NE(questions[0].find(c.message), std::string::npos) << questions[0];
        EXPECT_NE(questions[0].find("left as it is"), std::string::npos);
        EXPECT_NE(questions[1].find("factory calibration"), std::string::npos) << questions[1];

        // The format command (which asks first) reaches the damaged memory.
        writeDefaultCalibration(7.0);
        // Command 301 takes the default calibration file written above, so the device can open
        // while its memory is still damaged and untouched.
        ASSERT_TRUE(dev.open(301, String(L""), options));
        EXPECT_EQ(scanner->memory().bytes(), image);
        EXPECT_TRUE(dev.manageCalibration(VgOrvandine::kFormat, nullptr));
        VgOrvandineMemory formatted = store(dev);
        EXPECT_EQ(formatted.accessible(), 0);
        // Formatting leaves an empty but readable memory: the factory calibration is gone as well.
        EXPECT_EQ(formatted.getEntrySize("TARQCal"), -1);
        dev.release();

        // Yes twice when the scanner is connected formats it there.
        scanner->memory().assign(image);
        questions.clear();
        answers = {Tamv6m2p4i30t0::MessageBoxAnswer::Yes, Tamv6m2p4i30t0::MessageBoxAnswer::Yes};
        TestDevice& again = device();
        // The state is still 1 after the format, since an emptied memory has no calibration to
        // offer.
        EXPECT_EQ(again.deviceState().state, 1);
        EXPECT_EQ(questions.size(), 2u);
        EXPECT_NE(scanner->memory().bytes(), image);
        ASSERT_TRUE(again.open(301, String(L""), options));
        EXPECT_EQ(store(again).accessible(), 0);
        EXPECT_EQ(store(again).getEntrySize("TARQCal"), -1);
        again.release();
        // Ends the references dev and again, so the next round starts with new devices and a newly
        // plugged scanner.
        devices.clear();
        KyrSim::SimUsb::instance().unplugAll();
    }
    // The presenter refers to this test's local vectors and must be gone before they are.
    Tamv6m2p4i30t0::setMessageBoxPresenter(nullptr);
}
