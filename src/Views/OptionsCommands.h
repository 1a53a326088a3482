// "KyrCmd:Options" opens the plug-in's options dialog (a modeless window of
// tabs whose pages write each option the moment it changes; closing it saves
// the options); "KyrCmd:OptionsContext" is a placeholder, always disabled.
#pragma once

#include "src/Commands/KyrCmd.h"

#include "VekBase/SmartPtr.h"

class KyrOptionsDlg;

class KyrCmdOptions : public KyrCmdOnUIThread {
public:
    KyrCmdOptions();
    ~KyrCmdOptions() override;
    // The dialog made by the first execution; null before.
    KyrOptionsDlg* dialog() const { return m_dialog.get(); }

protected:
    // Shows the dialog over the host's main window, making it the first time.
    int run(Tam::StateContext& context) override;

private:
    Vek_1_1::SmartPtr<KyrOptionsDlg> m_dialog;
};

class KyrCmdOptionsContext : public KyrCmd {
public:
    KyrCmdOptionsContext() : KyrCmd(L"KyrCmd:OptionsContext") {}
    CommandState state(Tam::StateContext& context) override;
};
