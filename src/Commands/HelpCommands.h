// The help commands: the manual (from its start, at its calibration chapter
// or at the chapter of the current toolbar), the quick start guide and the
// two printable calibration patterns of depth cameras. The manual and the
// guide are looked up in the host's languages, in the host's order, under
// "Languages" beside the host program, then untranslated beside it; the
// documents open in the system's viewer (VgHelper::openPDFDocument). None of
// them hands itself to the user-interface thread.
#pragma once

#include "src/Commands/KyrCmd.h"

#include <filesystem>
#include <string>
#include <vector>

// Opens a help document: a name pattern with one "%ls" for the language
// abbreviation and a named destination inside it (empty: its start).
class KyrOpenHelpCommand : public KyrCmd {
public:
    KyrOpenHelpCommand(const wchar_t* token, const wchar_t* documentPattern, const Vek_1_1::String& destination);
    const std::wstring& documentPattern() const { return m_documentPattern; }
    // The destination the document opens at.
    virtual Vek_1_1::String destination() const { return m_destination; }
    // The first installed translation, else the untranslated document;
    // empty when none is installed (or the host program's path is unknown).
    Vek_1_1::String helpFilePath() const;
    // The places looked at, in order; empty when the program's path is unknown.
    std::vector<std::filesystem::path> helpFileCandidates() const;
    // What the state and the execution say when no candidate is installed.
    Vek_1_1::String missingDocument() const;

    // Enabled while the document is installed; no on/off mark.
    CommandState state(Tam::StateContext& context) override;
    // Opens the document at the destination. Without one installed: Failed,
    // and the error names the places looked at.
    int execute(Tam::StateContext& context) override;

private:
    std::wstring m_documentPattern;
    Vek_1_1::String m_destination;
};

// The manual at the help destination of the current toolbar's string: its
// third piece when the text has four or more non-empty pieces, else the start.
class KyrCmdHelpContext : public KyrOpenHelpCommand {
public:
    KyrCmdHelpContext();
    Vek_1_1::String destination() const override;
    // The destination a toolbar's string gives; `fallback` with three or fewer non-empty pieces.
    static Vek_1_1::String toolbarDestination(const Vek_1_1::String& toolbarText, const Vek_1_1::String& fallback);
};

// A calibration pattern beside the host program ("Cameras/..."), for depth
// cameras: enabled when "OpenNISupport" or "OpenNI2Support" is on, else the
// lowest accessibility 0.
class KyrCmdHelpPattern : public KyrCmd {
public:
    KyrCmdHelpPattern(const wchar_t* token, const wchar_t* relativePath);
    CommandState state(Tam::StateContext& context) override;
    // Opens the file; Failed, with an error naming it, when it is not installed.
    int execute(Tam::StateContext& context) override;

private:
    std::wstring m_relativePath;
};

class KyrCmdHelpCalibrateA4 : public KyrCmdHelpPattern {
public:
    KyrCmdHelpCalibrateA4()
        : KyrCmdHelpPattern(L"KyrCmd:HelpCalibrateA4", L"Cameras/Asymmetric_Circles_Grid_5x3_A4.pdf")
    {
    }
};

class KyrCmdHelpCalibrateUSLetter : public KyrCmdHelpPattern {
public:
    KyrCmdHelpCalibrateUSLetter()
        : KyrCmdHelpPattern(L"KyrCmd:HelpCalibrateUSLetter", L"Cameras/Asymmetric_Circles_Grid_5x3_USLetter.pdf")
    {
    }
};
