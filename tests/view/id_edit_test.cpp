// The ID code or address field: its rules as a table, then the widget they sit under, alone
// and as the main window's slot 1.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "common/ProjectorImpl.h"
#include "common/StringTable.h"
#include "platform/ui/UiFont.h"
#include "tests/view/MainViewFakes.h"
#include "tests/view/QtTestEnvironment.h"
#include "view/controls/IDEditControl.h"
#include "view/main/MainView.h"

namespace tavex::pathwick::view {
namespace {

using common::LoadResourceString;

const std::wstring k16 = L"abcdefghijklmnop";       // a valid name at the limit
const std::wstring k16Other = L"1234567890123456";  // neither code, name nor address

struct EditCase {
    const char* name;
    std::wstring start;  // typed into the focused field first
    std::size_t selectionStart, selectionEnd;
    EditKey key;
    std::wstring inserted;
    bool keyAccepted;
    std::wstring text;  // afterwards
    FieldFont font;
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class EditRulesTable : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditRulesTable, TypingAndPasting) {
    const EditCase& c = GetParam();
    CPinOrIPEditRules rules;
    rules.ShowHint();
    ASSERT_TRUE(rules.OnSetFocus());
    ASSERT_TRUE(rules.Paste(c.start)) << "start text";
    ASSERT_EQ(rules.Text(), c.start);
    rules.SetSelection(c.selectionStart, c.selectionEnd);
    EXPECT_EQ(rules.Type(c.key, c.inserted), c.keyAccepted);
    EXPECT_EQ(rules.Text(), c.text);
    EXPECT_EQ(rules.Font(), c.font);
    EXPECT_EQ(rules.LastAcceptedText(), c.text);
    if (c.text == c.start && c.key == EditKey::eNone) {
        // An undone paste leaves the caret at the end.
        EXPECT_EQ(rules.SelectionStart(), c.start.size());
        EXPECT_EQ(rules.SelectionEnd(), c.start.size());
    }
}

const EditCase kEditCases[] = {
    {"FirstDigitIsAName", L"", 0, 0, EditKey::eCharacter, L"1", true, L"1", FieldFont::eName},
    {"FourDigitsAreAnIdCode", L"123", 3, 3, EditKey::eCharacter, L"4", true, L"1234",
     FieldFont::eIdCode},
    {"FifthDigitAfterAnIdCodeIsAccepted", L"1234", 4, 4, EditKey::eCharacter, L"5", true, L"12345",
     FieldFont::eName},
    {"AddressKeepsItsFont", L"192.168.0.1", 11, 11, EditKey::eCharacter, L"0", true,
     L"192.168.0.10", FieldFont::eAddress},
    // The address limit is measured on the text before the key: it never refuses more.
    {"AddressTakesALetterAfterItsLastPart", L"192.168.10.210", 14, 14, EditKey::eCharacter, L"a",
     true, L"192.168.10.210a", FieldFont::eName},
    {"SeventeenthCharacterOfANameIsUndone", k16, 16, 16, EditKey::eCharacter, L"q", true, k16,
     FieldFont::eName},
    {"SeventeenthCharacterOfOtherTextIsUndone", k16Other, 16, 16, EditKey::eCharacter, L"7", true,
     k16Other, FieldFont::eName},
    {"SeventeenthCharacterReplacesASelection", k16, 0, 3, EditKey::eCharacter, L"x", true,
     L"xdefghijklmnop", FieldFont::eName},
    {"PastingTooMuchIsUndone", L"abc", 3, 3, EditKey::eNone, L"defghijklmnopqr", true, L"abc",
     FieldFont::eName},
    {"PastingFullWidthLettersIsUndone", L"abc", 3, 3, EditKey::eNone, L"\uFF21\uFF22", true, L"abc",
     FieldFont::eName},
    {"PastingAnAccentedLetterIsUndone", L"abc", 1, 1, EditKey::eNone, L"\u00E9", true, L"abc",
     FieldFont::eName},
    {"PastingAControlCharacterIsUndone", L"abc", 3, 3, EditKey::eNone, L"\t", true, L"abc",
     FieldFont::eName},
    {"PastingTwoLinesIsUndone", L"abc", 3, 3, EditKey::eNone, L"d\nef", true, L"abc",
     FieldFont::eName},
    {"PastingAnAddressOverTheText", L"abc", 0, 3, EditKey::eNone, L"10.0.0.1", true, L"10.0.0.1",
     FieldFont::eAddress},
    {"BackspaceTurnsAnIdCodeIntoAName", L"1234", 4, 4, EditKey::eBack, L"", true, L"123",
     FieldFont::eName},
    {"DeleteRemovesTheSelection", L"10.0.0.12", 7, 9, EditKey::eDelete, L"", true, L"10.0.0.",
     FieldFont::eName},
    {"EmptyingTheField", L"1234", 0, 4, EditKey::eBack, L"", true, L"", FieldFont::eName},
};

INSTANTIATE_TEST_SUITE_P(Cases, EditRulesTable, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A text put in from the list can be longer than the limit: only editing keys go through,
// or any key over a selection.
TEST(EditRulesKeys, OverTheLimitOnlyEditingKeysOrASelectionPass) {
    CPinOrIPEditRules rules;
    rules.SetText(L"averyveryverylongname");  // 21 characters, a valid name
    struct KeyCase {
        EditKey key;
        bool withSelection;
        bool accepted;
    };
    const KeyCase cases[] = {
        {EditKey::eCharacter, false, false}, {EditKey::eOther, false, false},
        {EditKey::eCharacter, true, true},   {EditKey::eBack, false, true},
        {EditKey::eDelete, false, true},     {EditKey::eReturn, false, true},
        {EditKey::eLeft, false, true},       {EditKey::eRight, false, true},
        {EditKey::eHome, false, true},       {EditKey::eEnd, false, true},
    };
    for (const KeyCase& c : cases) {
        rules.SetSelection(c.withSelection ? 0 : 5, 5);
        EXPECT_EQ(rules.OnKeyDown(c.key), c.accepted)
            << static_cast<int>(c.key) << " selection " << c.withSelection;
    }
}

TEST(EditRulesLimits, LimitFollowsTheKindOfText) {
    struct LimitCase {
        std::wstring text;
        std::size_t limit;
    };
    const LimitCase cases[] = {
        {L"", 16},          {L"1234", 4},    {L"12345", 16}, {L"1.2.3.4", 9},
        {L"10.0.0.12", 10}, {L"name-1", 16}, {L"1.2.3", 16}, {L"\uFF21", 16},
    };
    for (const LimitCase& c : cases) {
        EXPECT_EQ(LengthLimit(c.text), c.limit) << QString::fromStdWString(c.text).toStdString();
    }
    EXPECT_EQ(ColourOfText(L"1234"), kIdCodeTextColour);
    EXPECT_EQ(ColourOfText(L"1.2.3.4"), kAddressTextColour);
    EXPECT_EQ(ColourOfText(L"name"), kOtherTextColour);
}

// A text the program puts in (a normalised address, a restored text) is what a refused
// change goes back to.
TEST(EditRulesKeys, RefusedChangeGoesBackToTheTextPutInLast) {
    CPinOrIPEditRules rules;
    ASSERT_TRUE(rules.OnSetFocus());
    ASSERT_TRUE(rules.Paste(L"192.168.001.010"));
    rules.SetText(L"192.168.1.10");
    EXPECT_TRUE(rules.Paste(L"\uFF21"));
    EXPECT_EQ(rules.Text(), L"192.168.1.10");
    EXPECT_EQ(rules.SelectionStart(), 12u);
}

// Focus and hint, step by step.
TEST(EditRulesFocus, HintComesAndGoesWithTheFocus) {
    CPinOrIPEditRules rules;
    EXPECT_TRUE(rules.HintFlag());
    EXPECT_EQ(rules.HintText(), LoadResourceString(77));
    rules.ShowHint();
    EXPECT_EQ(rules.Text(), LoadResourceString(77));
    EXPECT_TRUE(rules.IsEmpty());

    EXPECT_TRUE(rules.OnSetFocus());
    EXPECT_EQ(rules.Text(), L"");
    EXPECT_FALSE(rules.HintFlag());

    rules.OnKillFocus();  // left empty
    EXPECT_EQ(rules.Text(), LoadResourceString(77));
    EXPECT_EQ(rules.Font(), FieldFont::eHint);
    EXPECT_TRUE(rules.HintFlag());

    // An address typed and left: still "empty", the address stays visible.
    ASSERT_TRUE(rules.OnSetFocus());
    ASSERT_TRUE(rules.Paste(L"10.1.2.3"));
    rules.OnKillFocus();
    EXPECT_TRUE(rules.IsEmpty());
    EXPECT_EQ(rules.Text(), L"10.1.2.3");
    // Focused again it shows the address in its font, without the hint.
    ASSERT_TRUE(rules.OnSetFocus());
    EXPECT_EQ(rules.Text(), L"10.1.2.3");
    EXPECT_EQ(rules.Font(), FieldFont::eAddress);
    EXPECT_FALSE(rules.IsEmpty());
}

TEST(EditRulesFocus, FieldThatIsNotEditableRefusesTheFocusAndKeepsItsHint) {
    CPinOrIPEditRules rules;
    rules.SetHintText(true);
    EXPECT_EQ(rules.HintText(), LoadResourceString(161));
    rules.SetEditable(false);
    rules.ShowHint();
    EXPECT_FALSE(rules.OnSetFocus());
    EXPECT_EQ(rules.Text(), LoadResourceString(161));
    EXPECT_EQ(rules.Font(), FieldFont::eHint);
}

TEST(EditRulesProjector, ShowsCodeElseNameElseAddressElseQuestionMarks) {
    struct ProjectorCase {
        std::wstring code, name, address;
        std::wstring text;
        FieldFont font;
    };
    const ProjectorCase cases[] = {
        {L"1234", L"room", L"10.0.0.1", L"1234", FieldFont::eIdCode},
        {L"", L"room", L"10.0.0.1", L"room", FieldFont::eName},
        {L"", L"", L"10.0.0.1", L"10.0.0.1", FieldFont::eAddress},
        {L"", L"", L"", L"???", FieldFont::eAddress},
    };
    for (const ProjectorCase& c : cases) {
        common::CProjectorImpl projector;
        projector.SetCode(c.code);
        projector.SetName(c.name);
        projector.SetIPAddress(c.address);
        CPinOrIPEditRules rules;
        rules.SetProjector(&projector, false);
        EXPECT_EQ(rules.Text(), c.text);
        EXPECT_EQ(rules.Font(), c.font);
        EXPECT_FALSE(rules.IsEmpty());
        EXPECT_EQ(rules.Projector(), &projector);
        // Leaving a field that holds a projector keeps it.
        rules.OnKillFocus();
        EXPECT_FALSE(rules.HintFlag());
    }
}

TEST(EditRulesProjector, NoProjectorShowsTheHintUnlessFocused) {
    CPinOrIPEditRules rules;
    rules.SetText(L"1234");
    rules.SetProjector(nullptr, true);  // text kept, no focus: hint state
    EXPECT_EQ(rules.Text(), L"1234");
    EXPECT_TRUE(rules.HintFlag());
    rules.SetProjector(nullptr, false);
    EXPECT_EQ(rules.Text(), rules.HintText());
    ASSERT_TRUE(rules.OnSetFocus());
    rules.SetText(L"1234");
    rules.SetProjector(nullptr, false);  // focused: emptied, no hint
    EXPECT_EQ(rules.Text(), L"");
    EXPECT_FALSE(rules.HintFlag());
}

// The hint on as many lines as the field holds, the last one cut at its end when it needs
// more.
TEST(HintLayoutTest, WrapsThenCutsTheLastLineAtItsEnd) {
    const QFont font = platform::ui::MakeFont(QStringLiteral("Arial"), 8);
    const QFontMetrics metrics(font);
    const QString text = QString::fromStdWString(LoadResourceString(77, 1033));
    const int width = metrics.horizontalAdvance(text);

    const HintLayout one = LayOutHint(text, font, QSize(width + 1, metrics.height()));
    EXPECT_TRUE(one.complete);
    EXPECT_EQ(one.lines, QStringList{text});

    const HintLayout two = LayOutHint(text, font, QSize(width * 2 / 3, 2 * metrics.lineSpacing()));
    EXPECT_TRUE(two.complete);
    ASSERT_EQ(two.lines.size(), 2);
    EXPECT_EQ(two.lines.join(' '), text);

    const HintLayout cut = LayOutHint(text, font, QSize(width * 2 / 3, metrics.lineSpacing()));
    EXPECT_FALSE(cut.complete);
    ASSERT_EQ(cut.lines.size(), 1);
    EXPECT_TRUE(cut.lines[0].endsWith(QChar(0x2026))) << cut.lines[0].toStdString();
    EXPECT_TRUE(text.startsWith(cut.lines[0].chopped(1)));
    EXPECT_LE(metrics.horizontalAdvance(cut.lines[0]), width * 2 / 3);
}

// The widget follows its rules with real key events.
class EditWidget : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(300, 100);
        other = new QLineEdit(&window);
        other->move(0, 60);
        field = new CPinOrIPEditControl(GetUIFontNames(), &window);
        field->resize(240, 40);
        field->CenterTextVertically();
        window.show();
        other->setFocus();
        skvtest::ProcessEventsFor(50);
    }
    QWidget window;
    QLineEdit* other = nullptr;
    CPinOrIPEditControl* field = nullptr;
};

TEST_F(EditWidget, TypingAndPastingFollowTheRules) {
    EXPECT_EQ(field->text().toStdWString(), LoadResourceString(77));
    field->setFocus();
    ASSERT_TRUE(skvtest::ProcessEventsUntil([&] { return field->hasFocus(); }));
    EXPECT_EQ(field->text(), "");
    QTest::keyClicks(field, "1234");
    EXPECT_EQ(field->text(), "1234");
    EXPECT_TRUE(field->IsIdCodeText());
    EXPECT_EQ(field->font(), field->FontFor(FieldFont::eIdCode));
    EXPECT_EQ(field->palette().color(QPalette::Text), QColor::fromRgb(kIdCodeTextColour));
    QTest::keyClicks(field, "5678901234567");  // to 17 characters
    EXPECT_EQ(field->text(), "1234567890123456");
    QApplication::clipboard()->setText(QString::fromStdWString(L"\uFF21"));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "1234567890123456");
    EXPECT_EQ(field->cursorPosition(), 16);
    other->setFocus();
    ASSERT_TRUE(skvtest::ProcessEventsUntil([&] { return !field->hasFocus(); }));
    EXPECT_TRUE(field->IsEmpty());
}

