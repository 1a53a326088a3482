// Two queued tasks without a sequence: the preprocessing of a recording file
// and the closing of the host's main window.
#pragma once

#include "TamLib/GenericFunctor.h"
#include "VekBase/String.h"

namespace Tamv6m2p4i30t0 {

// Preprocesses the recording at `path` unless a stop is requested, under the
// progress ring "Preprocess <file name>" and the timing line "ConvertQVR".
// Mode 1 converts it into a processed recording beside it (VgVideoCapture::
// convert, result in `result()`); mode 2, the quality check's depth-distortion
// conversion, is not built and reports "not available yet"; other modes do nothing.
class ConvertQVR : public GenericFunctor {
public:
    static constexpr int kConvert = 1;
    static constexpr int kDepthDistortion = 2;

    ConvertQVR(Vek_1_1::String path, int mode) : m_path(std::move(path)), m_mode(mode) {}
    void call() override;

    // The conversion's result code; -1 while nothing was converted.
    int result() const { return m_result; }

private:
    Vek_1_1::String m_path;
    int m_mode;
    int m_result = -1;
};

// Posts the close message (WM_CLOSE, no parameters) to the host's main
// window, when there is one.
class CloseQuarn : public GenericFunctor {
public:
    static constexpr unsigned kCloseMessage = 0x0010;
    void call() override;
};

} // namespace Tamv6m2p4i30t0
