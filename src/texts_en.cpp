/*
 * texts_en.cpp - the English texts: the setup's own words, and the fallback
 * for every language without a table of its own.
 *
 * Windows' words used here: Install, Cancel, Close, Browse..., Retry, Yes,
 * No, OK, shortcut, folder, Start menu, desktop, disc image.
 */
#include "texts.h"

// The English texts, and the fallback that tx uses whenever the chosen table has no line for a
// key. Every key of the enum must appear here, because a key missing from both tables makes tx
// return "". The conversions in these texts set the pattern that every other table must follow.
// TX_PLAY_FAILED and TX_UNINSTALL_NOT_STARTED each take one %lu. TX_HELD_FILE, TX_GAME_RUNNING,
// TX_DISC_UNREADABLE, TX_UNINSTALL_DENIED, TX_UNINSTALL_NOT_FOUND and TX_FOUND each take one %s.
// As in every table, a key must not appear twice, since the lookup returns the first match.
static const text_entry entries[] = {
    {TX_SETUP_CAPTION, "The Kelpmire setup"},
    {TX_UNINSTALL_CAPTION, "The Kelpmire uninstall"},
    /* README.md's "Using the setup" quotes the help line for line, and a test
       holds the two together: change both. Lines stay short because a message
       box wraps long lines again at its own width, which breaks every
       hand-made indent. */
    {TX_HELP, "kelpmire_setup.exe [/silent] [/cd SOURCE]\n"
              "  [/dir FOLDER] [/nodesktop] [/nostartmenu]\n"
              "\n"
              "Without /silent the setup opens its window,\n"
              "with /cd and /dir filled in.\n"
              "\n"
              "/silent: install without the window.\n"
              "/cd SOURCE: the game disc, as a drive (D:\\),\n"
              "  a folder holding a copy of the disc, an\n"
              "  .iso image, a .cue sheet with its .bin\n"
              "  image, or a Nero .nrg, Alcohol .mds,\n"
              "  CloneCD .ccd or DiscJuggler .cdi image.\n"
              "  Without /cd the setup looks in the\n"
              "  CD-ROM drives, then for a disc image\n"
              "  beside itself, then for the copy of the\n"
              "  disc in the install folder.\n"
              "/dir FOLDER: the install folder, by default\n"
              "  the one of the earlier install, else\n"
              "  C:\\Games\\The Kelpmire PC.\n"
              "/nodesktop: no desktop shortcut.\n"
              "/nostartmenu: no Start-menu shortcut.\n"
              "  (These two act on a silent install only.)\n"
              "/? (or -?, /h, /help): this help.\n"
              "\n"
              "A value with spaces goes in double quotes:\n"
              "  kelpmire_setup.exe /silent /dir \"D:\\My Games\"\n"
              "\n"
              "Exit code: 0 when the game was installed, the\n"
              "window was closed or this help was shown; 1\n"
              "when a silent install failed or an install\n"
              "was stopped.\n"
              "\n"
              "Log: kelpmire_setup.log in the user's\n"
              "temporary folder (%TEMP%), new for every run.\n"
              "\n"
              "To remove the game, Windows runs the\n"
              "uninstaller in the install folder:\n"
              "  uninstall.exe /uninstall [/quiet]\n"
              "/quiet: remove it without asking and without\n"
              "the closing message.\n"
              "The uninstaller ends once the game is removed.\n"
              "Exit code: 0 when the game was removed or\n"
              "the question was answered No; 1 when any of\n"
              "it stays (the game running, a file in use, a\n"
              "missing right, no installation in its folder)\n"
              "or the uninstall could not start."},
    {TX_ALREADY_RUNNING, "The Kelpmire setup is already running."},
    {TX_WINDOW_TITLE, "The Kelpmire - Quorvane Setup"},
    {TX_INTRO, "Install The Kelpmire as a native Windows game.\nYou need your copy of The Kelpmire: the CD, an ISO / "
               "BIN+CUE image, or a copied folder."},
    {TX_CD_LABEL, "CD:"},
    {TX_IMAGE_BUTTON, "Image..."},
    {TX_FOLDER_BUTTON, "Folder..."},
    {TX_DIR_LABEL, "Install to:"},
    {TX_BROWSE_BUTTON, "Browse..."},
    {TX_STARTMENU_CHECK, "Start menu shortcut"},
    {TX_DESKTOP_CHECK, "Desktop shortcut"},
    {TX_INSTALL_BUTTON, "Install"},
    {TX_PLAY_BUTTON, "Play"},
    {TX_CANCEL_BUTTON, "Cancel"},
    {TX_CLOSE_BUTTON, "Close"},
    {TX_READY, "Ready. About 500 MB of free space is needed."},
    {TX_INSTALLING, "Installing..."},
    {TX_INSTALLED, "The Kelpmire is installed."},
    {TX_FAILED, "The installation did not finish - see the messages above."},
    {TX_REMOVING, "Removing what was installed ..."},
    {TX_IMAGE_TITLE, "The Kelpmire CD"},
    {TX_IMAGE_FILTER, "CD images (*.iso;*.cue;*.bin;*.nrg;*.mds;*.mdf;*.ccd;*.img;*.cdi)"},
    {TX_ALL_FILES, "All files"},
    {TX_DISC_FOLDER_TITLE, "The Kelpmire CD (drive or folder)"},
    {TX_DIR_TITLE, "Install folder"},
    {TX_SHUTDOWN_REASON, "Installing The Kelpmire"},
    {TX_CHOOSE_BOTH, "Please choose the CD and the install folder."},
    {TX_NOT_STARTED, "The installation could not be started."},
    {TX_PLAY_FAILED, "The Kelpmire could not be started (error %lu)."},
    {TX_STOP_QUESTION, "Stop the installation?"},
    {TX_HELD_FILE, "Cannot write %s: another program is using it.\n\nClose that program and click Retry, or click "
                   "Cancel to stop the installation."},
    {TX_GAME_RUNNING, "The Kelpmire is running from %s.\n\nClose the game and click Retry, or click Cancel to stop "
                      "the installation."},
    {TX_DISC_UNREADABLE, "Cannot read %s from the game disc.\n\nClean the disc, put it back in the drive and click "
                         "Retry, or click Cancel to stop the installation."},
    {TX_HD_COPY_FAILED, "Copying the game files from the CD failed."},
    {TX_UNINSTALL_QUESTION, "Remove The Kelpmire (Quorvane) and its saved games?"},
    {TX_UNINSTALL_NOT_STARTED, "The uninstall could not be started (error %lu)."},
    {TX_UNINSTALL_DONE, "The Kelpmire has been removed."},
    {TX_UNINSTALL_RUNNING, "The Kelpmire is still running. Close it and run the uninstall again."},
    {TX_UNINSTALL_DENIED, "Some files of The Kelpmire could not be removed: you are not allowed to change %s. Run "
                          "the uninstall as an administrator."},
    {TX_UNINSTALL_PARTIAL, "Some files of The Kelpmire could not be removed. Close the game and run the uninstall "
                           "again."},
    {TX_UNINSTALL_NOT_FOUND, "There is no installation of The Kelpmire in %s."},
    {TX_LOOKING, "Looking for the game disc..."},
    {TX_FOUND, "Found the game disc in %s."},
    {TX_OWN_COPY, "The Kelpmire is installed in this folder: Install updates it without the CD."},
    {TX_FAILED_LEFT, "The installation did not finish, and some of its files could not be removed - see the messages above."},
    {TX_UNINSTALL_SETUP_RUNNING, "The Kelpmire setup is running. Let it finish and run the uninstall again."},
};

// For any LANGID whose low 10 bits equal 0x09, such as 0x0809 (0x0809 & 0x3FF = 0x009), texts_for
// finds this table first in its list. A language with no table of its own also ends here, because
// texts_for returns &texts_en when nothing matches. texts_english tests the chosen table by its
// address against this object, so the choice must always point at this object and never at a copy
// of it. The extern keeps the table visible to texts.cpp, and the count follows the array's size.
extern const text_table texts_en = {0x09, "en", entries, sizeof entries / sizeof entries[0]};
