// The start-view button, the two interface-style switches, the live layout
// switch, the 3-D view buttons and the placeholder buttons that are never
// enabled. The toolbar refresh after a view change brings back the simple
// toolbar through the user-interface state (UIState::setUIStyle), which runs
// the interface-style command that the option "UIStyle" names.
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

// The interface-style switch: stores its own token in the option "UIStyle",
// builds the style's toolbar and sets the interface scale; the tablet style
// first turns the host's two desktop settings off.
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

// Opens the host's 3-D view ("Quarn:View3d"): the host command's state (the
// host's answer 1 when it is missing), disabled without a project folder.
class KyrCmd3DView : public KyrCmd {
public:
    KyrCmd3DView() : KyrCmd(L"KyrCmd:Create3dView") {}
    CommandState state(Tam::StateContext& context) override;
    // Done also when the host has no such command (nothing happens then).
    int execute(Tam::StateContext& context) override;
};

// The host's 3-D brush ("View3d:SelectBrush3d"), in a 3-D view of type 5 of
// a project while nothing records or processes.
class KyrCmdBrushSelector : public KyrCmd {
public:
    KyrCmdBrushSelector() : KyrCmd(L"KyrCmd:BrushSelector") {}
    CommandState state(Tam::StateContext& context) override;
    int execute(Tam::StateContext& context) override;
};

// Cycles the active 3-D view's point size: pixels, 1 mm, 2 mm, 4 mm, pixels;
// without an active 3-D view nothing happens.
class KyrCmdPointSize : public KyrCmdOnUIThread {
public:
    KyrCmdPointSize() : KyrCmdOnUIThread(L"KyrCmd:PointSize") {}
    // Enabled with an active 3-D view.
    CommandState state(Tam::StateContext& context) override;
    // The level after `level` (0 pixels, else millimetres).
    static int nextLevel(int level);

protected:
    int run(Tam::StateContext& context) override;
};

// Switches the active 3-D view between examine (24) and fly navigation.
class KyrCmdToggleNaviagtion : public KyrCmd {
public:
    KyrCmdToggleNaviagtion() : KyrCmd(L"KyrCmd:ToggleNavigationMode") {}
    CommandState state(Tam::StateContext& context) override;
    // Without an active view nothing happens.
    int execute(Tam::StateContext& context) override;
};

// A placeholder button: never enabled; executing it only logs.
class KyrCmdNeverEnabled : public KyrCmd {
public:
    using KyrCmd::KyrCmd;
    CommandState state(Tam::StateContext& context) override;
};

class KyrCmdBlocked : public KyrCmdNeverEnabled {
public:
    KyrCmdBlocked() : KyrCmdNeverEnabled(L"KyrCmd:Blocked") {}
};

class KyrCmdBlocked1 : public KyrCmdNeverEnabled {
public:
    KyrCmdBlocked1() : KyrCmdNeverEnabled(L"KyrCmd:Blocked1") {}
};

// The mesh export button: never enabled; executing it only logs.
class KyrCmdExportMesh : public KyrCmdNeverEnabled {
public:
    KyrCmdExportMesh() : KyrCmdNeverEnabled(L"KyrCmd:ExportMesh") {}
};
