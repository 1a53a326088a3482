/*
 * Implements a tracked point: its creation and copying, its comparison by position, and its
 * conversion to and from a fixed-size byte record. getData and setData must use the same offsets,
 * because records written by one are read back by the other. The display number and frame count
 * live only in memory, and the counter behind the display numbers is shared by the whole process.
 */
#include "src/DataStructures/Target.h"

#include "src/DataStructures/RecordBytes.h"
#include "src/DataStructures/Tolerance.h"

#include "VekBase/TamClass.h"

#include <atomic>

namespace Tamv6m2p4i30t0 {

using namespace RecordBytes;

namespace {
// Display numbers shared by all threads and sequences; the first is 1.
std::atomic<int> displayCounter{0};

// fetch_add returns the old value, hence the + 1. Relaxed order suffices because only the
// distinctness of the numbers matters; no other data is published through the counter.
int nextDisplayNumber() { return displayCounter.fetch_add(1, std::memory_order_relaxed) + 1; }
} // namespace

Vek_1_1::TamClass* Target::Class()
{
    static Vek_1_1::ClassCreator<Target> record(Vek_1_1::String(L"Target"), Vek_1_1::BaseNode::Class());
    return &record;
}

const Vek_1_1::TamClass* Target::getClassType() const { return Class(); }

namespace {
// Calls Class() during static initialisation, so the class record exists before any target is
// made.
[[maybe_unused]] const Vek_1_1::TamClass* const kRecord = Target::Class();
}

void Target::init(int, const Target* source)
{
    if (source) {
        // The copy takes over the id too, so source and copy share one Uuid. A freshly constructed
        // copy keeps display number 0.
        m_id = source->m_id;
        m_position = source->m_position;
        m_color = source->m_color;
        m_accuracy = source->m_accuracy;
        m_flags = source->m_flags;
        return;
    }
    m_id = Uuid::generate();
    m_position = {};
    m_color = {};
    m_accuracy = 0;
    m_flags = 0;
    m_displayNumber = nextDisplayNumber();
    m_frameCount = 0;
}

void Target::displayNumber(int n) { m_displayNumber = n == kNextDisplayNumber ? nextDisplayNumber() : n; }

void Target::move(double dx, double dy, double dz)
{
    m_position = m_position + Vek_1_1::Vec3d<double>(dx, dy, dz);
}

bool Target::equal(const Target* other, double tolerance) const
{
    // Only positions are compared; id, colour, accuracy and flags may differ.
    if (!other) return false;
    if (other == this) return true;
    return withinTolerance(m_position.x, other->m_position.x, tolerance) &&
           withinTolerance(m_position.y, other->m_position.y, tolerance) &&
           withinTolerance(m_position.z, other->m_position.z, tolerance);
}

TargetDataPackage& Target::getData(TargetDataPackage& package) const
{
    package.bytes.fill(0);
    // Clearing the package first keeps the reserved bytes zero even when the caller reuses one
    // package for several targets, as Targets::forEachRecord does.
    std::uint8_t* r = package.bytes.data();
    putUuid(r, 8, m_id);
    put(r, 24, m_position.x);
    put(r, 32, m_position.y);
    put(r, 40, m_position.z);
    put(r, 48, m_color.x);
    put(r, 52, m_color.y);
    put(r, 56, m_color.z);
    put(r, 64, m_accuracy);
    put(r, 72, m_flags);
    return package;
}

int Target::setData(const TargetDataPackage& package, Observer*)
{
    const std::uint8_t* r = package.bytes.data();
    m_id = takeUuid(r, 8);
    m_position = Vek_1_1::Vec3d<double>(take<double>(r, 24), take<double>(r, 32), take<double>(r, 40));
    m_color = Vek_1_1::Vec3d<float>(take<float>(r, 48), take<float>(r, 52), take<float>(r, 56));
    m_accuracy = take<double>(r, 64);
    m_flags = take<std::uint32_t>(r, 72);
    return 5;
}

} // namespace Tamv6m2p4i30t0
