// The plug-in module's string table.
#pragma once

namespace Vek_1_1 {
class Module;
}

void addPluginStringResources(Vek_1_1::Module& module);
