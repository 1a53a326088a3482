// Shows the progress channel in a terminal: one progress line (a spinning
// wedge, or a bar for "pie: N of M" texts) and status lines for messages,
// warnings, errors and icons. Every line it shows is also recorded, and handed
// to an optional listener (the host log), so runs can be checked afterwards.
#pragma once

#include "TamLib/ProgressDisplay.h"

#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace KyrHost {

class ProgressRenderer : public Tamv6m2p4i30t0::ProgressDisplay {
public:
    // With `interactive` the progress line is redrawn in place.
    ProgressRenderer(std::ostream& out, bool interactive);

    void showProgressMessage(const Vek_1_1::String& message) override;

    std::vector<std::string> shownLines() const;
    // The picture last set on a command button ("cmd:icon TOKEN PICTURE").
    std::string buttonPicture(const std::string& token) const;
    void setListener(std::function<void(const std::string&)> listener);
    // Ends an open progress line.
    void finish();

private:
    void show(const std::string& line, bool progressLine);
    void showRing(const std::string& text, int current, int total, bool spinning);

    std::ostream& m_out;
    const bool m_interactive;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_shown;
    std::map<std::string, std::string> m_buttons;
    std::function<void(const std::string&)> m_listener;
    int m_counter = 0;
    bool m_progressOpen = false;
};

} // namespace KyrHost
