/*
 * Checks that the adjustable program clock scales sleeps, waits and tick counts together,
 * measuring against the system's real tick count where elapsed time matters.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

class ClockTest : public ::testing::Test {
protected:
    // The speed applies to the whole process, so it is reset even after a failed test.
    void TearDown() override { platform::SetClockSpeed(1); }
};

TEST_F(ClockTest, SpeedFactorShortensSleepsAndSpeedsUpTicks) {
    platform::SetClockSpeed(20);
    DWORD realStart = ::GetTickCount();
    DWORD clockStart = platform::GetTickCount();
    platform::Sleep(2000);
    DWORD realElapsed = ::GetTickCount() - realStart;
    DWORD clockElapsed = platform::GetTickCount() - clockStart;
    // At factor 20 the sleep takes about 100 real milliseconds; the wide bounds allow for a loaded
    // machine.
    EXPECT_LT(realElapsed, 1000u);
    EXPECT_GE(clockElapsed, 1800u);
}

TEST_F(ClockTest, TimedWaitRunsOutOnTheFastClock) {
    platform::SetClockSpeed(20);
    HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    DWORD realStart = ::GetTickCount();
    EXPECT_EQ(platform::WaitForSingleObject(event, 4000), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_LT(::GetTickCount() - realStart, 2000u);
    ::SetEvent(event);
    EXPECT_EQ(platform::WaitForSingleObject(event, 4000), static_cast<DWORD>(WAIT_OBJECT_0));
    ::CloseHandle(event);
}

TEST_F(ClockTest, RealDurationKeepsInfiniteAndNeverRoundsAWaitToZero) {
    platform::SetClockSpeed(50);
    EXPECT_EQ(platform::RealDuration(INFINITE), INFINITE);
    EXPECT_EQ(platform::RealDuration(0), 0u);
    // 10 / 50 is below one millisecond and must round up, since a wait of 0 would only poll.
    EXPECT_EQ(platform::RealDuration(10), 1u);
    EXPECT_EQ(platform::RealDuration(5000), 100u);
}

TEST_F(ClockTest, TicksNeverRunBackwardsWhenTheSpeedChanges) {
    platform::SetClockSpeed(100);
    platform::Sleep(1000);
    DWORD before = platform::GetTickCount();
    platform::SetClockSpeed(1);
    // Read as signed, a step backwards shows as negative instead of as a huge count.
    LONG step = static_cast<LONG>(platform::GetTickCount() - before);
    EXPECT_GE(step, 0);
    EXPECT_LT(step, 1000);
}

} // namespace
