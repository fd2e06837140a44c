/*
 * The session against thousands of scripted printers that answer with random
 * replies of random sizes, in the manner of a fuzz harness but with a fixed
 * seed so every run sees the same printers. Checks what must hold whatever
 * the printer says: reads never ask for more than the receive buffer holds,
 * nothing lands at or past the capacity, the stop is sent exactly when the
 * greeting was accepted. Run it under the sanitizer build too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "query/maintenance_session.h"
#include "scripted_printer.h"

using namespace scripted;

namespace {

constexpr uint32_t kSessions = 3000;
constexpr uint32_t kGuard = 64;
constexpr uint8_t kUntouched = 0xEE;

struct Random {
    std::mt19937 engine{20240611u};
    // Plain modulo keeps the sequence the same with every standard library.
    uint32_t below(uint32_t n) { return uint32_t(engine() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    Bytes bytes(uint32_t size)
    {
        Bytes out(size);
        for (uint8_t& b : out) b = uint8_t(engine());
        return out;
    }
};

uint32_t randomPayloadLength(Random& r)
{
    if (r.chance(70)) return r.below(300);
    if (r.chance(70)) return 1000 + r.below(60); // around the receive buffer's limit
    return uint32_t(r.engine());
}

// Queues one random greeting; true when the session should accept it.
bool queueGreeting(Random& r)
{
    Bytes greeting(kGreeting, kGreeting + 8);
    switch (r.below(8)) {
    case 0:
        queueReadFailure();
        return false;
    case 1:
        greeting[r.below(8)] ^= uint8_t(1 + r.below(255));
        queueReply(greeting);
        return false;
    case 2:
        greeting.resize(r.below(8));
        queueReply(greeting);
        return false;
    default:
        queueReply(greeting);
        return true;
    }
}

void queueRandomReplies(Random& r)
{
    const uint32_t count = r.below(40);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = r.below(100);
        if (kind < 3) {
            queueReadFailure();
        } else if (kind < 10) {
            queueReply(r.bytes(r.below(1500)));
        } else {
            const uint32_t endFlag = r.chance(85) ? 0 : 1 + r.below(0xFFFFFFFEu);
            const uint32_t length = randomPayloadLength(r);
            Bytes h = header(endFlag, uint32_t(r.engine()), length);
            if (r.chance(5)) h.resize(r.below(12));
            queueReply(h);
            if (endFlag == 0) {
                uint32_t size = length < 1100 ? length : r.below(1500);
                if (r.chance(5)) size = r.below(size + 1);
                queueReply(r.bytes(size));
            }
        }
    }
}

TEST(SessionRobustness, RandomRepliesKeepTheInvariants)
{
    Random r;
    uint32_t accepted = 0, succeeded = 0;
    for (uint32_t n = 0; n < kSessions; ++n) {
        SCOPED_TRACE(n);
        reset();
        const bool startWritten = !r.chance(3);
        if (!startWritten) failWrite(0);
        if (r.chance(3)) failWrite(1);
        const bool greetingAccepted = queueGreeting(r) && startWritten;
        queueRandomReplies(r);

        const uint32_t capacity = 1 + r.below(4000);
        Bytes buffer(capacity + kGuard, kUntouched);
        uint32_t length = 0;
        const bool result = runMaintenanceSession(buffer.data(), capacity, length);

        const std::vector<uint32_t>& reads = readCounts();
        for (uint32_t count : reads) ASSERT_LE(count, 1023u);
        if (startWritten) {
            ASSERT_FALSE(reads.empty());
            EXPECT_EQ(reads.front(), 8u);
        }

        const std::vector<std::string>& sent = writes();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front(), kStart);
        if (greetingAccepted) {
            ++accepted;
            ASSERT_GE(sent.size(), 2u);
            EXPECT_EQ(sent[1], kQuery);
            EXPECT_EQ(sent.back(), kStop);
            EXPECT_EQ(sent.size(), 3u);
            EXPECT_EQ(reads.back(), 8u);
            for (size_t i = 1; i + 1 < reads.size(); ++i) {
                SCOPED_TRACE(i);
                // Reads between greeting and stop: headers, each maybe followed by a payload.
                if (reads[i] != 12u) {
                    EXPECT_EQ(reads[i - 1], 12u);
                }
            }
        } else {
            EXPECT_EQ(sent.size(), 1u);
            EXPECT_FALSE(result);
        }

        if (result) {
            ++succeeded;
            EXPECT_LE(length, capacity - 1);
            if (length > 0) {
                EXPECT_EQ(buffer[length - 1], 0x0D);
            }
        }
        for (uint32_t i = capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kUntouched);
        if (HasFailure()) break;
    }
    // The script must reach the interesting paths, not just fail early.
    EXPECT_GT(accepted, kSessions / 2) << succeeded;
    EXPECT_GT(succeeded, kSessions / 20);
}

} // namespace
