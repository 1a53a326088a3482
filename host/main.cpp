// kyr_host: the host program that loads the scanning plug-in.
#include "HostApplication.h"
#include "View3dTools.h"

#include "Tam3d/Base3dViewer.h"
#include "TamLib/MainThreadIdContainer.h"

#include <cstdio>
#include <iostream>
#include <exception>
#include <stdexcept>

int main(int argc, char** argv)
{
    Tamv6m2p4i30t0::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
    // The host's 3-D views draw through its 3-D viewer.
    Tamv6m2p4i30t0::Base3dViewer::installHostViews();
    // Its view tools (rotation point, up side, measuring, white balance), for the program's life.
    const KyrHost::View3dTools viewTools(std::cout);
    KyrHost::HostCommandLine line;
    try {
        line = KyrHost::parseCommandLine(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "kyr_host: %s\n", e.what());
        return KyrHost::BadInput;
    }
    if (line.help) {
        std::fputs(KyrHost::usageText(), stdout);
        return KyrHost::Success;
    }
    try {
        KyrHost::HostApplication application(std::move(line));
        return application.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kyr_host: %s\n", e.what());
        return KyrHost::RunFailed;
    }
}
