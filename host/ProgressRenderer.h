// The host's main window for the progress channel, in a terminal: progress
// displays draw one progress line (a bar for determinate rings, a turning
// wedge for indefinite ones), bubbles and icons become status lines, and
// command buttons report their pictures. Every line it shows is recorded and
// handed to an optional listener (the host log), so runs can be checked
// afterwards.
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

    int createOverlay(const Tamv6m2p4i30t0::OverlayWindowInfo& info) override;
    void destroyOverlay(int window) override;
    void showOverlay(int window, bool visible) override;
    void drawProgress(int window, const Tamv6m2p4i30t0::ProgressPicture& picture) override;
    void setButtonPicture(int window, const Vek_1_1::String& bitmapName) override;
    void beep(unsigned type) override;

    // The host's own start-up steps, shown like a determinate ring.
    void showStep(int number, int total, const std::string& what);
    void clearProgressLine();

    std::vector<std::string> shownLines() const;
    // The picture last set on the command button of `token`.
    std::string buttonPicture(const std::string& token) const;
    void setListener(std::function<void(const std::string&)> listener);
    // Ends an open progress line.
    void finish();

private:
    struct Overlay {
        Tamv6m2p4i30t0::OverlayWindowInfo info;
        bool visible = true;
    };
    void show(const std::string& line, bool progressLine);
    static std::string ringLine(const Tamv6m2p4i30t0::ProgressPicture& picture);

    std::ostream& m_out;
    const bool m_interactive;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_shown;
    std::map<int, Overlay> m_overlays;
    std::map<std::string, std::string> m_buttons;
    std::function<void(const std::string&)> m_listener;
    int m_nextWindow = 1;
    bool m_progressOpen = false;
};

} // namespace KyrHost
