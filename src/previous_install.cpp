/*
 * previous_install.cpp - the earlier install's folder and its copy of the
 * disc, for the defaults of a setup run.
 */
#include "previous_install.h"

#include "game_install.h"
#include "install.h"
#include "platform.h"

#include <stdio.h>

/* 1 when path names a file, not a folder. */
static int is_file(const char *path)
{
    uint32_t a = pf_attributes(path);
    return a != PF_ATTR_INVALID && !(a & PF_ATTR_DIRECTORY);
}

int previous_install_folder(char *out)
{
    char location[PATH_CAP], full[PATH_CAP], base[PATH_CAP], exe[PATH_CAP], uninst[PATH_CAP], game[PATH_CAP];
    out[0] = 0;
    /* Earlier versions recorded the folder as it was typed: it is taken by
       its full path. A relative one would be read against whatever folder
       the setup happens to start in. */
    if (!pf_reg_get_user_string(UNINSTALL_KEY, "InstallLocation", location, sizeof location) ||
        !pf_is_absolute(location) || !install_full_path(location, full) || !install_base(base, full) ||
        !path_join(exe, base, "kelpmire.exe") || !path_join(uninst, base, "uninstall.exe") ||
        !path_join(game, base, "game"))
        return 0;
    if (!(is_file(exe) || is_file(uninst)) || !is_dir(game)) return 0;
    snprintf(out, PATH_CAP, "%s", full);
    return 1;
}

int installed_copy_source(const char *dir, char *out)
{
    char full[PATH_CAP], base[PATH_CAP], game[PATH_CAP], copy[PATH_CAP];
    if (!pf_is_absolute(dir) || !install_full_path(dir, full) || !install_base(base, full) ||
        !path_join(game, base, "game") || !path_join(copy, game, "cd") || !is_dir(copy))
        return 0;
    if (!game_disc_at(copy)) return 0;
    snprintf(out, PATH_CAP, "%s", copy);
    return 1;
}
