// The plug-in module's resources: its string table, its command table and
// its toolbars.
#pragma once

namespace Vek_1_1 {
class Module;
}

// The toolbar resources.
inline constexpr unsigned kSimpleToolbar = 52135;  // IDR_KYRTOOLBAR_EASY, "Simple toolbar"
inline constexpr unsigned kSmallToolbar = 52136;   // IDR_KYRTOOLBAR_SMALL, "Small toolbar"
inline constexpr unsigned kHiddenToolbar = 52137;  // IDR_KYRTOOLBAR_HIDDEN, "Hidden toolbar"

void addPluginStringResources(Vek_1_1::Module& module);
// The command table goes to the host's dispatcher, the toolbars to the module.
void addPluginCommandResources(Vek_1_1::Module& module);
