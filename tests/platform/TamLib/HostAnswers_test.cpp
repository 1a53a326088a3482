// What the host program reaches of the dialogs and choosers to answer them
// (presenters beside the scripted answers), the object list that stands for
// a selection of several objects, and the pages of an open dialog.
#include "TamLib/DlgBase.h"
#include "TamLib/DlgFilename.h"
#include "TamLib/FileOpenDialog.h"
#include "TamLib/ImmutableObjectList.h"
#include "TamLib/PropBase.h"
#include "TamLib/TreeObjects.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

template <class T>
SmartPtr<T> made(const wchar_t* name)
{
    SmartPtr<T> object(new T());
    object->init();
    // The name is set after init(), once the object is set up.
    object->setName(String(name));
    return object;
}

} // namespace

TEST(ImmutableObjectList, WalksEachListedObjectOnceWhereverItHangs)
{
    const auto root = made<Tam::Container>(L"root");
    const auto folder = made<Tam::Container>(L"folder");
    const auto inside = made<Tam::PtSetObject>(L"inside");
    const auto other = made<Tam::Container>(L"other");
    const auto outside = made<Tam::PtSetObject>(L"outside");
    folder->addChild(SmartPtr<Tam::Object>(inside.get()));
    other->addChild(SmartPtr<Tam::Object>(outside.get()));
    root->addChild(SmartPtr<Tam::Object>(folder.get()));
    root->addChild(SmartPtr<Tam::Object>(other.get()));

    // `inside` is listed and also hangs below the listed folder: it is walked once, with the folder.
    const Tam::ImmutableObjectList list({SmartPtr<Tam::Object>(inside.get()), SmartPtr<Tam::Object>(folder.get()),
                                         SmartPtr<Tam::Object>(outside.get())});
    std::vector<std::string> walked;
    // Visits PtSetObject nodes, so `folder` is listed but does not appear in `walked` itself.
    list.classTypeVisitor(
        [&](Tam::Object& o) {
            walked.push_back(o.getName().stringAnsi());
            return true;
        },
        Tam::PtSetObject::Class(), true);
    EXPECT_EQ(walked, (std::vector<std::string>{"inside", "outside"}));
    // The objects stay where they hang.
    EXPECT_EQ(inside->getParent(), folder.get());
    EXPECT_EQ(outside->getParent(), other.get());
    // The overlap is settled during the walk; the list still holds its three entries.
    EXPECT_EQ(list.objects().size(), 3u);
}

TEST(HostChoosers, AScriptedAnswerComesFirstThenThePresenterThenCancel)
{
    std::vector<bool> folders;
    // The presenter answers folder choosers and gives no value for files. It refers to the local
    // `folders`, so it has to be removed before the test ends.
    Tam::DlgFilename::setPresenter([&](const Tam::DlgFilename& chooser) -> std::optional<String> {
        folders.push_back(chooser.choosesFolder());
        if (chooser.choosesFolder()) return String(L"/chosen/folder");
        return std::nullopt;
    });
    // One answer is queued and the first show() uses it up, so the choosers after it reach the
    // presenter.
    Tam::DlgFilename::scriptAnswers({String(L"/scripted.ply")});
    Tam::DlgFilename scripted(false, false);
    scripted.addFileType(String(L"PLY\n*.ply"));
    ASSERT_TRUE(scripted.show());
    EXPECT_EQ(scripted.getResult().stringAnsi(), "/scripted.ply");
    EXPECT_TRUE(folders.empty()) << "the scripted answer leaves the presenter out";

    // The second argument decides between folder and file, as the values noted by the presenter
    // confirm.
    Tam::DlgFilename folder(true, true);
    ASSERT_TRUE(folder.show());
    EXPECT_EQ(folder.getResult().stringAnsi(), "/chosen/folder");
    Tam::DlgFilename file(true, false);
    file.addFileType(String(L"Plates\n*.cpd"));
    EXPECT_FALSE(file.show()) << "the presenter had no answer: Cancel";
    EXPECT_EQ(folders, (std::vector<bool>{true, false}));
    Tam::DlgFilename::setPresenter({});
    Tam::DlgFilename::clearRuns();

    int asked = 0;
    Tam::FileOpenDialog::setPresenter([&](const String&) {
        ++asked;
        return std::optional<std::vector<String>>(std::vector<String>{String(L"/a.qvr"), String(L"/b.qvr")});
    });
    Tam::FileOpenDialog::scriptAnswer(std::vector<String>{String(L"/scripted.qvr")});
    EXPECT_EQ(Tam::FileOpenDialog::run(String(L"*.qvr"))->size(), 1u);
    // An empty script takes the scripted answer away, so the next run asks the presenter and gets
    // two paths.
    Tam::FileOpenDialog::scriptAnswer(std::nullopt);
    EXPECT_EQ(Tam::FileOpenDialog::run(String(L"*.qvr"))->size(), 2u);
    EXPECT_EQ(asked, 1);
    Tam::FileOpenDialog::setPresenter({});
    // With neither script nor presenter the result is empty, which stands for Cancel.
    EXPECT_FALSE(Tam::FileOpenDialog::run(String(L"*.qvr")));
}

