/*
 * Writes the committed seed corpora of the fuzz targets (tests/fuzz/corpus):
 * session scripts, small raw reports and their stretched forms, asset arrays,
 * device paths and captures, each in the input format its target's header
 * describes.
 * The corpora are binary, so they are made here rather than by hand; a ctest
 * checks that the committed files are what this program writes, and it is run
 * again whenever a target's input format changes:
 *
 *     build/host/tests/fuzz/make_seeds . tests/fuzz/corpus
 *
 * Session scripts cut a sample report into chunks as the printer simulator
 * does, with the simulator's own code.
 */
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim_plan.h"

namespace {

namespace fs = std::filesystem;

fs::path outRoot;
bool allWritten = true;

void write(const std::string& target, const std::string& name, const Bytes& bytes)
{
    fs::create_directories(outRoot / target);
    std::ofstream out(outRoot / target / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make_seeds: cannot write %s/%s\n", target.c_str(), name.c_str());
        allWritten = false;
    }
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "make_seeds: cannot read %s\n", path.c_str());
        allWritten = false;
    }
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The raw report a session stores for these payloads: each followed by a CR.
Bytes rawReport(const std::vector<Bytes>& payloads)
{
    Bytes raw;
    for (const Bytes& payload : payloads) {
        raw.insert(raw.end(), payload.begin(), payload.end());
        raw.push_back('\r');
    }
    return raw;
}

// A session script of the session target: see fuzz_session.cpp.
struct Script {
    Bytes bytes;

    Script(uint32_t capacity, uint8_t failingWrites)
        : bytes{uint8_t(capacity), uint8_t(capacity >> 8), failingWrites} {}

    // A read delivering these bytes, taking `tenths` of a second.
    Script& read(const Bytes& delivered, uint8_t tenths = 0)
    {
        bytes.push_back(uint8_t(tenths << 2));
        bytes.insert(bytes.end(), delivered.begin(), delivered.end());
        return *this;
    }
    Script& shortRead(uint8_t size, const Bytes& delivered)
    {
        bytes.push_back(2);
        bytes.push_back(size);
        bytes.insert(bytes.end(), delivered.begin(), delivered.begin() + size);
        return *this;
    }
    Script& failedRead()
    {
        bytes.push_back(1);
        return *this;
    }
    // The last `reads` answers given again, `rounds` more times.
    Script& repeat(uint8_t reads, uint16_t rounds)
    {
        bytes.push_back(uint8_t(3 | (reads - 1) << 2));
        bytes.push_back(uint8_t(rounds));
        bytes.push_back(uint8_t(rounds >> 8));
        return *this;
    }
    Script& greeting() { return read(bytesOf("\x1BwMAA-OK")); }
    // A chunk whose header's and payload's reads take these tenths of a second.
    Script& chunk(const Bytes& payload, uint8_t headerTenths = 0, uint8_t payloadTenths = 0)
    {
        read(chunkHeader(0, 0, uint32_t(payload.size())), headerTenths);
        return read(payload, payloadTenths);
    }
    Script& end() { return read(chunkHeader(1, 0, 0)); }
    Script& stopReply() { return read(bytesOf("MAA-DONE")); }
};

Bytes letters(size_t count)
{
    Bytes out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = uint8_t('a' + i % 26);
    return out;
}

