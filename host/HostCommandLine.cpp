#include "HostCommandLine.h"

#include <stdexcept>
#include <string_view>

namespace KyrHost {

HostCommandLine parseCommandLine(int argc, char** argv)
{
    HostCommandLine line;
    line.program = argc > 0 && argv[0] ? argv[0] : "kyr_host";
    auto value = [&](int& i, std::string_view option) -> std::string {
        if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
            throw std::invalid_argument(std::string(option) + " needs a value");
        }
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            for (++i; i < argc; ++i) line.pluginArguments.emplace_back(argv[i]);
            break;
        }
        if (arg == "--project") {
            line.project = value(i, arg);
        } else if (arg == "--plugin") {
            line.plugin = value(i, arg);
        } else if (arg == "--log") {
            line.log = value(i, arg);
        } else if (arg == "--run") {
            line.runTokens.push_back(value(i, arg));
        } else if (arg == "--script") {
            line.scripts.emplace_back(value(i, arg));
        } else if (arg == "--demo") {
            line.demo = true;
        } else if (arg == "--dump-options") {
            line.dumpOptions = true;
        } else if (arg == "--list-scans") {
            line.listScans = true;
        } else if (arg == "--ui-style") {
            const std::string style = value(i, arg);
            if (style != "0" && style != "1") throw std::invalid_argument("--ui-style takes 0 or 1");
            line.uiStyle = style == "1" ? 1 : 0;
        } else if (arg == "--live-pictures") {
            line.livePictures = value(i, arg);
        } else if (arg == "--export-cloud") {
            line.exportCloud = value(i, arg);
        } else if (arg == "--help" || arg == "-h") {
            line.help = true;
        } else {
            throw std::invalid_argument("unknown argument '" + std::string(arg) + "' (see --help)");
        }
    }
    return line;
}

const char* usageText()
{
    return "usage: kyr_host [--project DIR] [--plugin PATH] [--log FILE] [--run TOKEN]... [--script FILE]...\n"
           "                [--demo] [--live-pictures DIR] [--dump-options] [--list-scans] [--ui-style 0|1]\n"
           "                [--export-cloud FILE]\n"
           "                [-- PLUGIN-ARGUMENTS...]\n"
           "  --project DIR   open the project in DIR (a new one when DIR holds none) and save it there at exit\n"
           "  --plugin PATH   the plug-in library (default: lib/KyrPlugin.so beside the program's folder)\n"
           "  --log FILE      write the host log to FILE\n"
           "  --run TOKEN     execute a command token (several allowed, in order)\n"
           "  --script FILE   execute the command tokens of FILE, one per line, '#' starts a comment\n"
           "  --demo          start up, show the options, run \"Kyr:ToggleView\" through the dispatcher, print the\n"
           "                  project tree, save and reopen the project, compare, shut down saving the options\n"
           "  --live-pictures DIR  with --demo: save every live picture of the live loop's runs as a PNG file in DIR\n"
           "  --dump-options  print the plug-in's options after start-up (name, type, value per line)\n"
           "  --list-scans    after the commands, load every scan of the project and print one line per scan:\n"
           "                  \"scan NAME ID ROWSxCOLUMNS DIGEST\" (DIGEST: FNV-1a 64 of the point records in\n"
           "                  grid order, hexadecimal), or \"scan NAME ID error CODE\" when it cannot be loaded\n"
           "  --export-cloud FILE  the file the host's point-cloud exporter (\"PtSetFolder:ExportScanPointClouds\",\n"
           "                  run by \"KyrCmd:ExportCloud\") writes: a binary PLY (.ply) of the selected scans; an\n"
           "                  existing file is replaced only when it is an earlier export\n"
           "  --ui-style N    the host's user-interface style: 1 (default) or 0 (classic)\n"
           "  --              the arguments after it are passed to the plug-in's start-up\n";
}

} // namespace KyrHost
