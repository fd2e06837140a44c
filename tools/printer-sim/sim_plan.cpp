/*
 * Command line and scenarios of the printer simulator. Each scenario is a
 * small change to one well-behaved printer: the greeting it sends, how its
 * report goes out, whether it answers the stop.
 */
#include "sim_plan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "query/maintenance_protocol.h"

namespace {

// Comfortably above the 102,399 bytes a reader can hold.
constexpr size_t kTooLargeBytes = 120000;

// A report file is held a few times over (its text, its payloads, the
// writes): far more than any printer sends, and still little memory.
constexpr size_t kMaxReportBytes = 16 * 1024 * 1024;

// Every line ends in a line feed, so reportChunks makes one payload per line with nothing left
// over at the end, and the blank second line becomes a payload of 0 bytes. Users of the array take
// sizeof less 1 to leave out the terminating zero.
const char kBuiltInReport[] =
    "System Data Report\n"
    "\n"
    "Model Name: Demo Laser 100\n"
    "Machine Serial Number: DL100SIM0001\n"
    "Firmware Version: V1.02.03 Build 17\n"
    "Total Page Count: 1234\n"
    "Toner CRUM-DL100T-000042\n"
    "Imaging Unit\n"
    "Imaging Unit Remaining: 87 %\n";

Bytes bytesOf(const char* text, size_t count) { return Bytes(text, text + count); }

// A long job log: many short lines, well past what a reader can hold.
Bytes tooLargeReport()
{
    // The built-in report comes first, so the log starts like an ordinary one. The size is tested
    // before a line is added, so the text ends on a whole line and passes kTooLargeBytes by less
    // than one line.
    Bytes text = bytesOf(kBuiltInReport, sizeof kBuiltInReport - 1);
    char line[96];
    for (unsigned entry = 1; text.size() < kTooLargeBytes; ++entry) {
        // The page count runs from 1 to 37: entry 1 gives 2, entry 36 gives 37, entry 37 gives 1.
        // Even a ten-digit entry stays well inside the 96 bytes, so n is the number of characters
        // really written.
        int n = std::snprintf(line, sizeof line, "Job %05u: Completed  Pages: %u  Duplex: No\n", entry, entry % 37 + 1);
        text.insert(text.end(), line, line + n);
    }
    return text;
}

// Word `word` of a chunk header, most significant byte first.
uint32_t headerWord(const Bytes& header, uint32_t word)
{
    // There is no bounds check here: the header must hold at least 4 * word + 4 bytes, which
    // modelDelivered makes sure of before it calls. The bytes are widened to unsigned before the
    // shift because a high byte moved up 24 bits would not fit a signed int.
    const uint8_t* p = header.data() + 4 * word;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool parseNumber(const char* text, uint32_t& value)
{
    // Text that is empty or goes on after the number, such as 12ms, is refused, and then value
    // keeps what it held. The upper bound matters where unsigned long has 64 bits, since the cast
    // below would silently cut a larger number.
    char* end = nullptr;
    unsigned long parsed = std::strtoul(text, &end, 10);
    if (!*text || *end || parsed > 0xFFFFFFFFul)
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

// The report every scenario sends when it gets as far as the query.
void addReport(const std::vector<Bytes>& payloads, SimPlan& plan)
{
    // The writes are appended to what the plan already holds, which the oversize scenario relies
    // on. Payloads of 5 and 0 bytes give five writes: header (0, 0, 5), the 5 bytes, header (0, 1,
    // 0), an empty write, and the end header (1, 2, 0). With no payloads the end header alone goes
    // out, with sequence 0.
    uint32_t sequence = 0;
    for (const Bytes& payload : payloads) {
        plan.replyWrites.push_back(chunkHeader(0, sequence++, static_cast<uint32_t>(payload.size())));
        plan.replyWrites.push_back(payload);
    }
    plan.replyWrites.push_back(chunkHeader(1, sequence, 0));
}

// The folder separator the platform writes.
#ifdef _WIN32
const char kSeparator = '\\';
#else
const char kSeparator = '/';
#endif

bool isFolder(const std::string& path)
{
    // The C runtime of Windows finds no folder whose name ends in a
    // separator (but a drive's root); Wine's finds it all the same.
    std::string name = path;
    while (name.size() > 1 && (name.back() == '/' || name.back() == '\\') && name[name.size() - 2] != ':')
        name.pop_back();
    struct stat status;
    return stat(name.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == S_IFDIR;
}

// Reads the whole file into `text`, held once, and at most `limit` bytes of
// it; false with a message in `error` naming the file and why it cannot be
// read, or (`what`: what it is too large for) that it holds more.
bool readText(const std::string& path, size_t limit, const char* what, std::string& text, std::string& error)
{
    // Folders are sorted out first because fopen does not tell them plainly: Windows reports
    // denied access, while Linux opens the folder and fails at the first read.
    if (isFolder(path)) {
        error = path + " is a folder, not a file";
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot read " + path + ": " + readFailure(errno);
        return false;
    }
    // Its size, where the file tells it, so that the text is taken in one
    // block; past 2 GB a 32-bit ftell says nothing, and the reads below stop
    // at the limit all the same.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        // ftell gives -1 on failure; the size is then left alone and the text simply grows as it
        // is read. The size is a hint for reserve and does not decide whether the file is too
        // large.
        const long size = std::ftell(file);
        if (size >= 0 && size_t(size) <= limit)
            text.reserve(size_t(size));
        std::rewind(file);
    }
    char block[4096];
    size_t got;
    bool tooLarge = false;
    // The text never grows past limit, so the subtraction cannot wrap round. A file of exactly
    // limit bytes passes, because the next fread returns 0; with one byte more, got is 1 against 0
    // left, and the loop ends without taking that block.
    while (!tooLarge && (got = std::fread(block, 1, sizeof block, file)) > 0) {
        tooLarge = got > limit - text.size();
        if (!tooLarge)
            text.append(block, got);
    }
    // The stream's error flag and errno are both read before fclose, which ends the stream and may
    // change errno.
    const bool failed = !tooLarge && std::ferror(file);
    if (failed)
        error = "cannot read " + path + ": " + readFailure(errno);
    std::fclose(file);
    // The shift by 20 turns bytes into MiB: 16777216 becomes 16. The limit should therefore be a
    // whole number of MiB for the two figures in the message to agree.
    if (tooLarge)
        error = path + " is over " + std::to_string(limit >> 20) + " MiB (" + std::to_string(limit) +
                " bytes), too large for " + what;
    return !tooLarge && !failed;
}

// What every scenario's plan begins with.
void startPlan(const SimOptions& options, SimPlan& plan)
{
    // The plan is reset whole, so nothing of an earlier plan survives and callers must make their
    // changes after this. A replay comes through here twice, from buildPlan and again from
    // buildReplayPlan, which does no harm as nothing is set in between.
    plan = SimPlan();
    plan.greeting = bytesOf(kGreeting, kGreetingSize);
    // The stop is answered with the same bytes as the start. It is a copy of its own, so scenarios
    // that spoil the greeting leave the stop reply intact.
    plan.stopReply = bytesOf(kGreeting, kGreetingSize);
    plan.noResponsePipe = options.noResponsePipe;
}

// The whole capture is checked here, before anything is registered, so a
// file that is not a valid capture never shows a printer. A capture folder
// is taken for its session.txt.
bool buildReplay(const SimOptions& options, SimPlan& plan, std::string& error)
{
    if (options.argument.empty()) {
        error = "replay needs a capture: a session.txt, or the folder that holds it";
        return false;
    }
    std::string file = options.argument;
    if (isFolder(file)) {
        if (file.back() != '/' && file.back() != '\\')
            file += kSeparator;
        file += "session.txt";
        struct stat status;
        // A missing session.txt gets its own message, since the user named the folder. Other
        // failures of stat fall through to readText, which reports why the file cannot be read.
        if (stat(file.c_str(), &status) != 0 && errno == ENOENT) {
            error = options.argument + " is a folder without session.txt: not a capture folder";
            return false;
        }
    }
    std::string text;
    if (!readText(file, kMaxCaptureBytes, "a capture of one session", text, error))
        return false;
    // buildReplayPlan puts options.argument in front of its messages; the copy makes them name the
    // session.txt that was really read, not the folder.
    SimOptions named = options;
    named.argument = file;
    return buildReplayPlan(named, text, plan, error);
}

// The report a scenario sends: FILE's, or the built-in one.
bool reportOf(const SimOptions& options, Bytes& report, std::string& error)
{
    // A FILE takes precedence in too-large as well: the long job log is made up just when no
    // argument is given. An empty FILE is accepted here and gives an empty report, which stuck
    // later refuses.
    if (options.argument.empty()) {
        report = options.scenario == "too-large" ? tooLargeReport() : bytesOf(kBuiltInReport, sizeof kBuiltInReport - 1);
        return true;
    }
    std::string text;
    if (!readText(options.argument, kMaxReportBytes, "a printer's report", text, error))
        return false;
    report.assign(text.begin(), text.end());
    return true;
}

} // namespace

// Makes the 12 bytes of a header: three words, most significant byte first, the order headerWord
// reads back. For (0, 1, 300) they are 00 00 00 00, 00 00 00 01, 00 00 01 2c.
Bytes chunkHeader(uint32_t endFlag, uint32_t sequence, uint32_t payloadLength)
{
    Bytes header;
    for (uint32_t word : {endFlag, sequence, payloadLength})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(static_cast<uint8_t>(word >> shift));
    return header;
}

// Cuts a report into payloads in one of two ways. With chunk above 0 the pieces have that size
// whatever the text holds, line breaks included: 2500 bytes at 1024 give 1024, 1024 and 452. With
// chunk 0 each line becomes a payload without its line break, and a trailing carriage return is
// dropped too.
std::vector<Bytes> reportChunks(const Bytes& text, uint32_t chunk)
{
    std::vector<Bytes> payloads;
    if (chunk > 0) {
        for (size_t at = 0; at < text.size(); at += chunk)
            payloads.emplace_back(text.begin() + at, text.begin() + std::min(text.size(), at + chunk));
        return payloads;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && text[end] != '\n')
            ++end;
        // The start of the next line is fixed before end may step back over a carriage return;
        // computed later, it would point at the line feed and yield an extra empty line. The text
        // A, CR, LF, LF, B gives the payloads A, an empty one, and B.
        size_t next = end + 1;
        if (end > start && text[end - 1] == '\r')
            --end;
        // A line longer than one payload goes out in several.
        size_t at = start;
        // The body runs at least once, so that a blank line still yields its empty payload; a
        // plain while loop would lose it.
        do {
            size_t stop = std::min(end, at + kMaxPayloadLength);
            payloads.emplace_back(text.begin() + at, text.begin() + stop);
            at = stop;
        } while (at < end);
        start = next;
    }
    return payloads;
}

// Fills a payload to exactly kMaxPayloadLength, going round the text as often as needed, and makes
// its header with the next sequence number. The text must not be empty: the remainder below would
// divide by zero, which is why buildPlan refuses an empty report for stuck.
void nextEndlessChunk(const Bytes& text, EndlessReport& report, Bytes& header, Bytes& payload)
{
    payload.clear();
    while (payload.size() < kMaxPayloadLength) {
        // Takes up to the end of the text or of the room left, whichever comes first. With a
        // 300-byte text, at 250 and plenty of room, take is 50 and at returns to 0; it thus stays
        // below the text's size, and the next chunk goes on where this one stopped.
        const size_t take = std::min(text.size() - report.at, size_t(kMaxPayloadLength) - payload.size());
        payload.insert(payload.end(), text.begin() + report.at, text.begin() + report.at + take);
        report.at = (report.at + take) % text.size();
    }
    header = chunkHeader(0, report.sequence++, kMaxPayloadLength);
}

// Sets which read is expected of the program after a command, and how many bytes it asks for. The
// new state replaces the old one, even if a report was still under way; modelDelivered then moves
// it on piece by piece.
void modelCommand(ReadModel& model, SessionCommand command)
{
    using Next = ReadModel::Next;
    switch (command) {
    case SessionCommand::Start: model = {Next::Greeting, kGreetingSize}; break;
    case SessionCommand::Query: model = {Next::Header, kHeaderSize}; break;
    case SessionCommand::Stop: model = {Next::StopReply, kStopReplySize}; break;
    case SessionCommand::Other: model = {Next::Nothing, 0}; break;
    }
}

void modelDelivered(ReadModel& model, const Bytes& piece)
{
    using Next = ReadModel::Next;
    // A read that gets less than it asked for ends the sequence, so no further read is expected
    // until the next command. This test also has to precede the switch, because headerWord reads
    // the piece without checking its size.
    if (piece.size() < model.count) {
        model = {Next::Nothing, 0};
        return;
    }
    // While a report runs, the state swings between header and payload: a header (0, 5, 80) leads
    // to a payload read of 80 bytes, and that piece back to a header read. A length equal to
    // kMaxPayloadLength is still read. After a greeting or a stop reply nothing more is expected.
    switch (model.next) {
    case Next::Header: {
        const uint32_t endFlag = headerWord(piece, kEndFlagWord);
        const uint32_t length = headerWord(piece, kPayloadLengthWord);
        // An end header, or a payload the session refuses to read.
        if (endFlag != 0 || length > kMaxPayloadLength)
            model = {Next::Nothing, 0};
        else
            model = {Next::Payload, length};
        break;
    }
    case Next::Payload: model = {Next::Header, kHeaderSize}; break;
    default: model = {Next::Nothing, 0}; break;
    }
}

// Goes through a capture and notes where a replay under Wine must differ from it, with the line
// concerned; `pipe` tells whether the replay uses the byte pipe. An empty result means none of the
// cases below was met. Leftovers are noted first, then the steps in their order.
std::vector<ReplayNote> unreproducibleSteps(const Capture& capture, bool pipe)
{
    std::vector<ReplayNote> notes;
    // The replay hands the device's leftovers over as they were taken; a
    // read of them that failed it cannot make fail alone.
    for (const CaptureStep& read : capture.leftovers) {
        if (read.outcome != ReadOutcome::Data)
            notes.push_back({read.line, "under Wine a read of leftovers cannot fail alone: the replay hands over "
                                        "nothing for it"});
        else if (read.bytes.empty() && pipe)
            notes.push_back({read.line, "under Wine a byte pipe completes no read with 0 bytes"});
    }
    const std::vector<CaptureStep>& steps = capture.steps;
    // Writes and reads are tracked apart, as each has its own pipe. Just the first failure is
    // kept, since from there on the dropped pipe fails everything; later steps that failed in the
    // capture too need no note, as the replay matches them.
    uint32_t failedWrite = 0, failedRead = 0; // lines; 0 for none yet
    for (size_t i = 0; i < steps.size(); ++i) {
        const CaptureStep& step = steps[i];
        const CaptureStep* next = i + 1 < steps.size() ? &steps[i + 1] : nullptr;
        if (step.kind == StepKind::Write) {
            if (!step.written && !failedWrite)
                failedWrite = step.line;
            else if (step.written && failedWrite)
                notes.push_back({step.line, "the command pipe is dropped for the failed write on line " +
                                                std::to_string(failedWrite) + ", so this write fails too"});
            continue;
        }
        if (failedRead) {
            if (step.outcome != ReadOutcome::Failed)
                notes.push_back({step.line, "the response pipe is dropped for the failed read on line " +
                                                std::to_string(failedRead) +
                                                " (under Wine a read cannot fail alone), so this read fails too"});
            continue;
        }
        if (step.outcome == ReadOutcome::Failed) {
            failedRead = step.line;
            continue;
        }
        if (step.outcome != ReadOutcome::Data)
            continue;
        // Looks at the very next step of the capture, so a write in between means that no piece
        // follows. A read with 0 bytes is no piece either.
        const bool nextIsPiece = next && next->kind == StepKind::Read && next->outcome == ReadOutcome::Data &&
                                 !next->bytes.empty();
        // A read that asked for 0 bytes is fine if a piece comes next, and is noted otherwise. A
        // read that asked for more and got 0 bytes is noted on a byte pipe in any case, and in USB
        // mode if a piece comes right after it.
        if (step.asked == 0 && !nextIsPiece)
            notes.push_back({step.line, "under Wine a read of 0 bytes ends only when a piece arrives, and none "
                                        "follows it"});
        else if (step.asked > 0 && step.bytes.empty() && pipe)
            notes.push_back({step.line, "under Wine a byte pipe completes no read with 0 bytes"});
        else if (step.asked > 0 && step.bytes.empty() && nextIsPiece)
            notes.push_back({step.line, "a zero-byte completion right before another piece: under Wine the "
                                        "piece overtakes it"});
    }
    return notes;
}

std::string errnoWords(int error)
{
    const char* own = error == ENOENT ? "it does not exist" : error == EACCES ? "access is denied" : nullptr;
    // The number is added so that the cause can be told whatever the wording: ENOENT gives "it
    // does not exist (C runtime error 2)".
    return std::string(own ? own : std::strerror(error)) + " (C runtime error " + std::to_string(error) + ")";
}

// Two lower-case digits for each byte, high half first and without separators: the bytes 1b 05
// give 1b05.
std::string hexOf(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < count; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

// Options and positional words may be mixed in any order; rules that join several options are
// checked after the loop, once all values are known. On false, options may already be partly
// filled, so the caller should not use them.
bool parseOptions(int argc, char** argv, SimOptions& options, std::string& error)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--clean") {
            options.clean = true;
            continue;
        }
        if (name == "--no-response-pipe" || name == "--pipe" || name == "--stale" || name == "--held-open") {
            // The last branch stands for --no-response-pipe without testing it. A new flag must go
            // into both the condition above and this chain, or it would set noResponsePipe.
            bool& flag = name == "--pipe"    ? options.pipe
                         : name == "--stale" ? options.stale
                         : name == "--held-open" ? options.heldOpen
                                                 : options.noResponsePipe;
            flag = true;
            continue;
        }
        if (name.size() < 2 || name.compare(0, 2, "--") != 0) {
            positional.push_back(name);
            continue;
        }
        // The next word is taken as the value whatever it looks like: in --log --stale, the log
        // file is named --stale and the flag is not set.
        if (i + 1 >= argc) {
            error = name + " needs a value";
            return false;
        }
        const char* value = argv[++i];
        bool ok = true;
        if (name == "--id")
            options.id = value;
        else if (name == "--vid")
            options.vid = value;
        else if (name == "--pid")
            options.pid = value;
        else if (name == "--reference")
            options.reference = value;
        else if (name == "--path-length")
            ok = parseNumber(value, options.pathLength) && options.pathLength <= kMaxPathLength;
        else if (name == "--log")
            options.logFile = value;
        else if (name == "--ready")
            options.readyFile = value;
        else if (name == "--stop-file")
            options.stopFile = value;
        else if (name == "--cycles")
            ok = parseNumber(value, options.cycles);
        else if (name == "--chunk")
            ok = parseNumber(value, options.chunk) && options.chunk >= 1 && options.chunk <= kMaxPayloadLength;
        else if (name == "--delay")
            ok = parseNumber(value, options.delayMs);
        else if (name == "--leftover") {
            ok = std::strcmp(value, "kept") == 0 || std::strcmp(value, "lost") == 0;
            options.leftoverLost = std::strcmp(value, "lost") == 0;
        } else if (name == "--zero-reads")
            ok = parseNumber(value, options.zeroReads) && options.zeroReads <= 100;
        else if (name == "--zlp")
            ok = parseNumber(value, options.zlpSize) && options.zlpSize >= 1;
        else if (name == "--packets") {
            // The form is SIZE:DELAY: 64:5 gives packets of 64 and a delay of 5. The part before
            // the colon is copied out because parseNumber refuses text that goes on after the
            // number. The size must be at least 1, while the delay may be 0.
            const char* colon = std::strchr(value, ':');
            ok = colon && parseNumber(std::string(value, colon).c_str(), options.packetSize) &&
                 parseNumber(colon + 1, options.packetDelayMs) && options.packetSize >= 1;
        } else if (name == "--late-first")
            ok = parseNumber(value, options.lateFirstMs);
        else if (name == "--late-cycles")
            ok = parseNumber(value, options.lateCycles) && options.lateCycles >= 1;
        else if (name == "--pace")
            ok = parseNumber(value, options.paceMs);
        else if (name == "--sound-after")
            ok = parseNumber(value, options.soundAfter) && options.soundAfter >= 1;
        else {
            error = "unknown option " + name;
            return false;
        }
        if (!ok) {
            error = std::string("bad value for ") + name + ": " + value;
            return false;
        }
    }
    // With --clean no scenario is needed and the combination rules are skipped, though an unknown
    // option or a bad value has already been refused above.
    if (options.clean)
        return true;
    if (positional.empty() || positional.size() > 2) {
        error = "give one scenario, with at most one argument";
        return false;
    }
    options.scenario = positional[0];
    if (positional.size() == 2)
        options.argument = positional[1];
    // What only USB mode plays: the stuck printer's chunks are made as its
    // read model foresees the reads.
    if (options.pipe && (options.leftoverLost || options.zeroReads || options.zlpSize || options.packetSize ||
                         options.lateFirstMs || options.stale || options.scenario == "stuck")) {
        error = "--pipe takes none of --leftover, --zero-reads, --zlp, --packets, --late-first, --stale, nor stuck";
        return false;
    }
    // These checks go by values, not by what was typed: --late-cycles 1 passes without
    // --late-first, and --late-first 0 counts as not given. The same holds for --pace 0 below.
    if (options.lateCycles != 1 && !options.lateFirstMs) {
        error = "--late-cycles needs --late-first";
        return false;
    }
    if (options.paceMs && options.scenario != "stuck") {
        error = "--pace is for the stuck scenario";
        return false;
    }
    if (options.soundAfter && options.scenario == "replay") {
        error = "--sound-after does not go with replay, which plays its capture in every cycle";
        return false;
    }
    if (options.id.empty() || options.id.find_first_of("\\/# ") != std::string::npos) {
        error = "the id must be non-empty, without \\, /, # or spaces";
        return false;
    }
    // Unlike the id, the reference may be empty.
    if (options.reference.find_first_of("\\/# ") != std::string::npos) {
        error = "the reference must have no \\, /, # or spaces";
        return false;
    }
    return true;
}

