/*
 * Writing and reading session.txt. The writer is deterministic (no times, no
 * machine names), so a capture of a replayed capture is the same file byte
 * for byte. The reader checks the whole file before anything uses it: the
 * order of the lines, every count against its hex, and the end line, whose
 * absence is how a file cut short shows.
 */
#include "capture_format.h"

#include <cstdio>
#include <string_view>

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

using Text = std::string_view;

bool isSpace(char c) { return c == ' ' || c == '\t'; }

bool startsWith(Text text, Text prefix) { return text.substr(0, prefix.size()) == prefix; }

// The lines of a text, one at a time, without copying them. CR LF, LF and
// CR alone each end a line: the writer escapes every CR and LF it shows, so
// one in a line is a line end, whatever the editor made of it.
class Lines {
public:
    explicit Lines(Text text) : text_(text) {}
    // False past the last line; `ended`: the line has its line end.
    bool next(Text& line, bool& ended)
    {
        if (at_ >= text_.size())
            return false;
        const size_t end = text_.find_first_of("\r\n", at_);
        ended = end != Text::npos;
        line = text_.substr(at_, ended ? end - at_ : Text::npos);
        at_ = !ended ? text_.size() : text_.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        return true;
    }

private:
    Text text_;
    size_t at_ = 0;
};

// The words of a line before its comment, one at a time. A comment starts
// at a # at the start of the line or after a blank; device paths hold #
// inside words, and their line is read whole instead (rest()).
class Words {
public:
    explicit Words(Text line) : line_(line) { skipBlanks(); }
    bool done() const { return at_ == line_.size() || line_[at_] == '#'; }
    // The next word; empty when there is none.
    Text next()
    {
        if (done())
            return Text();
        size_t end = at_;
        while (end < line_.size() && !isSpace(line_[end]))
            ++end;
        const Text word = line_.substr(at_, end - at_);
        at_ = end;
        skipBlanks();
        return word;
    }
    // The rest of the line as it stands, comment and all, without the
    // blanks around it.
    Text rest() const
    {
        size_t end = line_.size();
        while (end > at_ && isSpace(line_[end - 1]))
            --end;
        return line_.substr(at_, end - at_);
    }
    // The words left, with the blanks between them, up to the comment.
    Text wordsLeft() const
    {
        Words scan = *this;
        Text last;
        while (!scan.done())
            last = scan.next();
        return line_.substr(at_, last.empty() ? 0 : size_t(last.data() + last.size() - (line_.data() + at_)));
    }

private:
    void skipBlanks()
    {
        while (at_ < line_.size() && isSpace(line_[at_]))
            ++at_;
    }
    Text line_;
    size_t at_ = 0;
};

// Just the one word, as the end line is.
bool isOnly(Text line, Text word)
{
    Words words(line);
    return words.next() == word && words.done();
}

// Input quoted in a message: at most this many characters, escaped as the
// comments are, so that a message is one short line of plain text whatever
// the file holds.
constexpr size_t kExcerptLength = 60;

std::string excerptOf(Text input, char quote = '"')
{
    std::string text(1, quote);
    for (char c : input) {
        const uint8_t byte = uint8_t(c);
        const std::string escaped = escapeText(&byte, 1);
        if (text.size() - 1 + escaped.size() > kExcerptLength)
            return text + "..." + quote;
        text += escaped;
    }
    return text + quote;
}

enum class Count { Read, NotANumber, TooLarge };

// A decimal count of at most 32 bits, digits only.
Count parseCount(Text word, uint32_t& value)
{
    if (word.empty())
        return Count::NotANumber;
    uint64_t parsed = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return Count::NotANumber;
        // Past 32 bits the digits are only checked.
        if (parsed <= 0xFFFFFFFFull)
            parsed = parsed * 10 + uint64_t(c - '0');
    }
    if (parsed > 0xFFFFFFFFull)
        return Count::TooLarge;
    value = uint32_t(parsed);
    return Count::Read;
}

