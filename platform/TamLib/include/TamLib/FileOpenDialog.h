// The host framework's file-open dialog (multiple selection, explorer style)
// over the main window. The host has no windows: the dialog records its
// filter and gives the answer a test scripted, else what the host program's
// presenter answers, else Cancel.
#pragma once

#include "VekBase/String.h"

#include <functional>
#include <optional>
#include <vector>

namespace Tamv6m2p4i30t0 {

class FileOpenDialog {
public:
    // The chosen paths; nothing when the user cancelled.
    static std::optional<std::vector<Vek_1_1::String>> run(const Vek_1_1::String& filter);

    // The answer of the next dialogs (nothing: Cancel) and the filter of the last one.
    static void scriptAnswer(std::optional<std::vector<Vek_1_1::String>> answer);
    static Vek_1_1::String lastFilter();

    // Who answers when no answer is scripted (nothing: Cancel); empty restores the default.
    using Presenter = std::function<std::optional<std::vector<Vek_1_1::String>>(const Vek_1_1::String& filter)>;
    static void setPresenter(Presenter presenter);
};

} // namespace Tamv6m2p4i30t0
