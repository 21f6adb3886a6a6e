// Tests of the question handed from the installing thread to the window's:
// the answer comes back, and a Stop raised at any step of the asking is its
// Cancel, also when the window never comes back to the question.
#include "question.h"
#include "platform.h"
#include "util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

question *channel;

// Asks on a thread of its own, as the install does; the result, or -1
// while it still waits.
struct Asker {
    std::atomic<int> result{-1};
    std::thread t;
    explicit Asker(int (*post)(void *))
    {
        t = std::thread([this, post] { result = question_ask(channel, post, nullptr); });
    }
    // Waits up to ms for the answer; -1 when the asker still waits.
    int wait(unsigned ms)
    {
        for (unsigned waited = 0; result < 0 && waited < ms; waited += 10) pf_sleep(10);
        return result;
    }
    ~Asker()
    {
        if (result < 0) question_answer(channel, 0); // let a stuck asker go
        t.join();
    }
};

// The window's Stop: the flag, then the wake.
void raise_stop()
{
    stop_ask();
    question_wake(channel);
}

std::atomic<int> posts;
int post_nowhere(void *)
{
    posts++;
    return 1;
}

struct Channel : testing::Test {
    void SetUp() override
    {
        stop_reset();
        posts = 0;
        channel = question_new();
        ASSERT_NE(channel, nullptr);
    }
    void TearDown() override
    {
        question_step_hook = nullptr;
        stop_reset();
        question_free(channel);
    }
};

TEST_F(Channel, TheAnswerComesBack)
{
    for (int retry : {1, 0}) {
        Asker a(post_nowhere);
        pf_sleep(20);
        EXPECT_EQ(a.wait(0), -1) << "waits for the answer";
        question_answer(channel, retry);
        EXPECT_EQ(a.wait(2000), retry);
    }
    EXPECT_EQ(posts, 2);
}

// A Stop raised at each step of the asking, the window never answering (as
// at the end of the session): the asker answers Cancel at once, and a
// question not yet handed over is not handed over.
TEST_F(Channel, AStopAtAnyStepIsTheAnswerCancel)
{
    for (int step = 0; step <= 4; step++) {
        stop_reset();
        posts = 0;
        static int at;
        at = step;
        question_step_hook = [](int s) {
            if (s == at) raise_stop();
        };
        // Step 4: while the asker waits.
        Asker a(post_nowhere);
        if (step == 4) {
            pf_sleep(30);
            raise_stop();
        }
        EXPECT_EQ(a.wait(2000), 0) << "a stop at step " << step << " was lost";
        EXPECT_EQ(posts, step <= 1 ? 0 : 1) << step;
    }
}

// A Stop told only through the flag, with no wake (another thread's order):
// the wait still hears it.
TEST_F(Channel, AStopWithoutAWakeStillEndsTheWait)
{
    Asker a(post_nowhere);
    pf_sleep(30);
    stop_ask();
    EXPECT_EQ(a.wait(2000), 0);
}

// A question that cannot be handed over is Cancel, without a wait.
TEST_F(Channel, AFailedHandOverIsCancel)
{
    Asker a([](void *) { return 0; });
    EXPECT_EQ(a.wait(2000), 0);
}

} // namespace