std::string tooLarge(Text count) { return "the count " + excerptOf(count) + " is too large (at most 4294967295)"; }

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The words left, taken as one run of digit pairs (so they may be grouped
// any way the editor of the file likes).
bool parseHex(Words& words, std::vector<uint8_t>& bytes, std::string& error)
{
    bytes.clear();
    int high = -1;
    while (!words.done()) {
        for (char c : words.next()) {
            const int digit = hexDigit(c);
            if (digit < 0) {
                error = "bad hex: " + excerptOf(Text(&c, 1), '\'') + " is not a hex digit";
                return false;
            }
            if (high < 0) {
                high = digit;
            } else {
                bytes.push_back(uint8_t(high * 16 + digit));
                high = -1;
            }
        }
    }
    if (high >= 0) {
        error = "bad hex: an odd number of digits";
        return false;
    }
    return true;
}

bool parseWrite(Words& words, CaptureStep& step, std::string& error)
{
    step.kind = StepKind::Write;
    const Text result = words.next();
    if (result != "ok" && result != "failed") {
        error = "a write needs \"ok\" or \"failed\", then the command's hex";
        return false;
    }
    step.written = result == "ok";
    return parseHex(words, step.bytes, error);
}

// "read N" and "timeout", "failed" or "got M HEX"; a read of leftovers
// never times out, and may be "lost".
bool parseRead(Words& words, bool leftover, CaptureStep& step, std::string& error)
{
    step.kind = StepKind::Read;
    const char* shape = leftover ? "a leftover read ends in \"got N\" and N bytes of hex, \"failed\" or \"lost\""
                                 : "a read ends in \"timeout\", \"failed\" or \"got N\" and N bytes of hex";
    const Text asked = words.next();
    switch (parseCount(asked, step.asked)) {
    case Count::Read: break;
    case Count::NotANumber:
        error = std::string(leftover ? "a leftover read" : "a read") + " needs the count asked for, as a decimal number";
        return false;
    case Count::TooLarge: error = tooLarge(asked); return false;
    }
    const Text outcome = words.next();
    if (words.done() && (outcome == "failed" || (leftover && outcome == "lost"))) {
        step.outcome = ReadOutcome::Failed;
        step.lost = outcome == "lost";
        return true;
    }
    if (words.done() && !leftover && outcome == "timeout") {
        step.outcome = ReadOutcome::Timeout;
        return true;
    }
    const Text delivered = words.next();
    uint32_t got = 0;
    const Count count = outcome == "got" ? parseCount(delivered, got) : Count::NotANumber;
    if (count != Count::Read) {
        error = count == Count::TooLarge ? tooLarge(delivered) : shape;
        return false;
    }
    if (got > step.asked) {
        error = "the read got " + std::to_string(got) + " bytes, more than the " + std::to_string(step.asked) +
                " asked for";
        return false;
    }
    step.outcome = ReadOutcome::Data;
    if (!parseHex(words, step.bytes, error))
        return false;
    if (step.bytes.size() != got) {
        error = "the read got " + std::to_string(got) + " bytes but its hex holds " +
                std::to_string(step.bytes.size());
        return false;
    }
    return true;
}

const char kUtf8Mark[] = "\xEF\xBB\xBF";

// Notepad's "Unicode": a byte-order mark, then two bytes a character.
bool isUtf16Capture(Text file)
{
    const bool little = startsWith(file, "\xFF\xFE");
    if (!little && !startsWith(file, "\xFE\xFF"))
        return false;
    const Text name = kFormatName;
    if (file.size() < 2 + 2 * name.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char first = file[2 + 2 * i], second = file[3 + 2 * i];
        if ((little ? first : second) != name[i] || (little ? second : first) != '\0')
            return false;
    }
    return true;
}

// Why the first line is not this format's, or nothing when it is. Read as
// words, as every line is, so blanks around them are the editor's affair.
std::string formatLineProblem(Text file, Text first)
{
    if (isUtf16Capture(file))
        return "the capture is saved as UTF-16 (\"Unicode\"): save it as ANSI or UTF-8";
    Words words(first);
    if (words.next() != "printer-capture" || words.next() != "session")
        return std::string("not a capture: it must begin with \"") + kCaptureFormatLine + "\"";
    const Text version = words.wordsLeft();
    const std::string ours = std::to_string(kCaptureFormatVersion);
    if (version == ours)
        return std::string();
    return (version.empty() ? std::string("the format line names no version")
                            : "format version " + excerptOf(version) + " is not supported") +
           " (this program reads version " + ours + ")";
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

std::string commentLine(const std::string& text) { return "# " + text + kLineEnd; }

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

bool parseCapture(const std::string& file, Capture& capture, std::string& error)
{
    capture = Capture();
    auto fail = [&](size_t line, const std::string& what) {
        error = "line " + std::to_string(line) + ": " + what;
        return false;
    };
    // Notepad's "UTF-8 with BOM" puts a mark before the first line; it says
    // nothing to a reader of plain ASCII.
    Text text(file);
    if (startsWith(text, kUtf8Mark))
        text.remove_prefix(sizeof kUtf8Mark - 1);

    Lines lines(text);
    Text line;
    bool ended = false;
    if (!lines.next(line, ended))
        line = Text();
    const std::string problem = formatLineProblem(file, line);
    if (!problem.empty())
        return fail(1, problem);

    // What may come next: the device line, the opens, then steps up to the end.
    enum class Expect { Device, CommandOpen, ResponseOpen, Steps, End, Nothing } expect = Expect::Device;
    size_t number = 1;   // of the line in hand
    size_t lastLine = 1; // the last line that says something
    size_t cutLine = 0;  // a last line cut off in the middle, 0 for none
    while (lines.next(line, ended)) {
        ++number;
        Words words(line);
        if (words.done())
            continue;
        if (expect == Expect::Nothing)
            return fail(number, "text after the end line");
        // A last line without its line end was being written when the tool
        // was killed: it is left out, unless it is the end line itself.
        if (!ended && !isOnly(line, "end")) {
            cutLine = number;
            break;
        }
        lastLine = number;
        const Text word = words.next();
        if (capture.interrupted && word != "end")
            return fail(number, "only the end line may follow the interrupted line");
        if (word == "interrupted") {
            if (!words.done())
                return fail(number, "the interrupted line holds nothing but \"interrupted\"");
            capture.interrupted = true;
            capture.note = "line " + std::to_string(number) + ": the capture was interrupted here";
            expect = Expect::End;
            continue;
        }

        if (word == "device") {
            if (expect != Expect::Device)
                return fail(number, "a second device line");
            capture.devicePath = std::string(words.rest());
            if (capture.devicePath.empty())
                return fail(number, "the device line names no device path");
            expect = Expect::CommandOpen;
            continue;
        }
        if (expect == Expect::Device)
            return fail(number, "expected the device line (\"device PATH\") first");

        if (word == "open") {
            const Text pipe = words.next(), result = words.next();
            if ((pipe != "command" && pipe != "response") || (result != "ok" && result != "failed") || !words.done())
                return fail(number, "an open is \"open command|response ok|failed\"");
            const bool command = pipe == "command";
            if ((command && expect != Expect::CommandOpen) || (!command && expect != Expect::ResponseOpen))
                return fail(number, command ? "the command pipe is opened once, before the response pipe"
                                            : "the response pipe is opened once, after the command pipe opened");
            const PipeOpen opened = result == "ok" ? PipeOpen::Opened : PipeOpen::Failed;
            (command ? capture.commandPipe : capture.responsePipe) = opened;
            // A pipe that did not open ends the session before it began.
            expect = opened == PipeOpen::Failed ? Expect::End : command ? Expect::ResponseOpen : Expect::Steps;
            continue;
        }
        if (word == "leftover") {
            if (expect != Expect::Steps || !capture.steps.empty())
                return fail(number, "leftovers are read after both pipes opened and before the first write");
            CaptureStep read;
            std::string what;
            if (!parseRead(words, true, read, what))
                return fail(number, what);
            read.line = uint32_t(number);
            capture.leftovers.push_back(read);
            continue;
        }
        if (word == "write" || word == "read") {
            if (expect != Expect::Steps)
                return fail(number, expect == Expect::End ? "a " + std::string(word) + " after a pipe failed to open"
                                                          : "a " + std::string(word) + " before both pipes were opened");
            CaptureStep step;
            std::string what;
            if (!(word == "write" ? parseWrite(words, step, what) : parseRead(words, false, step, what)))
                return fail(number, what);
            step.line = uint32_t(number);
            capture.steps.push_back(step);
            continue;
        }
        if (word == "end") {
            if (!words.done())
                return fail(number, "the end line holds nothing but \"end\"");
            if (expect != Expect::Steps && expect != Expect::End)
                return fail(number, "the end line comes before the pipes were opened");
            expect = Expect::Nothing;
            continue;
        }
        return fail(number, "unknown step " + excerptOf(word));
    }
    if (expect == Expect::Nothing)
        return true;
    capture.endedEarly = true;
    capture.note = "line " + std::to_string(lastLine) +
                   ": the capture ends here, early: it has no end line (the tool was ended before it could finish)";
    if (cutLine != 0)
        capture.note += "; line " + std::to_string(cutLine) + ", cut off in the middle, is left out";
    return true;
}
