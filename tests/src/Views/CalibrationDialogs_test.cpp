// The calibration-plate dialog run modally with scripted answers: the plate's
// file name, the number stored only on OK and only when it is one, the
// delivered file copied under the plate's name (and never over a plate file
// that is there), the board calibration's question for the plate; and the
// production dialog's OK that follows its validity test.
#include "tests/support/FakeCalibrationDevice.h"
#include "tests/support/PluginFixture.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Views/CalibrationDialogs.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/CommandInterf.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/DlgFilename.h"
#include "TamLib/SyncMessageBox.h"
#include "TamLib/UIDispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

std::string contents(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CalibrationPlate : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = PluginTest::isolateSettings(::testing::UnitTest::GetInstance()->current_test_info()->name());
        run = std::make_unique<PluginTest::PluginRun>();
        options = PluginServices::opts();
        ASSERT_TRUE(options);
        plates = fs::path(KyrFile::getDataFolder(KyrFile::CalibrationPlates).wstr());
        ASSERT_TRUE(fs::is_directory(plates));
        delivered = dir / "sdcard" / "plate.cpd";
        fs::create_directories(delivered.parent_path());
        std::ofstream(delivered) << "delivered";
        Tam::setMessageBoxPresenter([this](const String& text, unsigned, bool) {
            boxes.push_back(text.stringAnsi());
            return boxAnswer;
        });
    }
    void TearDown() override
    {
        Tam::setMessageBoxPresenter({});
        Tam::DlgBase::scriptModal(String(L"DlgCalibration"), {});
        Tam::DlgFilename::clearRuns();
    }
    // Runs the dialog: the script types `number` and presses OK, then Cancel when the dialog stays open.
    std::optional<String> ask(const wchar_t* number)
    {
        Tam::DlgBase::scriptModal(String(L"DlgCalibration"), [this, number](Tam::DlgBase& dialog) {
            okEnabledAtStart = dialog.window()->control(Tam::DialogId::Ok)->enabled;
            dialog.type(DlgCalibration::IDC_EDIT_NUMBER, String(number));
            typedText = dialog.window()->text(DlgCalibration::IDC_EDIT_NUMBER).stringAnsi();
            storedWhileOpen = options->calibrationPlateNumber();
            dialog.click(Tam::DialogId::Ok);
            return Tam::DialogId::Cancel;  // when OK left it open
        });
        return CalibrationPlateDialog::instance().ask();
    }

    fs::path dir, plates, delivered;
    std::unique_ptr<PluginTest::PluginRun> run;
    SmartPtr<Options> options;
    std::vector<std::string> boxes;
    int boxAnswer = Tam::MessageBoxAnswer::Ok;
    bool okEnabledAtStart = true;
    std::string typedText;
    int storedWhileOpen = -1;
};

TEST_F(CalibrationPlate, FileNamesHaveAtLeastEightDigits)
{
    EXPECT_EQ(DlgCalibration::plateFileName(1234).stringAnsi(), "00001234.cpd");
    EXPECT_EQ(DlgCalibration::plateFileName(123456789).stringAnsi(), "123456789.cpd");
    EXPECT_EQ(DlgCalibration::plateFileName(0).stringAnsi(), "00000000.cpd");
}

TEST_F(CalibrationPlate, TheDeliveredFileIsCopiedUnderThePlatesName)
{
    Tam::DlgFilename::scriptAnswers({String(delivered.wstring())});
    const std::optional<String> plate = ask(L"1234");
    EXPECT_FALSE(okEnabledAtStart);  // no number stored yet
    EXPECT_EQ(storedWhileOpen, 0);   // typing stores nothing
    ASSERT_TRUE(plate);
    EXPECT_EQ(fs::path(plate->wstr()), plates / "00001234.cpd");
    EXPECT_EQ(contents(plates / "00001234.cpd"), "delivered");
    EXPECT_FALSE(fs::exists(plates / "plate.cpd"));
    EXPECT_EQ(options->calibrationPlateNumber(), 1234);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("00001234.cpd"), std::string::npos);

    // The next time the plate's file is there: no question, nothing copied over it.
    std::ofstream(delivered) << "another";
    boxes.clear();
    Tam::DlgFilename::scriptAnswers({String(delivered.wstring())});
    ASSERT_TRUE(ask(L"1234"));
    EXPECT_TRUE(okEnabledAtStart);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(contents(plates / "00001234.cpd"), "delivered");
}

