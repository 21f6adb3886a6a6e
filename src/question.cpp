/*
 * question.cpp - the question handed from the installing thread to the
 * window's and the answer back, over a monitor (platform.h).
 *
 * The asker counts its question and waits until that count is answered. The
 * stop is looked for under the monitor, before each wait and after each
 * wake; a wake that came before the wait began is not needed, since the
 * stop it told of is seen there. (An event reset after the look for a stop
 * would forget a stop signalled in between, and wait for an answer that
 * nobody gives.)
 */
#include "question.h"

#include "platform.h"
#include "util.h"

#include <stdlib.h>

/* How often a wait looks for a stop that no wake told of. */
static const unsigned STOP_POLL_MS = 100;

struct question_s {
    pf_monitor m;
    unsigned asked;    /* questions handed over, counted */
    unsigned answered; /* the count of the question last answered */
    int answer;
};

#ifdef KELP_FAULTS
void (*question_step_hook)(int step);
#define STEP(n) \
    if (question_step_hook) question_step_hook(n)
#else
#define STEP(n)
#endif

question *question_new(void)
{
    question *q = (question *)calloc(1, sizeof *q);
    if (!q) return NULL;
    q->m = pf_monitor_new();
    if (!q->m) {
        free(q);
        return NULL;
    }
    return q;
}

void question_free(question *q)
{
    if (!q) return;
    pf_monitor_free(q->m);
    free(q);
}

int question_ask(question *q, int (*post)(void *ctx), void *ctx)
{
    STEP(0);
    pf_monitor_enter(q->m);
    unsigned n = ++q->asked;
    pf_monitor_leave(q->m);
    STEP(1);
    if (stop_is_asked()) return 0;
    STEP(2);
    if (!post(ctx)) return 0;
    STEP(3);
    pf_monitor_enter(q->m);
    while (q->answered != n && !stop_is_asked()) pf_monitor_wait_ms(q->m, STOP_POLL_MS);
    int retry = q->answered == n && q->answer && !stop_is_asked();
    pf_monitor_leave(q->m);
    return retry;
}

void question_answer(question *q, int retry)
{
    pf_monitor_enter(q->m);
    q->answer = retry;
    q->answered = q->asked;
    pf_monitor_wake(q->m);
    pf_monitor_leave(q->m);
}

void question_wake(question *q)
{
    pf_monitor_enter(q->m);
    pf_monitor_wake(q->m);
    pf_monitor_leave(q->m);
}