TEST_F(EditWidget, FieldThatIsNotEditableGivesTheFocusBack) {
    field->SetEditable(false);
    field->setFocus();
    ASSERT_TRUE(skvtest::ProcessEventsUntil([&] { return other->hasFocus(); }));
    EXPECT_EQ(field->text().toStdWString(), LoadResourceString(77));
}

// --- slot 1 of the main window ---

void Paste(const std::wstring& text) {
    QApplication::clipboard()->setText(QString::fromStdWString(text));
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_V, Qt::ControlModifier);
}

// The main window in its simple layout, searches answered, slot 1 in its hint state; keys go
// to whatever has the focus, as the keyboard's do.
class MainWindowSlot : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_settings = std::make_unique<skvtest::PrivateSettingsFolder>();
    }
    static void TearDownTestSuite() { s_settings.reset(); }
    void SetUp() override {
        listener.adHocAvailable = false;
        view =
            std::make_unique<CMainView>(nullptr, std::make_unique<skvtest::FakeDialogs>(log), 1033);
        view->SetViewEventListener(&listener);
        view->InitializeDialog();
        view->show();
        ASSERT_TRUE(
            skvtest::ProcessEventsUntil([&] { return listener.Count("ExtractHelpFiles") == 1; }));
        common::CScopedProjectorList none;
        view->OnUpdatedInfraProjectorList(none.get());
        ASSERT_TRUE(skvtest::ProcessEventsUntil([&] { return view->isEnabled(); }));
        view->activateWindow();
        ASSERT_TRUE(skvtest::ProcessEventsUntil([&] { return view->isActiveWindow(); }));
        field = view->SlotField(0);
    }
    void TearDown() override { view.reset(); }

    // Clicks slot 1 and waits until it has the focus.
    void ClickField() {
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(skvtest::ProcessEventsUntil([&] { return field->hasFocus(); }));
    }
    // The window itself takes the focus, as a press on its background gives it.
    void FocusTheWindow() {
        view->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(skvtest::ProcessEventsUntil([&] { return view->hasFocus(); }));
    }
    // Another window takes the focus, as when the user turns to another program.
    void LeaveForAnotherWindow() {
        other.show();
        other.activateWindow();
        other.setFocus();
        ASSERT_TRUE(skvtest::ProcessEventsUntil([&] { return !field->hasFocus(); }));
    }

    skvtest::FakeListener listener;
    skvtest::FakeDialogs::Log log;
    std::unique_ptr<CMainView> view;
    CPinOrIPEditControl* field = nullptr;
    QLineEdit other;
    static inline std::unique_ptr<skvtest::PrivateSettingsFolder> s_settings;
};

