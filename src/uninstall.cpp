/*
 * uninstall.cpp - the uninstall stages and do_uninstall. Single-threaded.
 */
#include "uninstall.h"

#include "install.h"
#include "platform.h"
#include "texts.h"
#include "util.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

enum { STAGE1_WAIT_MS = 10000 };

/* What an install puts into the folder besides the "game" tree, and the files
   the game itself may leave there. The first two, the game and the
   uninstaller, have steps of their own: the game goes first, the uninstaller
   last. */
static const char *const files[] = {
    "kelpmire.exe", "uninstall.exe", "kelpmire.ini", "kelpmire_registry.txt", "kelpmire.log", "kelpmire_setup.log",
    "kelpmire.new",
};
enum { FILE_COUNT = sizeof files / sizeof files[0] };

/* "D:" alone: stage 1 hands over the root of a drive this way, since "D:\"
   before the closing quote of its command line would escape the quote. */
static int is_drive_alone(const char *folder)
{
    if (!folder[0] || folder[1] != ':' || folder[2]) return 0;
    char root[4] = {folder[0], ':', '\\', 0};
    return pf_is_absolute(root);
}

static int is_file(const char *path)
{
    uint32_t a = pf_attributes(path);
    return a != PF_ATTR_INVALID && !(a & PF_ATTR_DIRECTORY);
}

/* 1 when path lies inside the folder base (no trailing separator), ASCII
   case ignored. */
static int lies_in(const char *path, const char *base)
{
    size_t n = strlen(base);
    return strncasecmp(path, base, n) == 0 && (path[n] == '\\' || path[n] == '/');
}

/* 1 when the Apps entry's InstallLocation names the folder whose full path
   is full. Both sides are compared as full paths: earlier versions stored the
   folder as it was typed ("C:/Games/x", doubled backslashes, a trailing one). */
static int entry_names(const char *full)
{
    char location[PATH_CAP], loc_full[PATH_CAP];
    return pf_reg_get_user_string(UNINSTALL_KEY, "InstallLocation", location, sizeof location) &&
           pf_is_absolute(location) && install_full_path(location, loc_full) && strcasecmp(loc_full, full) == 0;
}

/* Removes the shortcut when it starts a program in the folder base (a full
   path, install_base); another installation's shortcut of the same name
   stays. */
static void remove_shortcut_into(const char *lnk, const char *base)
{
    char target[PATH_CAP], full[PATH_CAP];
    if (lnk[0] && pf_shortcut_target(lnk, target, sizeof target) && pf_full_path(target, full, sizeof full) &&
        lies_in(full, base))
        remove_file(lnk);
}

/* Notes path as the first file that stayed for want of a right: its
   deletion failed with err (kept from pf_last_error right after it, before
   any other call could change it), access denied while nothing holds the
   file. */
static void note_denied(const char *path, unsigned long err, char *denied)
{
    if (!denied || denied[0] || !pf_error_denied(err) || pf_file_held(path)) return;
    snprintf(denied, PATH_CAP, "%s", path);
}

/* The first file left in the tree below folder (depth first) into out
   (PATH_CAP bytes); 0 when there is none. */
static int first_left(const char *folder, char *out)
{
    char child[PATH_CAP];
    folder_listing l;
    if (!folder_open(&l, folder)) return 0;
    int found = 0;
    while (!found && folder_next(&l)) {
        if (!path_join(child, folder, l.e.name)) continue;
        if ((l.e.attrs & PF_ATTR_DIRECTORY) && !(l.e.attrs & PF_ATTR_REPARSE))
            found = first_left(child, out);
        else
            found = snprintf(out, PATH_CAP, "%s", child) < PATH_CAP;
    }
    folder_close(&l);
    return found;
}

/* The full path of the install folder into full and its form without a
   trailing separator into base (PATH_CAP bytes each); 0 when folder names
   no folder an installation may be in: empty or relative, which would aim
   at the current drive or folder. */