TEST_F(CalibrationPlate, CancelOrARefusalKeepsTheStoredNumber)
{
    options->calibrationPlateNumber(77);
    // The question about the missing file declined: the dialog stays open, then Cancel.
    boxAnswer = Tam::MessageBoxAnswer::Cancel;
    EXPECT_FALSE(ask(L"1234"));
    EXPECT_EQ(options->calibrationPlateNumber(), 77);
    // The chooser cancelled.
    boxAnswer = Tam::MessageBoxAnswer::Ok;
    Tam::DlgFilename::scriptAnswers({std::nullopt});
    EXPECT_FALSE(ask(L"1234"));
    EXPECT_EQ(options->calibrationPlateNumber(), 77);
    // A sign is no character of the field: an empty field leaves OK disabled.
    boxes.clear();
    EXPECT_FALSE(ask(L"-"));
    EXPECT_EQ(typedText, "");
    EXPECT_TRUE(boxes.empty());
    // A number no int holds is refused with a message.
    EXPECT_FALSE(ask(L"99999999999"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("99999999999"), std::string::npos);
    EXPECT_EQ(options->calibrationPlateNumber(), 77);
    Tam::DlgFilename::scriptAnswers({String(delivered.wstring())});
    ask(L"-5");
    EXPECT_EQ(typedText, "5");
    EXPECT_EQ(options->calibrationPlateNumber(), 5);
}

TEST_F(CalibrationPlate, TheBoardCalibrationTakesThePlatesFile)
{
    Tam::DlgFilename::scriptAnswers({String(delivered.wstring())});
    Tam::DlgBase::scriptModal(String(L"DlgCalibration"), [](Tam::DlgBase& dialog) {
        dialog.type(DlgCalibration::IDC_EDIT_NUMBER, String(L"42"));
        return Tam::DialogId::Ok;
    });
    const auto device = std::make_shared<CalibrationTest::DeviceLog>();
    CalibrationTest::installFakeCalibrationDevice(device);
    Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
    Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(String(L"Kyr:CalibrateMode2"));
    ASSERT_NE(command, nullptr);
    Tam::StateContext context;
    command->execute(context);
    // The in-field calibration runs on a thread of its own; its message comes through the queue.
    auto& queue = Tam::DelayedAppInterfaceOperations::instance();
    while (CalibrationRunGuard::held()) {
        queue.waitForWork(std::chrono::milliseconds(5));
        queue.processPending();
    }
    setCalibrationHooks({});
    const auto calls = device->callsSoFar();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].type, 2);
    EXPECT_EQ(fs::path(calls[0].board), plates / "00000042.cpd");
}

TEST(ProductionSettings, OkFollowsTheValidityTest)
{
    PluginTest::isolateSettings("production");
    PluginTest::PluginRun run;
    struct TwoCharacters : DlgProductionSettings {
        bool isValid(const String& text) const override { return text.length() == 2; }
    };
    const SmartPtr<TwoCharacters> dialog(new TwoCharacters());
    dialog->setTitle(String(L"Serial"));
    dialog->setPrompt(String(L"Prefix:"));
    bool okAfterTwo = false, okAfterThree = true;
    std::string valueAfterThree = "x";
    Tam::DlgBase::scriptModal(String(L"DlgProductionSettings"), [&](Tam::DlgBase& d) {
        EXPECT_EQ(d.window()->text(DlgProductionSettings::IDC_PROMPT).stringAnsi(), "Prefix:");
        d.type(DlgProductionSettings::IDC_EDIT_TEXT, String(L"0A"));
        okAfterTwo = d.window()->control(Tam::DialogId::Ok)->enabled;
        d.type(DlgProductionSettings::IDC_EDIT_TEXT, String(L"0AB"));
        okAfterThree = d.window()->control(Tam::DialogId::Ok)->enabled;
        valueAfterThree = dynamic_cast<DlgProductionSettings&>(d).value().stringAnsi();
        d.type(DlgProductionSettings::IDC_EDIT_TEXT, String(L"EU"));
        return Tam::DialogId::Ok;
    });
    EXPECT_EQ(dialog->DoModal(), Tam::DialogId::Ok);
    Tam::DlgBase::scriptModal(String(L"DlgProductionSettings"), {});
    EXPECT_TRUE(okAfterTwo);
    EXPECT_FALSE(okAfterThree);
    EXPECT_EQ(valueAfterThree, "");
    EXPECT_EQ(dialog->value().stringAnsi(), "EU");
    // OK before any typing: a null value.
    const SmartPtr<DlgProductionSettings> untouched(new DlgProductionSettings());
    Tam::DlgBase::scriptModal(String(L"DlgProductionSettings"), [](Tam::DlgBase&) { return Tam::DialogId::Ok; });
    EXPECT_EQ(untouched->DoModal(), Tam::DialogId::Ok);
    Tam::DlgBase::scriptModal(String(L"DlgProductionSettings"), {});
    EXPECT_TRUE(untouched->value().isNull());
}

} // namespace
