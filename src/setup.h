/*
 * setup.h - the front end: start-up, the command line and the run modes.
 *
 * setup_main does everything WinMain does after the platform's own start-up:
 * the uninstall dispatch, the help box, the log, disc detection, the defaults,
 * the options, and the silent run or the window run. Its result is the exit
 * code.
 *
 * The front end's globals live here and nowhere below: the options of the one
 * install and the two flags. They are settled before any worker thread starts.
 */
#ifndef KELP_SETUP_H
#define KELP_SETUP_H

#include "install.h"

#define DEFAULT_DIR "C:\\Games\\" INSTALL_FOLDER_NAME

extern install_opts opts;
extern int quiet;
extern int silent;

/* instance and show are the window run's; off Windows they are unused. */
int setup_main(void *instance, int show);
/* Shows the setup window and runs its message loop until it is closed; returns
   the exit code (1 when the window cannot be created). find_disc: the window
   looks for the game disc behind itself. Off Windows there is no window: the
   run logs why and fails. */
int window_run(void *instance, int show, int find_disc);

/* Looks for the game disc: the first CD-ROM drive that holds it, else the
   first image beside the setup that is it; its path into out (PATH_CAP
   bytes), empty when none is. go_on(user) (none: always) is asked before
   each candidate; when it answers 0 the search ends there with out empty.
   Any thread; a drive that is spinning up holds the call that long. */
void detect_disc(char *out, int (*go_on)(void *user), void *user);
/* When no disc was found: the copy of the disc in the install folder dir,
   into out (PATH_CAP bytes) and logged, when it passes the game check; 0
   and out untouched when it does not. */
int take_installed_copy(const char *dir, char *out);

#endif
