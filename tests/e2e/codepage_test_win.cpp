/*
 * The interface texts on a system whose code page is not 1251 (EXTRA:
 * CODEPAGE, the one the test's locale gives): every text read back as
 * UTF-16 must be the Russian text, as the program's 1251 bytes converted
 * here. One program run: the dialog's texts, a read from a printer that
 * never answers (the reading status, then the failure box), a good read
 * (the done status).
 */
#include <cstdio>
#include <cstdlib>

#include "e2e.h"

namespace {

std::string hexUnits(const std::wstring& text)
{
    std::string out;
    for (wchar_t unit : text.substr(0, 40)) {
        char hex[8];
        std::snprintf(hex, sizeof hex, " %04X", static_cast<unsigned>(unit));
        out += hex;
    }
    return out;
}

testing::AssertionResult sameUnits(const char* what, const std::wstring& actual, const std::wstring& expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << what << ":\n  got     " << hexUnits(actual) << "\n  expected"
                                       << hexUnits(expected);
}
#define EXPECT_WIDE(actual, expected) \
    GTEST_ASSERT_(sameUnits(#actual, (actual), (expected)), GTEST_NONFATAL_FAILURE_)

class CodePage : public SharedProgram {
protected:
    // A locale that is not installed leaves Wine on another code page, and
    // the group would prove nothing.
    void SetUp() override
    {
        ASSERT_FALSE(extraArguments.empty()) << "CODEPAGE missing";
        ASSERT_EQ(GetACP(), static_cast<UINT>(std::atoi(extraArguments[0].c_str())));
        SharedProgram::SetUp();
    }
};

// One text spelt out, in case the conversion here were wrong too.
TEST_F(CodePage, ConversionHere)
{
    EXPECT_WIDE(fromCodePage1251(assetText(kGetDataButtonText)),
                L"\x041F\x043E\x043B\x0443\x0447\x0438\x0442\x044C \x0434\x0430\x043D\x043D\x044B\x0435");
}

TEST_F(CodePage, DialogTexts)
{
    for (const ControlText& t : kControlTexts)
        EXPECT_WIDE(wideWindowText(app.item(t.id)), fromCodePage1251(assetText(*t.asset)));
    EXPECT_WIDE(wideWindowText(app.dialog), fromCodePage1251(assetText(kDialogCaption)));
}

// The worker shows the reading text for the three seconds the printer
// takes not to answer, then the failure text and box.
TEST_F(CodePage, FailingRead)
{
    SimulatorProcess sim;
    ASSERT_TRUE(startSim({"no-greeting"}, sim));
    const std::wstring reading = fromCodePage1251(readingText);
    click(app.item(IDC_GET_DATA));
    EXPECT_TRUE(waitUntil([&] { return wideWindowText(app.item(IDC_STATUS_BAR)) == reading; }, kSettleMs));
    HWND box = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        box = findDialog(app.process.id, app.dialog, 0);
        HWND text = box ? GetDlgItem(box, kMessageText) : nullptr;
        return text && GetDlgItem(box, IDOK) && GetWindowTextLengthW(text) > 0;
    }, 30000));
    if (box) {
        const std::wstring failure = fromCodePage1251(failureText);
        EXPECT_WIDE(wideWindowText(GetDlgItem(box, kMessageText)), failure);
        EXPECT_WIDE(wideWindowText(box), fromCodePage1251(assetText(kMessageCaption)));
        EXPECT_WIDE(wideWindowText(app.item(IDC_STATUS_BAR)), failure);
        click(GetDlgItem(box, IDOK));
        EXPECT_TRUE(waitUntil([&] { return app.enabled(IDC_GET_DATA); }, kSettleMs));
    }
    stopSimulator(sim);
}

TEST_F(CodePage, GoodRead)
{
    SimulatorProcess goodSim;
    ASSERT_TRUE(startSim(sampleScenario(kSample), goodSim));
    const std::wstring done = fromCodePage1251(doneText);
    click(app.item(IDC_GET_DATA));
    EXPECT_TRUE(waitUntil([&] { return wideWindowText(app.item(IDC_STATUS_BAR)) == done && app.enabled(IDC_GET_DATA); },
                          30000));
    EXPECT_WIDE(wideWindowText(app.item(IDC_STATUS_BAR)), done);
    // The printer's own text is ASCII here and reads the same either way.
    EXPECT_TEXT(fieldsOf(app).model, kSample.fields.model);
    stopSimulator(goodSim);
}

} // namespace
