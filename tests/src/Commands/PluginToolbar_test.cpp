// The plug-in's toolbar: which toolbar each interface style builds and when
// it is built again, the simple toolbar's images (device, processing and
// switched-on commands) and labels, the small and hidden toolbars left
// alone, and the interface scale for touch screens.
#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Commands/PluginToolbar.h"

#include "TamLib/AppInterface.h"
#include "TamLib/Command.h"
#include "TamLib/EasyRegistration.h"
#include "TamLib/HostSystem.h"
#include "TamLib/Models.h"
#include "TamLib/Toolbar.h"
#include "VekBase/TamClass.h"

#include <gtest/gtest.h>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// The toolbar code runs here without a started plug-in: the fixture builds the host's interface,
// the options and the UIState by hand and puts hooks where the UIState would queue work or run
// commands. A test picks a style, calls setupToolbar and reads the buttons back from the UIState's
// toolbar window.
class PluginToolbarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = SmartPtr<Tam::AppInterface>(new Tam::AppInterface());
        app->init();
        // The interface is handed over through the shared Models object, which is why TearDown has
        // to take it out again.
        Tam::Models::instance().setAppInterface(app);
        options = SmartPtr<Options>(new Options());
        options->init();
        UIState::Hooks hooks;
        hooks.queue = [](UIState::FunctorPtr) {};  // no device search
        // Commands are written down and not run, so a style change that ends in a command builds
        // no toolbar here.
        hooks.runCommand = [this](const String& command) { commands.push_back(command.stringAnsi()); };
        state = SmartPtr<UIState>(new UIState(options, hooks));
    }
    // The host interface, the placement mode and the digitizer bits are held outside the fixture,
    // so they are put back for the tests that follow.
    void TearDown() override
    {
        Tam::Models::instance().setAppInterface(nullptr);
        Tam::EasyRegistration::setEasyRegActivated(false);
        Tam::setDigitizerBits(0);
    }
    void style(const wchar_t* token) { options->UIStyle(String(token)); }
    // Needs a toolbar, so setupToolbar has to come first. The images are in button order, which
    // lets a test pick one button by its index.
    std::vector<int> images() const
    {
        std::vector<int> result;
        for (const Tam::ToolbarButton& b : state->toolbarWindow()->buttons()) result.push_back(b.image);
        return result;
    }
    std::vector<std::string> labels() const
    {
        std::vector<std::string> result;
        for (const Tam::ToolbarButton& b : state->toolbarWindow()->buttons()) result.push_back(b.text.stringAnsi());
        return result;
    }

    SmartPtr<Tam::AppInterface> app;
    SmartPtr<Options> options;
    SmartPtr<UIState> state;
    std::vector<std::string> commands;
    Tam::StateContext context;
};

// The host's scan-placement views, switching the host's mode.
class PlacementView : public Tam::Command {
public:
    PlacementView(const wchar_t* token, bool start) : Command(String(token), nullptr), m_start(start) {}
    // The start view answers true while the mode is off, the end view while it is on. With the
    // mode active, start gives true != true, which is false, and end gives true != false, which is
    // true.
    bool evaluate(Tam::StateContext&) override { return Tam::EasyRegistration::isEasyRegActivated() != m_start; }

private:
    bool m_start;
};

} // namespace

