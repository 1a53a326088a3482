// Reading and setting a named option of the plug-in.
#include "src/Base/PluginOption.h"

#include "tests/support/OptionsOnly.h"

#include <gtest/gtest.h>

TEST(PluginOption, SetReturnsThePreviousValue)
{
    // Without a plug-in object nothing is set.
    EXPECT_TRUE(setPluginOptionValue<bool>(L"ScanForDoubleModes", true));
    EXPECT_FALSE(pluginOption<bool>(L"ScanForDoubleModes"));

    tracking_test::OptionsOnly services;
    EXPECT_TRUE(setPluginOptionValue<bool>(L"ScanForDoubleModes", true));  // created with the new value
    EXPECT_TRUE(pluginOption<bool>(L"ScanForDoubleModes"));
    EXPECT_TRUE(setPluginOptionValue<bool>(L"ScanForDoubleModes", false));
    EXPECT_FALSE(setPluginOptionValue<bool>(L"ScanForDoubleModes", false));
    EXPECT_FALSE(pluginOption<bool>(L"ScanForDoubleModes"));
}