// The rules' table, typed and pasted into the field the main window holds.
class MainWindowSlotTable : public MainWindowSlot,
                            public ::testing::WithParamInterface<EditCase> {};

TEST_P(MainWindowSlotTable, TypingAndPasting) {
    const EditCase& c = GetParam();
    FocusTheWindow();  // the empty field shows its hint
    ASSERT_EQ(field->text().toStdWString(), LoadResourceString(77));
    ClickField();
    EXPECT_EQ(field->text(), "");
    if (!c.start.empty()) {
        Paste(c.start);
    }
    ASSERT_EQ(field->Text(), c.start);
    if (c.selectionStart == c.selectionEnd) {
        field->setCursorPosition(static_cast<int>(c.selectionStart));
    } else {
        field->setSelection(static_cast<int>(c.selectionStart),
                            static_cast<int>(c.selectionEnd - c.selectionStart));
    }
    switch (c.key) {
        case EditKey::eCharacter:
            QTest::keyClicks(nullptr, QString::fromStdWString(c.inserted));
            break;
        case EditKey::eNone:
            Paste(c.inserted);
            break;
        case EditKey::eBack:
            QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Backspace);
            break;
        case EditKey::eDelete:
            QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Delete);
            break;
        default:
            FAIL() << "no key for this case";
    }
    EXPECT_EQ(field->text().toStdWString(), c.text);
    EXPECT_EQ(field->Text(), c.text);
    EXPECT_EQ(field->font(), field->FontFor(c.font));
    if (c.text == c.start && c.key == EditKey::eNone) {
        EXPECT_EQ(field->cursorPosition(), static_cast<int>(c.start.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MainWindowSlotTable, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowSlot, TypedAddressKeepsItsLookWhenTheFieldIsLeft) {
    ClickField();
    QTest::keyClicks(nullptr, "10.1.2.3");
    LeaveForAnotherWindow();
    EXPECT_EQ(field->text(), "10.1.2.3");
    EXPECT_TRUE(field->IsEmpty());  // no projector chosen
    EXPECT_EQ(field->font(), field->FontFor(FieldFont::eAddress));
    EXPECT_EQ(field->palette().color(QPalette::Text), QColor::fromRgb(kAddressTextColour));
    EXPECT_FALSE(field->Rules().ShowsHint());

    // Back in the field: the address stays, in its font.
    view->activateWindow();
    ClickField();
    EXPECT_EQ(field->text(), "10.1.2.3");
    EXPECT_EQ(field->font(), field->FontFor(FieldFont::eAddress));

    // Emptied and left: the hint comes back in its own font.
    field->selectAll();
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Delete);
    LeaveForAnotherWindow();
    EXPECT_EQ(field->text().toStdWString(), LoadResourceString(77));
    EXPECT_EQ(field->font(), field->FontFor(FieldFont::eHint));
    EXPECT_TRUE(field->Rules().ShowsHint());
}

// Typing while something else has the focus goes on at the end of slot 1's text, under the
// field's rules; typed into the hint it replaces the hint.
TEST_F(MainWindowSlot, TypingElsewhereAppendsToSlot1) {
    FocusTheWindow();
    QTest::keyClicks(nullptr, "10.0");
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), "10.0");

    FocusTheWindow();
    QTest::keyClicks(nullptr, ".0.1");
    EXPECT_EQ(field->text(), "10.0.0.1");
    EXPECT_EQ(field->font(), field->FontFor(FieldFont::eAddress));

    FocusTheWindow();
    // A full-width letter: refused.
    QTest::sendKeyEvent(QTest::Click, static_cast<QWidget*>(nullptr), Qt::Key_A,
                        QString(QChar(0xFF21)), Qt::NoModifier);
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "10.0.0.");
}

// A projector picked from the list shows its whole name, however long.
TEST_F(MainWindowSlot, ListProjectorShowsItsWholeName) {
    view->OnBnClickedAdvanced();
    ASSERT_TRUE(view->IsAdvancedLayout());
    const std::wstring name = L"conference-room-east-wing-3";
    common::CScopedProjectorList found;
    found.get().push_back(skvtest::MakeProjector(L"", name, L"10.0.0.9"));
    view->OnUpdatedInfraProjectorList(found.get());
    ASSERT_EQ(view->List()->RowCount(), 1);
    view->List()->SetChecked(0, true);
    ASSERT_EQ(view->Entries().size(), 1u);
    EXPECT_EQ(field->text().toStdWString(), name);
    EXPECT_EQ(field->font(), field->FontFor(FieldFont::eName));
}

}  // namespace
}  // namespace tavex::pathwick::view