TEST_F(PluginToolbarTest, EachStyleBuildsItsToolbarAndOnlyAChangeBuildsAgain)
{
    style(L"KyrCmd:TolvaneUI");
    PluginToolbar::setupToolbar(*state, context);
    const Tam::ToolbarWindow* simple = state->toolbarWindow();
    // An ASSERT, because the pointer is used in the lines that follow.
    ASSERT_NE(simple, nullptr);
    EXPECT_EQ(simple->resourceId(), 52135u);
    EXPECT_EQ(simple->kind(), 2);
    EXPECT_EQ(simple->title(), String(L"Orvandine Toolbar"));
    EXPECT_EQ(simple->buttonCount(), 8);
    EXPECT_EQ(app->toolbarsCreated(), 1);
    bool hidden = false;
    // The host may hold several toolbars, so the search goes through all of them and matches both
    // name and resource id.
    for (const auto& t : app->toolbars()) hidden = hidden || (t.name == String(L"KyrHiddenToolbar") && t.resourceId == 52137);
    EXPECT_TRUE(hidden) << "the first set-up hands the hidden toolbar to the host";

    // Unchanged: no new toolbar, but the images and labels are refreshed.
    const int redraws = simple->redraws();
    PluginToolbar::setupToolbar(*state, context);
    EXPECT_EQ(app->toolbarsCreated(), 1);
    EXPECT_EQ(state->toolbarWindow(), simple);
    EXPECT_GT(simple->redraws(), redraws);

    // "created" is the running total, starting from the one toolbar built above. The repeated
    // Quarn step stays at 2, and going back to the first style makes it 3, since the earlier
    // toolbar is not used again.
    struct Step {
        const wchar_t* style;
        unsigned toolbar;
        int kind;
        int created;
    } steps[] = {
        {L"KyrCmd:QuarnUI", 52136, 1, 2},
        {L"KyrCmd:QuarnUI", 52136, 1, 2},
        {L"KyrCmd:TolvaneUI", 52135, 2, 3},
    };
    for (const Step& s : steps) {
        style(s.style);
        PluginToolbar::setupToolbar(*state, context);
        // The style number the UIState keeps is the resource id of the toolbar.
        EXPECT_EQ(state->uiStyle(), static_cast<int>(s.toolbar)) << String(s.style).stringAnsi();
        EXPECT_EQ(state->toolbarWindow()->resourceId(), s.toolbar);
        EXPECT_EQ(state->toolbarWindow()->kind(), s.kind);
        EXPECT_EQ(app->toolbarsCreated(), s.created);
    }
    // Choosing a toolbar directly: stored, then the style's command runs (which builds it).
    state->setUIStyle(52137);
    EXPECT_EQ(state->uiStyle(), 52137);
    // One entry in all: the setupToolbar calls before ran no command. It names the Tolvane style
    // because that is the token the loop left in the options, not one derived from 52137.
    EXPECT_EQ(commands, std::vector<std::string>{"KyrCmd:TolvaneUI"});
}