static int install_folder(const char *folder, char *full, char *base)
{
    char root[4];
    if (!is_drive_alone(folder) && !pf_is_absolute(folder)) return 0;
    /* "D:" alone would be D:'s current folder to Windows. */
    if (is_drive_alone(folder)) snprintf(root, sizeof root, "%s\\", folder);
    return install_full_path(is_drive_alone(folder) ? root : folder, full) && install_base(base, full);
}

/* do_uninstall, and with keep_self all of it but the uninstaller and the
   folder, which uninstall_finish removes. */
static uninstall_result remove_installation(const char *folder, char *denied, int keep_self)
{
    char full[PATH_CAP], base[PATH_CAP], exe[PATH_CAP], uninst[PATH_CAP], game[PATH_CAP], path[PATH_CAP];
    char startmenu[PATH_CAP], desktop[PATH_CAP];
    if (denied) denied[0] = 0;
    if (!install_folder(folder, full, base) || !path_join(exe, base, files[0]) ||
        !path_join(uninst, base, files[1]) || !path_join(game, base, "game"))
        return UNINSTALL_NOT_FOUND;
    /* An installation is what an install wrote: the game, or the Apps entry
       naming this folder (a removal cut short runs again that way). An
       "uninstall.exe" alone may be another program's: stage 1 run from a
       downloads folder names that folder, and its files are someone else's. */
    int entry_here = entry_names(full);
    if (!is_file(exe) && !entry_here) return UNINSTALL_NOT_FOUND;

    /* The game first: when it cannot go, nothing goes, so that the shortcuts
       and the Apps entry are still there for the next attempt. Deleting a
       running program's file fails with access denied, as a missing right
       does: the game runs when a process runs it, or when its file is still
       held open after the tries. */
    if (pf_running_from(exe)) return UNINSTALL_RUNNING;
    if (!remove_file(exe)) {
        /* Kept first: the walk of the process list leaves its own error. */
        unsigned long err = pf_last_error();
        if (pf_error_in_use(err) || pf_running_from(exe)) return UNINSTALL_RUNNING;
        note_denied(exe, err, denied);
        return UNINSTALL_PARTIAL;
    }

    shortcut_paths(startmenu, desktop);
    pf_com_begin();
    remove_shortcut_into(startmenu, base);
    remove_shortcut_into(desktop, base);
    pf_com_end();

    /* "game" may be a junction or a link to a folder elsewhere (the data
       moved to a bigger drive): only the link goes, never what it points to. */
    uint32_t a = pf_attributes(game);
    if (a != PF_ATTR_INVALID && (a & PF_ATTR_REPARSE))
        pf_remove_link(game);
    else if (a != PF_ATTR_INVALID && (a & PF_ATTR_DIRECTORY))
        delete_tree(game);
    for (int i = 2; i < FILE_COUNT; i++)
        if (path_join(path, base, files[i]) && !remove_file(path)) note_denied(path, pf_last_error(), denied);

    /* A file in use below "game" stays: the uninstaller and its entry stay with
       it, so that the user can close the game and run the uninstall again.
       Its deletion, tried once more, tells whether a right was missing. */
    if (path_exists(game) && first_left(game, path) && !pf_delete_file(path)) note_denied(path, pf_last_error(), denied);
    if (path_exists(game) || path_exists(exe)) return UNINSTALL_PARTIAL;

    /* The uninstaller last: when it stays (stage 1 still running from it),
       the removal is not complete, and the entry that starts it stays. Kept
       for later, it is all that is left of the installation: the entry goes
       now, so that the Apps list is right once stage 1 has its answer. */
    if (!keep_self && !remove_file(uninst)) {
        note_denied(uninst, pf_last_error(), denied);
        return UNINSTALL_PARTIAL;
    }
    if (entry_here) pf_reg_delete_user_key(UNINSTALL_KEY);
    if (!keep_self && !is_drive_alone(base)) pf_remove_dir(base);
    return UNINSTALL_DONE;
}

uninstall_result do_uninstall(const char *folder, char *denied) { return remove_installation(folder, denied, 0); }

uninstall_result uninstall_all_but_self(const char *folder, char *denied)
{
    return remove_installation(folder, denied, 1);
}

