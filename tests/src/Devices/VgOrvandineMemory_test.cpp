/*
 * Checks the scanner's entry store and the I2C transfers beneath it against simulated memory
 * chips, down to single bytes and single transfers. Most tests plug in a simulated scanner, open
 * its cameras and build the store on the right and left handles, then compare results with the
 * chips' raw contents or the SDK call log. They lead from layout and transfer order through the
 * entry rules to injected failures, damaged tables and persistence. The chips' contents outlive a
 * store object, so a second store shows what a new session would find.
 */
#include "src/Devices/VgOrvandineMemory.h"

#include "sim/scanner/FactoryMemory.h"
#include "tests/support/SimScannerFixture.h"

#include <cstring>
#include <numeric>

namespace {

// Holds one pair per callback, bytes transferred and bytes requested, so callback n (from 0)
// starts at index 2n. Being global, it keeps the values of earlier calls until a test clears it.
std::vector<std::int32_t> g_progress;
void recordProgress(VgOrvandineBaseMemory::EepromAccessCallbackData& d)
{
    g_progress.push_back(d.transferred);
    g_progress.push_back(d.requested);
}

// Consecutive byte values make shifted or mixed-up data visible: filled(32, 200) gives 200 to 231.
// Beyond 255 the unsigned char would wrap to 0.
std::vector<unsigned char> filled(int size, unsigned char seed)
{
    std::vector<unsigned char> v(static_cast<std::size_t>(size));
    std::iota(v.begin(), v.end(), seed);
    return v;
}

class DeviceMemory : public SimScannerFixture {
protected:
    // A scanner with blank chips (or the given config), its cameras opened.
    void start(KyrSim::ScannerConfig config = blank())
    {
        plug(std::move(config));
        // A fatal assertion leaves only start(), not the test that called it.
        ASSERT_TRUE(openAll());
    }
    static KyrSim::ScannerConfig blank()
    {
        KyrSim::ScannerConfig c;
        c.factoryImage = false;
        return c;
    }
    // The order of the handles matters: the right camera serves the lower half of the addresses,
    // the left one the upper half. Each call builds a new object over the same chips.
    VgOrvandineMemory store() { return VgOrvandineMemory(right().handle, left().handle, nullptr); }
    // Takes the simulated contents directly instead of through the store under test, so an error
    // in the store's reading cannot hide one in its writing. The range from + count must stay
    // inside the memory.
    std::vector<std::uint8_t> bytes(std::size_t from, std::size_t count)
    {
        const auto& m = scanner->memory().bytes();
        return {m.begin() + static_cast<long>(from), m.begin() + static_cast<long>(from + count)};
    }
    // A missing entry has size -1; without the max, the cast to size_t would ask for a huge
    // buffer.
    std::vector<unsigned char> entry(VgOrvandineMemory& m, const char* name)
    {
        std::vector<unsigned char> out(static_cast<std::size_t>(std::max(m.getEntrySize(name), 0)));
        EXPECT_EQ(m.getEntry(name, out.data(), static_cast<int>(out.size())), static_cast<int>(out.size())) << name;
        return out;
    }
};

} // namespace

