// The processing step that makes a sequence's frame scans part of the host
// project: it drops the features and targets that its rules do not keep,
// builds one merged scan of the simple sparse frames right after a capture,
// registers every changed frame scan in the scan repository and writes its
// data and metadata files (the frames in parallel, the registrations one at
// a time), saves the recording file into the project and adds the history
// entry "Save scan".
//
// Runs on worker thread 4 (queued by the record and process commands and the
// pipeline). Without a sequence it saves the latest sequence with a usable
// tracking result. Options, read when used: "AutoSave" (bool, true),
// "SaveMergedScan" (bool, true), "AutoScreenshot" (bool, true).
//
// With "AutoScreenshot" set, a saved sequence's preview is renewed last
// (UpdatePreviewImage.h) on the user-interface thread: at once when the step
// runs there with the model not busy, otherwise posted to the host's
// user-interface queue without waiting for it (nothing without the host's
// application interface).
//
// Failures are reported, never passed over: a scan the repository refuses,
// a frame whose files cannot be written or a recording that cannot be copied
// is logged (level 1), posted on the progress channel ("error:") and
// reported as the coded error 0x9802 with the path; the history counts only
// the scans that were saved; outcome() tells the caller what happened.
//
// The merged scan's contributing frames keep their points until the merged
// scan is saved; when it cannot be saved they stay loaded, and the merged
// frame stays modified, so that a later save can still store them.
#pragma once

#include "src/DataStructures/Sequence.h"

#include "TamLib/GenericFunctor.h"

#include <cstdint>

namespace Tamv6m2p4i30t0 {

class SaveSequence : public GenericFunctor {
public:
    // What the last call did.
    struct Outcome {
        bool ran = false;          // the sequence was cleaned and the repository was there
        unsigned scans = 0;        // frames that carry a scan (flags 0xF00)
        unsigned saved = 0;        // frame scans registered and written
        unsigned failed = 0;       // frame scans refused by the repository or not written
        unsigned stopped = 0;      // frame scans left out by a stop request
        bool merged = false;       // a merged scan was built
        bool recordingSaved = true;
        unsigned removedFeatures = 0;
        unsigned removedTargets = 0;
        bool previewRenewed = false; // the preview update ran here or was posted
    };

    // `sequence` may be null: the latest finished sequence is saved then.
    explicit SaveSequence(Vek_1_1::SmartPtr<Sequence> sequence);
    ~SaveSequence() override;

    void call() override;

    const Vek_1_1::SmartPtr<Sequence>& sequence() const { return m_sequence; }
    const Outcome& outcome() const { return m_outcome; }

    // The keep rules: a feature with flags 0 or any of 0x1, 0x4, 0x100; a
    // target with flags 0, with 0x20, or with 0x1 and more than one feature.
    static bool keepsFeature(std::uint32_t flags);
    static bool keepsTarget(std::uint32_t flags, std::size_t features);

private:
    void removeUnkeptFeaturesAndTargets();
    void saveFrames();
    void saveRecording();
    void renewPreview();

    Vek_1_1::SmartPtr<Sequence> m_sequence;
    Outcome m_outcome;
};

} // namespace Tamv6m2p4i30t0
