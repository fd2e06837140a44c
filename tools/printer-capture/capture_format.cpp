/*
 * Writing and reading session.txt. The writer is deterministic (no times, no
 * machine names), so a capture of a replayed capture is the same file byte
 * for byte. The reader checks the whole file before anything uses it: the
 * order of the lines, every count against its hex, and the end line, whose
 * absence is how a file cut short shows.
 */
#include "capture_format.h"

#include <cstdio>

// Turns a Capture into lines of text and such text back into a Capture. The public line builders
// each return one finished line, and formatCapture chains them in the one order parseCapture
// accepts. Going back, parseCapture cuts the text into lines and words, follows the order of the
// session with a small state, and leaves write, read and leftover lines to parseStep, which checks
// counts and hex. Whatever follows a comment's # is dropped on the way in, so the text column is
// never read back. The functions share only constants; results and error texts travel through
// reference arguments.
const char kCaptureFormatLine[] = "printer-capture session 1";

namespace {

// The first line without its number. parseCapture uses it to tell a capture of another version
// from a file that is no capture, so it must stay the beginning of kCaptureFormatLine.
const char kFormatName[] = "printer-capture session ";
// Hex goes out in groups of four bytes, so chunk headers read as three words.
constexpr size_t kGroupBytes = 4;
const char kLineEnd[] = "\r\n";

// Fixed ASCII bounds, independent of the locale: space counts as printable, DEL (0x7F) does not.
bool isPrintable(uint8_t c) { return c >= 0x20 && c < 0x7F; }

// Replies are worth a text column only when they are mostly text; a chunk
// header as text would be a row of \x00.
bool looksLikeText(const std::vector<uint8_t>& bytes)
{
    size_t text = 0;
    for (uint8_t c : bytes)
        if (isPrintable(c) || c == '\r' || c == '\n' || c == '\t')
            ++text;
    // At least three quarters, without division: 6 text bytes of 8 pass (24 >= 24), 5 do not (20 <
    // 24). Empty input is refused first, as 0 >= 0 would pass.
    return !bytes.empty() && text * 4 >= bytes.size() * 3;
}

std::string hexOf(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The blank goes before a group, not after it, so none trails: 01 02 03 04 05 gives
        // "01020304 05".
        if (i > 0 && i % kGroupBytes == 0)
            hex += ' ';
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

std::string withComment(std::string line, const std::vector<uint8_t>& bytes, bool always)
{
    // escapeText turns CR and LF into escapes, so the comment cannot break the step into two
    // lines. The line end is added here, and callers pass the line without one.
    if (always || looksLikeText(bytes))
        line += "  # " + escapeText(bytes.data(), bytes.size());
    return line + kLineEnd;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // A final line end adds no empty line: "a\nb" and "a\nb\n" both give two lines. That is why
    // parseCapture must look at the text itself to see whether the last line was cut.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // Files edited on Windows come back with CR LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// The words before the comment. A comment starts at a # at the start of the
// line or after a blank; device paths hold # inside words, and their line
// is read whole instead.
std::vector<std::string> wordsOf(const std::string& line)
{
    std::vector<std::string> words;
    size_t at = 0;
    for (;;) {
        while (at < line.size() && isSpace(line[at]))
            ++at;
        if (at == line.size() || line[at] == '#')
            return words;
        size_t end = at;
        while (end < line.size() && !isSpace(line[end]))
            ++end;
        words.push_back(line.substr(at, end - at));
        at = end;
    }
}

// A decimal count of at most 32 bits, digits only.
bool parseCount(const std::string& word, uint32_t& value)
{
    // Ten digits are enough for 4294967295 and keep the 64-bit sum from overflowing. Leading zeros
    // count towards the ten. `value` is set only on success.
    if (word.empty() || word.size() > 10)
        return false;
    uint64_t parsed = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        parsed = parsed * 10 + uint64_t(c - '0');
    }
    // Ten digits can still be too many for 32 bits: 4294967296 is refused here.
    if (parsed > 0xFFFFFFFFull)
        return false;
    value = uint32_t(parsed);
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The hex words from `first` on, taken as one run of digit pairs (so they may
// be grouped any way the editor of the file likes).
bool parseHex(const std::vector<std::string>& words, size_t first, std::vector<uint8_t>& bytes, std::string& error)
{
    // Words are joined before pairing, so "010 203" reads as 01 02 03. No words at all give no
    // bytes and succeed, which a write without a command and a "got 0" rely on.
    std::string digits;
    for (size_t i = first; i < words.size(); ++i)
        digits += words[i];
    // Every digit is checked before any is converted, so the -1 of hexDigit cannot reach the
    // arithmetic below. On failure `bytes` keeps its old content.
    for (char c : digits) {
        if (hexDigit(c) < 0) {
            error = std::string("bad hex: '") + c + "' is not a hex digit";
            return false;
        }
    }
    if (digits.size() % 2 != 0) {
        error = "bad hex: an odd number of digits";
        return false;
    }
    bytes.clear();
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(uint8_t(hexDigit(digits[i]) * 16 + hexDigit(digits[i + 1])));
    return true;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// One step line (write or read), already split into words.
bool parseStep(const std::vector<std::string>& words, CaptureStep& step, std::string& error)
{
    // `words` must not be empty. Any first word but "write" is taken as a read, so the caller has
    // to sort out other words beforehand.
    if (words[0] == "write") {
        step.kind = StepKind::Write;
        if (words.size() < 2 || (words[1] != "ok" && words[1] != "failed")) {
            error = "a write needs \"ok\" or \"failed\", then the command's hex";
            return false;
        }
        step.written = words[1] == "ok";
        if (!parseHex(words, 2, step.bytes, error))
            return false;
        return true;
    }
    step.kind = StepKind::Read;
    if (words.size() < 2 || !parseCount(words[1], step.asked)) {
        error = "a read needs the count asked for, as a decimal number";
        return false;
    }
    // Exactly three words: "read 64 timeout 00" falls through to the error about how a read ends.
    if (words.size() == 3 && words[2] == "timeout") {
        step.outcome = ReadOutcome::Timeout;
        return true;
    }
    if (words.size() == 3 && words[2] == "failed") {
        step.outcome = ReadOutcome::Failed;
        return true;
    }
    uint32_t got = 0;
    // "read 64 got 0" is valid: a read that delivered nothing is Data with no bytes, distinct from
    // a timeout.
    if (words.size() < 4 || words[2] != "got" || !parseCount(words[3], got)) {
        error = "a read ends in \"timeout\", \"failed\" or \"got N\" and N bytes of hex";
        return false;
    }
    if (got > step.asked) {
        error = "the read got " + std::to_string(got) + " bytes, more than the " + std::to_string(step.asked) +
                " asked for";
        return false;
    }
    step.outcome = ReadOutcome::Data;
    if (!parseHex(words, 4, step.bytes, error))
        return false;
    // Catches a hand edit that changed the hex but not the count: "read 64 got 3 1b40" holds two
    // bytes and is refused.
    if (step.bytes.size() != got) {
        error = "the read got " + std::to_string(got) + " bytes but its hex holds " +
                std::to_string(step.bytes.size());
        return false;
    }
    return true;
}

} // namespace

std::string escapeText(const uint8_t* bytes, size_t count)
{
    // The backslash is itself escaped, so unescapeText can take every backslash as the start of an
    // escape. The bytes 1B 40 5C 0A become \x1B@\\\n.
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        uint8_t c = bytes[i];
        if (c == '\\') text += "\\\\";
        else if (c == '\r') text += "\\r";
        else if (c == '\n') text += "\\n";
        else if (c == '\t') text += "\\t";
        else if (isPrintable(c)) text += char(c);
        else {
            // Backslash, x, two digits and the terminating null: five characters.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return text;
}

bool unescapeText(const std::string& text, std::string& bytes)
{
    // On a malformed escape `bytes` is left with what was decoded up to there.
    bytes.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // A backslash with nothing after it is malformed.
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\': bytes += '\\'; break;
        case 'r': bytes += '\r'; break;
        case 'n': bytes += '\n'; break;
        case 't': bytes += '\t'; break;
        case 'x': {
            // `i` stands on the x, and both digits must lie inside the text: in "\x4" i + 2 is 3,
            // the size, so it fails; "\x41" has size 4 and gives 4 * 16 + 1 = 65, an "A".
            if (i + 2 >= text.size())
                return false;
            int high = hexDigit(text[i + 1]);
            int low = hexDigit(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            bytes += char(high * 16 + low);
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

std::string formatLine() { return std::string(kCaptureFormatLine) + kLineEnd; }

// Being all comment, this line has no words for parseCapture, which skips it; formatCapture does
// not write it again.
std::string toolLine(const std::string& version) { return "# recorded by printer-capture " + version + kLineEnd; }

// No comment may ever be added to this line: the reader takes everything after the word "device"
// as the path, # included.
std::string deviceLine(const std::string& devicePath) { return "device " + devicePath + kLineEnd; }

std::string openLine(bool commandPipe, bool opened)
{
    return std::string("open ") + (commandPipe ? "command " : "response ") + (opened ? "ok" : "failed") + kLineEnd;
}

std::string stepLine(const CaptureStep& step)
{
    if (step.kind == StepKind::Write) {
        std::string line = std::string("write ") + (step.written ? "ok " : "failed ") + hexOf(step.bytes);
        return withComment(line, step.bytes, true);
    }
    std::string line = "read " + std::to_string(step.asked);
    switch (step.outcome) {
    case ReadOutcome::Timeout: return line + " timeout" + kLineEnd;
    // The error code is for the reader of the file; the grammar has none.
    case ReadOutcome::Failed:
        return line + " failed" + (step.error != 0 ? "  # error " + std::to_string(step.error) : "") + kLineEnd;
    case ReadOutcome::Data: break;
    }
    line += " got " + std::to_string(step.bytes.size());
    // Without bytes the blank is left out too, so the line ends in "got 0".
    if (!step.bytes.empty())
        line += " " + hexOf(step.bytes);
    return withComment(line, step.bytes, false);
}

std::string leftoverLine(const CaptureStep& read)
{
    std::string line = "leftover " + std::to_string(read.asked);
    // Any outcome but Data comes out as "lost" or "failed". There is no form for a timeout, and
    // parseCapture refuses one, so reads that found nothing must be left out by the caller.
    if (read.outcome != ReadOutcome::Data)
        return line + (read.lost ? " lost" : " failed") +
               (read.error != 0 ? "  # error " + std::to_string(read.error) : "") + kLineEnd;
    line += " got " + std::to_string(read.bytes.size());
    if (!read.bytes.empty())
        line += " " + hexOf(read.bytes);
    return withComment(line, read.bytes, false);
}

std::string interruptedLine(const std::string& why)
{
    // `why` goes in unescaped, so it must hold no line break; the rest would stand as a line of
    // its own.
    return "interrupted" + (why.empty() ? std::string() : "  # " + why) + kLineEnd;
}

std::string endLine() { return std::string("end") + kLineEnd; }

// Spelled out by hand so that using it allocates nothing; it has to be changed together with
// interruptedLine, endLine and kLineEnd.
const char kOutOfMemoryEnd[] = "interrupted  # out of memory\r\nend\r\n";

std::string formatCapture(const Capture& capture)
{
    std::string text = formatLine();
    if (!capture.devicePath.empty())
        text += deviceLine(capture.devicePath);
    if (capture.commandPipe != PipeOpen::NotTried)
        text += openLine(true, capture.commandPipe == PipeOpen::Opened);
    if (capture.responsePipe != PipeOpen::NotTried)
        text += openLine(false, capture.responsePipe == PipeOpen::Opened);
    for (const CaptureStep& read : capture.leftovers)
        text += leftoverLine(read);
    for (const CaptureStep& step : capture.steps)
        text += stepLine(step);
    // Capture does not keep the reason for the interruption, so the line is written without one.
    if (capture.interrupted)
        text += interruptedLine("");
    // A capture that ended early is written without its end line, so that reading it again still
    // shows it as cut short.
    return capture.endedEarly ? text : text + endLine();
}

bool parseCapture(const std::string& text, Capture& capture, std::string& error)
{
    // Nothing of an earlier capture survives. When parsing fails, the capture holds the steps read
    // before the bad line.
    capture = Capture();
    std::vector<std::string> lines = splitLines(text);
    auto fail = [&](size_t index, const std::string& what) {
        error = "line " + std::to_string(index + 1) + ": " + what;
        return false;
    };

    if (lines.empty() || lines[0] != kCaptureFormatLine) {
        std::string first = lines.empty() ? std::string() : lines[0];
        // sizeof counts the terminating null, hence the - 1. "printer-capture session 2" is thus
        // reported as version "2".
        if (first.compare(0, sizeof kFormatName - 1, kFormatName) == 0)
            return fail(0, "format version " + quoted(first.substr(sizeof kFormatName - 1)) +
                               " is not supported (this program reads version " +
                               std::to_string(kCaptureFormatVersion) + ")");
        return fail(0, std::string("not a capture: it must begin with ") + quoted(kCaptureFormatLine));
    }

    // A last line without its line end was being written when the tool was
    // killed: it is left out, unless it is the end line itself.
    size_t lineCount = lines.size();
    // A cut line can look whole: "write ok 1b40" may be the start of a longer command, so it is
    // dropped even if it would parse. More than one line means the text is not empty, so back() is
    // valid.
    const bool lastCut = lineCount > 1 && text.back() != '\n' && !wordsOf(lines.back()).empty() &&
                         wordsOf(lines.back()) != std::vector<std::string>{"end"};
    if (lastCut)
        --lineCount;

    // What may come next: the device line, the opens, then steps up to the end.
    enum class Expect { Device, CommandOpen, ResponseOpen, Steps, End, Nothing } expect = Expect::Device;
    size_t lastLine = 0; // index of the last line that says something
    for (size_t index = 1; index < lineCount; ++index) {
        const std::string& line = lines[index];
        std::vector<std::string> words = wordsOf(line);
        // Skipped before any check of the order, so blank and comment lines may stand anywhere
        // after the first line, even after the end line.
        if (words.empty())
            continue;
        const std::string& word = words[0];
        if (expect == Expect::Nothing)
            return fail(index, "text after the end line");
        lastLine = index;
        // Expect::End also follows a pipe that failed to open, where an interrupted line is still
        // allowed; the flag is what refuses a second one.
        if (capture.interrupted && word != "end")
            return fail(index, "only the end line may follow the interrupted line");
        // Tested before the device line is demanded, since a session can be interrupted at any
        // point; devicePath may then be empty.
        if (word == "interrupted") {
            if (words.size() != 1)
                return fail(index, "the interrupted line holds nothing but \"interrupted\"");
            capture.interrupted = true;
            capture.note = "line " + std::to_string(index + 1) + ": the capture was interrupted here";
            expect = Expect::End;
            continue;
        }

        if (word == "device") {
            if (expect != Expect::Device)
                return fail(index, "a second device line");
            // The path comes from the raw line because wordsOf would split it at blanks and stop
            // at a # after one. Only blanks can precede the first "device", and 6 is its length.
            size_t at = line.find("device") + 6;
            size_t end = line.size();
            while (at < end && isSpace(line[at]))
                ++at;
            while (end > at && isSpace(line[end - 1]))
                --end;
            capture.devicePath = line.substr(at, end - at);
            if (capture.devicePath.empty())
                return fail(index, "the device line names no device path");
            expect = Expect::CommandOpen;
            continue;
        }
        if (expect == Expect::Device)
            return fail(index, "expected the device line (\"device PATH\") first");

        if (word == "open") {
            if (words.size() != 3 || (words[1] != "command" && words[1] != "response") ||
                (words[2] != "ok" && words[2] != "failed"))
                return fail(index, "an open is \"open command|response ok|failed\"");
            bool command = words[1] == "command";
            if ((command && expect != Expect::CommandOpen) || (!command && expect != Expect::ResponseOpen))
                return fail(index, command ? "the command pipe is opened once, before the response pipe"
                                           : "the response pipe is opened once, after the command pipe opened");
            PipeOpen result = words[2] == "ok" ? PipeOpen::Opened : PipeOpen::Failed;
            (command ? capture.commandPipe : capture.responsePipe) = result;
            // A pipe that did not open ends the session before it began.
            expect = result == PipeOpen::Failed ? Expect::End : command ? Expect::ResponseOpen : Expect::Steps;
            continue;
        }
        if (word == "leftover") {
            // Both pipes open and no step yet; once a write or read has been stored, a leftover
            // line is out of place.
            if (expect != Expect::Steps || !capture.steps.empty())
                return fail(index, "leftovers are read after both pipes opened and before the first write");
            CaptureStep read;
            std::string what;
            // The line is reworded so that parseStep can read it: "leftover 64 lost" becomes "read
            // 64 failed", and `lost` keeps the difference.
            const bool lost = words.size() == 3 && words[2] == "lost";
            if (lost)
                words[2] = "failed";
            words[0] = "read";
            if (!parseStep(words, read, what) || read.outcome == ReadOutcome::Timeout)
                return fail(index, "a leftover read ends in \"got N\" and N bytes of hex, \"failed\" or \"lost\"");
            read.lost = lost;
            read.line = uint32_t(index + 1);
            capture.leftovers.push_back(read);
            continue;
        }
        if (word == "write" || word == "read") {
            if (expect != Expect::Steps)
                return fail(index, expect == Expect::End ? "a " + word + " after a pipe failed to open"
                                                         : "a " + word + " before both pipes were opened");
            CaptureStep step;
            std::string what;
            if (!parseStep(words, step, what))
                return fail(index, what);
            step.line = uint32_t(index + 1);
            capture.steps.push_back(step);
            continue;
        }
        if (word == "end") {
            if (words.size() != 1)
                return fail(index, "the end line holds nothing but \"end\"");
            // Reached with both pipes open, even without a single step, or after a failed open or
            // an interruption.
            if (expect != Expect::Steps && expect != Expect::End)
                return fail(index, "the end line comes before the pipes were opened");
            expect = Expect::Nothing;
            continue;
        }
        return fail(index, "unknown step " + quoted(word));
    }
    // The only way to a complete capture: the end line was seen and nothing but blanks or comments
    // followed.
    if (expect == Expect::Nothing) {
        if (lastCut)
            return fail(lineCount, "text after the end line");
        return true;
    }
    // Still a success: the steps read so far are usable, and the caller learns of the missing end
    // from endedEarly. The note replaces that of an interrupted line, while `interrupted` stays
    // set.
    capture.endedEarly = true;
    capture.note = "line " + std::to_string(lastLine + 1) +
                   ": the capture ends here, early: it has no end line (the tool was ended before it could finish)";
    if (lastCut)
        capture.note += "; line " + std::to_string(lineCount + 1) + ", cut off in the middle, is left out";
    return true;
}