namespace {

// A dialog with one number field that counts what its handlers did.
class NumberDialog : public Tam::DlgBase {
public:
    static constexpr int kNumber = 500, kRows = 501;
    // Two names are in play: "NumberDialog" is the one scriptModal answers to, while the template
    // is registered and created as "NUMBERDIALOG".
    NumberDialog() : DlgBase(nullptr, nullptr, String(L"NumberDialog"), nullptr, 100)
    {
        Tam::DialogTemplate t;
        t.name = String(L"NUMBERDIALOG");
        t.controls = {{kNumber, Tam::ControlKind::Edit, String(L""), 0, 0, 50, 14, 0},
                      {kRows, Tam::ControlKind::ListView, String(L""), 0, 20, 100, 50, 0},
                      {Tam::DialogId::Ok, Tam::ControlKind::Button, String(L"OK"), 0, 80, 40, 14, 0}};
        Tam::DialogTemplates::add(nullptr, t);
    }
    // Copies the field when the dialog applies its values, so `applied` stays empty after Cancel.
    void setValues() override { applied = window()->text(kNumber).stringAnsi(); }
    void onCommand(int id, int code) override
    {
        // Counts by notification code, adding 1 only for the row list. The base handler must still
        // be called, or the dialog would not react to its commands.
        commands[code] += id == kRows ? 1 : 0;
        DlgBase::onCommand(id, code);
    }
    std::string applied;
    std::map<int, int> commands;
};

} // namespace

TEST(HostDialogs, AModalRunIsAnsweredByItsClassScriptElseByThePresenter)
{
    // The presenter acts like a user: it types into the open dialog, then returns the id of the
    // button that ends it.
    Tam::DlgBase::setModalPresenter([](Tam::DlgBase& dialog) -> std::optional<int> {
        dialog.type(NumberDialog::kNumber, String(L"12345"));
        return Tam::DialogId::Ok;
    });
    const SmartPtr<NumberDialog> answered(new NumberDialog());
    EXPECT_EQ(answered->DoModal(), Tam::DialogId::Ok);
    EXPECT_EQ(answered->applied, "12345") << "OK ran and wrote the typed number back";

    // The presenter is still set and would type 12345 and return OK, so Cancel with an empty
    // `applied` shows that the script went first.
    Tam::DlgBase::scriptModal(String(L"NumberDialog"), [](Tam::DlgBase&) { return Tam::DialogId::Cancel; });
    const SmartPtr<NumberDialog> scripted(new NumberDialog());
    EXPECT_EQ(scripted->DoModal(), Tam::DialogId::Cancel);
    EXPECT_EQ(scripted->applied, "");
    // An empty function removes the script; otherwise it would answer the next dialog of this
    // class too.
    Tam::DlgBase::scriptModal(String(L"NumberDialog"), {});

    // Here the presenter runs but returns no value, and DoModal treats that as Cancel.
    Tam::DlgBase::setModalPresenter([](Tam::DlgBase&) { return std::optional<int>(); });
    const SmartPtr<NumberDialog> unanswered(new NumberDialog());
    EXPECT_EQ(unanswered->DoModal(), Tam::DialogId::Cancel);
    Tam::DlgBase::setModalPresenter({});
}

TEST(HostDialogs, RowsAreSelectedWithinTheListOnly)
{
    NumberDialog dialog;
    ASSERT_TRUE(dialog.createWindow(nullptr, String(L"NUMBERDIALOG")));
    Tam::Control& rows = *dialog.window()->control(NumberDialog::kRows);
    rows.rows = {{String(L"a")}, {String(L"b")}, {String(L"c")}};
    struct Case {
        int first, last;
        std::vector<int> selected;
        int notified;
    };
    // The cases share one dialog, so selection and count carry over. Rows 1 to 2 give one
    // notification for the whole range, and 0 to 0 replaces the selection and brings the count to
    // 2. The last three run past the end, backwards and from -1; they are refused whole, leaving
    // {0} and 2.
    for (const Case& c : {Case{1, 2, {1, 2}, 1}, Case{0, 0, {0}, 2}, Case{2, 3, {0}, 2}, Case{2, 1, {0}, 2},
                          Case{-1, 0, {0}, 2}}) {
        dialog.selectRows(NumberDialog::kRows, c.first, c.last);
        EXPECT_EQ(rows.selectedRows, c.selected) << c.first << ".." << c.last;
        EXPECT_EQ(dialog.commands[Tam::WindowMessage::kItemChanged], c.notified) << c.first << ".." << c.last;
    }
}

TEST(HostDialogs, ASheetIsFoundInTheWindowItWasCreatedIn)
{
    // Both windows are declared outside the block, so they outlive the sheet and can be searched
    // after it is gone.
    Tam::DialogWindow window, elsewhere;
    {
        Tam::PropertySheet sheet;
        ASSERT_TRUE(sheet.create(&window, 0, 0));
        EXPECT_EQ(Tam::PropertySheet::sheetsIn(&window), (std::vector<Tam::PropertySheet*>{&sheet}));
        EXPECT_TRUE(Tam::PropertySheet::sheetsIn(&elsewhere).empty());
        EXPECT_TRUE(Tam::PropertySheet::sheetsIn(nullptr).empty());
    }
    // The window still exists, so this shows that the sheet took itself out of the lookup and no
    // dangling pointer is returned.
    EXPECT_TRUE(Tam::PropertySheet::sheetsIn(&window).empty()) << "a sheet that is gone is not found";
}
