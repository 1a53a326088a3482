// A processed recording shown to the host as a point-set scan: the merged
// points of a sequence's frames, with the index of each frame's first point
// ("frameOffsets") and each frame's transformation ("frameTrafos"). Its
// field "Scan" refers to the sequence it was made from.
#pragma once

#include "TamLib/BaseViewer.h"
#include "TamLib/BitmapPS.h"
#include "TamLib/TreeObjects.h"
#include "VekBase/Vec.h"

#include <cstdint>
#include <vector>

namespace Tamv6m2p4i30t0 {

class Sequence;

class SequenceScan : public PtSetObject {
public:
    static constexpr std::uint32_t kFrameTrafos = 27;
    static constexpr std::uint32_t kFrameOffsets = 28;

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
    static const AttrTable& attrTable();
    static Vek_1_1::SmartPtr<SequenceScan> createField(const Vek_1_1::String& className);

    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;
    std::uint32_t getLastAttrToken() const override { return kFrameOffsets; }
    std::uint32_t getLastHardCodedAttrToken() const { return kFrameOffsets; }
    Vek_1_1::SmartPtr<AttrContainer> duplicate(int createType = CreateType::Copy) const override;
    bool isLevelingAllowed() const { return true; }
    bool isKyrScan() const { return true; }
    int saveScanObjects() { return 0; }

    // The display name of the "Scan" sequence, else the scan's own name.
    Vek_1_1::String getDisplayName() const override;

    std::vector<Vek_1_1::Mat4d<double>> frameTrafos() const;
    void frameTrafos(const std::vector<Vek_1_1::Mat4d<double>>& v);
    std::vector<std::int64_t> frameOffsets() const;
    void frameOffsets(const std::vector<std::int64_t>& v);

    // Whether the loaded points carry normals.
    bool areNormalsAvailable() const;
    // The sequence of the "Scan" field (null when none).
    Sequence* sequence() const;

    // `normal`, or its negation when more than half of the selected points of
    // this scan come from frames whose scanner lies behind it (seen from
    // `point`). The normal unchanged when this cannot be decided.
    Vek_1_1::Vec3d<double> getNormalToScanner(const Vek_1_1::Vec3d<double>& normal,
                                              const Vek_1_1::Vec3d<double>& point,
                                              std::vector<std::int64_t> selectedIndices) const;
    // The vote itself: `indices` sorted, `offsets` one per frame, `pointCount` ends the last run.
    static bool facesAway(const Vek_1_1::Vec3d<double>& normal, const Vek_1_1::Vec3d<double>& point,
                          const std::vector<std::int64_t>& indices, std::vector<std::int64_t> offsets,
                          const std::vector<Vek_1_1::Mat4d<double>>& trafos, std::int64_t pointCount);

    // The first video's bitmap below the scan, scaled to fit `size` (aspect
    // kept): 0; 27 without video or bitmap, 26 when it cannot be scaled.
    int getPreviewImage(Vek_1_1::SmartPtr<BitmapPS>& preview, const Vek_1_1::SVec2d<int>& size) const;
    // The modification time (seconds since 1970) of the first video's file:
    // 0; 27 without video or file, 18 when its status cannot be read.
    int getPreviewImageLastModified(std::int64_t& modified) const;

    // Hands the sequence back to the pipeline on worker 4: 0 queued, 3 no
    // worker 4 (or no pipeline installed), 27 no sequence.
    int process();
    // The sequence's time stamp as "d.m.y h:min:s:ms" in "recordingTime".
    void updateRecordingTime();
    // The recording time text written by updateRecordingTime.
    static Vek_1_1::String recordingTimeText(std::uint64_t secondsSince1970);

    // Prepares a 3-D viewer that shows this scan: refreshed and set to the whole sequence.
    void initSplitView(BaseViewer* viewer);

    int changedNotify(Observer* changed, Observer* info) override;
    virtual int changedNotify(Attribute* changed, Observer* info);

protected:
    int readBody(ReadContext& context) override;
    void adoptRead(AttrContainer& staging) override;

private:
    void takeSensorId();
    int openView(Attribute& changed, Observer* info);
};

} // namespace Tamv6m2p4i30t0
