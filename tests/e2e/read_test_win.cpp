/*
 * One good read, as a user first meets the program: the dialog's texts and
 * states at start-up, keys and stray commands that must do nothing, a full
 * report and an empty one. One program run for all of it.
 */
#include "e2e.h"

namespace {

class Read : public SharedProgram {};

TEST_F(Read, StartUp)
{
    for (const ControlText& t : kControlTexts) EXPECT_TEXT(app.text(t.id), assetText(*t.asset));
    EXPECT_TEXT(windowText(app.dialog), assetText(kDialogCaption));
    EXPECT_TRUE(app.enabled(IDC_GET_DATA));
    EXPECT_TRUE(!app.enabled(IDC_OPEN_REPORT));
    EXPECT_TEXT(app.status(), "");
    checkEmpty(app);
}

TEST_F(Read, KeysAndStrayCommands)
{
    // Escape, Enter and a get-data notification other than a click do nothing.
    PostMessageA(app.dialog, WM_COMMAND, IDCANCEL, 0);
    PostMessageA(app.dialog, WM_COMMAND, IDOK, 0);
    PostMessageA(app.dialog, WM_COMMAND, MAKEWPARAM(IDC_GET_DATA, BN_SETFOCUS), 0);
    PostMessageA(app.dialog, WM_COMMAND, MAKEWPARAM(IDC_OPEN_REPORT, BN_SETFOCUS), 0);
    // The dialog's thread takes its posted messages in order: once a marker
    // posted after them has been handled (the get-data button shows pushed),
    // so have the strays.
    auto pushed = [&] { return (SendMessageA(app.item(IDC_GET_DATA), BM_GETSTATE, 0, 0) & BST_PUSHED) != 0; };
    PostMessageA(app.item(IDC_GET_DATA), BM_SETSTATE, TRUE, 0);
    EXPECT_TRUE(waitUntil(pushed, kSettleMs));
    PostMessageA(app.item(IDC_GET_DATA), BM_SETSTATE, FALSE, 0);
    EXPECT_TRUE(waitUntil([&] { return !pushed(); }, kSettleMs));
    EXPECT_TRUE(IsWindowVisible(app.dialog));
    EXPECT_TRUE(app.enabled(IDC_GET_DATA));
    EXPECT_TEXT(app.status(), "");
}

TEST_F(Read, FullReportAndEmptyReport)
{
    struct Case { const char* name; std::vector<std::string> scenario; bool filled; };
    const Case cases[] = {
        {"full read", sampleScenario(kSample), true},
        {"empty report", {"empty"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatorProcess sim;
        if (!EXPECTED(startSim(c.scenario, sim))) continue;
        readGood(app);
        if (c.filled) {
            checkShown(app, kSample);
        } else {
            EXPECT_TEXT(app.status(), doneText);
            checkEmpty(app);
            EXPECT_TRUE(!app.enabled(IDC_OPEN_REPORT));
            EXPECT_TRUE(app.enabled(IDC_GET_DATA));
        }
        stopSimulator(sim);
    }
}

} // namespace