int uninstall_finish(const char *folder)
{
    char full[PATH_CAP], base[PATH_CAP], uninst[PATH_CAP];
    if (!install_folder(folder, full, base) || !path_join(uninst, base, files[1])) return 0;
    if (path_exists(uninst) && !remove_file(uninst)) return 0;
    if (!is_drive_alone(base)) pf_remove_dir(base);
    return 1;
}

/* Copies the running uninstaller to copy, writable. */
static int copy_self(const char *self, const char *copy)
{
    /* A read-only copy left by an earlier run could not be replaced, and
       CopyFileA passes on the attributes of a read-only uninstall.exe. */
    if (path_exists(copy)) pf_set_attributes(copy, PF_ATTR_NORMAL);
    if (!pf_copy_file(self, copy)) return 0;
    pf_set_attributes(copy, PF_ATTR_NORMAL);
    return 1;
}

/* 1 when name is one of the temporary copies that stage 1 makes:
   "kelpmire_uninstall*.exe", ASCII case ignored. */
static int is_temp_copy(const char *name)
{
    static const char head[] = "kelpmire_uninstall", tail[] = ".exe";
    size_t n = strlen(name), h = sizeof head - 1, t = sizeof tail - 1;
    return n >= h + t && strncasecmp(name, head, h) == 0 && strcasecmp(name + n - t, tail) == 0;
}

/* Removes the copies that earlier uninstalls left in the temporary folder
   temp (ending in a separator): a normal user cannot have them deleted at
   the restart. One that a process still runs (an earlier stage 2 with its
   last message open) stays for the next run; self is never touched. Tried
   once each, without the tries of a held file: a copy held now is one in use. */
static void remove_old_copies(const char *temp, const char *self)
{
    char pattern[PATH_CAP], path[PATH_CAP];
    if (snprintf(pattern, sizeof pattern, "%s*", temp) >= (int)sizeof pattern) return;
    pf_entry e;
    pf_find h = pf_find_first(pattern, &e);
    if (!h) return;
    do {
        if ((e.attrs & (PF_ATTR_DIRECTORY | PF_ATTR_REPARSE)) || !is_temp_copy(e.name)) continue;
        if (snprintf(path, sizeof path, "%s%s", temp, e.name) >= (int)sizeof path) continue;
        if (strcasecmp(path, self) == 0 || pf_running_from(path)) continue;
        if (e.attrs & PF_ATTR_READONLY) pf_set_attributes(path, PF_ATTR_NORMAL);
        pf_delete_file(path);
    } while (pf_find_next(h, &e));
    pf_find_close(h);
}

int uninstall_stage1(int quiet)
{
    char self[PATH_CAP], folder[PATH_CAP], temp[260], copy[PATH_CAP], cmd[1400];
    if (!pf_module_path(self, sizeof self)) return 0;
    snprintf(folder, sizeof folder, "%s", self);
    char *slash = strrchr(folder, '\\');
    if (slash) *slash = 0;

    if (!quiet && pf_message_box(tx(TX_UNINSTALL_QUESTION), tx(TX_UNINSTALL_CAPTION), PF_MB_YESNO | PF_MB_ICONQUESTION) !=
                      PF_ID_YES)
        return 0;

    /* Stage 2 waits for this process to end before it deletes the file this
       process runs from. */
    int have_temp = pf_temp_dir(temp, sizeof temp);
    if (have_temp) remove_old_copies(temp, self);
    int ok = have_temp && snprintf(copy, sizeof copy, "%skelpmire_uninstall.exe", temp) < (int)sizeof copy &&
             copy_self(self, copy);
    /* The stage 2 of an earlier uninstall may still run from that copy (its
       last message still open), which then cannot be replaced: this one runs
       from a copy named after its own process beside it. */
    if (!ok && have_temp &&
        snprintf(copy, sizeof copy, "%skelpmire_uninstall_%lu.exe", temp, pf_process_id()) < (int)sizeof copy)
        ok = copy_self(self, copy);
    int answer = -1;
    if (ok) {
        snprintf(cmd, sizeof cmd, "\"%s\" /uninstall2 \"%s\" /pid %lu%s", copy, folder, pf_process_id(),
                 quiet ? " /quiet" : "");
        ok = pf_start_awaiting_answer(cmd, &answer);
    }
    if (!ok) {
        unsigned long err = pf_last_error();
        char text[400];
        snprintf(text, sizeof text, tx(TX_UNINSTALL_NOT_STARTED), err);
        if (!quiet) pf_message_box(text, tx(TX_SETUP_CAPTION), PF_MB_OK | PF_MB_ICONERROR);
        return 1;
    }
    /* Whoever started this stage (Windows' Apps list, a launcher, a script)
       learns when the removal is over and whether it is complete: stage 2
       answers once everything but this program's file is gone, 0 when
       nothing of the installation stays. A stage 2 that ended without an
       answer removed nothing for certain. */
    return answer == 0 ? 0 : 1;
}

