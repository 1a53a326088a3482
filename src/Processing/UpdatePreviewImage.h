// The preview picture of a sequence, renewed after it was saved: the
// sequence's "Video" picture gets the offscreen screenshot of the sequence
// (RenderTools::ScreenShot), and the project folder gets "@preview.jpg" of
// it unless that file is there already (an existing one is never replaced).
//
// Runs on the host's user-interface thread, where the screenshot's view is
// made: SaveSequence hands it there. Off that thread, or while the model
// lock has another holder, it does nothing (the other 3-D views could not be
// closed). It also does nothing without a model context, a sequence or its
// "Video", or while a stop is requested (shared progress status non-zero).
//
// A screenshot of one colour only (the white picture of a sequence that is
// not ready, an empty bitmap) keeps the old preview and writes the level-3
// host log line "Invalid preview creation for sequence "<name>", reuse of
// old preview.".
#pragma once

#include "src/DataStructures/Sequence.h"

#include "TamLib/BitmapPS.h"
#include "TamLib/GenericFunctor.h"

namespace Tamv6m2p4i30t0 {

class UpdatePreviewImage : public GenericFunctor {
public:
    // The name, without extension, and the format of the project's preview file.
    static constexpr const wchar_t* kPreviewName = L"@preview";
    static constexpr const wchar_t* kPreviewFormat = L"JPG";

    explicit UpdatePreviewImage(Vek_1_1::SmartPtr<Sequence> sequence) : m_sequence(std::move(sequence)) {}
    void call() override;

    const Vek_1_1::SmartPtr<Sequence>& sequence() const { return m_sequence; }

    // True for an empty bitmap and for one whose every pixel has the colour of the first.
    static bool isUniform(const BitmapPS& bitmap);

private:
    Vek_1_1::SmartPtr<Sequence> m_sequence;
};

} // namespace Tamv6m2p4i30t0
