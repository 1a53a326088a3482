// The host's file chooser for one file: to open (the file must exist) or to
// save, with a title, a start folder and file types ("label\npattern", the
// first type's pattern giving the default extension). The host has no
// windows: the chooser gives the name a test scripted (scriptAnswers), else
// what the host program's presenter answers, else Cancel; each run is
// recorded. A chooser given no file type chooses a folder.
// Threads: the user-interface thread (the script may be set from any thread).
#pragma once

#include "VekBase/String.h"

#include <functional>
#include <optional>
#include <vector>

namespace Tamv6m2p4i30t0 {

class DlgFilename {
public:
    // `open`: choose an existing file; `multiple` is kept for the host.
    DlgFilename(bool open, bool multiple) : m_open(open), m_multiple(multiple) {}

    void setTitle(const Vek_1_1::String& title) { m_title = title; }
    void setStartDirectory(const Vek_1_1::String& directory) { m_directory = directory; }
    void addFileType(const Vek_1_1::String& type) { m_types.push_back(type); }
    // Whether the user confirmed a name.
    bool show();
    const Vek_1_1::String& getResult() const { return m_result; }

    bool isOpen() const { return m_open; }
    bool isMultiple() const { return m_multiple; }
    const std::vector<Vek_1_1::String>& fileTypes() const { return m_types; }
    bool choosesFolder() const { return m_types.empty(); }
    const Vek_1_1::String& title() const { return m_title; }

    // The answers of the next runs, in order (nothing: Cancel); later runs answer Cancel.
    static void scriptAnswers(std::vector<std::optional<Vek_1_1::String>> answers);
    struct Run {
        bool open;
        std::vector<Vek_1_1::String> types;
        std::optional<Vek_1_1::String> answer;
        Vek_1_1::String title;
        Vek_1_1::String directory;
    };
    static std::vector<Run> runs();
    static void clearRuns();

    // Who answers a run that no scripted answer is left for (nothing: Cancel);
    // an empty presenter restores the default.
    using Presenter = std::function<std::optional<Vek_1_1::String>(const DlgFilename&)>;
    static void setPresenter(Presenter presenter);

private:
    bool m_open;
    bool m_multiple;
    Vek_1_1::String m_title;
    Vek_1_1::String m_directory;
    std::vector<Vek_1_1::String> m_types;
    Vek_1_1::String m_result{L""};
};

} // namespace Tamv6m2p4i30t0