TEST_F(PluginToolbarTest, OnlyTheSimpleToolbarChangesImagesAndLabels)
{
    style(L"KyrCmd:QuarnUI");
    PluginToolbar::setupToolbar(*state, context);
    // The resource's images, no labels.
    EXPECT_EQ(images(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(labels(), std::vector<std::string>(6, ""));
    // 0 means there was nothing wrong, even though the small toolbar is left as it is; 1 is kept
    // for a missing toolbar, as the two null calls below show.
    EXPECT_EQ(PluginToolbar::updateRibbonCommands(*state, state->toolbarWindow(), context), 0);
    EXPECT_EQ(PluginToolbar::updateToolbarTexts(*state, state->toolbarWindow(), context), 0);
    EXPECT_EQ(images(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(PluginToolbar::updateRibbonCommands(*state, nullptr, context), 1);
    EXPECT_EQ(PluginToolbar::updateToolbarTexts(*state, nullptr, context), 1);

    style(L"KyrCmd:TolvaneUI");
    PluginToolbar::setupToolbar(*state, context);
    // No project: the close button shows its "open" image and label; nothing records or calibrates.
    EXPECT_EQ(images(), (std::vector<int>{47, 4, 5, 11, 8, 2, 3, 12}));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Open", "Capture", "Process", "Export Points", "Place", "Calibrate",
                                                  "White Balance", "Save"}));
    EXPECT_TRUE(state->toolbarWindow()->textLabels());
    // The labels are on without this option being set; 0 switches them off at the next text
    // update, with no new toolbar.
    setOptionByName<int>(*options, String(L"ShowToolbarText"), 0);
    PluginToolbar::updateToolbarTexts(*state, state->toolbarWindow(), context);
    EXPECT_FALSE(state->toolbarWindow()->textLabels());
}

TEST_F(PluginToolbarTest, TheScanPlacementButtonShowsPressedWhileTheModeIsActive)
{
    // Both views must exist before the toolbar is updated and stay alive to the end of the test,
    // as they answer for the host's own commands.
    PlacementView start(L"Quarn:EasyRegistrationView", true), end(L"Quarn:EndEasyRegistrationView", false);
    style(L"KyrCmd:TolvaneUI");
    PluginToolbar::setupToolbar(*state, context);
    // Index 4 is the "Place" button of the simple toolbar.
    EXPECT_EQ(images()[4], 8);
    Tam::EasyRegistration::setEasyRegActivated(true);
    // The mode is read during the update, so each change of it is followed by one before the image
    // is checked.
    PluginToolbar::updateRibbonCommands(*state, state->toolbarWindow(), context);
    EXPECT_EQ(images()[4], 33);
    Tam::EasyRegistration::setEasyRegActivated(false);
    PluginToolbar::updateRibbonCommands(*state, state->toolbarWindow(), context);
    EXPECT_EQ(images()[4], 8);
}

TEST(PluginToolbarImages, TheCalibrateButtonFollowsTheDeviceAndTheProcessButtonTheProcessing)
{
    // "current" is the image before the call and "image" the one after. For type 300 the states 1,
    // 2 and 3 give 20, 21 and 22, while 0 and 4 go back to the plain image 2, as does the type 123
    // in state 2.
    const struct {
        int type, state, current, image;
    } devices[] = {
        {300, 1, 2, 20},  {300, 2, 2, 21},  {300, 3, 20, 22}, {300, 0, 22, 2},  {300, 4, 21, 2},
        {400, 1, 2, 23},  {900, 3, 2, 24},  {501, 2, 2, 25},  {600, 3, 2, 42},  {602, 1, 2, 44},
        {700, 3, 2, 28},  {123, 2, 2, 2},   {300, 3, 38, 22}, // the calibrating image goes back
        {300, 3, 7, 7},   // an image outside the device images is never replaced
    };
    for (const auto& d : devices) {
        VgCaptureDevice::DeviceDescription device;
        device.type = d.type;
        device.state = d.state;
        EXPECT_EQ(PluginToolbar::deviceStatusImage(d.current, device), d.image) << d.type << " " << d.state;
    }
    // Up to state 30000 the image stays as it is. 40000 turns 5 into 30 and 50000 turns 30 into
    // 32, but 7 is not one of the processing images and is kept even at 50000.
    const struct {
        int current, state, image;
    } processing[] = {{5, 10000, 5}, {5, 20000, 5}, {29, 30000, 29}, {5, 40000, 30}, {30, 50000, 32}, {7, 50000, 7}};
    for (const auto& p : processing)
        EXPECT_EQ(PluginToolbar::processingImage(p.current, p.state), p.image) << p.state;
}

TEST(PluginToolbarImages, ALabelIsTheFourthPieceEmptyPiecesCounted)
{
    Vek_1_1::Module module(String(L"labels"));
    // Split at the line breaks, this text has an empty third piece. Skipping it would leave three
    // pieces and no label; counting it makes "Split" the fourth.
    module.addStringResource(1, String(L"Start / Stop scan splitting.\nStart / Stop scan splitting.\n\nSplit"));
    module.addStringResource(2, String(L"Status\nTip\nG8.1709876"));
    module.addStringResource(3, String(L"a\nb\nc\nd\ne"));
    EXPECT_EQ(PluginToolbar::commandLabel(1, &module), String(L"Split"));
    // Three pieces only, so there is no label, and the third piece is not taken in its place.
    EXPECT_EQ(PluginToolbar::commandLabel(2, &module), String(L""));
    EXPECT_EQ(PluginToolbar::commandLabel(3, &module), String(L"d"));
    // An id without a string gives an empty label as well.
    EXPECT_EQ(PluginToolbar::commandLabel(4, &module), String(L""));
}

TEST_F(PluginToolbarTest, TheTabletStyleOnAReadyIntegratedTouchScreenScalesBy1Point6)
{
    // Both bits, 0x80 and 0x01, have to be set: 0x81 scales, either one alone does not. 0xC1
    // carries a further bit, 0x40, which does no harm. The style token is compared with its case,
    // so the lower-case spelling gets 1.0.
    const struct {
        const wchar_t* style;
        int digitizer;
        double scale;
    } cases[] = {
        {L"KyrCmd:TolvaneUI", 0x81, 1.6}, {L"KyrCmd:TolvaneUI", 0x80, 1.0}, {L"KyrCmd:TolvaneUI", 0x01, 1.0},
        {L"KyrCmd:TolvaneUI", 0xC1, 1.6}, {L"KyrCmd:QuarnUI", 0x81, 1.0},   {L"kyrcmd:tolvaneui", 0x81, 1.0},
        {L"KyrCmd:TolvaneUI", 0, 1.0},
    };
    for (const auto& c : cases) {
        style(c.style);
        Tam::setDigitizerBits(c.digitizer);
        // 0.5 is neither of the two results, so a scale of 1.0 afterwards was really written and
        // not just left over.
        app->setInterfaceScale(0.5);
        PluginToolbar::applyTouchScale(*state, context);
        EXPECT_DOUBLE_EQ(app->interfaceScale(), c.scale) << String(c.style).stringAnsi() << " " << c.digitizer;
    }
}
