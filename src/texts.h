/*
 * texts.h - the words the player reads, in the player's language.
 *
 * Every text that the window, a message box or the help shows is looked up
 * here by its key; the log is not: its lines stay in English, for whoever
 * helps the player. Each language is one table of its own (texts_en.cpp,
 * texts_de.cpp, ...) holding every key once; texts.cpp lists the tables and
 * picks one by the primary language of the Windows display language. English
 * is the fallback for any other language.
 *
 * Texts are UTF-8. What shows them must convert to UTF-16 (the wide calls),
 * so that Russian reads right whatever the ANSI code page is. A text that
 * takes values has the English text's conversions, in the same order
 * (a test holds every table to it); a code-page value (a path) goes in
 * through pf_cp_to_utf8 first.
 *
 * Adding a key: one line in the enum below, one line in every table.
 * Adding a language: one table file, one line in texts.cpp's list.
 *
 * texts_choose runs once at start-up, before any thread; afterwards the
 * lookups only read and may be called from any thread.
 */
#ifndef KELP_TEXTS_H
#define KELP_TEXTS_H

enum text_id {
    /* captions of the message boxes */
    TX_SETUP_CAPTION,
    TX_UNINSTALL_CAPTION,
    /* start-up */
    TX_HELP,
    TX_ALREADY_RUNNING,
    /* the window */
    TX_WINDOW_TITLE,
    TX_INTRO,
    TX_CD_LABEL,
    TX_IMAGE_BUTTON,
    TX_FOLDER_BUTTON,
    TX_DIR_LABEL,
    TX_BROWSE_BUTTON,
    TX_STARTMENU_CHECK,
    TX_DESKTOP_CHECK,
    TX_INSTALL_BUTTON,
    TX_PLAY_BUTTON,
    TX_CANCEL_BUTTON,
    TX_CLOSE_BUTTON,
    TX_READY,
    TX_INSTALLING,
    TX_INSTALLED,
    TX_FAILED,
    TX_REMOVING,
    TX_FAILED_LEFT,
    TX_LOOKING,
    /* takes the drive's root, "D:\\" */
    TX_FOUND,
    TX_OWN_COPY,
    TX_IMAGE_TITLE,
    TX_IMAGE_FILTER,
    TX_ALL_FILES,
    TX_DISC_FOLDER_TITLE,
    TX_DIR_TITLE,
    TX_SHUTDOWN_REASON,
    /* the window's boxes */
    TX_CHOOSE_BOTH,
    TX_NOT_STARTED,
    TX_PLAY_FAILED,
    TX_STOP_QUESTION,
    TX_HELD_FILE,
    TX_GAME_RUNNING,
    TX_DISC_UNREADABLE,
    /* the game profile's box */
    TX_HD_COPY_FAILED,
    /* the uninstall */
    TX_UNINSTALL_QUESTION,
    TX_UNINSTALL_NOT_STARTED,
    TX_UNINSTALL_DONE,
    TX_UNINSTALL_RUNNING,
    TX_UNINSTALL_DENIED,
    TX_UNINSTALL_PARTIAL,
    TX_UNINSTALL_NOT_FOUND,
    TX_UNINSTALL_SETUP_RUNNING,
    TX_COUNT
};

struct text_entry {
    text_id id;
    const char *text;
};

/* One language: its primary language id (the low 10 bits of a LANGID), a
   tag for people and tests, and its texts in any order. */
struct text_table {
    unsigned primary;
    const char *tag;
    const text_entry *entries;
    int count;
};

/* Chooses the table for a Windows LANGID (GetUserDefaultUILanguage): by its
   primary language; English for one that has no table. */
void texts_choose(unsigned langid);
/* The chosen language's text for id, UTF-8; the English text when the table
   lacks it (a key added since), "" for an id out of range. Never NULL. */
const char *tx(text_id id);
/* The table of language i (0: English), NULL past the last: for the tests. */
const text_table *texts_table(int i);
/* The table's text for id, NULL when it has none. */
const char *texts_find(const text_table *t, text_id id);
/* 1 while the chosen language is English, the log's. */
int texts_english(void);
/* The table chosen for a LANGID, without choosing it. */
const text_table *texts_for(unsigned langid);

#endif
