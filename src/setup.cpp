/*
 * setup.cpp - start-up: arguments, disc detection, defaults, options, run mode.
 * Runs on the main thread before any other thread exists.
 */
#include "setup.h"

#include "cdsrc.h"
#include "game_install.h"
#include "platform.h"
#include "previous_install.h"
#include "setup_log.h"
#include "texts.h"
#include "uninstall.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

install_opts opts;
int quiet;
int silent;

static int is_help(const char *a)
{
    return strcasecmp(a, "/?") == 0 || strcasecmp(a, "-?") == 0 || strcasecmp(a, "/h") == 0 ||
           strcasecmp(a, "/help") == 0;
}

/* Opens a candidate, asks the game profile, and takes it into out when it is
   the disc. */
static void try_candidate(char *out, const char *path)
{
    if (game_disc_at(path)) snprintf(out, PATH_CAP, "%s", path);
}

static int ends_with_ci(const char *name, const char *ext)
{
    const char *dot = strrchr(name, '.');
    return dot && strcasecmp(dot, ext) == 0;
}

/* The first CD-ROM drive holding the game disc, else the first image beside
   the setup that is the game disc: an ".iso" or a descriptor (".cue", ".nrg",
   ".mds", ".ccd", ".cdi") first, else an ".img" or ".mdf" (raw images that
   other tools write, read through the ".ccd" or ".mds" of their name when
   one lies beside them). Each enumeration runs to its end; a ".bin" is found
   only through the sheet that names it. */
void detect_disc(char *out, int (*go_on)(void *user), void *user)
{
    out[0] = 0;
    char drives[27 * 4 + 1];
    int n = pf_cd_drives(drives, sizeof drives);
    const char *d = drives;
    for (int i = 0; i < n && !out[0]; i++, d += strlen(d) + 1) {
        if (go_on && !go_on(user)) return;
        try_candidate(out, d);
    }

    char folder[PATH_CAP], pattern[PATH_CAP], path[PATH_CAP];
    if (!pf_module_path(folder, sizeof folder)) return;
    char *slash = strrchr(folder, '\\');
    if (!slash) slash = strrchr(folder, '/');
    if (!slash) return;
    *slash = 0;
    if (!path_join(pattern, folder, "*")) return;
    static const char *const exts[2][7] = {{".iso", ".cue", ".nrg", ".mds", ".ccd", ".cdi", NULL},
                                           {".img", ".mdf", NULL}};
    for (int pass = 0; pass < 2 && !out[0]; pass++) {
        pf_entry e;
        pf_find h = pf_find_first(pattern, &e);
        if (!h) return;
        do {
            int listed = 0;
            for (const char *const *x = exts[pass]; *x && !listed; x++) listed = ends_with_ci(e.name, *x);
            if (out[0] || !listed) continue;
            if (!path_join(path, folder, e.name)) continue;
            if (go_on && !go_on(user)) break;
            try_candidate(out, path);
        } while (pf_find_next(h, &e));
        pf_find_close(h);
    }
}

/* Whether the options ask for a silent run and whether they name the disc,
   read as apply_options reads them. */
static void scan_options(int argc, char **argv, int *silent_run, int *cd_given)
{
    *silent_run = *cd_given = 0;
    for (int i = 1; i < argc; i++) {
        if (strcasecmp(argv[i], "/silent") == 0) *silent_run = 1;
        if (strcasecmp(argv[i], "/cd") == 0) *cd_given = 1;
        if (strcasecmp(argv[i], "/cd") == 0 || strcasecmp(argv[i], "/dir") == 0) i++;
    }
}

/* Applies the options left to right; an option with a value takes the next
   argument, whatever it is, and the empty string when it is the last. */
static void apply_options(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (strcasecmp(a, "/silent") == 0) {
            silent = 1;
        } else if (strcasecmp(a, "/nodesktop") == 0) {
            opts.desktop = 0;
        } else if (strcasecmp(a, "/nostartmenu") == 0) {
            opts.startmenu = 0;
        } else if (strcasecmp(a, "/cd") == 0 || strcasecmp(a, "/dir") == 0) {
            char *field = strcasecmp(a, "/cd") == 0 ? opts.cd : opts.dir;
            const char *value = i + 1 < argc ? argv[++i] : "";
            snprintf(field, PATH_CAP, "%s", value);
        }
    }
}

