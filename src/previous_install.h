/*
 * previous_install.h - what an earlier install offers a setup run over it:
 * its folder, named by the Apps entry, as the default install folder, and
 * its copy of the disc as the source when no disc is at hand, so that a new
 * release goes where the game is and needs the disc once, not for every
 * update.
 *
 * Both only read (the registry, the folder, the copy); either may run on any
 * thread, but the check of the copy goes through the disc source, which one
 * thread at a time uses (cdsrc.h).
 */
#ifndef KELP_PREVIOUS_INSTALL_H
#define KELP_PREVIOUS_INSTALL_H

/* The folder that the Apps entry's InstallLocation names, as a full path
   into PATH_CAP bytes, when it holds an install of ours: the game executable
   or the uninstaller, and a "game" folder. 0 (out empty) when there is no
   entry, or its folder is missing or holds no install of ours. */
int previous_install_folder(char *out);
/* The install folder dir's own copy of the disc ("dir\game\cd") into
   PATH_CAP bytes when it passes the game check: the source of an update that
   needs no disc. 0 (out untouched) when dir has no such folder, or when the
   copy fails the check, which then has logged the missing file ("CD check:
   %s missing"). */
int installed_copy_source(const char *dir, char *out);

#endif