void sessionSeeds(const Bytes& report)
{
    Script whole(65535, 0);
    whole.greeting();
    for (const Bytes& payload : reportChunks(report, 0))
        whole.chunk(payload);
    write("session", "report", whole.end().stopReply().bytes);

    write("session", "end-first", Script(16, 0).greeting().end().stopReply().bytes);
    // 9 + 1 and 8 + 1 bytes fill a capacity of 20 but for the caller's NUL.
    write("session", "capacity-less-one", Script(20, 0).greeting().chunk(letters(9)).chunk(letters(8)).end().stopReply().bytes);
    write("session", "overflow", Script(32, 0).greeting().chunk(letters(5)).chunk(letters(40)).chunk(letters(2)).end().stopReply().bytes);
    write("session", "payload-1023", Script(2048, 0).greeting().chunk(letters(1023)).end().stopReply().bytes);
    write("session", "payload-1024", Script(4096, 0).greeting().read(chunkHeader(0, 0, 1024)).read(letters(1024)).end().bytes);
    write("session", "split-header", Script(64, 0).greeting().shortRead(5, chunkHeader(0, 0, 4)).read(letters(4)).end().bytes);
    write("session", "payload-fails", Script(64, 0).greeting().read(chunkHeader(0, 0, 5)).failedRead().bytes);
    write("session", "greeting-case", Script(64, 0).read(bytesOf("\x1BwMAA-ok")).end().bytes);
    write("session", "greeting-short", Script(64, 0).shortRead(7, bytesOf("\x1BwMAA-OK")).end().bytes);
    write("session", "query-not-written", Script(64, 2).greeting().stopReply().bytes);
    write("session", "stop-not-written", Script(64, 4).greeting().chunk(letters(3)).end().stopReply().bytes);
    write("session", "no-stop-reply", Script(64, 0).greeting().chunk(letters(3)).end().bytes);

    // Printers that never end their reply, met by its bounds: the chunk
    // that does not fit (the 64th of 1,024 bytes; the 2,000th empty one, its
    // CR alone) and the deadline (a chunk every 2.5 s, the deadline before
    // a header's read or before a payload's); and a report whose end
    // header's read begins 0.1 s before the deadline.
    write("session", "full-chunks-forever", Script(65535, 0).greeting().chunk(letters(1023)).repeat(2, 100).stopReply().bytes);
    write("session", "empty-chunks-forever", Script(2000, 0).greeting().chunk({}).repeat(2, 3000).stopReply().bytes);
    write("session", "trickle-forever", Script(65535, 0).greeting().chunk(letters(30), 12, 13).repeat(2, 100).stopReply().bytes);
    write("session", "trickle-to-a-payload", Script(65535, 0).greeting().chunk(letters(30), 25).repeat(2, 100).stopReply().bytes);
    write("session", "end-before-deadline",
          Script(4096, 0).greeting().chunk(letters(3), 63).repeat(2, 8).chunk(letters(3), 32).end().stopReply().bytes);
}

void reportSeeds(const Bytes& fullReport)
{
    const Bytes raw = rawReport(reportChunks(fullReport, 0));
    write("normalizer", "full.raw", raw);

    // Lines whose pairs, colons and spaces take the rarer paths.
    const std::string edges =
        "  Page Count  \r\r   \r"
        "A: 1     B: 2\r"
        "Paper  Size: A4  Color: Mono\r"
        "Start: 08:15  Mode: Auto\r"
        "Time: 12:30\r"
        "A:  B: 2\r"
        "A: 1  B: 2  note\r"
        "Key:\r"
        ": x\r"
        "Key:\tValue\r"
        "Key: Value\n\r"
        "Rate: 50% %s %n\r"
        "Model Name: M  USB Serial: S  OS Verison: V\r"
        "Toner CRUM-ABCDEFGHIJKLMNOP\r"
        "Imaging Unit CRUM-99999999999\r";
    write("normalizer", "edges.raw", bytesOf(edges));

    // Stretched: two bytes choose how far below 102,399 bytes the text ends.
    Bytes exact = {0, 0};
    exact.insert(exact.end(), raw.begin(), raw.end());
    write("normalizer_stretch", "full-to-limit", exact);
    Bytes shortest = {0xAF, 0x11}; // 4,527 % 4,400 = 127 below the limit
    const std::string longKey = "A Key Long Enough To Pad Every Other Line: x\rB: 1  C: 2\r";
    shortest.insert(shortest.end(), longKey.begin(), longKey.end());
    write("normalizer_stretch", "long-key", shortest);
    Bytes noClosingCr = {1, 0};
    const std::string unit = "Tray 1: Letter  Tray 2: A4";
    noClosingCr.insert(noClosingCr.end(), unit.begin(), unit.end());
    write("normalizer_stretch", "one-long-line", noClosingCr);
}

void revealSeeds()
{
    write("reveal", "empty", {0x5A, 0});
    write("reveal", "one-byte", {0x5A, 0, 'x'});
    write("reveal", "refused", {0x5A, 1, 't', 'e', 'x', 't'});
    Bytes wrapping = {0xC3, 0};
    for (uint32_t i = 0; i < 300; ++i)
        wrapping.push_back(uint8_t(i * 7));
    write("reveal", "past-256", wrapping);
    write("reveal", "nuls-inside", {0x00, 0, 0, 0, 'B', 'M', 0, 0, 0xFF});
}

