/*
 * texts_it.cpp - the Italian texts.
 *
 * Glossary, the words of an Italian Windows: Install - Installa; Cancel -
 * Annulla; Close - Chiudi; Browse... - Sfoglia...; Retry - Riprova; Yes/No -
 * Sì/No; setup - installazione, programma di installazione; uninstall -
 * disinstallazione, disinstallare; shortcut - collegamento; folder -
 * cartella; install folder - cartella di installazione; drive - unità; Start
 * menu - menu Start; desktop - desktop; disc image - immagine disco; error -
 * errore. The player is addressed with the informal "tu", as Windows does.
 * Buttons are named in "...".
 */
#include "texts.h"

// The Italian strings, keyed by TX_ identifier. The static array keeps the name entries local, so
// it does not collide with the arrays of the same name in the other language files. Long texts
// such as TX_HELD_FILE span several adjacent literals that the compiler joins into one string, so
// the split points carry no meaning. The breaks written as \n in TX_HELP do show, so they must be
// moved by hand when the wording changes. Each %s and %lu is a printf-style conversion that must
// survive translation once and unchanged.
static const text_entry entries[] = {
    {TX_SETUP_CAPTION, "Installazione di The Kelpmire"},
    {TX_UNINSTALL_CAPTION, "Disinstallazione di The Kelpmire"},
    {TX_HELP, "kelpmire_setup.exe [/silent] [/cd ORIGINE]\n"
              "  [/dir CARTELLA] [/nodesktop] [/nostartmenu]\n"
              "\n"
              "Senza /silent l'installazione apre la sua\n"
              "finestra, con /cd e /dir già compilati.\n"
              "\n"
              "/silent: installa senza la finestra.\n"
              "/cd ORIGINE: il CD del gioco, come unità\n"
              "  (D:\\), come cartella con una copia del CD,\n"
              "  come immagine .iso, come file .cue con la\n"
              "  sua immagine .bin, oppure come immagine\n"
              "  Nero .nrg, Alcohol .mds, CloneCD .ccd o\n"
              "  DiscJuggler .cdi. Senza /cd cerca nelle\n"
              "  unità CD-ROM, poi un'immagine disco nella\n"
              "  sua stessa cartella, poi la copia del CD\n"
              "  nella cartella di installazione.\n"
              "/dir CARTELLA: la cartella di installazione,\n"
              "  per impostazione predefinita quella\n"
              "  dell'installazione precedente, altrimenti\n"
              "  C:\\Games\\The Kelpmire PC.\n"
              "/nodesktop: nessun collegamento sul desktop.\n"
              "/nostartmenu: nessun collegamento nel\n"
              "  menu Start.\n"
              "  (Questi due valgono solo con /silent.)\n"
              "/? (o -?, /h, /help): questa guida.\n"
              "\n"
              "Un valore con spazi va tra virgolette:\n"
              "  kelpmire_setup.exe /silent /dir \"D:\\My Games\"\n"
              "\n"
              "Codice di uscita: 0 se il gioco è stato\n"
              "installato, la finestra è stata chiusa o è\n"
              "stata mostrata questa guida; 1 se\n"
              "un'installazione con /silent non è riuscita\n"
              "o è stata interrotta.\n"
              "\n"
              "Registro: kelpmire_setup.log nella cartella\n"
              "temporanea dell'utente (%TEMP%), nuovo a\n"
              "ogni esecuzione.\n"
              "\n"
              "Per rimuovere il gioco, Windows esegue il\n"
              "programma di disinstallazione nella\n"
              "cartella di installazione:\n"
              "  uninstall.exe /uninstall [/quiet]\n"
              "/quiet: rimuove senza chiedere e senza\n"
              "il messaggio finale.\n"
              "La disinstallazione termina quando il gioco è\n"
              "stato rimosso. Codice di uscita: 0 se il gioco\n"
              "è stato rimosso o alla domanda si è risposto\n"
              "No; 1 se ne resta qualcosa (il gioco in\n"
              "esecuzione, un file in uso, un'autorizzazione\n"
              "mancante, nessuna installazione nella\n"
              "cartella) o se non è stato possibile avviarla."},
    {TX_ALREADY_RUNNING, "L'installazione di The Kelpmire è già in esecuzione."},
    {TX_WINDOW_TITLE, "The Kelpmire - Installazione Quorvane"},
    {TX_INTRO, "Installa The Kelpmire come gioco nativo di Windows.\nTi serve la tua copia di The Kelpmire: il CD, "
               "un'immagine ISO / BIN+CUE o una cartella copiata."},
    {TX_CD_LABEL, "CD:"},
    {TX_IMAGE_BUTTON, "Immagine..."},
    {TX_FOLDER_BUTTON, "Cartella..."},
    {TX_DIR_LABEL, "Installa in:"},
    {TX_BROWSE_BUTTON, "Sfoglia..."},
    {TX_STARTMENU_CHECK, "Collegamento nel menu Start"},
    {TX_DESKTOP_CHECK, "Collegamento sul desktop"},
    {TX_INSTALL_BUTTON, "Installa"},
    {TX_PLAY_BUTTON, "Gioca"},
    {TX_CANCEL_BUTTON, "Annulla"},
    {TX_CLOSE_BUTTON, "Chiudi"},
    {TX_READY, "Pronto. Servono circa 500 MB di spazio libero."},
    {TX_INSTALLING, "Installazione in corso..."},
    {TX_INSTALLED, "The Kelpmire è installato."},
    {TX_FAILED, "L'installazione non è stata completata: i motivi sono nei messaggi qui sopra."},
    {TX_REMOVING, "Rimozione di ciò che è stato installato..."},
    {TX_IMAGE_TITLE, "CD di The Kelpmire"},
    {TX_IMAGE_FILTER, "Immagini CD (*.iso;*.cue;*.bin;*.nrg;*.mds;*.mdf;*.ccd;*.img;*.cdi)"},
    {TX_ALL_FILES, "Tutti i file"},
    {TX_DISC_FOLDER_TITLE, "CD di The Kelpmire (unità o cartella)"},
    {TX_DIR_TITLE, "Cartella di installazione"},
    {TX_SHUTDOWN_REASON, "Installazione di The Kelpmire in corso."},
    {TX_CHOOSE_BOTH, "Scegli il CD e la cartella di installazione."},
    {TX_NOT_STARTED, "Impossibile avviare l'installazione."},
    {TX_PLAY_FAILED, "Impossibile avviare The Kelpmire (errore %lu)."},
    {TX_STOP_QUESTION, "Interrompere l'installazione?"},
    {TX_HELD_FILE, "Impossibile scrivere %s: il file è in uso da parte di un altro programma.\n\nChiudi quel "
                   "programma e fai clic su \"Riprova\", oppure fai clic su \"Annulla\" per interrompere "
                   "l'installazione."},
    {TX_GAME_RUNNING, "The Kelpmire è in esecuzione da %s.\n\nChiudi il gioco e fai clic su \"Riprova\", oppure fai "
                      "clic su \"Annulla\" per interrompere l'installazione."},
    {TX_DISC_UNREADABLE, "Impossibile leggere %s dal CD del gioco.\n\nPulisci il disco, reinseriscilo nell'unità e fai "
                         "clic su \"Riprova\", oppure fai clic su \"Annulla\" per interrompere l'installazione."},
    {TX_HD_COPY_FAILED, "Impossibile copiare i file del gioco dal CD."},
    {TX_UNINSTALL_QUESTION, "Rimuovere The Kelpmire (Quorvane) e i suoi salvataggi?"},
    {TX_UNINSTALL_NOT_STARTED, "Impossibile avviare la disinstallazione (errore %lu)."},
    {TX_UNINSTALL_DONE, "The Kelpmire è stato rimosso."},
    {TX_UNINSTALL_RUNNING, "The Kelpmire è ancora in esecuzione. Chiudilo ed esegui di nuovo la disinstallazione."},
    {TX_UNINSTALL_DENIED, "Impossibile rimuovere alcuni file di The Kelpmire: non hai l'autorizzazione per modificare "
                          "%s. Esegui la disinstallazione come amministratore."},
    {TX_UNINSTALL_PARTIAL, "Impossibile rimuovere alcuni file di The Kelpmire. Chiudi il gioco ed esegui di nuovo la "
                           "disinstallazione."},
    {TX_UNINSTALL_NOT_FOUND, "Nessuna installazione di The Kelpmire in %s."},
    {TX_LOOKING, "Ricerca del CD del gioco..."},
    {TX_FOUND, "CD del gioco trovato in %s."},
    {TX_OWN_COPY, "The Kelpmire è installato in questa cartella: «Installa» lo aggiorna senza il CD."},
    {TX_FAILED_LEFT, "L'installazione non è stata completata e alcuni suoi file non sono stati rimossi: i motivi sono nei messaggi qui sopra."},
    {TX_UNINSTALL_SETUP_RUNNING, "L'installazione di The Kelpmire è in esecuzione. Attendi che finisca ed esegui di nuovo la disinstallazione."},
};

// extern gives this const table external linkage; without it, C++ would keep texts_it private to
// this file. The entry count comes from sizeof entries / sizeof entries[0] at compile time: 48
// here, and it changes by itself when entries are added or removed. The tag "it" and the value
// 0x10 are plain constants given only in this line.
extern const text_table texts_it = {0x10, "it", entries, sizeof entries / sizeof entries[0]};
