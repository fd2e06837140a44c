/*
 * Captures and their replays (capture_round_trip.h).
 */
#include "capture_round_trip.h"

#include <algorithm>
#include <cstring>

#include "capture_format.h"

namespace {

// Wanted by runCapture only. The text returned without an argument cannot name a file on Windows,
// so starting the tool fails there instead of element 0 of an empty vector being read.
std::string captureExe()
{
    return extraArguments.empty() ? std::string("<no CAPTURE argument>") : windowsPath(extraArguments[0]);
}

// What removeCaptureFolder deletes. A file the tool writes beyond these would keep the folder from
// being removed.
const char* const kCaptureFiles[] = {"session.txt", "report.raw", "report-partial.txt", "report.txt", "fields.txt"};

} // namespace

// False only when the read did not end, and then `shown` is untouched. A read that ended in the
// failure box is a result like any other: true, with `failed` set.
bool readShown(App& app, Shown& shown)
{
    HWND box;
    if (!EXPECTED(readOnce(app, box)))
        return false;
    shown.failed = box != nullptr;
    // The texts are taken while the box is still open; checkFailure at the end presses its OK.
    shown.status = app.status();
    shown.box = app.text(IDC_REPORT_BOX);
    shown.fields = fieldsOf(app);
    if (box)
        checkFailure(app, box);
    return true;
}

void checkSameShown(const Shown& replayed, const Shown& original)
{
    EXPECT_EQ(replayed.failed, original.failed);
    EXPECT_TEXT(replayed.status, original.status);
    EXPECT_TEXT(replayed.box, original.box);
    EXPECT_TEXT(replayed.fields.model, original.fields.model);
    EXPECT_TEXT(replayed.fields.serial, original.fields.serial);
    EXPECT_TEXT(replayed.fields.version, original.fields.version);
    EXPECT_TEXT(replayed.fields.crum, original.fields.crum);
}

void removeCaptureFolder(const std::string& folder)
{
    // Files that are not there are passed over, so a first run or a failed session's folder needs
    // no special case.
    for (const char* file : kCaptureFiles)
        DeleteFileA((folder + "\\" + file).c_str());
    // Removes an empty folder only, so the files have to go first.
    RemoveDirectoryA(folder.c_str());
}

int runCapture(const std::string& folder)
{
    removeCaptureFolder(folder);
    ChildProcess tool;
    // The output goes beside the folder because the folder must not exist when the tool starts.
    // The -1 stands apart from the 0 and 3 that roundTrip expects.
    if (!EXPECTED(startProcessIn(quoted(captureExe()) + " --out " + quoted(folder), "", folder + ".out", tool)))
        return -1;
    return finishProcess(tool, 60000);
}

bool parseFields(const std::string& text, Fields& fields)
{
    // Paired with `names` by index, and the lines must come in this order; the version's line is
    // called "firmware".
    std::string* slots[] = {&fields.model, &fields.serial, &fields.version, &fields.crum};
    const char* names[] = {"model: ", "serial: ", "firmware: ", "crum: "};
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        size_t end = text.find('\n', at);
        // A line without its LF is refused, even the last. Fields read before a bad line stay
        // filled, so `fields` counts only after true.
        if (end == std::string::npos || text.compare(at, std::strlen(names[i]), names[i]) != 0)
            return false;
        size_t from = at + std::strlen(names[i]);
        // For "model: X\r\n", from is 7 and end is 9; the CR at 8 makes to 8, and the value is
        // "X". An empty value gives from equal to to.
        size_t to = end > from && text[end - 1] == '\r' ? end - 1 : end;
        if (!unescapeText(text.substr(from, to - from), *slots[i]))
            return false;
        at = end + 1;
    }
    return true;
}

void checkCaptureFiles(const std::string& folder, const Shown& shown)
{
    // A failed session must leave no report.txt: the captures group takes its absence as the sign
    // of failure.
    if (shown.failed) {
        EXPECT_TRUE(!fileExists(folder + "\\report.txt"));
        return;
    }
    EXPECT_TEXT(fileBytes(folder + "\\report.txt"), shown.box);
    Fields fields;
    if (EXPECTED(parseFields(fileBytes(folder + "\\fields.txt"), fields))) {
        EXPECT_TEXT(fields.model, shown.fields.model);
        EXPECT_TEXT(fields.serial, shown.fields.serial);
        EXPECT_TEXT(fields.version, shown.fields.version);
        EXPECT_TEXT(fields.crum, shown.fields.crum);
    }
}