void discoverySeeds()
{
    const std::string tail = "&pid_3297#5&2d8a1c3b&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    const char* vendors[] = {"vid_04e8", "vid_0924", "vid_413c", "vid_03f0", "vid_1234", "VID_04E8"};
    for (const char* vendor : vendors)
        write("discovery", std::string("usb-") + vendor, bytesOf("\\\\?\\usb#" + std::string(vendor) + tail));
    for (size_t length : {252, 253, 256}) {
        std::string path = "\\\\?\\usb#vid_413c" + tail;
        path.resize(length, 'x');
        write("discovery", "length-" + std::to_string(length), bytesOf(path));
    }
}

CaptureStep step(StepKind kind, uint32_t asked, ReadOutcome outcome, const std::string& bytes)
{
    CaptureStep made;
    made.kind = kind;
    made.written = kind == StepKind::Write && outcome == ReadOutcome::Data;
    made.asked = asked;
    made.outcome = outcome;
    made.bytes = bytesOf(bytes);
    return made;
}

// Captures the committed ones (tests/e2e/captures) do not show: leftovers,
// failures, the ways a capture ends early, and what an editor makes of one.
void captureSeeds()
{
    const std::string head = "printer-capture session 1\r\ndevice \\\\?\\usb#vid_04e8&pid_3441#sim0001#{x}\r\n"
                             "open command ok\r\nopen response ok\r\n";
    const std::string start = "write ok 1b774d41 41535441 5254  # \\x1BwMAASTART\r\n";

    Capture capture;
    capture.devicePath = "\\\\?\\usb#vid_04e8&pid_3441#sim0001#{x}";
    capture.commandPipe = capture.responsePipe = PipeOpen::Opened;
    capture.leftovers = {step(StepKind::Read, 1024, ReadOutcome::Data, "\x1BwMAA-OK"),
                         step(StepKind::Read, 1024, ReadOutcome::Data, ""),
                         step(StepKind::Read, 1024, ReadOutcome::Failed, "")};
    capture.leftovers[2].error = 109;
    capture.steps = {step(StepKind::Write, 0, ReadOutcome::Data, "\x1BwMAASTART"),
                     step(StepKind::Read, 8, ReadOutcome::Data, "\x1BwMAA-OK"),
                     step(StepKind::Write, 0, ReadOutcome::Data, "SPI_GET_SYSTEM_DATA()\n"),
                     step(StepKind::Read, 12, ReadOutcome::Data, std::string("\0\0\0\0\0\0\0\0\0\0\0", 11)),
                     step(StepKind::Read, 12, ReadOutcome::Timeout, ""),
                     step(StepKind::Read, 0, ReadOutcome::Data, ""),
                     step(StepKind::Read, 12, ReadOutcome::Failed, ""),
                     step(StepKind::Write, 0, ReadOutcome::Failed, "MAA-STOP\n")};
    capture.steps[6].error = 109;
    write("capture", "leftovers-and-failures", bytesOf(formatCapture(capture)));
    capture.leftovers = {step(StepKind::Read, 1024, ReadOutcome::Failed, "")};
    capture.leftovers[0].lost = true;
    capture.steps.clear();
    write("capture", "leftover-lost", bytesOf(formatCapture(capture)));

    write("capture", "out-of-memory", bytesOf(head + start + kOutOfMemoryEnd));
    write("capture", "killed-in-a-line", bytesOf(head + start + "read 8 got 8 1b774d"));
    write("capture", "open-failed", bytesOf(head.substr(0, head.find("open response")) + "open response failed\r\nend\r\n"));
    // Saved by an editor: a UTF-8 mark, blanks, CR alone, comments and blank
    // lines, the hex regrouped in upper case.
    write("capture", "edited",
          bytesOf("\xEF\xBB\xBFprinter-capture session 1 \r# serial number removed\rdevice \\\\?\\usb#XXXX\r"
                  "open command ok\r\ropen response ok\rwrite ok 1B774D4141535441 52 54\t# start\r"
                  "read 8 got 8 1b 77 4d 41 41 2d 4f 4b\rend\r"));
    std::string wide = "\xFF\xFE";
    for (char c : head + "end\r\n")
        wide += std::string{c, '\0'};
    write("capture", "utf16", bytesOf(wide));
    write("capture", "count-too-large", bytesOf(head + "read 4294967296 timeout\r\nend\r\n"));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds SOURCE_DIR OUT_DIR\n");
        return 2;
    }
    const fs::path source(argv[1]);
    outRoot = argv[2];
    sessionSeeds(readFile(source / "tools/printer-sim/reports/demo-laser-100.txt"));
    reportSeeds(readFile(source / "tests/e2e/reports/full.txt"));
    revealSeeds();
    discoverySeeds();
    captureSeeds();
    return allWritten ? 0 : 1;
}