int uninstall_stage2(const char *folder, int quiet, unsigned long stage1_pid)
{
    char self[PATH_CAP], temp[260], text[3 * PATH_CAP + 400], denied[PATH_CAP];
    /* Stage 1 may have been started from a console opened in the install
       folder, and Windows does not remove a folder that is some process's
       current folder: this stage's own current folder moves away first. */
    if (pf_temp_dir(temp, sizeof temp)) pf_set_current_dir(temp);
    denied[0] = 0;
    uninstall_result r;
    /* The setup's one-at-a-time lock, held for the whole removal: a setup
       started now waits for its end (a moment) instead of writing into a
       folder that is being removed, and a setup at work keeps the uninstall
       from removing what it writes. */
    int locked = pf_claim_single_instance();
    /* Stage 1 waits for the answer, running from the installed
       uninstall.exe, which cannot be deleted while it runs: everything else
       goes first, stage 1 hears the result and ends, then its file and the
       emptied folder go. A stage 1 that waits for no answer still ends (for
       as long as an ending may take). */
    if (!locked)
        r = UNINSTALL_SETUP_RUNNING;
    else if (stage1_pid)
        r = uninstall_all_but_self(folder, denied);
    else
        r = do_uninstall(folder, denied);
    if (stage1_pid) pf_answer_starter(stage1_pid, r == UNINSTALL_DONE ? 0 : 1);
    if (stage1_pid && r == UNINSTALL_DONE) {
        pf_wait_process(stage1_pid, STAGE1_WAIT_MS);
        uninstall_finish(folder);
    }
    /* Let go before the closing box, which may wait long for its click. */
    if (locked) pf_release_single_instance();
    if (!quiet) {
        unsigned icon = r == UNINSTALL_DONE ? PF_MB_ICONINFO : PF_MB_ICONWARNING;
        /* A path in UTF-8 takes up to three bytes for a code-page byte. */
        char named[3 * PATH_CAP];
        if (r == UNINSTALL_DONE)
            snprintf(text, sizeof text, "%s", tx(TX_UNINSTALL_DONE));
        else if (r == UNINSTALL_RUNNING)
            snprintf(text, sizeof text, "%s", tx(TX_UNINSTALL_RUNNING));
        else if (r == UNINSTALL_SETUP_RUNNING)
            snprintf(text, sizeof text, "%s", tx(TX_UNINSTALL_SETUP_RUNNING));
        else if (r == UNINSTALL_PARTIAL && denied[0]) {
            pf_cp_to_utf8(denied, named, sizeof named);
            snprintf(text, sizeof text, tx(TX_UNINSTALL_DENIED), named);
        } else if (r == UNINSTALL_PARTIAL)
            snprintf(text, sizeof text, "%s", tx(TX_UNINSTALL_PARTIAL));
        else {
            pf_cp_to_utf8(folder, named, sizeof named);
            snprintf(text, sizeof text, tx(TX_UNINSTALL_NOT_FOUND), named);
        }
        pf_message_box(text, tx(TX_UNINSTALL_CAPTION), PF_MB_OK | icon);
    }
    /* Only an administrator may have a file deleted at the restart: for
       anyone else this fails, and the copy goes with the next uninstall's
       stage 1 instead. */
    if (pf_module_path(self, sizeof self)) pf_delete_at_restart(self);
    return r == UNINSTALL_DONE ? 0 : 1;
}
