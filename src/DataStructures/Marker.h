// Ring markers in the host tree: each Marker is a 3-D point object carrying
// the Uuid of the sequence's target that stands for it, its accuracy, errors
// and number of measurements; the markers of a sequence sit in one Markers
// folder. Also how a marker number becomes a Uuid and a display name.
#pragma once

#include "TamBase/Uuid.h"
#include "src/DataStructures/FieldFactory.h"
#include "TamLib/TreeObjects.h"

#include <optional>

namespace Tamv6m2p4i30t0 {

class Marker : public Point3d {
public:
    static constexpr std::uint32_t kTarget = 7;
    static constexpr std::uint32_t kAccuracy = 8;
    static constexpr std::uint32_t kError3D = 9;
    static constexpr std::uint32_t kError2D = 10;
    static constexpr std::uint32_t kMeasurements = 11;

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
    static const AttrTable& attrTable();
    // A new marker when `name` is "Marker", else null.
    static Vek_1_1::SmartPtr<Marker> createField(const Vek_1_1::String& name) { return createFieldOf<Marker>(name); }

    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;
    std::uint32_t getLastAttrToken() const override { return kMeasurements; }
    // The properties action opens the property dialog (on the user-interface thread).
    int changedNotify(Observer* changed, Observer* info) override;

    // Getters answer zero values when the attribute is missing; setters write
    // under the allocation lock so that the host's observers see the change.
    Uuid target() const;
    void target(const Uuid& value);
    double accuracy() const;
    void accuracy(double value);
    Vek_1_1::Vec3d<double> error3D() const;
    void error3D(const Vek_1_1::Vec3d<double>& value);
    Vek_1_1::SVec2d<double> error2D() const;
    void error2D(const Vek_1_1::SVec2d<double>& value);
    std::uint32_t measurements() const;
    void measurements(std::uint32_t value);
    Vek_1_1::Vec3d<double> position() const;
    void position(const Vek_1_1::Vec3d<double>& value);
};

class Markers : public Container {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
    // A new folder when `name` is "Markers", else null.
    static Vek_1_1::SmartPtr<Markers> createField(const Vek_1_1::String& name) { return createFieldOf<Markers>(name); }

    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;
    // No attributes of its own; run-time attributes start after token 8.
    std::uint32_t getLastAttrToken() const override { return 8; }
    int changedNotify(Observer* changed, Observer* info) override;
};

constexpr int kMaxMarkerNumber = 99999999;

// The Uuid of marker `number`: the text "%08d-0000-0000-0000-000000000000".
// Marker 0 gets 00000000-0000-0000-0000-000000000001 instead, because the nil
// Uuid marks "no target". Throws std::out_of_range for numbers below 0 or
// above kMaxMarkerNumber (their text is no Uuid).
Uuid markerUuid(int number);
// The number of a marker Uuid; empty for any other Uuid.
std::optional<int> markerNumber(const Uuid& uuid);
// "Marker_" and characters 2 to 7 of the Uuid's text ("Marker_001001" for 1001).
Vek_1_1::String markerDisplayName(const Uuid& uuid);

} // namespace Tamv6m2p4i30t0