TEST_F(DeviceMemory, FormatAndFirstEntriesAreByteExact)
{
    start();
    VgOrvandineMemory m = store(); // blank chips: formatted
    ASSERT_EQ(m.accessible(), 0);
    std::vector<std::uint8_t> header(128, 0);
    // The fields are little-endian: EE 07 A5 0F is the magic number 0x0FA507EE, and 80 08 00 00 is
    // 0x880, the address where the data area begins.
    const std::uint8_t head[] = {0xEE, 0x07, 0xA5, 0x0F, 0x80, 0x08, 0x00, 0x00, 0x00, 0x03};
    std::copy(std::begin(head), std::end(head), header.begin());
    EXPECT_EQ(bytes(0, 128), header);
    // The table has 64 records of 32 bytes, 0x800 in all, so it runs from 0x80 up to the data area
    // at 0x880. Formatting must zero it, because a record of size 0 marks its end.
    EXPECT_EQ(bytes(0x80, 64 * 32), std::vector<std::uint8_t>(64 * 32, 0));
    EXPECT_EQ(bytes(0x880, 32), std::vector<std::uint8_t>(32, 0xFF)); // data area untouched

    unsigned char gains[32] = {10, 0, 17};
    unsigned char setPoint[32] = {};
    const float sp[2] = {25.0f, 1.0f};
    std::memcpy(setPoint, sp, sizeof sp);
    EXPECT_EQ(m.addEntry("ColGains", gains, 32), 32);
    EXPECT_EQ(m.addEntry("WlTSetPt", setPoint, 32), 32);

    std::vector<std::uint8_t> record0(32, 0), record1(32, 0);
    // A record is eight name bytes, then start and size as 4-byte little-endian numbers, then 16
    // zero bytes. The first entry starts at 0x880 and takes 0x20 = 32 bytes, which puts the second
    // at 0x8A0.
    const std::uint8_t r0[] = {'C', 'o', 'l', 'G', 'a', 'i', 'n', 's', 0x80, 0x08, 0, 0, 0x20, 0, 0, 0};
    const std::uint8_t r1[] = {'W', 'l', 'T', 'S', 'e', 't', 'P', 't', 0xA0, 0x08, 0, 0, 0x20, 0, 0, 0};
    std::copy(std::begin(r0), std::end(r0), record0.begin());
    std::copy(std::begin(r1), std::end(r1), record1.begin());
    EXPECT_EQ(bytes(0x80, 32), record0);
    EXPECT_EQ(bytes(0xA0, 32), record1);
    EXPECT_EQ(bytes(0xC0, 32), std::vector<std::uint8_t>(32, 0));
    EXPECT_EQ(bytes(0x880, 32), std::vector<std::uint8_t>(gains, gains + 32));
    EXPECT_EQ(bytes(0x8A0, 32), std::vector<std::uint8_t>(setPoint, setPoint + 32));

    std::unique_ptr<char[]> names = m.getEntries();
    EXPECT_STREQ(names.get(), "ColGains\nWlTSetPt\n");
}

TEST_F(DeviceMemory, ReadIsOneAddressWriteAndTwoByteReads)
{
    start();
    VgOrvandineBaseMemory base(right().handle, left().handle, recordProgress);
    unsigned char buffer[64];
    // Cleared after the object is built, so that the counts below cover this one read only.
    uEye::sdkCallLog().clear();
    g_progress.clear();
    ASSERT_EQ(base.read(0, buffer, 32), 32);
    const auto writes = uEye::sdkCallLog().calls("writeI2C");
    const auto reads = uEye::sdkCallLog().calls("readI2C");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].handle, right().handle);
    EXPECT_EQ(writes[0].args, (std::vector<std::int64_t>{0xAC, 0x10000000, 0}));
    // 32 bytes at two per transfer make 16 reads. They carry no address of their own, so they rely
    // on the chip advancing from the one address written before them.
    ASSERT_EQ(reads.size(), 16u);
    for (const auto& r : reads)
        EXPECT_EQ(r.args, (std::vector<std::int64_t>{0xAC, 0x20000000, 2}));
    // One pair means one callback for the whole 32-byte read, whereas a write reports around each
    // two-byte transfer.
    EXPECT_EQ(g_progress, (std::vector<std::int32_t>{32, 32}));

    // Which chip serves an address.
    struct Case {
        int address;
        uEye::Handle camera;
        int device;
    };
    // Each chip covers 64 KiB, and only the low 16 bits of the address are sent to it. 0x0FFE0 is
    // the last 32-byte block of the right camera's first chip and 0x10000 the start of its second;
    // 0x3FFE0 goes out as 0xFFE0 to the left camera's second chip.
    const Case cases[] = {{0x0FFE0, right().handle, 0xAC}, {0x10000, right().handle, 0xAE},
                          {0x20000, left().handle, 0xAC}, {0x3FFE0, left().handle, 0xAE}};
    for (const Case& c : cases) {
        uEye::sdkCallLog().clear();
        ASSERT_EQ(base.read(c.address, buffer, 32), 32);
        const auto w = uEye::sdkCallLog().calls("writeI2C");
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].handle, c.camera);
        EXPECT_EQ(w[0].args[0], c.device);
        EXPECT_EQ(w[0].args[1], 0x10000000 | (c.address & 0xFFFF));
    }
}