int readsEndingIn(const std::string& capture, const std::string& outcome)
{
    int count = 0;
    size_t start = 0;
    for (size_t end; (end = capture.find('\n', start)) != std::string::npos; start = end + 1) {
        // A failed read's error code follows as a comment; lines end in CR LF.
        std::string line = capture.substr(start, std::min(end, capture.find("  #", start)) - start);
        // A line cut at its comment has already lost its CR with it; only the others still carry
        // one.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The size test comes first because the subtraction is unsigned: a line shorter than
        // `outcome` would wrap to a huge position.
        if (line.compare(0, 5, "read ") == 0 && line.size() > outcome.size() &&
            line.compare(line.size() - outcome.size(), outcome.size(), outcome) == 0)
            ++count;
    }
    return count;
}

void checkReplayedAsRecorded(const SimulatorProcess& sim)
{
    for (const std::string& line : loggedCommands(sim))
        if (line.compare(0, 5, "line ") == 0 || line.compare(0, 6, "beyond") == 0)
            ADD_FAILURE() << "replay: " << line;
}

void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

std::string caseName(const testing::TestParamInfo<RoundTripCase>& info)
{
    // GoogleTest takes only letters, digits and "_" here, and the names must differ, so two cases
    // must not differ in "-" against "_" alone.
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

std::vector<RoundTripCase> casesWhere(const std::vector<RoundTripCase>& cases, bool heap)
{
    std::vector<RoundTripCase> chosen;
    for (const RoundTripCase& c : cases)
        if (c.heap == heap)
            chosen.push_back(c);
    return chosen;
}

void roundTrip(App& app, const RoundTripCase& c)
{
    // The original and its replay under one id, so that both captures
    // name the same device path.
    std::vector<std::string> identity = {"--id", simulatorId("RT")};
    const std::string first = workDir + "\\" + c.name + "-original";
    const std::string second = workDir + "\\" + c.name + "-replayed";

    SimulatorProcess sim;
    std::vector<std::string> arguments = identity;
    arguments.insert(arguments.end(), c.scenario.begin(), c.scenario.end());
    ASSERT_TRUE(startSimulator(sim, arguments));
    // Two read cycles on one simulator: the second waits until it
    // listens again.
    Shown original;
    int firstCode = runCapture(first);
    // With `opens` false no read cycle begins, so waiting for the second would only run out.
    bool read = (!c.opens || EXPECTED(waitUntilListening(sim, 2))) && readShown(app, original);
    // Stopped before any return, and before the replay starts under the same id.
    stopSimulator(sim);
    if (!read) return;
    EXPECT_EQ(firstCode, (original.failed ? 3 : 0));
    checkCaptureFiles(first, original);

    arguments = identity;
    arguments.insert(arguments.end(), {"replay", first + "\\session.txt"});
    ASSERT_TRUE(startSimulator(sim, arguments));
    Shown replayed;
    read = readShown(app, replayed);
    // Here the dialog had the first cycle and the tool gets the second, the reverse of the
    // original run. The || binds before the ?:, so -1 means the wait failed.
    int secondCode = !c.opens || EXPECTED(waitUntilListening(sim, 2)) ? runCapture(second) : -1;
    checkReplayedAsRecorded(sim);
    stopSimulator(sim);
    if (!read) return;
    checkSameShown(replayed, original);
    EXPECT_EQ(secondCode, firstCode);
    std::string capture = fileBytes(first + "\\session.txt");
    // Two empty captures would pass the comparison below.
    EXPECT_TRUE(!capture.empty());
    // Counted in the original only; the byte comparison carries the counts over to the second
    // capture.
    EXPECT_EQ(readsEndingIn(capture, " timeout"), c.timeouts);
    EXPECT_EQ(readsEndingIn(capture, " failed"), c.failedReads);
    EXPECT_TEXT(fileBytes(second + "\\session.txt"), capture);
    EXPECT_TEXT(fileBytes(second + "\\report.raw"), fileBytes(first + "\\report.raw"));
}