int take_installed_copy(const char *dir, char *out)
{
    if (!installed_copy_source(dir, out)) return 0;
    setup_log("no CD found: the copy in %s serves as the CD", out);
    return 1;
}

/* The process id that stage 1 hands on after "/pid", from argument from on;
   0 when there is none. */
static unsigned long stage1_pid(int argc, char **argv, int from)
{
    for (int i = from; i + 1 < argc; i++) {
        if (strcasecmp(argv[i], "/pid") != 0) continue;
        char *end = NULL;
        unsigned long pid = strtoul(argv[i + 1], &end, 10);
        return end != argv[i + 1] && !*end ? pid : 0;
    }
    return 0;
}

int setup_main(void *instance, int show)
{
    int argc = 0;
    char **argv = pf_args(&argc);
    if (!argv) return 1; /* the command line could not be converted exactly */
    /* Every box of the setup and of the uninstall speaks the player's language. */
    texts_choose(pf_ui_language());

    for (int i = 1; i < argc; i++)
        if (strcasecmp(argv[i], "/quiet") == 0) quiet = 1;
    /* The uninstall stages run before anything else, the log included; the
       first uninstall argument wins, and a trailing "/uninstall2" is no stage. */
    for (int i = 1; i < argc; i++) {
        if (strcasecmp(argv[i], "/uninstall") == 0) return uninstall_stage1(quiet);
        if (strcasecmp(argv[i], "/uninstall2") == 0) {
            if (i + 1 < argc) return uninstall_stage2(argv[i + 1], quiet, stage1_pid(argc, argv, i + 2));
            break;
        }
    }

    /* Help is asked for by the first argument only: further on, "/h" may be
       the value of /cd or /dir. It comes before the log and the disc search:
       asking for help leaves no trace and waits for no drive. */
    if (argc > 1 && is_help(argv[1])) {
        pf_message_box(tx(TX_HELP), tx(TX_SETUP_CAPTION), PF_MB_OK | PF_MB_ICONINFO);
        return 0;
    }

    /* Two runs would share the log and could write into one folder. */
    if (!pf_claim_single_instance()) {
        int asked_silent = 0;
        for (int i = 1; i < argc; i++)
            if (strcasecmp(argv[i], "/silent") == 0) asked_silent = 1;
        if (!asked_silent) pf_message_box(tx(TX_ALREADY_RUNNING), tx(TX_SETUP_CAPTION), PF_MB_OK | PF_MB_ICONWARNING);
        return 1;
    }

    log_open();
    setup_log("setup started");
    /* A silent run looks for the disc before it installs. The window looks
       for it behind itself, so that a drive spinning up does not keep it
       from showing; with /cd it has nothing to look for. */
    int silent_run, cd_given;
    scan_options(argc, argv, &silent_run, &cd_given);
    if (silent_run) detect_disc(opts.cd, NULL, NULL);
    /* A setup run again goes where the game is: the folder of the install
       that the Apps entry names. */
    if (!opts.dir[0] && !previous_install_folder(opts.dir)) snprintf(opts.dir, sizeof opts.dir, "%s", DEFAULT_DIR);
    /* Without a disc, the install's own copy of it: an update needs the disc
       once, not every time. The window tries it when its search ends. */
    int no_disc = silent_run && !opts.cd[0] && !cd_given;
    char default_dir[PATH_CAP];
    snprintf(default_dir, sizeof default_dir, "%s", opts.dir);
    if (no_disc) take_installed_copy(opts.dir, opts.cd);
    opts.desktop = 1;
    opts.startmenu = 1;
    setup_log("defaults: cd '%s' dir '%s'", opts.cd, opts.dir);
    apply_options(argc, argv);
    /* "/dir" naming another install: its own copy goes before another
       folder's, which an update would copy in whole. */
    if (no_disc && strcasecmp(opts.dir, default_dir) != 0) take_installed_copy(opts.dir, opts.cd);

    int rc;
    if (silent) {
        log_set_window(NULL, 1);
        rc = do_install(&opts, NULL, NULL) ? 0 : 1;
    } else {
        rc = window_run(instance, show, !cd_given);
    }
    log_close();
    return rc;
}