TEST_F(DeviceMemory, RefusedAndShortTransfers)
{
    start();
    VgOrvandineBaseMemory base(right().handle, left().handle, recordProgress);
    unsigned char buffer[64] = {};
    struct Case {
        const char* what;
        bool write;
        int address, length, result;
    };
    // Lengths that are not a multiple of 32 give -1. An empty transfer or a range outside the
    // memory gives 0: 0x3FFE0 + 64 = 0x40020 passes the end at 0x40000.
    const Case cases[] = {
        {"48 bytes", false, 0, 48, -1}, {"48 bytes", true, 0, 48, -1},   {"-16 bytes", false, 0, -16, -1},
        {"0 bytes", false, 0, 0, 0},    {"past the end", false, 0x3FFE0, 64, 0}, {"negative address", true, -32, 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uEye::sdkCallLog().clear();
        EXPECT_EQ(c.write ? base.write(c.address, buffer, c.length) : base.read(c.address, buffer, c.length), c.result);
        // A refused request must be turned down before anything reaches the bus, or a write could
        // leave part of its data on the chip.
        EXPECT_TRUE(uEye::sdkCallLog().calls().empty());
    }

    g_progress.clear();
    ASSERT_EQ(base.write(0x100, buffer, 32), 32);
    EXPECT_EQ(g_progress.size(), 64u); // 32 callbacks: before and after each of 16 transfers
    // Indices 0 and 2 are the transferred counts of the first two callbacks: 0 bytes before the
    // first transfer, 2 after it.
    EXPECT_EQ(g_progress[0], 0);
    EXPECT_EQ(g_progress[2], 2);

    // Two transfers of two bytes succeed before the third fails, so the write reports 4 bytes. The
    // read below gets only 2, because its first transfer sets the address.
    scanner->failI2cTransfer(3);
    EXPECT_EQ(base.write(0x100, buffer, 32), 4);
    scanner->failI2cTransfer(3); // the second read after the address write
    EXPECT_EQ(base.read(0x100, buffer, 32), 2);
}

TEST_F(DeviceMemory, EntryRules)
{
    start();
    VgOrvandineMemory m = store();
    auto a = filled(64, 1), b = filled(32, 100), c = filled(96, 7);
    // A name needs one to eight bytes, otherwise the result is -2. A size must be a multiple of 32
    // and not 0, otherwise it is -1.
    EXPECT_EQ(m.addEntry("NineChars", a.data(), 64), -2);
    EXPECT_EQ(m.addEntry("", a.data(), 64), -2);
    EXPECT_EQ(m.addEntry("Odd", a.data(), 40), -1);
    EXPECT_EQ(m.addEntry("Empty", a.data(), 0), -1);
    EXPECT_EQ(m.addEntry("EightChr", a.data(), 64), 64);
    EXPECT_EQ(bytes(0x80, 9)[8], 0x80); // no terminator: the start follows the name
    EXPECT_EQ(m.addEntry("B", b.data(), 32), 32);
    EXPECT_EQ(m.addEntry("C", c.data(), 96), 96);
    EXPECT_EQ(m.updateEntry("B", b.data(), 40), -1);
    EXPECT_EQ(m.updateEntry("Missing", b.data(), 32), -1);

    std::vector<unsigned char> small(32);
    // A buffer smaller than the entry is refused as a whole; the zeros checked next show that no
    // part of the entry was copied.
    EXPECT_EQ(m.getEntry("EightChr", small.data(), 32), -2);
    EXPECT_EQ(small, std::vector<unsigned char>(32, 0));
    EXPECT_EQ(entry(m, "EightChr"), a);

    // Same size: rewritten in place, nothing else moves.
    auto b2 = filled(32, 200);
    const auto before = bytes(0x80, 3 * 32);
    EXPECT_EQ(m.updateEntry("B", b2.data(), 32), 32);
    EXPECT_EQ(bytes(0x80, 3 * 32), before);
    // B follows the 64 bytes of the first entry, so its data lies at 0x880 + 64 = 0x8C0.
    EXPECT_EQ(bytes(0x880 + 64, 32), std::vector<std::uint8_t>(b2.begin(), b2.end()));

    // New size: rebuilt, the others keep their contents and order.
    auto a2 = filled(128, 50);
    // Growing from 64 to 128 bytes would run from 0x880 over B at 0x8C0, so data has to move.
    // Reading all three entries back shows that each start still matches its contents.
    EXPECT_EQ(m.updateEntry("EightChr", a2.data(), 128), 128);
    EXPECT_STREQ(m.getEntries().get(), "EightChr\nB\nC\n");
    EXPECT_EQ(entry(m, "EightChr"), a2);
    EXPECT_EQ(entry(m, "B"), b2);
    EXPECT_EQ(entry(m, "C"), c);

    // Removal.
    EXPECT_EQ(m.updateEntry("B", nullptr, 0), 0);
    // Updating with a null pointer and size 0 removes an entry, although addEntry refuses size 0.
    EXPECT_EQ(m.getEntrySize("B"), -1);
    EXPECT_STREQ(m.getEntries().get(), "EightChr\nC\n");
    EXPECT_EQ(entry(m, "C"), c);
}

TEST_F(DeviceMemory, SixtyFourEntriesAtMost)
{
    start();
    VgOrvandineMemory m = store();
    auto data = filled(32, 0);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(m.addEntry(("E" + std::to_string(i)).c_str(), data.data(), 32), 32) << i;
    // The table sets this limit, not the data area: the 64 entries use only 64 * 32 = 2048 bytes
    // of data.
    EXPECT_EQ(m.addEntry("E64", data.data(), 32), -1);
}

TEST_F(DeviceMemory, FailureInTheMiddleOfARebuildLosesNothing)
{
    start();
    VgOrvandineMemory m = store();
    auto a = filled(64, 1), b = filled(32, 100), c = filled(96, 7), bigger = filled(64, 33);
    ASSERT_EQ(m.addEntry("A", a.data(), 64), 64);
    ASSERT_EQ(m.addEntry("B", b.data(), 32), 32);
    ASSERT_EQ(m.addEntry("C", c.data(), 96), 96);
    // Every case below has to end with exactly this image, which also gives the next case the same
    // starting point.
    const auto image = scanner->memory().bytes();

    struct Case {
        const char* what;
        long failAt; // I2C transfer that fails, counted from the update call
        int count;
    };
    // The reads come first (table, then 192 data bytes); the writes after.
    const Case cases[] = {
        {"while reading an entry", 80, 1},
        {"while formatting", 420, 1},
        {"while adding the entries back", 1500, 1},
    };
    // Clearing the 2048-byte table at two bytes a transfer takes 1024 transfers. That is why the
    // failure meant for adding entries back is set more than a thousand transfers after the one
    // meant for formatting.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        scanner->failI2cTransfer(k.failAt, k.count);
        // The update reports failure, yet the store stays accessible and B keeps its old 32 bytes.
        EXPECT_EQ(m.updateEntry("B", bigger.data(), 64), -1);
        EXPECT_EQ(m.accessible(), 0);
        // A fresh object has to read the chips again, so the checks do not rest on what m
        // remembers.
        VgOrvandineMemory fresh = store();
        ASSERT_EQ(fresh.accessible(), 0);
        EXPECT_EQ(entry(fresh, "A"), a);
        EXPECT_EQ(entry(fresh, "B"), b);
        EXPECT_EQ(entry(fresh, "C"), c);
        // Comparing all bytes also covers the order of the entries, their addresses and the unused
        // records.
        EXPECT_EQ(scanner->memory().bytes(), image);
        scanner->failI2cTransfer(0, 0);
    }
}

