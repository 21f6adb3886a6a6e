/*
 * texts_de.cpp - the German texts.
 *
 * Glossary, the words of a German Windows: Install - Installieren; Cancel -
 * Abbrechen; Close - Schließen; Browse... - Durchsuchen...; Retry -
 * Wiederholen; Yes/No - Ja/Nein; setup - Setup; uninstall - Deinstallation,
 * deinstallieren; shortcut - Verknüpfung; folder - Ordner; install folder -
 * Installationsordner; drive - Laufwerk; Start menu - Startmenü; desktop -
 * Desktop; disc image - Abbild; error - Fehler; run (a program) - ausführen.
 * The player is addressed as "Sie". Buttons are named in „...“.
 */
#include "texts.h"

// German texts, in UTF-8 as written here; what shows them converts them to UTF-16, so "ö", "ß" and
// the „…“ quotes survive any ANSI code page. texts_find scans this array from the front and stops
// at the first matching id, so the order is free but each key must appear once: a second line for
// the same key would never be read. A key left out here still shows, because tx then falls back to
// the English table. Every text that takes values keeps the English conversions in the same order:
// TX_PLAY_FAILED takes one %lu, and TX_HELD_FILE, TX_FOUND and TX_UNINSTALL_DENIED each take one
// %s.
static const text_entry entries[] = {
    {TX_SETUP_CAPTION, "Setup von The Kelpmire"},
    {TX_UNINSTALL_CAPTION, "Deinstallation von The Kelpmire"},
    {TX_HELP, "kelpmire_setup.exe [/silent] [/cd QUELLE]\n"
              "  [/dir ORDNER] [/nodesktop] [/nostartmenu]\n"
              "\n"
              "Ohne /silent öffnet das Setup sein Fenster,\n"
              "mit /cd und /dir ausgefüllt.\n"
              "\n"
              "/silent: ohne Fenster installieren.\n"
              "/cd QUELLE: die Spiel-CD, als Laufwerk (D:\\),\n"
              "  als Ordner mit einer Kopie der CD, als\n"
              "  .iso-Abbild, als .cue-Datei mit ihrem\n"
              "  .bin-Abbild oder als Abbild von Nero (.nrg),\n"
              "  Alcohol (.mds), CloneCD (.ccd) oder\n"
              "  DiscJuggler (.cdi). Ohne /cd sucht das\n"
              "  Setup in den CD-ROM-Laufwerken, dann\n"
              "  nach einem Abbild in seinem Ordner, dann\n"
              "  nach der Kopie der CD im Installationsordner.\n"
              "/dir ORDNER: der Installationsordner,\n"
              "  standardmäßig der Ordner der früheren\n"
              "  Installation, sonst C:\\Games\\The Kelpmire PC.\n"
              "/nodesktop: keine Verknüpfung auf dem Desktop.\n"
              "/nostartmenu: keine Verknüpfung im Startmenü.\n"
              "  (Beide gelten nur für /silent.)\n"
              "/? (oder -?, /h, /help): diese Hilfe.\n"
              "\n"
              "Werte mit Leerzeichen in Anführungszeichen:\n"
              "  kelpmire_setup.exe /silent /dir \"D:\\My Games\"\n"
              "\n"
              "Exitcode: 0, wenn das Spiel installiert, das\n"
              "Fenster geschlossen oder diese Hilfe angezeigt\n"
              "wurde; 1, wenn eine Installation mit /silent\n"
              "fehlschlug oder abgebrochen wurde.\n"
              "\n"
              "Protokoll: kelpmire_setup.log im temporären\n"
              "Ordner des Benutzers (%TEMP%), bei jedem\n"
              "Start neu.\n"
              "\n"
              "Zum Entfernen des Spiels führt Windows die\n"
              "Deinstallation im Installationsordner aus:\n"
              "  uninstall.exe /uninstall [/quiet]\n"
              "/quiet: ohne Rückfrage und ohne\n"
              "Abschlussmeldung entfernen.\n"
              "Die Deinstallation endet, wenn das Spiel\n"
              "entfernt ist. Exitcode: 0, wenn das Spiel\n"
              "entfernt oder die Frage mit Nein beantwortet\n"
              "wurde; 1, wenn etwas davon bleibt (das Spiel\n"
              "läuft, eine Datei wird verwendet, ein Recht\n"
              "fehlt, keine Installation im Ordner) oder die\n"
              "Deinstallation nicht starten konnte."},
    {TX_ALREADY_RUNNING, "Das Setup von The Kelpmire wird bereits ausgeführt."},
    {TX_WINDOW_TITLE, "The Kelpmire - Setup von Quorvane"},
    {TX_INTRO, "Installiert The Kelpmire als natives Windows-Spiel.\nSie benötigen Ihre Kopie von The Kelpmire: die CD, "
               "ein ISO- oder BIN+CUE-Abbild oder einen kopierten Ordner."},
    {TX_CD_LABEL, "CD:"},
    {TX_IMAGE_BUTTON, "Abbild..."},
    {TX_FOLDER_BUTTON, "Ordner..."},
    {TX_DIR_LABEL, "Installieren in:"},
    {TX_BROWSE_BUTTON, "Durchsuchen..."},
    {TX_STARTMENU_CHECK, "Verknüpfung im Startmenü"},
    {TX_DESKTOP_CHECK, "Verknüpfung auf dem Desktop"},
    {TX_INSTALL_BUTTON, "Installieren"},
    {TX_PLAY_BUTTON, "Spielen"},
    {TX_CANCEL_BUTTON, "Abbrechen"},
    {TX_CLOSE_BUTTON, "Schließen"},
    {TX_READY, "Bereit. Es werden etwa 500 MB freier Speicherplatz benötigt."},
    {TX_INSTALLING, "Installation läuft..."},
    {TX_INSTALLED, "The Kelpmire ist installiert."},
    {TX_FAILED, "Die Installation wurde nicht abgeschlossen – die Gründe stehen in den Meldungen oben."},
    {TX_REMOVING, "Bereits Installiertes wird entfernt..."},
    {TX_IMAGE_TITLE, "CD von The Kelpmire"},
    {TX_IMAGE_FILTER, "CD-Abbilder (*.iso;*.cue;*.bin;*.nrg;*.mds;*.mdf;*.ccd;*.img;*.cdi)"},
    {TX_ALL_FILES, "Alle Dateien"},
    {TX_DISC_FOLDER_TITLE, "CD von The Kelpmire (Laufwerk oder Ordner)"},
    {TX_DIR_TITLE, "Installationsordner"},
    {TX_SHUTDOWN_REASON, "The Kelpmire wird installiert."},
    {TX_CHOOSE_BOTH, "Wählen Sie die CD und den Installationsordner aus."},
    {TX_NOT_STARTED, "Die Installation konnte nicht gestartet werden."},
    {TX_PLAY_FAILED, "The Kelpmire konnte nicht gestartet werden (Fehler %lu)."},
    {TX_STOP_QUESTION, "Installation abbrechen?"},
    {TX_HELD_FILE, "%s kann nicht geschrieben werden: Ein anderes Programm verwendet die Datei.\n\nSchließen Sie "
                   "dieses Programm und klicken Sie auf „Wiederholen“, oder klicken Sie auf „Abbrechen“, um die "
                   "Installation abzubrechen."},
    {TX_GAME_RUNNING, "The Kelpmire wird aus %s ausgeführt.\n\nBeenden Sie das Spiel und klicken Sie auf "
                      "„Wiederholen“, oder klicken Sie auf „Abbrechen“, um die Installation abzubrechen."},
    {TX_DISC_UNREADABLE, "%s kann nicht von der Spiel-CD gelesen werden.\n\nReinigen Sie die CD, legen Sie sie wieder "
                         "ins Laufwerk und klicken Sie auf „Wiederholen“, oder klicken Sie auf „Abbrechen“, um die "
                         "Installation abzubrechen."},
    {TX_HD_COPY_FAILED, "Die Spieldateien konnten nicht von der CD kopiert werden."},
    {TX_UNINSTALL_QUESTION, "The Kelpmire (Quorvane) und die gespeicherten Spielstände entfernen?"},
    {TX_UNINSTALL_NOT_STARTED, "Die Deinstallation konnte nicht gestartet werden (Fehler %lu)."},
    {TX_UNINSTALL_DONE, "The Kelpmire wurde entfernt."},
    {TX_UNINSTALL_RUNNING, "The Kelpmire wird noch ausgeführt. Beenden Sie das Spiel und starten Sie die "
                           "Deinstallation erneut."},
    {TX_UNINSTALL_DENIED, "Einige Dateien von The Kelpmire konnten nicht entfernt werden: Sie haben keine "
                          "Berechtigung, %s zu ändern. Führen Sie die Deinstallation als Administrator aus."},
    {TX_UNINSTALL_PARTIAL, "Einige Dateien von The Kelpmire konnten nicht entfernt werden. Beenden Sie das Spiel und "
                           "starten Sie die Deinstallation erneut."},
    {TX_UNINSTALL_NOT_FOUND, "In %s ist The Kelpmire nicht installiert."},
    {TX_LOOKING, "Die Spiel-CD wird gesucht..."},
    {TX_FOUND, "Die Spiel-CD wurde in %s gefunden."},
    {TX_OWN_COPY, "The Kelpmire ist in diesem Ordner installiert: „Installieren“ aktualisiert es ohne die CD."},
    {TX_FAILED_LEFT, "Die Installation wurde nicht abgeschlossen, und einige ihrer Dateien konnten nicht entfernt werden – die Gründe stehen in den Meldungen oben."},
    {TX_UNINSTALL_SETUP_RUNNING, "Das Setup von The Kelpmire wird gerade ausgeführt. Warten Sie, bis es fertig ist, und starten Sie die Deinstallation dann erneut."},
};

// texts_for compares 0x07 with the low 10 bits of the LANGID. For example, 0x0407 & 0x3FF and
// 0x0C07 & 0x3FF both give 0x007, so every German variant reads this table. The count comes from
// the array's size, so adding a line needs no change here. The explicit extern is needed because a
// const object at namespace scope in C++ otherwise has internal linkage, and texts.cpp could not
// then link to it through its extern declaration.
extern const text_table texts_de = {0x07, "de", entries, sizeof entries / sizeof entries[0]};
