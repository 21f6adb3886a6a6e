/*
 * question.h - one question at a time from the installing thread to the
 * thread that shows it (the window's), and the answer back.
 *
 * The asking thread hands the question over through a function of its
 * caller's (a posted message) and waits for the answer. A Stop (stop_ask,
 * util.h) is the answer Cancel, whenever it comes: before the question is
 * handed over, while it is, or during the wait; it ends the wait also when
 * the showing thread never comes back to the question (at the end of the
 * session it waits for the installing thread and shows nothing). Whoever
 * asks the stop wakes the asker with question_wake; a wait also looks for a
 * stop by itself every so often, so that no order of the two can lose it.
 */
#ifndef KELP_QUESTION_H
#define KELP_QUESTION_H

typedef struct question_s question;

/* A new question channel; none when it cannot be had. */
question *question_new(void);
void question_free(question *q);
/* Hands a question over with post(ctx), which returns 1 once it is on its
   way, and waits for its answer: 1 to try again, 0 for Cancel, a stop, or a
   question that could not be handed over. */
int question_ask(question *q, int (*post)(void *ctx), void *ctx);
/* The answer to the question last handed over (1: try again), from the
   showing thread. */
void question_answer(question *q, int retry);
/* Wakes an asker after stop_ask: it answers Cancel. */
void question_wake(question *q);

#ifdef KELP_FAULTS
/* Called at each step of question_ask with the step's number (0: before it
   counts the question, 1: before it looks for a stop, 2: before the hand-over,
   3: after it, before the wait), for a test to raise a stop there. */
extern void (*question_step_hook)(int step);
#endif

#endif