TEST_F(DeviceMemory, ATableOfContentsEndsAtTheFirstEmptyRecord)
{
    start();
    {
        VgOrvandineMemory m = store();
        auto d = filled(32, 0);
        for (const char* n : {"A", "B", "C", "D"})
            ASSERT_EQ(m.addEntry(n, d.data(), 32), 32);
    }
    const std::uint8_t zero[4] = {};
    // The size field of the third record is at 0x80 + 64 + 12 = 0xCC. D's record behind it stays
    // intact but is no longer listed, since the search stops at C.
    scanner->memory().store(0x80 + 2 * 32 + 12, zero, 4); // third record: size 0
    VgOrvandineMemory m = store();
    EXPECT_EQ(m.accessible(), 0);
    EXPECT_STREQ(m.getEntries().get(), "A\nB\n");
}

TEST_F(DeviceMemory, InconsistentTableIsRefusedAndKept)
{
    struct Case {
        const char* what;
        std::uint32_t start, size;
    };
    // The valid first entry fills 0x880 to 0x8BF. The starts 0x40 and 0x860 lie below the data
    // area, 0x3FFE0 + 64 passes the end, and 0x8A0 falls inside the first entry. 0x8C0 is a free
    // start, so there only the size is wrong.
    const Case cases[] = {
        {"inside the header", 0x40, 32},
        {"inside the table", 0x860, 64},
        {"beyond the memory", 0x3FFE0, 64},
        {"overlapping the first entry", 0x880 + 32, 32},
        {"size not a multiple of 32", 0x8C0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<KyrSim::MemoryEntry> entries = {{"First", std::vector<std::uint8_t>(64, 1)}};
        auto image = KyrSim::factoryMemoryImage(entries);
        const std::size_t record = 0x80 + 32;
        // Name, start and size go to offsets 0, 8 and 12 of the second record. Copying the
        // integers as they are gives the little-endian fields on a little-endian host.
        std::memcpy(image.data() + record, "Bad", 3);
        std::memcpy(image.data() + record + 8, &c.start, 4);
        std::memcpy(image.data() + record + 12, &c.size, 4);
        plug(blank());
        scanner->memory().assign(image);
        ASSERT_TRUE(openAll());
        VgOrvandineMemory m = store();
        EXPECT_EQ(m.accessible(), -4);
        EXPECT_TRUE(m.damaged());
        // Entries are counted from 1 in the message, so the second record is "entry 2".
        EXPECT_NE(m.damage().find("entry 2 (\"Bad\""), std::string::npos) << m.damage();
        auto d = filled(32, 0);
        EXPECT_EQ(m.addEntry("New", d.data(), 32), -1);
        EXPECT_EQ(scanner->memory().bytes(), image); // not formatted, not written
        // Each case plugs in a scanner of its own, so the session is ended here by hand. The test
        // framework calls TearDown once more at the end, so it has to bear repeated calls.
        TearDown();
        cams.clear();
    }
}

TEST_F(DeviceMemory, OneBadHeaderReadDoesNotFormat)
{
    start(KyrSim::ScannerConfig{}); // factory image
    const auto image = scanner->memory().bytes();
    // A failed transfer, then a disturbed (wrong magic) read: neither formats.
    scanner->failI2cTransfer(2);
    // Transfer 1 sets the address and transfer 2 is the first read of data. A failed transfer
    // gives -1, distinct from the -2 of a header that was read but is wrong.
    EXPECT_EQ(store().accessible(), -1);
    scanner->corruptI2cRead(2);
    VgOrvandineMemory m = store();
    EXPECT_EQ(m.accessible(), 0); // the second read was clean
    EXPECT_EQ(scanner->memory().bytes(), image);
    EXPECT_GT(m.getEntrySize("TARQCT"), 0);

    // The same wrong header twice: damage (or a foreign memory), reported and
    // left as it is. Only a memory never written (all 0xFF or all 0) is
    // formatted on its own; a format asked for formats any readable one.
    for (const std::uint8_t fill : {std::uint8_t(0x5A), std::uint8_t(0xFF), std::uint8_t(0x00)}) {
        SCOPED_TRACE(int(fill));
        const std::vector<std::uint8_t> foreign(0x40000, fill);
        scanner->memory().assign(foreign);
        VgOrvandineMemory m = store();
        if (fill == 0x5A) {
            EXPECT_EQ(m.accessible(), -2);
            EXPECT_TRUE(m.damaged());
            EXPECT_EQ(m.damage(), "its header is damaged (magic number 0x5A5A5A5A, not 0x0FA507EE)");
            EXPECT_EQ(scanner->memory().bytes(), foreign);
            // An explicit format accepts the damaged header and clears the damage, so from here on
            // this case meets the same checks as the two blank fills.
            ASSERT_EQ(m.format(), 0);
            EXPECT_FALSE(m.damaged());
            EXPECT_TRUE(m.damage().empty());
        }
        EXPECT_EQ(m.accessible(), 0);
        EXPECT_EQ(m.getEntrySize("TARQCT"), -1);
        EXPECT_EQ(bytes(0, 4), (std::vector<std::uint8_t>{0xEE, 0x07, 0xA5, 0x0F}));
    }
}

TEST_F(DeviceMemory, FactoryImageHoldsTheScannersEntries)
{
    KyrSim::ScannerConfig config;
    config.factoryCalibration = std::vector<char>(1000, 'c');
    start(config);
    VgOrvandineMemory m = store();
    ASSERT_EQ(m.accessible(), 0);
    EXPECT_STREQ(m.getEntries().get(), "TARQCal\nTARQCT\nColGains\nWlTSetPt\n");
    // The 1000 bytes are padded to the next multiple of 32, which is 1024. The count below shows
    // that the 24 padding bytes are not 'c'.
    EXPECT_EQ(m.getEntrySize("TARQCal"), 1024);
    auto cal = entry(m, "TARQCal");
    EXPECT_EQ(std::count(cal.begin(), cal.end(), 'c'), 1000);
    auto time = entry(m, "TARQCT");
    std::int64_t seconds = 0;
    std::memcpy(&seconds, time.data(), 8);
    EXPECT_EQ(seconds, config.factoryCalibrationTime);
    auto gains = entry(m, "ColGains");
    EXPECT_EQ(std::vector<unsigned char>(gains.begin(), gains.begin() + 3), (std::vector<unsigned char>{10, 0, 17}));
    auto wl = entry(m, "WlTSetPt");
    float sp[2];
    std::memcpy(sp, wl.data(), 8);
    EXPECT_FLOAT_EQ(sp[0], 25.0f);
    EXPECT_FLOAT_EQ(sp[1], 1.0f);
}

TEST_F(DeviceMemory, MemoryFilePersistsBetweenRuns)
{
    KyrSim::ScannerConfig config;
    config.memoryFile = tempFile("scanner.eeprom");
    auto data = filled(64, 9);
    start(config);
    {
        VgOrvandineMemory m = store();
        ASSERT_EQ(m.accessible(), 0);
        ASSERT_EQ(m.addEntry("UserCal", data.data(), 64), 64);
    }
    // The store is already gone when the cameras close. Dropping the simulated scanner as well
    // leaves the memory file as the only carrier of the contents, which loaded() confirms in the
    // second run.
    TearDown();
    cams.clear();
    scanner.reset();

    start(config); // a new run on the same file
    EXPECT_TRUE(scanner->memory().loaded());
    VgOrvandineMemory m = store();
    ASSERT_EQ(m.accessible(), 0);
    // TARQCal is absent because this configuration sets no factory calibration. The added entry
    // comes after the factory ones.
    EXPECT_STREQ(m.getEntries().get(), "TARQCT\nColGains\nWlTSetPt\nUserCal\n");
    EXPECT_EQ(entry(m, "UserCal"), data);
}

TEST_F(DeviceMemory, ZeroHandleIsNotAccessible)
{
    // No scanner is plugged in here. A lookup on such a store still answers -1, as for a missing
    // entry.
    VgOrvandineMemory m(0, 0, nullptr);
    EXPECT_NE(m.accessible(), 0);
    EXPECT_EQ(m.getEntrySize("TARQCal"), -1);
}