// Works on text already read, so it touches no file; options.argument serves to name the capture
// in the message. The problem from parseCapture is joined on with a space and has to read as the
// rest of that sentence.
bool buildReplayPlan(const SimOptions& options, const std::string& text, SimPlan& plan, std::string& error)
{
    startPlan(options, plan);
    std::string problem;
    if (!parseCapture(text, plan.capture, problem)) {
        error = options.argument + " " + problem;
        return false;
    }
    plan.replay = true;
    // A pipe that did not open in the capture does not exist here.
    plan.noCommandPipe = plan.capture.commandPipe == PipeOpen::Failed;
    // Either the option or the capture is enough to leave the response pipe out, so
    // --no-response-pipe also works on a capture in which it opened.
    plan.noResponsePipe = plan.noResponsePipe || plan.capture.responsePipe == PipeOpen::Failed;
    return true;
}

// Builds the plan for one scenario. The writes in replyWrites and the flags in alone run in
// parallel; a branch sets flags just for the writes at the front, and the resize at the end fills
// in the rest.
bool buildPlan(const SimOptions& options, SimPlan& plan, std::string& error)
{
    const std::string& scenario = options.scenario;
    startPlan(options, plan);
    // Must come before reportOf, which would otherwise read the capture as if it were the text of
    // a report.
    if (scenario == "replay")
        return buildReplay(options, plan, error);

    Bytes report;
    if (scenario == "report" && options.argument.empty()) {
        error = "report needs a FILE";
        return false;
    }
    if (!reportOf(options, report, error))
        return false;
    std::vector<Bytes> payloads = reportChunks(report, options.chunk);

    if (scenario == "report" || scenario == "too-large") {
        addReport(payloads, plan);
    } else if (scenario == "stuck") {
        // Nothing laid out ahead: the chunks are made as the reads come.
        if (report.empty()) {
            // nextEndlessChunk goes round this text, which it cannot do with 0 bytes.
            error = "stuck needs a report with text to send over and over";
            return false;
        }
        plan.endless = true;
        plan.endlessText = std::move(report);
    } else if (scenario == "empty") {
        addReport({}, plan);
    } else if (scenario == "bad-greeting") {
        // Differs only in letter case.
        plan.greeting = bytesOf("\x1BwMAA-ok", 8);
        // The report is laid out even after a bad greeting, because serveConnection answers a
        // query whether or not the greeting was accepted.
        addReport(payloads, plan);
    } else if (scenario == "short-greeting") {
        plan.greeting = bytesOf(kGreeting, kGreetingSize - 1);
        addReport(payloads, plan);
    } else if (scenario == "no-greeting") {
        plan.sendGreeting = false;
        addReport(payloads, plan);
    } else if (scenario == "silent") {
        // The greeting still goes out; what stays unanswered is the query and the stop.
        plan.answerQuery = false;
        plan.answerStop = false;
    } else if (scenario == "split-header") {
        addReport(payloads, plan);
        // The first write exists even for an empty report, since addReport ends with a header. Its
        // 12 bytes go out as 5 and 7. The tail is copied before the header is cut, and the
        // reference must not be used after the insert, which may move the elements.
        Bytes& header = plan.replyWrites[0];
        Bytes tail(header.begin() + 5, header.end());
        header.resize(5);
        plan.replyWrites.insert(plan.replyWrites.begin() + 1, tail);
        plan.alone.assign(2, true);
    } else if (scenario == "oversize") {
        // A first chunk announcing more than fits beside its carriage return.
        Bytes payload(1500, 'A');
        plan.replyWrites.push_back(chunkHeader(0, 0, 1500));
        plan.replyWrites.push_back(payload);
        plan.alone.assign(2, true);
        // The whole report follows, with its sequence numbers starting again at 0, for a program
        // that reads on past the first chunk.
        addReport(payloads, plan);
    } else if (scenario == "no-stop-reply") {
        addReport(payloads, plan);
        plan.answerStop = false;
    } else if (scenario == "gone") {
        // Two chunks, then a header whose payload never comes.
        for (size_t i = 0; i < 2 && i < payloads.size(); ++i) {
            plan.replyWrites.push_back(chunkHeader(0, static_cast<uint32_t>(i), static_cast<uint32_t>(payloads[i].size())));
            plan.replyWrites.push_back(payloads[i]);
        }
        // Sequence 2 follows the two chunks numbered 0 and 1, and 100 bytes are announced. With
        // goneAfterReply, serveConnection waits until this header has been read and then hangs up
        // both pipes, so the program is left waiting for the payload.
        plan.replyWrites.push_back(chunkHeader(0, 2, 100));
        plan.goneAfterReply = true;
    } else {
        error = "unknown scenario " + scenario;
        return false;
    }
    // serveConnection indexes both lists with the same i, so they must be equally long. The resize
    // keeps the flags set above and adds false for the others.
    plan.alone.resize(plan.replyWrites.size(), false);
    return true;
}

// Makes the plan of a printer that behaves well, whatever scenario the options name. It calls
// reportOf itself because buildPlan refuses report without a FILE.
bool buildSoundPlan(const SimOptions& options, SimPlan& plan, std::string& error)
{
    SimOptions sound = options;
    // Under this name reportOf gives the short built-in report where too-large without a FILE
    // would give the long job log. A FILE, if named, is still the one sent.
    sound.scenario = "report";
    startPlan(sound, plan);
    Bytes report;
    if (!reportOf(sound, report, error))
        return false;
    addReport(reportChunks(report, options.chunk), plan);
    plan.alone.resize(plan.replyWrites.size(), false);
    return true;
}
