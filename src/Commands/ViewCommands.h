// The start-view button, the two interface-style switches, the live layout
// switch and the placeholder buttons that are never enabled.
#pragma once

#include "src/Commands/KyrCmd.h"

// Back to the start view: the toolbar of the interface style, the progress
// display cleared, and the site selection while there is no project folder.
class KyrCmdMain : public KyrCmdOnUIThread {
public:
    KyrCmdMain() : KyrCmdOnUIThread(L"KyrCmd:Main") {}
    CommandState state(Tam::StateContext& context) override;

protected:
    int run(Tam::StateContext& context) override;
};

// The interface-style switch: stores its own token in the option "UIStyle".
class KyrCmdInterfaceStyle : public KyrCmdOnUIThread {
public:
    using KyrCmdOnUIThread::KyrCmdOnUIThread;

protected:
    int run(Tam::StateContext& context) override;
};

class KyrCmdQuarnUI : public KyrCmdInterfaceStyle {
public:
    KyrCmdQuarnUI() : KyrCmdInterfaceStyle(L"KyrCmd:QuarnUI") {}
};

class KyrCmdTolvaneUI : public KyrCmdInterfaceStyle {
public:
    KyrCmdTolvaneUI() : KyrCmdInterfaceStyle(L"KyrCmd:TolvaneUI") {}
};

// Cycles the live view layout 2-D -> 3-D -> 3-D and 2-D -> 2-D while a recording runs.
class KyrCmdToggleRecordingViewMode : public KyrCmd {
public:
    KyrCmdToggleRecordingViewMode() : KyrCmd(L"KyrCmd:ToggleRecordingViewMode") {}
    CommandState state(Tam::StateContext& context) override;
    int execute(Tam::StateContext& context) override;
    // The layout after `layout` (1 2-D, 2 3-D, 3 both; anything else reads as 3-D).
    static int nextLayout(int layout);
};

// A placeholder button: never enabled; executing it only logs.
class KyrCmdNeverEnabled : public KyrCmd {
public:
    using KyrCmd::KyrCmd;
    CommandState state(Tam::StateContext& context) override;
    int execute(Tam::StateContext&) override { return logOnly(); }
};

class KyrCmdBlocked : public KyrCmdNeverEnabled {
public:
    KyrCmdBlocked() : KyrCmdNeverEnabled(L"KyrCmd:Blocked") {}
};

class KyrCmdBlocked1 : public KyrCmdNeverEnabled {
public:
    KyrCmdBlocked1() : KyrCmdNeverEnabled(L"KyrCmd:Blocked1") {}
};

class KyrCmdExportMesh : public KyrCmdNeverEnabled {
public:
    KyrCmdExportMesh() : KyrCmdNeverEnabled(L"KyrCmd:ExportMesh") {}
};
